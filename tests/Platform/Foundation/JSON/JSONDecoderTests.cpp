#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "CodingPathLiteral.h"
#include "Foundation/JSONDecoder.h"

using Kind = DecodingError::Kind;

namespace {

enum class Keys { value, other };
enum class NodeKeys { children, value };

}  // namespace

template <>
struct CodingKeyTexts<Keys> {
    static constexpr std::array<std::string_view, 2> values = {"value", "other"};
};
template <>
struct CodingKeyTexts<NodeKeys> {
    static constexpr std::array<std::string_view, 2> values = {"c", "v"};
};

namespace {

DecodingError decodingFailure(const std::function<void()>& decode) {
    try {
        decode();
    } catch (const DecodingError& error) {
        return error;
    }
    ADD_FAILURE() << "decoding succeeded";
    return {};
}

// {"value": ...} read through decodeIfPresent.
template <class T>
struct Optional {
    std::optional<T> value;
    explicit Optional(const Decoder& decoder)
        : value(decoder.container<Keys>().decodeIfPresent<T>(Keys::value)) {}
};

// {"value": ...} read through decode (required).
template <class T>
struct Required {
    T value;
    explicit Required(const Decoder& decoder)
        : value(decoder.container<Keys>().decode<T>(Keys::value)) {}
};

// A tree: {"v": <int>, "c": [<node>...]}, for deep paths.
struct Node {
    std::optional<std::int64_t> value;
    std::vector<Node> children;
    explicit Node(const Decoder& decoder) {
        const auto values = decoder.container<NodeKeys>();
        value = values.decodeIfPresent<std::int64_t>(NodeKeys::value);
        children = values.decodeIfPresent<std::vector<Node>>(NodeKeys::children)
                       .value_or(std::vector<Node>{});
    }
};

// An array's element count and its first element.
struct Elements {
    std::size_t count = 0;
    std::int64_t first = 0;
    explicit Elements(const Decoder& decoder) {
        auto elements = decoder.unkeyedContainer();
        count = elements.count();
        first = elements.decode<std::int64_t>();
    }
};

// Decodes the text in "value" as a document of its own while the outer one is still in use.
struct Embedded {
    std::vector<std::int64_t> inner;
    std::optional<std::string> after;
    explicit Embedded(const Decoder& decoder) {
        const auto values = decoder.container<Keys>();
        inner = JSONDecoder().decode<std::vector<std::int64_t>>(
            values.decode<std::string>(Keys::value));
        after = values.decodeIfPresent<std::string>(Keys::other);
    }
};

struct IntegerCase {
    const char* json;
    std::optional<std::int64_t> value;  // when it decodes
    Kind kind = Kind::dataCorrupted;    // when it fails
};

TEST(JSONDecoderIntegers, WholeNumbersInRangeOnly) {
    const IntegerCase cases[] = {
        {"42", 42},
        {"-7", -7},
        {"0", 0},
        {"42.0", 42},
        {"1e2", 100},
        {"-0.0", 0},
        {"9223372036854775807", std::numeric_limits<std::int64_t>::max()},
        {"-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
        {"9223372036854775808", std::nullopt, Kind::dataCorrupted},
        {"18446744073709551615", std::nullopt, Kind::dataCorrupted},
        {"9.3e18", std::nullopt, Kind::dataCorrupted},
        {"1.5", std::nullopt, Kind::dataCorrupted},
        {"\"42\"", std::nullopt, Kind::typeMismatch},
        {"true", std::nullopt, Kind::typeMismatch},
        {"{}", std::nullopt, Kind::typeMismatch},
        {"[1]", std::nullopt, Kind::typeMismatch},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        const std::string document = std::string(R"({"value":)") + c.json + "}";
        if (c.value) {
            EXPECT_EQ(JSONDecoder().decode<Optional<std::int64_t>>(document).value, c.value);
        } else {
            const auto error =
                decodingFailure([&] { JSONDecoder().decode<Optional<std::int64_t>>(document); });
            EXPECT_EQ(error.kind, c.kind);
            EXPECT_EQ(error.codingPath, at({"value"}));
        }
    }
}

// Number literals beyond 64-bit integers or the double range are valid JSON: they fail only
// where they are read, and nowhere else.
TEST(JSONDecoderNumbers, BeyondTheReadersRangeFailOnlyWhereRead) {
    struct Case {
        const char* json;
        std::variant<std::int64_t, std::string, double> read;  // the type it is read as
        Kind kind;
    };
    const Case failing[] = {
        {"18446744073709551616", std::int64_t{}, Kind::dataCorrupted},
        {"-9223372036854775809", std::int64_t{}, Kind::dataCorrupted},
        {"123456789012345678901234567890", std::int64_t{}, Kind::dataCorrupted},
        {"1e400", std::int64_t{}, Kind::dataCorrupted},
        {"-1E999", std::int64_t{}, Kind::dataCorrupted},
        {"1e400", 0.0, Kind::dataCorrupted},
        {"18446744073709551616", std::string{}, Kind::typeMismatch},
        {"-1e400", std::string{}, Kind::typeMismatch},
    };
    for (const auto& c : failing) {
        SCOPED_TRACE(std::string(c.json) + " read as alternative " +
                     std::to_string(c.read.index()));
        const std::string document = std::string(R"({"other":[0,{"x":2}],"value":)") + c.json + "}";
        const auto error = decodingFailure([&] {
            std::visit([&](auto type) { JSONDecoder().decode<Optional<decltype(type)>>(document); },
                       c.read);
        });
        EXPECT_EQ(error.kind, c.kind);
        EXPECT_EQ(error.codingPath, at({"value"}));
        if (c.kind == Kind::dataCorrupted) {
            EXPECT_NE(error.debugDescription.find(c.json), std::string::npos)
                << error.debugDescription;
        }
    }

    // One too small for a double reads as zero.
    EXPECT_EQ(JSONDecoder().decode<Optional<double>>(R"({"value":-1e-400})").value, 0.0);
    EXPECT_EQ(JSONDecoder().decode<Optional<std::int64_t>>(R"({"value":0.0001e-999})").value, 0);

    // An integer too long for 64 bits still reads as a double.
    EXPECT_EQ(JSONDecoder().decode<Optional<double>>(R"({"value":18446744073709551616})").value,
              18446744073709551616.0);

    // Ignored wherever no step reads them, also beside real zeros and as array elements.
    const char* ignored[] = {
        R"({"other":18446744073709551616,"value":0})",
        R"({"value":0,"other":[1e400,-99999999999999999999,{"x":1e999}]})",
        R"({"x":{"y":[123456789012345678901234567890]},"value":0,"other":"1e400"})",
    };
    for (const char* json : ignored) {
        EXPECT_EQ(JSONDecoder().decode<Optional<std::int64_t>>(json).value, 0) << json;
    }
    EXPECT_EQ(
        JSONDecoder().decode<Optional<std::string>>(R"({"value":"18446744073709551616"})").value,
        "18446744073709551616");

    // In an array, the element that is read names its index.
    const auto element =
        decodingFailure([] { JSONDecoder().decode<std::vector<std::int64_t>>("[0, 1e400, 3]"); });
    EXPECT_EQ(element.kind, Kind::dataCorrupted);
    EXPECT_EQ(element.codingPath, at({1}));
}

TEST(JSONDecoderText, StringsOnlyWithEscapesResolved) {
    const struct {
        const char* json;
        std::string text;
    } escapes[] = {
        {R"("a\u00e9\n\"\u0000z")", std::string("a\xc3\xa9\n\"\0z", 7)},
        {R"("\ud83d\ude00 \u20AC\/\\\b\f\r\t")", "\xf0\x9f\x98\x80 \xe2\x82\xac/\\\b\f\r\t"},
        {R"("ends in \\")", "ends in \\"},
        {R"("")", ""},
    };
    for (const auto& c : escapes) {
        EXPECT_EQ(JSONDecoder()
                      .decode<Optional<std::string>>(std::string(R"({"value":)") + c.json + "}")
                      .value,
                  c.text)
            << c.json;
    }
    for (const char* json : {R"({"value":1})", R"({"value":false})", R"({"value":["a"]})"}) {
        const auto error =
            decodingFailure([&] { JSONDecoder().decode<Optional<std::string>>(json); });
        EXPECT_EQ(error.kind, Kind::typeMismatch) << json;
        EXPECT_EQ(error.codingPath, at({"value"})) << json;
    }
}

