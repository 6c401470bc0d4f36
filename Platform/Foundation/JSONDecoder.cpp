#include "Foundation/JSONDecoder.h"

#include <simdjson.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <thread>
#include <type_traits>
#include <utility>

#include <sys/mman.h>

namespace dom = simdjson::dom;

using json_detail::Path;
using json_detail::Value;
using Kind = DecodingError::Kind;

// A value handle is the reader's element (a document and a position on its tape) carried
// opaquely; an array position is the same pair.
static_assert(sizeof(dom::element) == sizeof(Value) && std::is_trivially_copyable_v<dom::element>);
static_assert(sizeof(dom::array::iterator) == sizeof(Value) &&
              std::is_trivially_copyable_v<dom::array::iterator>);

namespace {

dom::element element(Value value) {
    return std::bit_cast<dom::element>(value);
}
Value handle(dom::element element) {
    return std::bit_cast<Value>(element);
}

// How the platform names a JSON value's type in its messages.
const char* typeDescription(dom::element value) {
    switch (value.type()) {
        case dom::element_type::ARRAY:
            return "an array";
        case dom::element_type::OBJECT:
            return "a dictionary";
        case dom::element_type::INT64:
        case dom::element_type::UINT64:
        case dom::element_type::DOUBLE:
            return "number";
        case dom::element_type::STRING:
            return "a string";
        case dom::element_type::BOOL:
            return "bool";
        case dom::element_type::NULL_VALUE:
            return "null";
    }
    return "a value";
}

[[noreturn]] void throwTypeMismatch(dom::element value, const Path& path,
                                    std::string_view expected) {
    throw DecodingError(Kind::typeMismatch, path.codingPath(),
                        "Expected to decode " + std::string(expected) + " but found " +
                            typeDescription(value) + " instead.");
}

// A null where a value is required is "not found"; any other wrong type is a mismatch.
[[noreturn]] void throwWrongType(dom::element value, const Path& path, std::string_view expected) {
    if (value.is_null()) {
        json_detail::throwValueNotFound(path, expected);
    }
    throwTypeMismatch(value, path, expected);
}

std::string numberText(double number) {
    char buffer[32];
    const int length = std::snprintf(buffer, sizeof buffer, "%.17g", number);
    return std::string(buffer, static_cast<std::size_t>(length));
}

[[noreturn]] void throwNumberDoesNotFit(const Path& path, std::string_view number,
                                        std::string_view type) {
    throw DecodingError(Kind::dataCorrupted, path.codingPath(),
                        "Parsed JSON number <" + std::string(number) + "> does not fit in " +
                            std::string(type) + ".");
}

}  // namespace

// --- number literals the reader cannot hold

// Such a literal stands in the parsed document as this value; the literal itself is kept
// beside the document, by its position on the reader's tape.
struct json_detail::OutOfRangeNumbers {
    const void* document = nullptr;
    std::vector<std::pair<std::size_t, std::string>> literals;  // ascending positions
};

namespace {

constexpr std::int64_t outOfRangeStandIn = 0;

// The documents being read on this thread that hold such literals (a decoding constructor
// may read a document inside another).
thread_local std::vector<const json_detail::OutOfRangeNumbers*> documentsWithOutOfRangeNumbers;

// The literal behind a value that reads as the stand-in; null for a real value.
const std::string* outOfRangeLiteral(Value value) {
    for (const auto* numbers : documentsWithOutOfRangeNumbers) {
        if (numbers->document != value.document) {
            continue;
        }
        const auto found = std::lower_bound(
            numbers->literals.begin(), numbers->literals.end(), value.index,
            [](const auto& literal, std::size_t index) { return literal.first < index; });
        if (found != numbers->literals.end() && found->first == value.index) {
            return &found->second;
        }
    }
    return nullptr;
}

bool isDelimiter(char c) {
    switch (c) {
        case ' ':
        case '\t':
        case '\n':
        case '\r':
        case '{':
        case '}':
        case '[':
        case ']':
        case ':':
        case ',':
        case '"':
            return true;
        default:
            return false;
    }
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?
bool isNumberLiteral(std::string_view text) {
    std::size_t i = 0;
    const auto digits = [&] {
        const std::size_t start = i;
        while (i < text.size() && isDigit(text[i])) {
            ++i;
        }
        return i - start;
    };
    if (i < text.size() && text[i] == '-') {
        ++i;
    }
    const std::size_t integerStart = i;
    const std::size_t integerDigits = digits();
    if (integerDigits == 0 || (integerDigits > 1 && text[integerStart] == '0')) {
        return false;
    }
    if (i < text.size() && text[i] == '.') {
        ++i;
        if (digits() == 0) {
            return false;
        }
    }
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
            ++i;
        }
        if (digits() == 0) {
            return false;
        }
    }
    return i == text.size();
}

