#include "Foundation/JSONDecoder.h"

#include <simdjson.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <type_traits>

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

// The thread's parser is kept between documents so that its buffers are reused.
constexpr std::size_t keptParserCapacity = std::size_t{8} << 20;

struct ParserCache {
    dom::parser parser;
    // The reader needs padding after the text; the copy that provides it is kept too.
    std::unique_ptr<char[]> padded;
    std::size_t paddedCapacity = 0;
    bool busy = false;

    // Buffers grown for a very large document are kept for the next one of its kind, and
    // let go as soon as a much smaller one comes.
    void prepareFor(std::size_t size) {
        if (parser.capacity() > keptParserCapacity && parser.capacity() / 4 > size) {
            parser = dom::parser();
        }
        const std::size_t needed = size + simdjson::SIMDJSON_PADDING;
        if (paddedCapacity < needed ||
            (paddedCapacity > keptParserCapacity && paddedCapacity / 4 > needed)) {
            padded = std::make_unique_for_overwrite<char[]>(needed);
            paddedCapacity = needed;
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
        case dom::element_type::INT64:
            return e.get_int64().value_unsafe();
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

JSONDecoder::Document::Document(std::string_view data) {
    // Text that starts with the UTF-8 byte order mark is read as the text after it.
    if (data.starts_with("\xEF\xBB\xBF")) {
        data.remove_prefix(3);
    }
    ParserCache& cache = threadParser();
    dom::element root;
    simdjson::error_code code = simdjson::SUCCESS;
    if (!cache.busy) {
        cache.busy = true;
        borrowed_ = true;
        parser_ = &cache.parser;
        cache.prepareFor(data.size());
        std::memcpy(cache.padded.get(), data.data(), data.size());
        std::memset(cache.padded.get() + data.size(), 0, simdjson::SIMDJSON_PADDING);
        code = cache.parser.parse(cache.padded.get(), data.size(), false).get(root);
    } else {
        // A decoding constructor may itself decode another document; that one gets its own.
        auto* parser = new dom::parser();
        parser_ = parser;
        code = parser->parse(data.data(), data.size()).get(root);
    }
    if (code != simdjson::SUCCESS) {
        NSError::UserInfo info;
        info.localizedDescription =
            "The data couldn\u2019t be read because it isn\u2019t in the correct format.";
        info.values[NSDebugDescriptionErrorKey] = simdjson::error_message(code);
        auto underlying = std::make_shared<const NSError>(NSCocoaErrorDomain,
                                                          NSPropertyListReadCorruptError, info);
        release();  // no destructor runs for a constructor that throws
        throw DecodingError(Kind::dataCorrupted, {}, "The given data was not valid JSON.",
                            std::nullopt, std::move(underlying));
    }
    root_ = handle(root);
}

JSONDecoder::Document::~Document() {
    release();
}

void JSONDecoder::Document::release() noexcept {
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
