#include "Foundation/JSONDecoder.h"

#include <simdjson.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstring>
#include <exception>
#include <functional>
#include <limits>
#include <memory>
#include <span>
#include <thread>
#include <utility>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

using json_detail::Path;
using json_detail::Value;
using Kind = DecodingError::Kind;

// A document is read in two passes. The reader (simdjson's first stage) finds where every
// structural character, string and other value starts and checks the text's encoding. Our
// own pass then checks the grammar, every string's escapes and every literal, and notes for
// each container where it ends and how many values it holds. Values are read from the text
// itself when a step asks for them: no copy of the document's strings or numbers is built,
// so a first decode touches little fresh memory beside what it returns.

namespace {

// Work shared by several threads is split among at most this many (this one included):
// beyond it, the threads' page faults queue on the address space rather than run side by side.
constexpr unsigned maximumThreads = 4;

// Helpers worth starting for `pieces` pieces of work, beside this thread.
unsigned helpersFor(std::size_t pieces) {
    const auto threads = std::min<std::size_t>(
        {pieces, std::max(1U, std::thread::hardware_concurrency()), maximumThreads});
    return static_cast<unsigned>(std::max<std::size_t>(threads, 1) - 1);
}

// Runs `helperWork` on up to `helpers` other threads while this one runs `ownWork`, and
// returns when all are done. Both take their pieces from a shared counter, so fewer threads
// (none could start) only take longer. The first failure of any of them is rethrown.
void withHelpers(unsigned helpers, const std::function<void()>& helperWork,
                 const std::function<void()>& ownWork) {
    std::exception_ptr helperFailure;
    std::atomic_flag failed;
    std::vector<std::thread> threads;
    try {
        threads.reserve(helpers);
        while (threads.size() < helpers) {
            threads.emplace_back([&] {
                try {
                    helperWork();
                } catch (...) {
                    if (!failed.test_and_set()) {
                        helperFailure = std::current_exception();
                    }
                }
            });
        }
    } catch (...) {
        // Fewer threads than asked for: those started, and this one, share the work.
    }
    std::exception_ptr ownFailure;
    try {
        ownWork();
    } catch (...) {
        ownFailure = std::current_exception();
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    if (ownFailure) {
        std::rethrow_exception(ownFailure);
    }
    if (helperFailure) {
        std::rethrow_exception(helperFailure);
    }
}

// Where a container (object or array) starts and ends, among the document's structural
// characters.
struct Container {
    std::uint32_t open = 0;   // position of its opening bracket
    std::uint32_t close = 0;  // position of its closing bracket
    std::uint32_t after = 0;  // containers opened before the value that follows it
    std::uint32_t count = 0;  // elements, or fields
};

// A validated document, as values see it.
struct Text {
    const char* bytes = nullptr;
    std::size_t size = 0;
    const std::uint32_t* offsets = nullptr;  // of each structural; offsets[count] is size
    std::uint32_t count = 0;
    const Container* containers = nullptr;  // in order of opening
    std::uint32_t containerCount = 0;
    const std::uint64_t* escaped = nullptr;  // a bit for each string that holds an escape
};

const Text& textOf(Value value) {
    return *static_cast<const Text*>(value.document);
}

// The first character of a value: a bracket, a quote, or the first of a literal.
char lead(Value value) {
    const Text& text = textOf(value);
    return text.bytes[text.offsets[value.position]];
}

const Container& containerAt(Value value) {
    return textOf(value).containers[value.container];
}

// The value that follows this one (past a container's closing bracket). A value is a
// container when the next container to open opens where it starts: known without reading
// the text, so that walking over large elements touches only the containers' extents.
Value skip(Value value) {
    const Text& text = textOf(value);
    if (value.container < text.containerCount) {
        const Container& container = text.containers[value.container];
        if (container.open == value.position) {
            return {value.document, container.close + 1, container.after};
        }
    }
    return {value.document, value.position + 1, value.container};
}

// The first value inside a container.
Value enter(Value container) {
    return {container.document, container.position + 1, container.container + 1};
}

bool isWhitespace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// The characters between a string's quotes, escapes unresolved. Only whitespace separates
// its closing quote from the next structural character.
std::string_view rawString(const Text& text, std::uint32_t position) {
    const std::size_t open = text.offsets[position];
    std::size_t close = text.offsets[position + 1];
    do {
        --close;
    } while (text.bytes[close] != '"');
    return {text.bytes + open + 1, close > open ? close - open - 1 : 0};
}

bool hasEscapes(const Text& text, std::uint32_t position) {
    return ((text.escaped[position / 64] >> (position % 64)) & 1U) != 0;
}

// A literal (number, true, false, null) runs to the next whitespace or structural character.
std::string_view literalText(const Text& text, std::uint32_t position) {
    const std::size_t start = text.offsets[position];
    const std::size_t limit = text.offsets[position + 1];
    std::size_t end = start;
    while (end < limit && !isWhitespace(text.bytes[end])) {
        ++end;
    }
    return {text.bytes + start, end - start};
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// The four hex digits of a \u escape at `at`; -1 if they are not.
int hexQuad(std::string_view raw, std::size_t at) {
    if (at + 4 > raw.size()) {
        return -1;
    }
    int value = 0;
    for (std::size_t i = at; i < at + 4; ++i) {
        const int digit = hexDigit(raw[i]);
        if (digit < 0) {
            return -1;
        }
        value = value * 16 + digit;
    }
    return value;
}

void appendUTF8(std::string& out, std::uint32_t code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

// Resolves a string's escapes into `out`, or only checks them when `out` is null. False for
// an unknown escape, a \u without four hex digits, or a surrogate not in a pair.
bool unescape(std::string_view raw, std::string* out) {
    std::size_t at = 0;
    while (true) {
        const std::size_t slash = raw.find('\\', at);
        if (out != nullptr) {
            out->append(raw.substr(at, slash - at));
        }
        if (slash == std::string_view::npos) {
            return true;
        }
        if (slash + 1 >= raw.size()) {
            return false;
        }
        const char escaped = raw[slash + 1];
        at = slash + 2;
        char plain = 0;
        switch (escaped) {
            case '"':
            case '\\':
            case '/':
                plain = escaped;
                break;
            case 'b':
                plain = '\b';
                break;
            case 'f':
                plain = '\f';
                break;
            case 'n':
                plain = '\n';
                break;
            case 'r':
                plain = '\r';
                break;
            case 't':
                plain = '\t';
                break;
            case 'u': {
                const int unit = hexQuad(raw, at);
                if (unit < 0 || (unit >= 0xDC00 && unit <= 0xDFFF)) {
                    return false;
                }
                at += 4;
                auto code = static_cast<std::uint32_t>(unit);
                if (unit >= 0xD800 && unit <= 0xDBFF) {  // must pair with a low surrogate
                    const int low = at + 1 < raw.size() && raw[at] == '\\' && raw[at + 1] == 'u'
                                        ? hexQuad(raw, at + 2)
                                        : -1;
                    if (low < 0xDC00 || low > 0xDFFF) {
                        return false;
                    }
                    at += 6;
                    code = 0x10000 + ((code - 0xD800) << 10) +
                           (static_cast<std::uint32_t>(low) - 0xDC00);
                }
                if (out != nullptr) {
                    appendUTF8(*out, code);
                }
                continue;
            }
            default:
                return false;
        }
        if (out != nullptr) {
            *out += plain;
        }
    }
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

// --- the grammar

// Nesting beyond this is refused, as the reader's own parser does.
constexpr std::size_t maximumDepth = 1024;

// Checks the values that are not containers: each string's escapes, each number and
// literal; notes each string that holds an escape.
class ScalarChecker {
  public:
    ScalarChecker(const Text& text, std::uint64_t* escaped) : text_(text), escaped_(escaped) {}

    // The value starting at a structural character; the grammar's characters ({}[],: or any
    // other) pass here.
    simdjson::error_code check(std::uint32_t at) {
        switch (character(at)) {
            case '"':
                return string(at);
            case 't':
                return literalText(text_, at) == "true" ? simdjson::SUCCESS
                                                        : simdjson::T_ATOM_ERROR;
            case 'f':
                return literalText(text_, at) == "false" ? simdjson::SUCCESS
                                                         : simdjson::F_ATOM_ERROR;
            case 'n':
                return literalText(text_, at) == "null" ? simdjson::SUCCESS
                                                        : simdjson::N_ATOM_ERROR;
            case '-':
            case '0':
            case '1':
            case '2':
            case '3':
            case '4':
            case '5':
            case '6':
            case '7':
            case '8':
            case '9':
                return isNumberLiteral(literalText(text_, at)) ? simdjson::SUCCESS
                                                               : simdjson::NUMBER_ERROR;
            default:
                return simdjson::SUCCESS;
        }
    }

  private:
    char character(std::uint32_t at) const { return text_.bytes[text_.offsets[at]]; }

    // Most strings hold no escape: the next backslash of the text, found once, lies beyond
    // them.
    simdjson::error_code string(std::uint32_t at) {
        const std::string_view raw = rawString(text_, at);
        const auto start = static_cast<std::size_t>(raw.data() - text_.bytes);
        if (backslash_ < start) {
            backslash_ = nextBackslash(start);
        }
        if (backslash_ >= start + raw.size()) {
            return simdjson::SUCCESS;
        }
        // Pieces of one document, checked at once, may share a word.
        std::atomic_ref(escaped_[at / 64])
            .fetch_or(std::uint64_t{1} << (at % 64), std::memory_order_relaxed);
        backslash_ = nextBackslash(start + raw.size());
        return unescape(raw, nullptr) ? simdjson::SUCCESS : simdjson::STRING_ERROR;
    }

    std::size_t nextBackslash(std::size_t from) const {
        const void* found = std::memchr(text_.bytes + from, '\\', text_.size - from);
        return found != nullptr
                   ? static_cast<std::size_t>(static_cast<const char*>(found) - text_.bytes)
                   : text_.size;
    }

    const Text& text_;
    std::uint64_t* escaped_;
    std::size_t backslash_ = 0;  // of the next backslash not yet passed; size when none
};

void closeContainer(Container& container, std::uint32_t close, std::uint32_t after,
                    std::uint32_t count) {
    container.close = close;
    container.after = after;
    container.count = count;
}

// A container whose closing bracket is still to come: where it stands among the containers
// in order of opening, and its elements so far.
struct OpenContainer {
    std::uint32_t ordinal;
    std::uint32_t count;
    bool object;
};

// Checks the grammar of a document whose structural characters the reader found, and notes
// each container's extent. SUCCESS or the reader's code for the fault, whose position
// position() then tells. With a scalar checker, also checks every value as it comes; without
// one, only that a value starts with a character a value can start with.
class Validator {
  public:
    Validator(const Text& text, std::vector<Container>& containers, ScalarChecker* scalars)
        : text_(text), containers_(containers), scalars_(scalars) {}

    std::uint32_t position() const { return at_; }

    simdjson::error_code run() {
        if (text_.count == 0) {
            return simdjson::EMPTY;
        }
        std::uint32_t& at = at_;
        bool valueNext = true;
        while (true) {
            if (valueNext) {
                if (at >= text_.count) {
                    return simdjson::TAPE_ERROR;
                }
                const char c = character(at);
                if (c == '{' || c == '[') {
                    if (const auto code = open(c == '{'); code != simdjson::SUCCESS) {
                        return code;
                    }
                    ++at;
                    if (at < text_.count && character(at) == (c == '{' ? '}' : ']')) {
                        close(at);
                        ++at;
                        valueNext = false;
                        continue;
                    }
                    ++open_.back().count;
                    if (c == '{') {
                        if (const auto code = key(at); code != simdjson::SUCCESS) {
                            return code;
                        }
                        at += 2;
                    }
                    continue;
                }
                if (const auto code = scalar(at); code != simdjson::SUCCESS) {
                    return code;
                }
                ++at;
                valueNext = false;
            }
            // After a value: the end of the document, or of its container, or a comma.
            if (open_.empty()) {
                return at == text_.count ? simdjson::SUCCESS : simdjson::TAPE_ERROR;
            }
            if (at >= text_.count) {
                return simdjson::TAPE_ERROR;
            }
            const char c = character(at);
            const bool object = open_.back().object;
            if (c == (object ? '}' : ']')) {
                close(at);
                ++at;
                continue;
            }
            if (c != ',') {
                return simdjson::TAPE_ERROR;
            }
            ++at;
            ++open_.back().count;
            if (object) {
                if (const auto code = key(at); code != simdjson::SUCCESS) {
                    return code;
                }
                at += 2;
            }
            valueNext = true;
        }
    }

  private:
    using Open = OpenContainer;

    char character(std::uint32_t at) const { return text_.bytes[text_.offsets[at]]; }

    simdjson::error_code open(bool object) {
        if (open_.size() >= maximumDepth) {
            return simdjson::DEPTH_ERROR;
        }
        open_.push_back({static_cast<std::uint32_t>(containers_.size()), 0, object});
        containers_.push_back({.open = at_});
        return simdjson::SUCCESS;
    }

    void close(std::uint32_t at) {
        const Open done = open_.back();
        open_.pop_back();
        closeContainer(containers_[done.ordinal], at,
                       static_cast<std::uint32_t>(containers_.size()), done.count);
    }

    // A key: a string, then a colon.
    simdjson::error_code key(std::uint32_t at) {
        if (at + 1 >= text_.count || character(at) != '"') {
            return simdjson::TAPE_ERROR;
        }
        if (scalars_ != nullptr) {
            if (const auto code = scalars_->check(at); code != simdjson::SUCCESS) {
                return code;
            }
        }
        if (character(at + 1) != ':') {
            at_ = at + 1;  // the key itself was read
            return simdjson::TAPE_ERROR;
        }
        return simdjson::SUCCESS;
    }

    simdjson::error_code scalar(std::uint32_t at) {
        const char c = character(at);
        if (c != '"' && c != 't' && c != 'f' && c != 'n' && c != '-' && !isDigit(c)) {
            return simdjson::TAPE_ERROR;
        }
        return scalars_ != nullptr ? scalars_->check(at) : simdjson::SUCCESS;
    }

    const Text& text_;
    std::vector<Container>& containers_;
    ScalarChecker* scalars_;
    std::vector<Open> open_;
    std::uint32_t at_ = 0;
};

// One piece of a large document's grammar, checked apart from the others: the structural
// characters [begin, end), where each piece but the first starts at a comma. Inside the piece
// the containers it opens are checked as the whole document's would be; the ones around it,
// opened before it, are known only by what the piece shows of them (their commas, their
// closing brackets, whether a key follows a comma), which joining the pieces checks.
// Says only whether the text can be valid: any doubt, and the document is checked again in
// order, which finds the fault the reader would report.
// Each piece on cache lines of its own: pieces are checked side by side.
class alignas(64) GrammarPiece {
  public:
    // A container opened before the piece, as the piece sees it.
    struct Outer {
        bool known = false;  // whether anything showed its kind
        bool object = false;
        std::uint32_t commas = 0;
        std::uint32_t close = 0;         // its closing bracket, unless it is the piece's last
        std::uint32_t openedBefore = 0;  // containers the piece opened before that bracket
    };

    std::uint32_t begin = 0;
    std::uint32_t end = 0;
    bool failed = false;
    std::vector<Container> opened;       // opened in the piece; `after` counts from its first
    std::vector<OpenContainer> pending;  // opened in the piece, not closed in it, outermost first
    std::vector<Outer> outers;           // innermost first; the last is still open at the end
    std::uint32_t deepest = 0;           // containers open at once, beyond those open at its start

    // Checks the piece's values as it goes, marking each string that holds an escape.
    void run(const Text& text, std::uint64_t* escaped) {
        opened.clear();
        pending.clear();
        outers.assign(begin == 0 ? 0 : 1, Outer{});
        deepest = 0;
        ScalarChecker scalars(text, escaped);
        failed = !check(text, scalars);
    }

  private:
    bool check(const Text& text, ScalarChecker& scalars) {
        const auto character = [&](std::uint32_t at) { return text.bytes[text.offsets[at]]; };
        // A key: a string, then a colon.
        const auto isKey = [&](std::uint32_t at) {
            return at + 1 < text.count && character(at) == '"' && character(at + 1) == ':';
        };
        const auto isValid = [&](std::uint32_t at) {
            return scalars.check(at) == simdjson::SUCCESS;
        };
        std::int64_t depth = 0;  // relative to the piece's start
        std::uint32_t at = begin;
        bool valueNext = begin == 0;  // the first piece starts with the document's value
        while (true) {
            if (valueNext) {
                if (at >= end) {
                    return false;
                }
                const char c = character(at);
                if (c == '{' || c == '[') {
                    const bool object = c == '{';
                    pending.push_back({static_cast<std::uint32_t>(opened.size()), 0, object});
                    opened.push_back({.open = at});
                    deepest = std::max(
                        deepest, static_cast<std::uint32_t>(std::max<std::int64_t>(0, ++depth)));
                    ++at;
                    if (at < end && character(at) == (object ? '}' : ']')) {
                        closePending(at, depth);
                        ++at;
                        valueNext = false;
                        continue;
                    }
                    ++pending.back().count;
                    if (object) {
                        if (!isKey(at) || !isValid(at)) {
                            return false;
                        }
                        at += 2;
                    }
                    continue;
                }
                if ((c != '"' && c != 't' && c != 'f' && c != 'n' && c != '-' && !isDigit(c)) ||
                    !isValid(at)) {
                    return false;
                }
                ++at;
                valueNext = false;
            }
            // After a value: the piece's end, or a comma or closing bracket of the container
            // around it.
            if (at >= end) {
                return true;
            }
            const char c = character(at);
            if (!pending.empty()) {
                const bool object = pending.back().object;
                if (c == (object ? '}' : ']')) {
                    closePending(at, depth);
                    ++at;
                    continue;
                }
                if (c != ',') {
                    return false;
                }
                ++at;
                ++pending.back().count;
                if (object) {
                    if (!isKey(at) || !isValid(at)) {
                        return false;
                    }
                    at += 2;
                }
                valueNext = true;
                continue;
            }
            if (begin == 0) {
                return false;  // the document's value ended inside the first piece
            }
            Outer& outer = outers.back();
            if (c == ',') {
                ++at;
                ++outer.commas;
                const bool object = isKey(at);
                if (!showKind(outer, object) || (object && !isValid(at))) {
                    return false;
                }
                at += object ? 2 : 0;
                valueNext = true;
                continue;
            }
            if (c != '}' && c != ']') {
                return false;
            }
            if (!showKind(outer, c == '}')) {
                return false;
            }
            outer.close = at;
            outer.openedBefore = static_cast<std::uint32_t>(opened.size());
            outers.emplace_back();
            --depth;
            ++at;
        }
    }

    static bool showKind(Outer& outer, bool object) {
        if (outer.known) {
            return outer.object == object;
        }
        outer.known = true;
        outer.object = object;
        return true;
    }

    void closePending(std::uint32_t at, std::int64_t& depth) {
        const OpenContainer done = pending.back();
        pending.pop_back();
        closeContainer(opened[done.ordinal], at, static_cast<std::uint32_t>(opened.size()),
                       done.count);
        --depth;
    }
};

// Joins the checked pieces of a document into its containers' extents, checking what each
// piece could not see: that the containers around it are of the kind it showed, that they
// close, and that nesting stays within the limit. False on any doubt.
bool joinPieces(std::span<const GrammarPiece> pieces, std::vector<Container>& containers) {
    std::vector<OpenContainer> open;  // by ordinal among all the document's containers
    std::uint32_t before = 0;         // containers opened before the piece
    for (const GrammarPiece& piece : pieces) {
        if (piece.failed || open.size() + piece.deepest > maximumDepth) {
            return false;
        }
        const bool last = &piece == &pieces.back();
        for (std::size_t i = 0; i < piece.outers.size(); ++i) {
            const GrammarPiece::Outer& outer = piece.outers[i];
            const bool closes = i + 1 < piece.outers.size();
            if (open.empty()) {
                // Past the document's value: nothing more may come.
                if (closes || outer.known || !piece.pending.empty() || !last) {
                    return false;
                }
                continue;
            }
            OpenContainer& around = open.back();
            if (outer.known && outer.object != around.object) {
                return false;
            }
            around.count += outer.commas;
            if (closes) {
                closeContainer(containers[around.ordinal], outer.close, before + outer.openedBefore,
                               around.count);
                open.pop_back();
            }
        }
        for (std::size_t i = 0; i < piece.opened.size(); ++i) {
            const Container& inside = piece.opened[i];
            containers[before + i] = {inside.open, inside.close, before + inside.after,
                                      inside.count};
        }
        for (const OpenContainer& inside : piece.pending) {
            open.push_back({before + inside.ordinal, inside.count, inside.object});
        }
        before += static_cast<std::uint32_t>(piece.opened.size());
    }
    return open.empty();
}

// Below this many structural characters a document is checked on one thread.
constexpr std::size_t concurrentCheck = std::size_t{1} << 18;
// Structural characters that make a piece worth a thread.
constexpr std::uint32_t structuralsPerPiece = std::uint32_t{1} << 16;
// Pieces per thread: a thread on a busier core takes fewer.
constexpr std::uint32_t piecesPerThread = 4;

// Cuts a document's structural characters into about `count` pieces, each after the first
// starting at a comma.
void cutIntoPieces(const Text& text, std::uint32_t count, std::vector<GrammarPiece>& pieces) {
    pieces.resize(count);
    std::uint32_t made = 0;
    std::uint32_t begin = 0;
    for (std::uint32_t k = 1; k < count; ++k) {
        auto at =
            std::max(static_cast<std::uint32_t>(std::uint64_t{text.count} * k / count), begin + 1);
        while (at < text.count && text.bytes[text.offsets[at]] != ',') {
            ++at;
        }
        if (at >= text.count) {
            break;
        }
        pieces[made].begin = begin;
        pieces[made].end = at;
        ++made;
        begin = at;
    }
    pieces[made].begin = begin;
    pieces[made].end = text.count;
    pieces.resize(made + 1);
}

// Checks a document and notes its containers' extents. A large one is checked in pieces on
// several threads at once; should any piece fail, it is checked again in order, so that the
// fault reported is the one the reader would meet first in the text.
simdjson::error_code validate(const Text& text, std::vector<Container>& containers,
                              std::uint64_t* escaped, std::vector<GrammarPiece>& pieces) {
    const auto inOrder = [&] {
        containers.clear();
        ScalarChecker scalars(text, escaped);
        return Validator(text, containers, &scalars).run();
    };
    const unsigned helpers = helpersFor(text.count / structuralsPerPiece);
    if (text.count < concurrentCheck || helpers == 0) {
        return inOrder();
    }
    cutIntoPieces(text, (helpers + 1) * piecesPerThread, pieces);
    std::atomic<std::size_t> next{0};
    std::atomic<bool> failed{false};  // the pieces after a failed one need no check
    const auto check = [&] {
        for (std::size_t i = next++; i < pieces.size() && !failed; i = next++) {
            pieces[i].run(text, escaped);
            if (pieces[i].failed) {
                failed = true;
            }
        }
    };
    withHelpers(helpers, check, check);
    if (failed) {
        return inOrder();
    }
    std::size_t opened = 0;
    for (const GrammarPiece& piece : pieces) {
        opened += piece.opened.size();
    }
    containers.resize(opened);
    return joinPieces(pieces, containers) ? simdjson::SUCCESS : inOrder();
}

// --- messages

// How the platform names a JSON value's type in its messages.
const char* typeDescription(Value value) {
    switch (lead(value)) {
        case '[':
            return "an array";
        case '{':
            return "a dictionary";
        case '"':
            return "a string";
        case 't':
        case 'f':
            return "bool";
        case 'n':
            return "null";
        default:
            return "number";
    }
}

[[noreturn]] void throwTypeMismatch(Value value, const Path& path, std::string_view expected) {
    throw DecodingError(Kind::typeMismatch, path.codingPath(),
                        "Expected to decode " + std::string(expected) + " but found " +
                            typeDescription(value) + " instead.");
}

// A null where a value is required is "not found"; any other wrong type is a mismatch.
[[noreturn]] void throwWrongType(Value value, const Path& path, std::string_view expected) {
    if (lead(value) == 'n') {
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

// The number literal of a value; a type mismatch for any other value.
std::string_view numberLiteral(Value value, const json_detail::PathStep& at,
                               std::string_view expected) {
    const char c = lead(value);
    if (c != '-' && !isDigit(c)) {
        throwWrongType(value, at.path(), expected);
    }
    return literalText(textOf(value), value.position);
}

// A valid literal as a double; nullopt when its magnitude is beyond the double range. One too
// small for a double reads as zero.
std::optional<double> parseDouble(std::string_view literal) {
    double number = 0;
    const auto [end, error] =
        std::from_chars(literal.data(), literal.data() + literal.size(), number);
    if (error == std::errc()) {
        return number;
    }
    // Out of range: tiny when the first significant digit sits after the decimal point by
    // more than the exponent brings back.
    long digitsBeforePoint = 0;
    long leadingZerosAfterPoint = 0;
    bool significant = false;
    bool afterPoint = false;
    std::size_t i = literal.starts_with('-') ? 1 : 0;
    for (; i < literal.size() && literal[i] != 'e' && literal[i] != 'E'; ++i) {
        if (literal[i] == '.') {
            afterPoint = true;
        } else if (literal[i] != '0' || significant) {
            significant = true;
            digitsBeforePoint += afterPoint ? 0 : 1;
        } else if (afterPoint) {
            ++leadingZerosAfterPoint;
        }
    }
    long exponent = 0;
    if (i < literal.size()) {
        const char* start = literal.data() + i + 1;
        if (*start == '+') {
            ++start;
        }
        if (std::from_chars(start, literal.data() + literal.size(), exponent).ec != std::errc()) {
            exponent = *start == '-' ? std::numeric_limits<long>::min() / 2
                                     : std::numeric_limits<long>::max() / 2;
        }
    }
    const long magnitude =
        (digitsBeforePoint > 0 ? digitsBeforePoint : -leadingZerosAfterPoint) + exponent;
    if (magnitude <= 0) {
        return literal.starts_with('-') ? -0.0 : 0.0;
    }
    return std::nullopt;
}

// --- large buffers

// Buffers of at least this size are worth the work of the functions below.
constexpr std::size_t largeBuffer = std::size_t{8} << 20;

const std::size_t pageSize = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));

// The whole pages inside a buffer.
std::pair<char*, std::size_t> wholePages(const void* start, std::size_t bytes) {
    auto* base = static_cast<char*>(const_cast<void*>(start));
    const auto address = reinterpret_cast<std::uintptr_t>(start);
    char* first = base + (pageSize - address % pageSize) % pageSize;
    char* last = base + bytes - (address + bytes) % pageSize;
    return {first, last > first ? static_cast<std::size_t>(last - first) : 0};
}

// Gives the pages of a large copy that nothing reads again back at once, so that they do not
// add to the decode's peak.
void releasePages(const void* start, std::size_t bytes) {
    if (bytes < largeBuffer) {
        return;
    }
    const auto [first, length] = wholePages(start, bytes);
    if (length > 0) {
        madvise(first, length, MADV_DONTNEED);
    }
}

// Faults a fresh buffer's pages in with one call rather than one fault each; a kernel
// without the call faults them as they are written.
void populate(void* start, std::size_t bytes) {
    const auto [first, length] = wholePages(start, bytes);
    if (length > 0) {
        madvise(first, length, MADV_POPULATE_WRITE);
    }
}

// Copies a large text into fresh memory on several threads: the copy's cost is its page
// faults, which the kernel serves side by side.
void copyLarge(char* to, const char* from, std::size_t bytes) {
    if (bytes < largeBuffer) {
        std::memcpy(to, from, bytes);
        return;
    }
    constexpr std::size_t piece = std::size_t{1} << 20;
    const std::size_t pieces = (bytes + piece - 1) / piece;
    std::atomic<std::size_t> next{0};
    const auto copyPieces = [&] {
        for (std::size_t i = next++; i < pieces; i = next++) {
            const std::size_t length = std::min(piece, bytes - i * piece);
            populate(to + i * piece, length);
            std::memcpy(to + i * piece, from + i * piece, length);
        }
    };
    withHelpers(helpersFor(pieces), copyPieces, copyPieces);
}

// What reading one document takes: the reader (for its index of structural characters), a
// padded copy of a text that has no padding of its own, and the containers' extents. A
// thread keeps one between documents so that its buffers are reused.
struct Reader {
    simdjson::dom::parser parser;
    std::unique_ptr<char[]> padded;
    std::size_t paddedCapacity = 0;
    std::vector<Container> containers;
    std::vector<std::uint64_t> escaped;
    std::vector<GrammarPiece> pieces;
    Text text;
    bool busy = false;

    // Buffers grown for a very large document are kept for the next one of its kind, and
    // let go as soon as a much smaller one comes.
    simdjson::error_code prepareFor(std::size_t size, bool copy) {
        if (parser.capacity() > largeBuffer && parser.capacity() / 4 > size) {
            parser = simdjson::dom::parser();
            containers = std::vector<Container>();
            escaped = std::vector<std::uint64_t>();
            pieces = std::vector<GrammarPiece>();
        }
        if (parser.capacity() < size || parser.capacity() == 0) {
            if (const auto code = parser.allocate(std::max<std::size_t>(size, 64));
                code != simdjson::SUCCESS) {
                return code;
            }
        }
        if (!copy) {
            return simdjson::SUCCESS;
        }
        const std::size_t needed = size + simdjson::SIMDJSON_PADDING;
        if (paddedCapacity < needed ||
            (paddedCapacity > largeBuffer && paddedCapacity / 4 > needed)) {
            padded.reset();
            padded = std::make_unique_for_overwrite<char[]>(needed);
            paddedCapacity = needed;
        }
        return simdjson::SUCCESS;
    }

    simdjson::error_code read(std::string_view data, bool inPlace) {
        if (const auto code = prepareFor(data.size(), !inPlace); code != simdjson::SUCCESS) {
            return code;
        }
        const char* bytes = data.data();
        if (!inPlace) {
            copyLarge(padded.get(), data.data(), data.size());
            std::memset(padded.get() + data.size(), 0, simdjson::SIMDJSON_PADDING);
            bytes = padded.get();
        }
        auto& index = *parser.implementation;
        const auto indexed = index.stage1(reinterpret_cast<const std::uint8_t*>(bytes), data.size(),
                                          simdjson::stage1_mode::regular);
        // Only the reader reads past the text's end: the rest reads the text itself, so a large
        // copy's pages go back before the values are read.
        if (!inPlace) {
            releasePages(padded.get(), data.size());
        }
        if (indexed != simdjson::SUCCESS) {
            return indexed;
        }
        text = {data.data(), data.size(), index.structural_indexes.get(),
                index.n_structural_indexes, nullptr};
        // Each container has two structural characters: half of them bounds the count.
        containers.clear();
        const std::size_t most = text.count / 2 + 1;
        containers.reserve(most);
        escaped.assign(text.count / 64 + 1, 0);
        const auto code = validate(text, containers, escaped.data(), pieces);
        text.containers = containers.data();
        text.containerCount = static_cast<std::uint32_t>(containers.size());
        text.escaped = escaped.data();
        return code;
    }
};

Reader& threadReader() {
    thread_local Reader reader;
    return reader;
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

Path json_detail::PathStep::path() const {
    switch (kind_) {
        case Kind::key:
            return parent_.appending(key_);
        case Kind::index:
            return parent_.appending(index_);
        case Kind::whole:
            break;
    }
    return parent_;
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
    return lead(value) == 'n';
}

std::string json_detail::decodeString(Value value, const PathStep& at) {
    if (lead(value) != '"') {
        throwWrongType(value, at.path(), "String");
    }
    const std::string_view raw = rawString(textOf(value), value.position);
    if (!hasEscapes(textOf(value), value.position)) {
        return std::string(raw);
    }
    std::string result;
    result.reserve(raw.size());
    unescape(raw, &result);  // checked when the document was read
    return result;
}

std::int64_t json_detail::decodeInt64(Value value, const PathStep& at) {
    const std::string_view literal = numberLiteral(value, at, "Int64");
    const char* end = literal.data() + literal.size();
    if (literal.find_first_of(".eE") == std::string_view::npos) {
        std::int64_t number = 0;
        if (std::from_chars(literal.data(), end, number).ec != std::errc()) {
            throwNumberDoesNotFit(at.path(), literal, "Int64");
        }
        return number;
    }
    // Written with a fraction or exponent: fine when it is a whole value in range.
    const std::optional<double> number = parseDouble(literal);
    if (!number) {
        throwNumberDoesNotFit(at.path(), literal, "Int64");
    }
    constexpr double limit = 9223372036854775808.0;  // 2^63
    if (std::trunc(*number) == *number && *number >= -limit && *number < limit) {
        return static_cast<std::int64_t>(*number);
    }
    throwNumberDoesNotFit(at.path(), numberText(*number), "Int64");
}

bool json_detail::decodeBool(Value value, const PathStep& at) {
    const char c = lead(value);
    if (c != 't' && c != 'f') {
        throwWrongType(value, at.path(), "Bool");
    }
    return c == 't';
}

double json_detail::decodeDouble(Value value, const PathStep& at) {
    const std::string_view literal = numberLiteral(value, at, "Double");
    const std::optional<double> number = parseDouble(literal);
    if (!number) {
        throwNumberDoesNotFit(at.path(), literal, "Double");
    }
    return *number;
}

namespace {

// Keys are short and mostly differ in length or in their first character, which decide
// before a call to compare the rest.
bool sameKey(std::string_view name, std::string_view key) {
    return name.size() == key.size() &&
           (name.empty() ||
            (name[0] == key[0] && std::memcmp(name.data(), key.data(), name.size()) == 0));
}

}  // namespace

void json_detail::openObject(Value value, const Path& path, std::span<const std::string_view> keys,
                             std::span<Value> slots) {
    const char c = lead(value);
    if (c != '{') {
        if (c == 'n') {
            throw DecodingError(Kind::valueNotFound, path.codingPath(),
                                "Cannot get keyed decoding container -- found null value instead");
        }
        throwTypeMismatch(value, path, "Dictionary<String, Any>");
    }
    const Text& text = textOf(value);
    const std::uint32_t fields = containerAt(value).count;
    std::string unescaped;
    Value key = enter(value);
    for (std::uint32_t field = 0; field < fields; ++field) {
        const Value fieldValue{key.document, key.position + 2, key.container};
        std::string_view name = rawString(text, key.position);
        if (hasEscapes(text, key.position)) {
            unescaped.clear();
            unescape(name, &unescaped);
            name = unescaped;
        }
        for (std::size_t i = 0; i < keys.size(); ++i) {
            if (sameKey(name, keys[i])) {
                slots[i] = fieldValue;  // a later duplicate replaces an earlier one
                break;
            }
        }
        const Value next = skip(fieldValue);  // the comma, or the closing brace
        key = {next.document, next.position + 1, next.container};
    }
}

json_detail::ArrayStart json_detail::openArray(Value value, const Path& path) {
    const char c = lead(value);
    if (c != '[') {
        if (c == 'n') {
            throw DecodingError(
                Kind::valueNotFound, path.codingPath(),
                "Cannot get unkeyed decoding container -- found null value instead");
        }
        throwTypeMismatch(value, path, "Array<Any>");
    }
    ArrayStart start;
    start.count = containerAt(value).count;
    if (start.count > 0) {
        start.first = enter(value);
    }
    return start;
}

Value json_detail::nextElement(Value element) {
    const Value comma = skip(element);
    return {comma.document, comma.position + 1, comma.container};
}

namespace {

// Below this, an array is read faster than threads start; measured in structural
// characters, about two per value.
constexpr std::size_t concurrentStructurals = std::size_t{1} << 18;
constexpr std::size_t structuralsPerThread = std::size_t{1} << 17;
// Ranges per thread: a thread that meets slower elements or a busier core takes fewer.
constexpr std::size_t rangesPerThread = 4;

// Set on the threads of a concurrent decode: arrays inside its elements are read in order.
thread_local bool decodingConcurrently = false;

std::size_t structurals(Value array) {
    return containerAt(array).close - array.position;
}

unsigned threadsFor(Value array) {
    return helpersFor(structurals(array) / structuralsPerThread) + 1;
}

}  // namespace

bool json_detail::worthDecodingConcurrently(Value array, std::size_t count) {
    return !decodingConcurrently && count > 1 && structurals(array) >= concurrentStructurals &&
           threadsFor(array) > 1;
}

void json_detail::decodeRangesConcurrently(
    Value array, const ArrayStart& start, const std::function<void(std::size_t)>& construct,
    const std::function<void(std::size_t begin, std::size_t end, Value first)>& decodeRange) {
    const unsigned threads = threadsFor(array);
    const std::size_t rangeCount = std::min(start.count, threads * rangesPerThread);
    // Range r is [beginOf(r), beginOf(r + 1)).
    const auto beginOf = [&](std::size_t r) { return r * start.count / rangeCount; };
    struct Range {
        Value first;
        std::exception_ptr failure;
    };
    std::vector<Range> ranges(rangeCount);
    // What this thread has made ready: ranges whose first element is known, elements made.
    std::atomic<std::size_t> found{0};
    std::atomic<std::size_t> made{0};
    std::atomic<bool> abandoned{false};  // then both are set past any range
    const auto publish = [](std::atomic<std::size_t>& ready, std::size_t value) {
        ready.store(value);
        ready.notify_all();
    };
    const auto await = [&](std::atomic<std::size_t>& ready, std::size_t value) {
        for (std::size_t now = ready.load(); now < value; now = ready.load()) {
            ready.wait(now);
        }
    };
    // Finds each range's first element and makes its elements; the helpers decode what is
    // ready meanwhile.
    const auto prepare = [&] {
        try {
            Value element = start.first;
            std::size_t i = 0;
            for (std::size_t r = 0; r < rangeCount; ++r) {
                for (; i < beginOf(r); ++i) {
                    element = nextElement(element);
                }
                ranges[r].first = element;
                publish(found, r + 1);
                construct(beginOf(r + 1));
                publish(made, beginOf(r + 1));
            }
        } catch (...) {
            abandoned = true;
            publish(found, std::numeric_limits<std::size_t>::max());
            publish(made, std::numeric_limits<std::size_t>::max());
            throw;
        }
    };

    std::atomic<std::size_t> nextRange{0};
    // Ranges after a failed one need not run: their failures would not be reported.
    std::atomic<std::size_t> firstFailed{rangeCount};
    const auto run = [&] {
        for (std::size_t r = nextRange++; r < rangeCount && r < firstFailed; r = nextRange++) {
            await(found, r + 1);
            await(made, beginOf(r + 1));
            if (abandoned) {
                return;
            }
            try {
                decodeRange(beginOf(r), beginOf(r + 1), ranges[r].first);
            } catch (...) {
                ranges[r].failure = std::current_exception();
                std::size_t failed = firstFailed.load();
                while (r < failed && !firstFailed.compare_exchange_weak(failed, r)) {
                }
            }
        }
    };
    const auto helper = [&] {
        decodingConcurrently = true;
        run();
    };
    const bool nested = std::exchange(decodingConcurrently, true);
    withHelpers(threads - 1, helper, [&] {
        prepare();
        run();
    });
    decodingConcurrently = nested;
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

// Reading past a text's end cannot fault while it stays inside the last page the text is in:
// the page is mapped, whatever the bytes after the text are, and the reader ignores them.
bool paddingInLastPage(std::string_view data) {
    if (data.empty()) {
        return false;
    }
    const auto last = reinterpret_cast<std::uintptr_t>(data.data()) + data.size() - 1;
    return last / pageSize == (last + simdjson::SIMDJSON_PADDING) / pageSize;
}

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
    Reader& cached = threadReader();
    Reader* reader = nullptr;
    if (!cached.busy) {
        cached.busy = true;
        borrowed_ = true;
        reader = &cached;
    } else {
        // A decoding constructor may itself decode another document; that one gets its own.
        reader = new Reader();
    }
    reader_ = reader;
    simdjson::error_code code = simdjson::SUCCESS;
    try {
        code = reader->read(data, spare >= simdjson::SIMDJSON_PADDING || paddingInLastPage(data));
    } catch (...) {
        release();  // no destructor runs for a constructor that throws
        throw;
    }
    if (code != simdjson::SUCCESS) {
        release();
        throwNotJSON(code);
    }
    root_ = {&reader->text, 0, 0};
}

JSONDecoder::Document::~Document() {
    release();
}

void JSONDecoder::Document::release() noexcept {
    auto* reader = static_cast<Reader*>(reader_);
    if (reader == nullptr) {
        return;
    }
    reader_ = nullptr;
    if (!borrowed_) {
        delete reader;
        return;
    }
    reader->busy = false;
}