// Whether the reader holds this number literal; short ones always fit.
bool readerHoldsNumber(std::string_view literal, dom::parser& parser) {
    constexpr std::size_t alwaysHeld = 18;  // digits of any 64-bit integer, minus one
    if (literal.size() <= alwaysHeld && literal.find_first_of("eE") == std::string_view::npos) {
        return true;
    }
    return parser.parse(simdjson::padded_string(literal)).error() == simdjson::SUCCESS;
}

// Replaces, in place and keeping the text's length, each valid number literal that the reader
// cannot hold by the stand-in. Returns the literals, each with its position among the
// document's numbers.
std::vector<std::pair<std::size_t, std::string>> standInForOutOfRangeNumbers(char* text,
                                                                             std::size_t size) {
    std::vector<std::pair<std::size_t, std::string>> replaced;
    dom::parser literalParser;
    std::size_t numbers = 0;
    std::size_t i = 0;
    while (i < size) {
        if (text[i] == '"') {  // a string: skip to its closing quote
            for (++i; i < size && text[i] != '"'; ++i) {
                if (text[i] == '\\') {
                    ++i;
                }
            }
            ++i;
            continue;
        }
        if (isDelimiter(text[i])) {
            ++i;
            continue;
        }
        std::size_t end = i;
        while (end < size && !isDelimiter(text[end])) {
            ++end;
        }
        const std::string_view atom(text + i, end - i);
        if (isNumberLiteral(atom)) {
            if (!readerHoldsNumber(atom, literalParser)) {
                replaced.emplace_back(numbers, std::string(atom));
                text[i] = static_cast<char>('0' + outOfRangeStandIn);
                std::fill(text + i + 1, text + end, ' ');
            }
            ++numbers;
        }
        i = end;
    }
    return replaced;
}

// Finds the tape positions of the numbers at the given positions among the document's
// numbers (both in document order).
void locateNumbers(dom::element value, std::size_t& numbers,
                   std::vector<std::pair<std::size_t, std::string>>& literals,
                   std::size_t& located) {
    if (located == literals.size()) {
        return;
    }
    switch (value.type()) {
        case dom::element_type::ARRAY:
            for (const dom::element child : dom::array(value)) {
                locateNumbers(child, numbers, literals, located);
            }
            break;
        case dom::element_type::OBJECT:
            for (const dom::key_value_pair field : dom::object(value)) {
                locateNumbers(field.value, numbers, literals, located);
            }
            break;
        case dom::element_type::INT64:
        case dom::element_type::UINT64:
        case dom::element_type::DOUBLE:
            if (literals[located].first == numbers) {
                literals[located].first = handle(value).index;
                ++located;
            }
            ++numbers;
            break;
        default:
            break;
    }
}

// Buffers of at least this size ask for huge pages, and the thread keeps them only for
// documents of their order of size.
constexpr std::size_t largeBuffer = std::size_t{8} << 20;
constexpr std::size_t hugePage = std::size_t{2} << 20;

// The whole huge pages inside a buffer.
std::pair<char*, std::size_t> wholeHugePages(const void* start, std::size_t bytes) {
    auto* base = static_cast<char*>(const_cast<void*>(start));
    const auto address = reinterpret_cast<std::uintptr_t>(start);
    char* first = base + (hugePage - address % hugePage) % hugePage;
    char* last = base + bytes - (address + bytes) % hugePage;
    return {first, last > first ? static_cast<std::size_t>(last - first) : 0};
}

