/*
 * Tests the JSON encoder through a Record whose three optional fields are encoded in the order
 * flag, text, number. An encode leaves absent optionals out and writes keys in the order they are
 * first written. A second write to the same key replaces the value but keeps the key's first
 * position. Text of any kind and the minimum 64-bit integer survive an encode and decode round
 * trip, and text that is not UTF-8, or a value that writes nothing, makes encode throw
 * EncodingError.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "Foundation/JSONDecoder.h"
#include "Foundation/JSONEncoder.h"

namespace {
enum class RecordKeys { text, number, flag };
}  // namespace

template <>
struct CodingKeyTexts<RecordKeys> {
    // The texts are listed in the same order as the RecordKeys enumerators: text, number, flag.
    static constexpr std::array<std::string_view, 3> values = {"text", "number", "flag"};
};

namespace {

struct Record {
    std::optional<std::string> text;
    std::optional<std::int64_t> number;
    std::optional<bool> flag;
    // When set, encode writes the text key a second time after number, so a test can see where a
    // repeated key ends up.
    bool writeTextTwice = false;

    Record() = default;
    explicit Record(const Decoder& decoder) {
        const auto values = decoder.container<RecordKeys>();
        text = values.decodeIfPresent<std::string>(RecordKeys::text);
        number = values.decodeIfPresent<std::int64_t>(RecordKeys::number);
        flag = values.decodeIfPresent<bool>(RecordKeys::flag);
    }
    void encode(Encoder& encoder) const {
        auto values = encoder.container<RecordKeys>();
        // The writes run flag, text, number rather than in declaration order, so the expected JSON
        // shows the order of writing, not of the fields.
        values.encodeIfPresent(flag, RecordKeys::flag);
        values.encodeIfPresent(text, RecordKeys::text);
        values.encodeIfPresent(number, RecordKeys::number);
        if (writeTextTwice) {
            values.encode("again", RecordKeys::text);
        }
    }
};

struct WritesNothing {
    void encode(Encoder&) const {}
};

TEST(JSONEncoder, KeysInFirstWrittenOrderAbsentOnesLeftOut) {
    Record record;
    EXPECT_EQ(JSONEncoder().encode(record), "{}");
    record.number = -12;
    record.flag = false;
    EXPECT_EQ(JSONEncoder().encode(record), R"({"flag":false,"number":-12})");
    record.text.emplace("t");
    record.writeTextTwice = true;
    // Text was first written between flag and number, so "again" replaces "t" in that slot instead
    // of moving to the end.
    EXPECT_EQ(JSONEncoder().encode(record), R"({"flag":false,"text":"again","number":-12})");
}

TEST(JSONEncoder, TextOfAnyKindSurvivesARoundTrip) {
    const std::string texts[] = {"plain", "quote \" back \\ slash /", "tab\tnew\nline\r\b\f",
                                 std::string("\x01\x1f\0", 3), "caf\xc3\xa9 \xf0\x9f\x8e\xac"};
    for (const std::string& text : texts) {
        Record record;
        record.text = text;
        // The most negative 64-bit value also has to come back exactly on each pass.
        record.number = std::numeric_limits<std::int64_t>::min();
        const std::string json = JSONEncoder().encode(record);
        const auto decoded = JSONDecoder().decode<Record>(json);
        EXPECT_EQ(decoded.text, text) << json;
        EXPECT_EQ(decoded.number, record.number) << json;
    }
}

TEST(JSONEncoder, RefusesWhatCannotBeWritten) {
    Record record;
    record.text = "\xc3(";
    try {
        JSONEncoder().encode(record);
        ADD_FAILURE() << "encoded text that is not UTF-8";
    } catch (const EncodingError& error) {
        // The error's coding path names the key whose value failed.
        EXPECT_EQ(error.codingPath, CodingPath{CodingKey::key("text")});
        EXPECT_EQ(error.toNSError().code(), NSCoderInvalidValueError);
    }
    // A value whose encode opens no container leaves nothing to write, and the encoder throws
    // instead of returning text.
    EXPECT_THROW(JSONEncoder().encode(WritesNothing{}), EncodingError);
}

}  // namespace