TEST(JSONDecoderPresence, AbsentAndNullAreAlikeForIfPresentButNotForRequired) {
    EXPECT_EQ(JSONDecoder().decode<Optional<std::string>>(R"({})").value, std::nullopt);
    EXPECT_EQ(JSONDecoder().decode<Optional<std::string>>(R"({"value":null})").value, std::nullopt);

    auto missing = decodingFailure([] { JSONDecoder().decode<Required<std::string>>(R"({})"); });
    EXPECT_EQ(missing.kind, Kind::keyNotFound);
    EXPECT_EQ(missing.codingPath, CodingPath{});  // the object's path; the key comes apart
    EXPECT_EQ(missing.key, CodingKey::key("value"));

    auto null =
        decodingFailure([] { JSONDecoder().decode<Required<std::int64_t>>(R"({"value":null})"); });
    EXPECT_EQ(null.kind, Kind::valueNotFound);
    EXPECT_EQ(null.codingPath, at({"value"}));
}

TEST(JSONDecoderObjects, KeysMatchExactlyLastDuplicateWinsOthersIgnored) {
    const auto read = [](const char* json) {
        return JSONDecoder().decode<Optional<std::string>>(json).value;
    };
    EXPECT_EQ(read(R"({"x":{"value":"deep"},"value":"a","z":[1,{"value":2}]})"), "a");
    EXPECT_EQ(read(R"({"value":"first","value":"last"})"), "last");
    EXPECT_EQ(read(R"({"\u0076alue":"escaped"})"), "escaped");
    EXPECT_EQ(read(R"({"Value":"a","value ":"b"})"), std::nullopt);
}