// Gives the pages of a large buffer whose contents nothing reads again back to the system;
// the buffer stays allocated for the next document and reads as zeros until written.
void releasePages(const void* start, std::size_t bytes) {
    if (bytes < largeBuffer) {
        return;
    }
    const auto [first, length] = wholeHugePages(start, bytes);
    if (length > 0) {
        madvise(first, length, MADV_DONTNEED);
    }
}

}  // namespace

// Faulting fresh memory in one small page at a time costs more than parsing it; a large
// buffer asks for huge pages. The request is a hint: refused, nothing changes.
void json_detail::adviseLargeBuffer(const void* start, std::size_t bytes) {
    if (bytes < largeBuffer) {
        return;
    }
    const auto [first, length] = wholeHugePages(start, bytes);
    if (length > 0) {
        madvise(first, length, MADV_HUGEPAGE);
    }
}

namespace {

// The thread's parser is kept between documents so that its buffers are reused.
struct ParserCache {
    dom::parser parser;
    // A text without padding of its own is copied here, once.
    std::unique_ptr<char[]> padded;
    std::size_t paddedCapacity = 0;
    bool busy = false;

    // Buffers grown for a very large document are kept for the next one of its kind, and
    // let go as soon as a much smaller one comes.
    void prepareFor(std::size_t size, bool copy) {
        if (parser.capacity() > largeBuffer && parser.capacity() / 4 > size) {
            parser = dom::parser();
        }
        if (size >= largeBuffer && (parser.capacity() < size || parser.doc.capacity() < size)) {
            // Sized once for this document (the reader would do the same), then advised.
            if (parser.allocate(size) == simdjson::SUCCESS &&
                parser.doc.allocate(size) == simdjson::SUCCESS) {
                json_detail::adviseLargeBuffer(parser.implementation->structural_indexes.get(),
                                               size * sizeof(std::uint32_t));
                json_detail::adviseLargeBuffer(parser.doc.tape.get(), size * sizeof(std::uint64_t));
                json_detail::adviseLargeBuffer(parser.doc.string_buf.get(), size);
            }
        }
        if (!copy) {
            return;
        }
        const std::size_t needed = size + simdjson::SIMDJSON_PADDING;
        if (paddedCapacity < needed ||
            (paddedCapacity > largeBuffer && paddedCapacity / 4 > needed)) {
            padded.reset();
            padded = std::make_unique_for_overwrite<char[]>(needed);
            paddedCapacity = needed;
            json_detail::adviseLargeBuffer(padded.get(), needed);
        }
    }
};

ParserCache& threadParser() {
    thread_local ParserCache cache;
    return cache;
}

}  // namespace

// --- paths

// Copies only the parent's elements in use, so that a deeper path costs what it holds.
Path::Path(const Path& parent, Element last) : size_(parent.size_ + 1) {
    const std::size_t inherited = parent.size_;
    std::copy_n(parent.inline_.begin(), std::min(inherited, inlineCapacity), inline_.begin());
    if (inherited < inlineCapacity) {
        inline_[inherited] = last;
    } else {
        spilled_.reserve(inherited - inlineCapacity + 1);
        spilled_ = parent.spilled_;
        spilled_.push_back(last);
    }
}

Path Path::appending(std::string_view key) const {
    return Path(*this, {key, -1});
}

Path Path::appending(std::size_t index) const {
    return Path(*this, {{}, static_cast<std::int64_t>(index)});
}

CodingPath Path::codingPath() const {
    CodingPath result;
    result.reserve(size_);
    for (std::size_t i = 0; i < size_; ++i) {
        const Element& element = i < inlineCapacity ? inline_[i] : spilled_[i - inlineCapacity];
        result.push_back(element.index >= 0 ? CodingKey::index(element.index)
                                            : CodingKey::key(element.key));
    }
    return result;
}

// --- values

bool json_detail::isNull(Value value) {
    return element(value).is_null();
}

std::string json_detail::decodeString(Value value, const Path& path) {
    const dom::element e = element(value);
    std::string_view text;
    if (e.get_string().get(text) != simdjson::SUCCESS) {
        throwWrongType(e, path, "String");
    }
    return std::string(text);
}