TEST(JSONDecoderObjects, TopLevelMustBeAnObjectForAKeyedContainer) {
    for (const char* json : {"[]", "\"value\"", "3"}) {
        const auto error =
            decodingFailure([&] { JSONDecoder().decode<Optional<std::string>>(json); });
        EXPECT_EQ(error.kind, Kind::typeMismatch) << json;
        EXPECT_TRUE(error.codingPath.empty()) << json;
    }
    const auto null = decodingFailure([] { JSONDecoder().decode<Optional<std::string>>("null"); });
    EXPECT_EQ(null.kind, Kind::valueNotFound);
}

TEST(JSONDecoderDocuments, WholeDocumentIsValidatedBeforeAnythingIsRead) {
    const char* invalid[] = {
        "",
        "  \n",
        "{",
        R"({"value":"a",})",
        "{} {}",
        R"({"value":"a", "other": [})",  // the fault comes after the key that is read
        "{\"value\":\"\xff\"}",          // not UTF-8
        // A number beyond the reader's range does not excuse a fault elsewhere.
        R"({"value":1, "other":1e400,})",
        R"({"other":18446744073709551616, "value":01})",
        R"({"value":-})",
        // Faults in values that no step reads.
        R"({"value":1,"other":tru})",
        R"({"value":1,"other":nul})",
        R"({"value":1,"other":falsey})",
        R"({"value":1,"other":1.})",
        R"({"value":1,"other":.5})",
        R"({"value":1,"other":1e})",
        R"({"value":1,"other":+1})",
        R"({"value":1,"other":"\x"})",
        R"({"value":1,"other":"\u12"})",
        R"({"value":1,"other":"\ud800"})",
        R"({"value":1,"other":"\udc00x"})",
        R"({"value":1,"other":"\ud800\u0041"})",
        R"({"value":1,"other":"a""b"})",
        R"({"value":1,"other":[1,]})",
        R"({"value":1,"other":[,1]})",
        R"({"value":1,"other":[1]]})",
        R"({"value":1,"other":{"a" 1}})",
        R"({"value":1,"other":{"a":}})",
        R"({"value":1,"other":{1:2}})",
        R"({"value":1 "other":2})",
        R"({"value":1}})",
        "]",
    };
    for (const char* json : invalid) {
        SCOPED_TRACE(json);
        const auto error =
            decodingFailure([&] { JSONDecoder().decode<Optional<std::int64_t>>(json); });
        EXPECT_EQ(error.kind, Kind::dataCorrupted);
        EXPECT_TRUE(error.codingPath.empty());
        ASSERT_NE(error.underlyingError, nullptr);
        EXPECT_EQ(error.underlyingError->code(), NSPropertyListReadCorruptError);
    }
}