std::int64_t json_detail::decodeInt64(Value value, const Path& path) {
    const dom::element e = element(value);
    switch (e.type()) {
        case dom::element_type::INT64: {
            const std::int64_t number = e.get_int64().value_unsafe();
            if (number == outOfRangeStandIn) {
                if (const std::string* literal = outOfRangeLiteral(value)) {
                    throwNumberDoesNotFit(path, *literal, "Int64");
                }
            }
            return number;
        }
        case dom::element_type::UINT64:
            // Only numbers above the signed range are kept unsigned by the reader.
            throwNumberDoesNotFit(path, std::to_string(e.get_uint64().value_unsafe()), "Int64");
        case dom::element_type::DOUBLE: {
            // Written with a fraction or exponent: fine when it is a whole value in range.
            const double number = e.get_double().value_unsafe();
            constexpr double limit = 9223372036854775808.0;  // 2^63
            if (std::isfinite(number) && std::trunc(number) == number && number >= -limit &&
                number < limit) {
                return static_cast<std::int64_t>(number);
            }
            throwNumberDoesNotFit(path, numberText(number), "Int64");
        }
        default:
            throwWrongType(e, path, "Int64");
    }
}

bool json_detail::decodeBool(Value value, const Path& path) {
    const dom::element e = element(value);
    bool result = false;
    if (e.get_bool().get(result) != simdjson::SUCCESS) {
        throwWrongType(e, path, "Bool");
    }
    return result;
}

double json_detail::decodeDouble(Value value, const Path& path) {
    const dom::element e = element(value);
    double result = 0;
    if (e.get_double().get(result) != simdjson::SUCCESS) {
        throwWrongType(e, path, "Double");
    }
    if (result == static_cast<double>(outOfRangeStandIn)) {
        if (const std::string* literal = outOfRangeLiteral(value)) {
            // An integer too long for 64 bits is still a double; one beyond the range is not.
            const char* end = literal->data() + literal->size();
            if (std::from_chars(literal->data(), end, result).ec != std::errc()) {
                throwNumberDoesNotFit(path, *literal, "Double");
            }
        }
    }
    return result;
}

void json_detail::openObject(Value value, const Path& path, std::span<const std::string_view> keys,
                             std::span<Value> slots) {
    const dom::element e = element(value);
    dom::object object;
    if (e.get_object().get(object) != simdjson::SUCCESS) {
        if (e.is_null()) {
            throw DecodingError(Kind::valueNotFound, path.codingPath(),
                                "Cannot get keyed decoding container -- found null value instead");
        }
        throwTypeMismatch(e, path, "Dictionary<String, Any>");
    }
    for (const dom::key_value_pair field : object) {
        for (std::size_t i = 0; i < keys.size(); ++i) {
            if (field.key == keys[i]) {
                slots[i] = handle(field.value);  // a later duplicate replaces an earlier one
                break;
            }
        }
    }
}

json_detail::ArrayStart json_detail::openArray(Value value, const Path& path) {
    const dom::element e = element(value);
    dom::array array;
    if (e.get_array().get(array) != simdjson::SUCCESS) {
        if (e.is_null()) {
            throw DecodingError(
                Kind::valueNotFound, path.codingPath(),
                "Cannot get unkeyed decoding container -- found null value instead");
        }
        throwTypeMismatch(e, path, "Array<Any>");
    }
    std::size_t count = array.size();
    constexpr std::size_t saturatedCount = 0xFFFFFF;  // the reader stops counting there
    if (count >= saturatedCount) {
        count = 0;
        for (auto it = array.begin(); it != array.end(); ++it) {
            ++count;
        }
    }
    ArrayStart start;
    start.count = count;
    if (count > 0) {
        start.first = std::bit_cast<Value>(array.begin());
    }
    return start;
}

Value json_detail::nextElement(Value element) {
    auto it = std::bit_cast<dom::array::iterator>(element);
    ++it;
    return std::bit_cast<Value>(it);
}