// Why a document is not valid JSON, as the reader words it.
std::string corruptReason(const std::string& json) {
    const auto error =
        decodingFailure([&] { JSONDecoder().decode<std::vector<std::int64_t>>(json); });
    EXPECT_EQ(error.kind, Kind::dataCorrupted);
    return error.underlyingError != nullptr
               ? error.underlyingError->userInfo().values.at(NSDebugDescriptionErrorKey)
               : std::string();
}

// A large document's values are checked on other threads beside its grammar: whichever way,
// the fault reported is the first in the text, as a small document reports it.
TEST(JSONDecoderDocuments, LargeDocumentsReportTheFirstFaultAsSmallOnesDo) {
    std::string elements;
    for (int i = 0; i < 200'000; ++i) {  // some 400,000 structural characters
        elements += "1,";
    }
    const char* tails[] = {
        R"("\x"])",            // a value alone
        R"(tru])",             // a literal alone
        R"(1,])",              // the grammar alone
        R"("\x",])",           // a value, then the grammar
        R"(1,,"\x"])",         // the grammar, then a value
        R"({"\x" 1}])",        // a key's escape before its missing colon
        R"({"a" "\x"}])",      // a missing colon before the value in its place
        R"({"a":1 "b":01}])",  // a missing comma before a bad number
    };
    for (const char* tail : tails) {
        SCOPED_TRACE(tail);
        const std::string small = corruptReason(std::string("[1,") + tail);
        EXPECT_FALSE(small.empty());
        EXPECT_EQ(corruptReason("[" + elements + tail), small);
        // A value's fault early in the text comes before a grammar fault at its end.
        EXPECT_EQ(corruptReason(std::string("[") + tail + "," + elements + "1,]"), small);
    }
}