namespace {

// Below this, an array is read faster than threads start; measured on the tape, which holds
// about one word per value.
constexpr std::size_t concurrentTapeWords = std::size_t{1} << 18;
constexpr std::size_t tapeWordsPerThread = std::size_t{1} << 17;
// Beyond this, fresh-memory faults queue on the address space rather than run side by side.
constexpr unsigned maximumThreads = 4;
// Ranges per thread: a thread that meets slower elements or a busier core takes fewer.
constexpr std::size_t rangesPerThread = 4;

// Set on the threads of a concurrent decode: arrays inside its elements are read in order.
thread_local bool decodingConcurrently = false;

std::size_t tapeWords(Value array) {
    return element(array).get_array().value_unsafe().number_of_slots();
}

unsigned threadsFor(Value array) {
    const std::size_t byWork = tapeWords(array) / tapeWordsPerThread;
    return static_cast<unsigned>(std::min<std::size_t>(
        {byWork, std::max(1U, std::thread::hardware_concurrency()), maximumThreads}));
}

}  // namespace

bool json_detail::worthDecodingConcurrently(Value array, std::size_t count) {
    return !decodingConcurrently && count > 1 && tapeWords(array) >= concurrentTapeWords &&
           threadsFor(array) > 1;
}

void json_detail::decodeRangesConcurrently(
    Value array, const ArrayStart& start,
    const std::function<void(std::size_t begin, std::size_t end, Value first)>& decodeRange) {
    const unsigned threads = threadsFor(array);
    const std::size_t rangeCount = std::min(start.count, threads * rangesPerThread);
    struct Range {
        std::size_t begin = 0;
        Value first;
        std::exception_ptr failure;
    };
    std::vector<Range> ranges(rangeCount);
    Value element = start.first;
    for (std::size_t i = 0, r = 0; r < rangeCount; ++i) {
        if (i > 0) {
            element = nextElement(element);
        }
        if (i == r * start.count / rangeCount) {
            ranges[r].begin = i;
            ranges[r].first = element;
            ++r;
        }
    }

    std::atomic<std::size_t> nextRange{0};
    // Ranges after a failed one need not run: their failures would not be reported.
    std::atomic<std::size_t> firstFailed{rangeCount};
    const auto run = [&] {
        for (std::size_t r = nextRange++; r < rangeCount && r < firstFailed; r = nextRange++) {
            const std::size_t end = r + 1 < rangeCount ? ranges[r + 1].begin : start.count;
            try {
                decodeRange(ranges[r].begin, end, ranges[r].first);
            } catch (...) {
                ranges[r].failure = std::current_exception();
                std::size_t failed = firstFailed.load();
                while (r < failed && !firstFailed.compare_exchange_weak(failed, r)) {
                }
            }
        }
    };
    // A copy: this thread's own list changes while a nested document is read.
    const auto outOfRange = documentsWithOutOfRangeNumbers;
    const auto helper = [&] {
        decodingConcurrently = true;
        try {
            // Numbers read alike on every thread.
            documentsWithOutOfRangeNumbers = outOfRange;
        } catch (const std::bad_alloc&) {
            return;  // the other threads take the ranges
        }
        run();
    };

    std::vector<std::thread> helpers;
    try {
        helpers.reserve(threads - 1);
        while (helpers.size() + 1 < threads) {
            helpers.emplace_back(helper);
        }
    } catch (...) {
        // Fewer threads than asked for: those started, and this one, share the ranges.
    }
    const bool nested = std::exchange(decodingConcurrently, true);
    run();
    decodingConcurrently = nested;
    for (std::thread& thread : helpers) {
        thread.join();
    }
    if (const std::size_t failed = firstFailed.load(); failed < rangeCount) {
        std::rethrow_exception(ranges[failed].failure);
    }
}

void json_detail::throwKeyNotFound(const Path& path, std::string_view key) {
    throw DecodingError(Kind::keyNotFound, path.codingPath(),
                        "No value associated with key \"" + std::string(key) + "\".",
                        CodingKey::key(key));
}

void json_detail::throwValueNotFound(const Path& path, std::string_view expected) {
    throw DecodingError(Kind::valueNotFound, path.codingPath(),
                        "Expected " + std::string(expected) + " value but found null instead.");
}

void json_detail::throwUnkeyedAtEnd(const Path& path, std::size_t index) {
    throw DecodingError(Kind::valueNotFound, path.appending(index).codingPath(),
                        "Unkeyed container is at end.");
}

// --- documents

static_assert(json_detail::readPadding == simdjson::SIMDJSON_PADDING);

namespace {

[[noreturn]] void throwNotJSON(simdjson::error_code code) {
    NSError::UserInfo info;
    info.localizedDescription =
        "The data couldn\u2019t be read because it isn\u2019t in the correct format.";
    info.values[NSDebugDescriptionErrorKey] = simdjson::error_message(code);
    auto underlying =
        std::make_shared<const NSError>(NSCocoaErrorDomain, NSPropertyListReadCorruptError, info);
    throw DecodingError(Kind::dataCorrupted, {}, "The given data was not valid JSON.", std::nullopt,
                        std::move(underlying));
}

}  // namespace

JSONDecoder::Document::Document(std::string_view data, std::size_t spare) {
    // Text that starts with the UTF-8 byte order mark is read as the text after it.
    if (data.starts_with("\xEF\xBB\xBF")) {
        data.remove_prefix(3);
    }
    const bool inPlace = spare >= simdjson::SIMDJSON_PADDING;
    ParserCache& cache = threadParser();
    dom::parser* parser = nullptr;
    dom::element root;
    simdjson::error_code code = simdjson::SUCCESS;
    if (!cache.busy) {
        cache.busy = true;
        borrowed_ = true;
        parser = &cache.parser;
        parser_ = parser;
        cache.prepareFor(data.size(), !inPlace);
        const char* text = data.data();
        if (!inPlace) {
            std::memcpy(cache.padded.get(), data.data(), data.size());
            std::memset(cache.padded.get() + data.size(), 0, simdjson::SIMDJSON_PADDING);
            text = cache.padded.get();
        }
        code = parser->parse(text, data.size(), false).get(root);
    } else {
        // A decoding constructor may itself decode another document; that one gets its own.
        parser = new dom::parser();
        parser_ = parser;
        code = parser->parse(data.data(), data.size(), !inPlace).get(root);
    }
    if (code == simdjson::NUMBER_ERROR) {
        // Perhaps only numbers the reader cannot hold: they stand in as the stand-in value.
        std::string text(data.size() + simdjson::SIMDJSON_PADDING, '\0');
        std::memcpy(text.data(), data.data(), data.size());
        auto literals = standInForOutOfRangeNumbers(text.data(), data.size());
        if (!literals.empty() &&
            parser->parse(text.data(), data.size(), false).get(root) == simdjson::SUCCESS) {
            std::size_t numbers = 0;
            std::size_t located = 0;
            locateNumbers(root, numbers, literals, located);
            if (located == literals.size()) {
                outOfRange_ = std::make_unique<json_detail::OutOfRangeNumbers>();
                outOfRange_->document = handle(root).document;
                outOfRange_->literals = std::move(literals);
                documentsWithOutOfRangeNumbers.push_back(outOfRange_.get());
                code = simdjson::SUCCESS;
            }
        }
    }
    if (code != simdjson::SUCCESS) {
        release();  // no destructor runs for a constructor that throws
        throwNotJSON(code);
    }
    if (borrowed_) {
        // The values are read from the reader's tape from here on: the index of the text and
        // its padded copy give their pages back before the decoded values take theirs.
        releasePages(parser->implementation->structural_indexes.get(),
                     parser->implementation->n_structural_indexes * sizeof(std::uint32_t));
        if (!inPlace) {
            releasePages(cache.padded.get(), data.size());
        }
    }
    root_ = handle(root);
}

JSONDecoder::Document::~Document() {
    release();
}

void JSONDecoder::Document::release() noexcept {
    if (outOfRange_) {
        std::erase(documentsWithOutOfRangeNumbers, outOfRange_.get());
        outOfRange_.reset();
    }
    auto* parser = static_cast<dom::parser*>(parser_);
    if (parser == nullptr) {
        return;
    }
    parser_ = nullptr;
    if (!borrowed_) {
        delete parser;
        return;
    }
    threadParser().busy = false;
}