// A large document's grammar is checked in pieces on several threads. Containers that span
// the pieces read as in order, and a fault that shows only where the pieces meet is reported
// as a small document reports it.
TEST(JSONDecoderDocuments, LargeDocumentsCheckedInPiecesReadAsSmallOnes) {
    std::string ones = "1";  // some 300,000 structural characters
    for (int i = 0; i < 150'000; ++i) {
        ones += ",1";
    }
    const auto nest = [](int open, const std::string& inside, int close) {
        return R"({"value":1,"other":)" + std::string(open, '[') + inside +
               std::string(close, ']') + "}";
    };

    using Rows = std::vector<std::vector<std::int64_t>>;
    const auto rows = JSONDecoder().decode<Rows>("[[" + ones + "],[],[" + ones + "]]");
    ASSERT_EQ(rows.size(), 3U);
    EXPECT_EQ(rows[0].size(), 150'001U);
    EXPECT_TRUE(rows[1].empty());
    EXPECT_EQ(rows[2], rows[0]);
    EXPECT_EQ(JSONDecoder().decode<Optional<std::int64_t>>(nest(1023, ones, 1023)).value, 1);

    // Each with "N" standing for the long run, or for a single 1 in the small document.
    const std::string faults[] = {
        "[[N}]",           // a bracket of the other kind, far from the one it closes
        R"({"a":[N],N})",  // elements in an object
        "[N][N]",          // more after the document's value
        "[[N]],N]",        // the same, after a bracket too many
        "[[N]",            // a bracket never closed
        nest(1024, "N", 1024),
        nest(1023, "N", 1022),
    };
    for (const std::string& fault : faults) {
        SCOPED_TRACE(fault.substr(0, 40));
        const auto with = [&](const std::string& run) {
            std::string json = fault;
            for (std::size_t at = json.find('N'); at != std::string::npos;
                 at = json.find('N', at + run.size())) {
                json.replace(at, 1, run);
            }
            return json;
        };
        const std::string small = corruptReason(with("1"));
        EXPECT_FALSE(small.empty());
        EXPECT_EQ(corruptReason(with(ones)), small);
    }
}

TEST(JSONDecoderDocuments, NestingUpTo1024LevelsIsRead) {
    const auto nested = [](int levels) {
        return R"({"value":1,"other":)" + std::string(levels - 1, '[') +
               std::string(levels - 1, ']') + "}";
    };
    EXPECT_EQ(JSONDecoder().decode<Optional<std::int64_t>>(nested(1024)).value, 1);
    EXPECT_EQ(
        decodingFailure([&] { JSONDecoder().decode<Optional<std::int64_t>>(nested(1025)); }).kind,
        Kind::dataCorrupted);
}

TEST(JSONDecoderDocuments, AByteOrderMarkIsSkipped) {
    EXPECT_EQ(JSONDecoder().decode<Optional<std::string>>("\xEF\xBB\xBF{\"value\":\"a\"}").value,
              "a");
    const auto markOnly =
        decodingFailure([] { JSONDecoder().decode<Optional<std::string>>("\xEF\xBB\xBF"); });
    EXPECT_EQ(markOnly.kind, Kind::dataCorrupted);
}

TEST(JSONDecoderArrays, ElementsInOrderWithTheirIndexInThePath) {
    EXPECT_EQ(JSONDecoder().decode<std::vector<std::int64_t>>("[3, 1, 2]"),
              (std::vector<std::int64_t>{3, 1, 2}));
    EXPECT_TRUE(JSONDecoder().decode<std::vector<std::string>>("[]").empty());

    const auto wrong =
        decodingFailure([] { JSONDecoder().decode<std::vector<std::int64_t>>(R"([1, "2"])"); });
    EXPECT_EQ(wrong.kind, Kind::typeMismatch);
    EXPECT_EQ(wrong.codingPath, at({1}));
    EXPECT_EQ(wrong.codingPath[0].stringValue, "Index 1");

    const auto object =
        decodingFailure([] { JSONDecoder().decode<std::vector<std::int64_t>>("{}"); });
    EXPECT_EQ(object.kind, Kind::typeMismatch);
}

TEST(JSONDecoderArrays, PathsDeeperThanTheInlineStorageStayExact) {
    // Twelve levels of {"c":[...]} with a bad value at the bottom.
    std::string json = R"({"v":"bad"})";
    CodingPath expected = {CodingKey::key("v")};
    for (int level = 0; level < 12; ++level) {
        json.insert(0, R"({"v":1,"c":[{},)");
        json += "]}";
        expected.insert(expected.begin(), {CodingKey::key("c"), CodingKey::index(1)});
    }
    const auto error = decodingFailure([&] { JSONDecoder().decode<Node>(json); });
    EXPECT_EQ(error.kind, Kind::typeMismatch);
    EXPECT_EQ(describeCodingPath(error.codingPath), describeCodingPath(expected));
    EXPECT_EQ(error.codingPath, expected);
}

TEST(JSONDecoderArrays, CountsArraysBeyondTheReadersCountLimit) {
    constexpr std::size_t count = 0xFFFFFF + 3;
    std::string rest = ",0";
    while (rest.size() < 2 * (count - 1)) {
        rest += rest;
    }
    rest.resize(2 * (count - 1));
    const std::string json = "[7" + rest + "]";
    const auto elements = JSONDecoder().decode<Elements>(json);
    EXPECT_EQ(elements.count, count);
    EXPECT_EQ(elements.first, 7);
}

// {"v": <int>}; default-constructible like the framework's models, which large arrays of are
// decoded on several threads.
struct Item {
    std::optional<std::int64_t> value;
    Item() = default;
    explicit Item(const Decoder& decoder)
        : value(decoder.container<NodeKeys>().decodeIfPresent<std::int64_t>(NodeKeys::value)) {}
};

// An array this long is decoded on several threads: the outcome must be the one of decoding
// its elements in order.
std::string largeArray(const std::function<std::string(int)>& value) {
    constexpr int count = 60'000;  // well over the size that is shared among threads
    std::string json = "[";
    for (int i = 0; i < count; ++i) {
        json += (i > 0 ? ",{\"v\":" : "{\"v\":") + value(i) + "}";
    }
    return json + "]";
}

TEST(JSONDecoderArrays, LargeArraysDecodeAsInOrder) {
    const auto items = JSONDecoder().decode<std::vector<Item>>(
        largeArray([](int i) { return std::to_string(i); }));
    ASSERT_EQ(items.size(), 60'000U);
    for (std::size_t i = 0; i < items.size(); ++i) {
        ASSERT_EQ(items[i].value, static_cast<std::int64_t>(i));
    }

    // The first failing element decides the error, wherever the others fail.
    struct Case {
        std::vector<int> failing;  // the first in order is a mismatch, the later ones overflow
        int reported;
    };
    const Case cases[] = {
        {{0}, 0},
        {{59'999}, 59'999},
        {{40'000, 5}, 5},
        {{1'234, 30'001, 59'000}, 1'234},
        {{3'000, 14'999}, 3'000},  // the later failure may come last in time too
        {{7'499, 7'500}, 7'499},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reported);
        const int first = *std::min_element(c.failing.begin(), c.failing.end());
        const std::string json = largeArray([&](int i) {
            if (i == first) {
                return std::string("\"text\"");
            }
            return std::find(c.failing.begin(), c.failing.end(), i) != c.failing.end()
                       ? std::string("1.5")
                       : std::to_string(i);
        });
        const auto error = decodingFailure([&] { JSONDecoder().decode<std::vector<Item>>(json); });
        EXPECT_EQ(error.kind, Kind::typeMismatch);
        EXPECT_EQ(error.codingPath, at({c.reported, "v"}));
    }
}

// Made by default only so many times, as the elements of a large result are made before
// they are decoded.
struct Scarce {
    static inline int left = 0;
    Scarce() {
        if (left-- <= 0) {
            throw std::runtime_error("no more");
        }
    }
    explicit Scarce(const Decoder&) {}
};

// Making a large result's elements may fail partway: that failure comes back, and no thread
// is left waiting for elements that will never be made.
TEST(JSONDecoderArrays, LargeArraysWhoseElementsCannotBeMadeFail) {
    Scarce::left = 30'000;
    EXPECT_THROW(JSONDecoder().decode<std::vector<Scarce>>(
                     largeArray([](int i) { return std::to_string(i); })),
                 std::runtime_error);
}

// A number beyond the reader's range reads as what it stands for on whichever thread reads it.
TEST(JSONDecoderArrays, NumbersBeyondTheReadersRangeReadAlikeInLargeArrays) {
    struct Reading {
        double value = 0;
        Reading() = default;
        explicit Reading(const Decoder& decoder)
            : value(decoder.container<NodeKeys>().decode<double>(NodeKeys::value)) {}
    };
    const auto readings = JSONDecoder().decode<std::vector<Reading>>(
        largeArray([](int i) { return i % 2 == 0 ? "18446744073709551616" : "0"; }));
    ASSERT_EQ(readings.size(), 60'000U);
    for (std::size_t i = 0; i < readings.size(); ++i) {
        ASSERT_EQ(readings[i].value, i % 2 == 0 ? 18446744073709551616.0 : 0.0) << i;
    }
}

// A text that ends where its page ends, the next page unreadable: whatever reads past its end
// faults.
class AtPageEnd {
  public:
    explicit AtPageEnd(std::string_view text) {
        const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
        length_ = (text.size() + page - 1) / page * page + page;
        region_ = static_cast<char*>(
            mmap(nullptr, length_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
        if (region_ == MAP_FAILED) {
            throw std::runtime_error("no memory for the text");
        }
        mprotect(region_ + length_ - page, page, PROT_NONE);
        char* start = region_ + length_ - page - text.size();
        std::memcpy(start, text.data(), text.size());
        view_ = {start, text.size()};
    }
    ~AtPageEnd() { munmap(region_, length_); }
    AtPageEnd(const AtPageEnd&) = delete;
    AtPageEnd& operator=(const AtPageEnd&) = delete;
    std::string_view view() const { return view_; }

  private:
    char* region_ = nullptr;
    std::size_t length_ = 0;
    std::string_view view_;
};

// A std::string with the reader's padding to spare is read in place, and so is a text whose
// page goes on past the padding; one that ends at its page's end is copied. All read alike,
// also for a leading byte order mark and numbers beyond the reader's range.
TEST(JSONDecoderDocuments, TextReadInPlaceOrCopiedReadsAlike) {
    const char* documents[] = {
        R"({"value":"a","other":1})",
        "\xEF\xBB\xBF{\"value\":\"after the mark\"}",
        R"({"other":[18446744073709551616,1e400],"value":"beside big numbers"})",
        R"({"value":"" })",
    };
    for (const char* json : documents) {
        SCOPED_TRACE(json);
        std::string padded = json;
        padded.reserve(padded.size() + json_detail::readPadding);
        const std::string_view view = json;
        const AtPageEnd copied(json);
        const auto value = JSONDecoder().decode<Optional<std::string>>(padded).value;
        EXPECT_EQ(JSONDecoder().decode<Optional<std::string>>(view).value, value);
        EXPECT_EQ(JSONDecoder().decode<Optional<std::string>>(copied.view()).value, value);
    }
    std::string invalid = R"({"value":"a",})";
    invalid.reserve(invalid.size() + json_detail::readPadding);
    EXPECT_EQ(decodingFailure([&] { JSONDecoder().decode<Optional<std::string>>(invalid); }).kind,
              Kind::dataCorrupted);
}

// Large documents take the thread's buffers in turn; a large copy's pages go back once it is read.
TEST(JSONDecoderDocuments, LargeDocumentsDecodeOneAfterAnother) {
    const auto document = [](char letter) {
        std::vector<std::string> values;
        std::string json = "[";
        for (int i = 0; i < 100'000; ++i) {
            values.push_back(std::string(90, letter) + std::to_string(i));
            json += (i > 0 ? ",\"" : "\"") + values.back() + "\"";
        }
        json += "]";
        return std::pair(json, values);
    };
    const auto [first, firstValues] = document('a');
    const auto [second, secondValues] = document('b');
    ASSERT_GT(first.size(), std::size_t{8} << 20);
    std::string padded = second;
    padded.reserve(padded.size() + json_detail::readPadding);

    EXPECT_EQ(JSONDecoder().decode<std::vector<std::string>>(std::string_view(first)), firstValues);
    EXPECT_EQ(JSONDecoder().decode<std::vector<std::string>>(padded), secondValues);
    EXPECT_EQ(JSONDecoder().decode<std::vector<std::string>>(R"(["small"])"),
              std::vector<std::string>{"small"});
    EXPECT_EQ(JSONDecoder().decode<std::vector<std::string>>(std::string_view(second)),
              secondValues);
    EXPECT_EQ(JSONDecoder().decode<std::vector<std::string>>(std::string_view(first)), firstValues);
    // Copied, its copy's pages given back before the values are read from the text itself.
    const AtPageEnd copied(second);
    EXPECT_EQ(JSONDecoder().decode<std::vector<std::string>>(copied.view()), secondValues);
}

TEST(JSONDecoderDocuments, ADocumentDecodedInsideAnotherLeavesTheOuterIntact) {
    const auto value = JSONDecoder().decode<Embedded>(R"({"value":"[4,5]","other":"still here"})");
    EXPECT_EQ(value.inner, (std::vector<std::int64_t>{4, 5}));
    EXPECT_EQ(value.after, "still here");
}

TEST(DecodingErrors, TravelAsNSErrorAndComeBackWhole) {
    struct Case {
        DecodingError error;
        std::int64_t code;
        const char* sentence;
    };
    const char* missing = "The data couldn\u2019t be read because it is missing.";
    const char* format =
        "The data couldn\u2019t be read because it isn\u2019t in the correct format.";
    const auto underlying = std::make_shared<const NSError>(NSCocoaErrorDomain, 3840);
    const Case cases[] = {
        {{Kind::keyNotFound, at({"_embedded", "items", 0}), "no thumbnail",
          CodingKey::key("thumbnail")},
         NSCoderValueNotFoundError,
         missing},
        {{Kind::valueNotFound, at({"a.b", "[x]"}), "null"}, NSCoderValueNotFoundError, missing},
        {{Kind::typeMismatch, at({"items", 2, "id"}), "a string"}, NSCoderReadCorruptError, format},
        {{Kind::dataCorrupted, {}, "not JSON", std::nullopt, underlying},
         NSCoderReadCorruptError,
         format},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(toString(c.error.kind));
        const NSError error = c.error.toNSError();
        EXPECT_EQ(error.domain(), NSCocoaErrorDomain);
        EXPECT_EQ(error.code(), c.code);
        EXPECT_EQ(error.localizedDescription(), c.sentence);
        EXPECT_EQ(error.userInfo().values.at(NSDebugDescriptionErrorKey), c.error.debugDescription);
        EXPECT_EQ(DecodingError::from(error), c.error);
    }
    EXPECT_EQ(DecodingError::from(NSError(NSCocoaErrorDomain, NSCoderReadCorruptError)),
              std::nullopt);
    EXPECT_EQ(DecodingError::from(NSError(NSURLErrorDomain, -1001)), std::nullopt);
}

TEST(DecodingErrors, PathsReadAsText) {
    EXPECT_EQ(describeCodingPath(at({"_embedded", "items", 3, "thumbnail"})),
              "_embedded.items[3].thumbnail");
    EXPECT_EQ(describeCodingPath(at({0, "_links"})), "[0]._links");
    EXPECT_EQ(describeCodingPath({}), "");
}

}  // namespace
