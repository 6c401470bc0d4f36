/*
 * Table-driven checks of decodeChapterBase and decodeVideoModels. Each case gives a body and
 * either the decoded list or the expected DecodingError kind, coding path and missing key.
 * expectFailure requires the returned NSError to be in the Cocoa domain and to convert back into a
 * DecodingError, so the entry points must pass decoding errors on unwrapped. Several cases pin the
 * order in which fields are read, because when a body has several faults only the first one read
 * is reported. Further tests cover the platform's error sentences, Chapter's constructor, and the
 * flat record that encoding writes.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "CodingPathLiteral.h"
#include "FlatChapter.h"
#include "Foundation/JSONEncoder.h"
#include "Tavrik/Models/ContentDecoding.h"

using Kind = DecodingError::Kind;

namespace {

struct Failure {
    Kind kind;
    CodingPath path;
    // Set only for keyNotFound cases; when it is nullopt, the reported key is not checked.
    std::optional<std::string> missingKey;
    Failure(Kind kind, CodingPath path, std::optional<std::string> missingKey = std::nullopt)
        : kind(kind), path(std::move(path)), missingKey(std::move(missingKey)) {}
};

// The error handed on by the decoding entry points must be a decoding error, whole.
void expectFailure(const NSError& error, const Failure& expected) {
    EXPECT_EQ(error.domain(), NSCocoaErrorDomain);
    const auto decoding = DecodingError::from(error);
    ASSERT_TRUE(decoding.has_value()) << error.localizedDescription();
    // Kinds and paths are first compared in readable form so a mismatch prints clearly; the path
    // is then compared directly as well.
    EXPECT_EQ(toString(decoding->kind), toString(expected.kind)) << decoding->debugDescription;
    EXPECT_EQ(describeCodingPath(decoding->codingPath), describeCodingPath(expected.path));
    EXPECT_EQ(decoding->codingPath, expected.path);
    if (expected.missingKey) {
        ASSERT_TRUE(decoding->key.has_value());
        EXPECT_EQ(decoding->key->stringValue, *expected.missingKey);
    }
}

// Sets only id, thumbnail and duration; every other field stays absent.
Chapter chapter(std::optional<std::int64_t> id, std::optional<std::string> thumbnail,
                std::optional<std::int64_t> duration) {
    Chapter c;
    c.id = id;
    c.thumbnail = std::move(thumbnail);
    c.duration = duration;
    return c;
}

std::string answer(const std::string& items) {
    // Wraps items in the service's envelope; "total" and "_links" are keys the decoder must
    // ignore.
    return R"({"total": 3, "_embedded": {"items": [)" + items + R"(]}, "_links": {}})";
}

const std::string full = R"({
    "id": 101, "name": "Guard", "short_description": "Short", "description": "Long",
    "thumbnail": {"small": "s.jpg", "medium": "https://img/m.jpg", "large": "l.jpg"},
    "duration": {"seconds": 754, "formatted": "12:34"},
    "type": "video", "created_at": "2020-01-02T03:04:05+00:00",
    "status": "ready", "_links": {"self": {"href": "x"}}})";
// The smallest valid item: both required objects present but empty, which decodes to Chapter{}.
const std::string bare = R"({"thumbnail": {}, "duration": {}})";

struct ChaptersCase {
    const char* name;
    std::string json;
    // Alternative 0 is a successful decode. nullopt there means takeChapters yields no list, which
    // happens when items is missing or null.
    std::variant<std::optional<std::vector<Chapter>>, Failure> expected;
};

TEST(ChapterBaseDecoding, AnswersAndTheirOutcome) {
    Chapter fullChapter;
    fullChapter.id = 101;
    fullChapter.name = "Guard";
    fullChapter.shortDescription = "Short";
    fullChapter.descriptionValue = "Long";
    fullChapter.thumbnail = "https://img/m.jpg";
    fullChapter.duration = 754;
    fullChapter.type = "video";
    fullChapter.createdAt = "2020-01-02T03:04:05+00:00";
    const std::vector<Chapter> none;
    // Coding paths to the first and second item; path() below appends keys under them.
    const CodingPath first = at({"_embedded", "items", 0});
    const CodingPath second = at({"_embedded", "items", 1});
    const auto path = [](CodingPath base,
                         std::initializer_list<std::variant<const char*, int>> more) {
        const CodingPath tail = at(more);
        base.insert(base.end(), tail.begin(), tail.end());
        return base;
    };

    // Required: _embedded as an object, and thumbnail and duration objects in each item; items
    // itself may be missing or null. Integers must be whole and fit in 64 bits: 7.0 and 6e1 decode
    // as 7 and 60, while 1.5 and 9223372036854775808, one past the largest signed value, fail as
    // dataCorrupted. Out-of-range numbers under keys nobody reads never fail.
    const ChaptersCase cases[] = {
        {"every field, unknown keys everywhere", answer(full + "," + bare),
         std::vector<Chapter>{fullChapter, Chapter{}}},
        {"empty items", answer(""), none},
        {"items missing", R"({"_embedded": {"count": 0}})", std::nullopt},
        {"items null", R"({"_embedded": {"items": null}})", std::nullopt},
        {"nested objects without their values",
         answer(R"({"id": 5, "thumbnail": {"small": "s"}, "duration": {"formatted": "0:05"}})"),
         std::vector<Chapter>{chapter(5, std::nullopt, std::nullopt)}},
        {"null values leave fields absent",
         answer(R"({"id": null, "name": null, "thumbnail": {"medium": null},)"
                R"( "duration": {"seconds": null}, "created_at": null})"),
         std::vector<Chapter>{Chapter{}}},
        {"whole-valued number with a fraction part",
         answer(R"({"id": 7.0, "thumbnail": {}, "duration": {"seconds": 6e1}})"),
         std::vector<Chapter>{chapter(7, std::nullopt, 60)}},
        {"numbers beyond the reader's range under keys no step reads",
         R"({"total": 1e400, "_embedded": {"count": 18446744073709551616, "items": [)"
         R"({"id": 3, "views": -99999999999999999999, "tags": [1e999],)"
         R"( "thumbnail": {"width": 123456789012345678901234567890}, "duration": {"frames": 1E400}}]}})",
         std::vector<Chapter>{chapter(3, std::nullopt, std::nullopt)}},
        {"_embedded missing", R"({"items": []})", Failure{Kind::keyNotFound, {}, "_embedded"}},
        {"_embedded null", R"({"_embedded": null})",
         Failure{Kind::valueNotFound, at({"_embedded"})}},
        {"_embedded an array", R"({"_embedded": []})",
         Failure{Kind::typeMismatch, at({"_embedded"})}},
        {"items an object", R"({"_embedded": {"items": {}}})",
         Failure{Kind::typeMismatch, at({"_embedded", "items"})}},
        {"top level an array", "[]", Failure{Kind::typeMismatch, {}}},
        {"empty body", "", Failure{Kind::dataCorrupted, {}}},
        {"not JSON", "<html>", Failure{Kind::dataCorrupted, {}}},
        {"thumbnail missing", answer(R"({"duration": {}})"),
         Failure{Kind::keyNotFound, first, "thumbnail"}},
        {"thumbnail null", answer(R"({"thumbnail": null, "duration": {}})"),
         Failure{Kind::valueNotFound, path(first, {"thumbnail"})}},
        {"thumbnail text", answer(R"({"thumbnail": "t.jpg", "duration": {}})"),
         Failure{Kind::typeMismatch, path(first, {"thumbnail"})}},
        {"duration missing", answer(R"({"thumbnail": {}})"),
         Failure{Kind::keyNotFound, first, "duration"}},
        {"duration null", answer(R"({"thumbnail": {}, "duration": null})"),
         Failure{Kind::valueNotFound, path(first, {"duration"})}},
        {"both missing: thumbnail is read first", answer(R"({"id": 1})"),
         Failure{Kind::keyNotFound, first, "thumbnail"}},
        {"id as text", answer(R"({"id": "5", "thumbnail": {}, "duration": {}})"),
         Failure{Kind::typeMismatch, path(first, {"id"})}},
        {"id as boolean", answer(R"({"id": true, "thumbnail": {}, "duration": {}})"),
         Failure{Kind::typeMismatch, path(first, {"id"})}},
        {"id with a fraction", answer(R"({"id": 1.5, "thumbnail": {}, "duration": {}})"),
         Failure{Kind::dataCorrupted, path(first, {"id"})}},
        {"id beyond 64 bits",
         answer(R"({"id": 9223372036854775808, "thumbnail": {}, "duration": {}})"),
         Failure{Kind::dataCorrupted, path(first, {"id"})}},
        {"id longer than any 64-bit integer",
         answer(R"({"id": 123456789012345678901234567890, "thumbnail": {}, "duration": {}})"),
         Failure{Kind::dataCorrupted, path(first, {"id"})}},
        {"seconds beyond the double range",
         answer(R"({"thumbnail": {}, "duration": {"seconds": 1e400}})"),
         Failure{Kind::dataCorrupted, path(first, {"duration", "seconds"})}},
        {"name as a number beyond 64 bits",
         answer(R"({"name": 18446744073709551616, "thumbnail": {}, "duration": {}})"),
         Failure{Kind::typeMismatch, path(first, {"name"})}},
        {"seconds as text", answer(R"({"thumbnail": {}, "duration": {"seconds": "60"}})"),
         Failure{Kind::typeMismatch, path(first, {"duration", "seconds"})}},
        {"medium as number", answer(R"({"thumbnail": {"medium": 1}, "duration": {}})"),
         Failure{Kind::typeMismatch, path(first, {"thumbnail", "medium"})}},
        // The order of the reads decides which of several faults is reported.
        {"type is read before thumbnail", answer(R"({"type": 1, "name": "ok"})"),
         Failure{Kind::typeMismatch, path(first, {"type"})}},
        {"description before type",
         answer(R"({"type": 1, "description": 2, "thumbnail": {}, "duration": {}})"),
         Failure{Kind::typeMismatch, path(first, {"description"})}},
        {"medium before created_at",
         answer(R"({"created_at": 1, "thumbnail": {"medium": 2}, "duration": {}})"),
         Failure{Kind::typeMismatch, path(first, {"thumbnail", "medium"})}},
        {"created_at before duration", answer(R"({"created_at": 1, "thumbnail": {}})"),
         Failure{Kind::typeMismatch, path(first, {"created_at"})}},
        {"one bad chapter fails them all", answer(full + R"(, {"name": 3})"),
         Failure{Kind::typeMismatch, path(second, {"name"})}},
        {"a null chapter", answer(full + ", null"), Failure{Kind::valueNotFound, second}},
        {"a chapter that is a number", answer("7"), Failure{Kind::typeMismatch, first}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto result = decodeChapterBase(c.json);
        if (const auto* expected = std::get_if<0>(&c.expected)) {
            ASSERT_TRUE(result) << result.error()->localizedDescription();
            // Success is checked on the list takeChapters extracts, so the nullopt cases are
            // compared here as well.
            EXPECT_EQ(takeChapters(std::move(result).value()), *expected);
        } else {
            ASSERT_FALSE(result);
            // A failing case must fail with exactly the given kind, path and key.
            expectFailure(*result.error(), std::get<Failure>(c.expected));
        }
    }
}

struct FilesCase {
    const char* name;
    std::string json;
    // Unlike chapters, the renditions list comes back directly, with no optional layer.
    std::variant<std::vector<VideoModel>, Failure> expected;
};

TEST(VideoModelDecoding, AnswersAndTheirOutcome) {
    // Required: a top-level array, and per item a _links object with a source object; quality and
    // href may be absent. 1e400 as quality is a typeMismatch, whereas 1e400 as chapter seconds is
    // dataCorrupted, because a number is acceptable there but not here.
    const FilesCase cases[] = {
        {"renditions in the answer's order, unknown keys ignored",
         R"([{"quality": "720p", "height": 720, "_links": {"source": {"href": "https://v/720.mp4",
              "type": "video/mp4"}, "self": {}}},
             {"quality": "1080p", "_links": {"source": {"href": "https://v/1080.mp4"}}}])",
         std::vector<VideoModel>{{"https://v/720.mp4", "720p"}, {"https://v/1080.mp4", "1080p"}}},
        {"numbers beyond the reader's range under keys no step reads",
         R"([{"quality": "4K", "size": 1e400, "_links": {"source": {"href": "h", "bytes": )"
         R"(18446744073709551616}}}])",
         std::vector<VideoModel>{{"h", "4K"}}},
        {"quality as a number beyond the double range", R"([{"quality": 1e400}])",
         Failure{Kind::typeMismatch, at({0, "quality"})}},
        {"empty array", "[]", std::vector<VideoModel>{}},
        {"source without href, no quality", R"([{"_links": {"source": {}}}])",
         std::vector<VideoModel>{{std::nullopt, std::nullopt}}},
        {"an object instead of an array", R"({"items": []})", Failure{Kind::typeMismatch, {}}},
        {"_links missing", R"([{"quality": "720p"}])",
         Failure{Kind::keyNotFound, at({0}), "_links"}},
        {"source missing", R"([{"_links": {"self": {}}}])",
         Failure{Kind::keyNotFound, at({0, "_links"}), "source"}},
        {"source null", R"([{"_links": {"source": null}}])",
         Failure{Kind::valueNotFound, at({0, "_links", "source"})}},
        {"href as number", R"([{"_links": {"source": {"href": 1}}}])",
         Failure{Kind::typeMismatch, at({0, "_links", "source", "href"})}},
        {"quality is read before _links", R"([{"quality": 720}])",
         Failure{Kind::typeMismatch, at({0, "quality"})}},
        {"one bad rendition fails them all",
         R"([{"_links": {"source": {}}}, {"_links": {"source": {}}}, {"_links": []}])",
         Failure{Kind::typeMismatch, at({2, "_links"})}},
        {"empty body", "", Failure{Kind::dataCorrupted, {}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto result = decodeVideoModels(c.json);
        if (const auto* expected = std::get_if<0>(&c.expected)) {
            ASSERT_TRUE(result) << result.error()->localizedDescription();
            EXPECT_EQ(result.value(), *expected);
        } else {
            ASSERT_FALSE(result);
            expectFailure(*result.error(), std::get<Failure>(c.expected));
        }
    }
}

TEST(ChapterDecoding, ErrorsReadAsThePlatformsSentences) {
    const auto missing = decodeChapterBase("{}");
    // Under this code, a missing key reports the value-not-found code; truncated JSON reports the
    // read-corrupt code.
    EXPECT_EQ(missing.error()->code(), NSCoderValueNotFoundError);
    EXPECT_EQ(missing.error()->localizedDescription(),
              "The data couldn\u2019t be read because it is missing.");
    const auto corrupt = decodeVideoModels("{");
    EXPECT_EQ(corrupt.error()->code(), NSCoderReadCorruptError);
    EXPECT_EQ(corrupt.error()->localizedDescription(),
              "The data couldn\u2019t be read because it isn\u2019t in the correct format.");
}

TEST(ChapterConstruction, StoredDownloadHasIdAndDurationOnly) {
    // The arguments are id, name, thumbnail and duration. A duration of 0 stays present as 0
    // rather than absent.
    const Chapter fromStore(7, std::nullopt, std::nullopt, 0);
    EXPECT_EQ(fromStore, chapter(7, std::nullopt, 0));
    const Chapter named(-3, "Name", "file.jpg", 90);
    Chapter expected = chapter(-3, "file.jpg", 90);
    expected.name = "Name";
    EXPECT_EQ(named, expected);
}

TEST(ChapterEncoding, WritesOneFlatRecordInFieldOrder) {
    // Absent fields are left out, not written as null, so an empty Chapter gives "{}".
    EXPECT_EQ(JSONEncoder().encode(Chapter{}), "{}");
    EXPECT_EQ(JSONEncoder().encode(chapter(std::nullopt, "t.jpg", 5)),
              R"({"thumbnail":"t.jpg","duration":5})");

    // From the service's nested shape to the flat record: thumbnail becomes the medium URL string,
    // duration becomes the seconds number, and keys follow field order.
    auto decoded = decodeChapterBase(answer(full));
    auto chapters = takeChapters(std::move(decoded).value());
    ASSERT_TRUE(chapters && chapters->size() == 1);
    EXPECT_EQ(JSONEncoder().encode(chapters->front()),
              R"({"id":101,"name":"Guard","short_description":"Short","description":"Long",)"
              R"("thumbnail":"https://img/m.jpg","type":"video","duration":754,)"
              R"("created_at":"2020-01-02T03:04:05+00:00"})");
}

TEST(ChapterEncoding, FlatRecordReadsBackFieldByField) {
    // The minimum int64 is written as -max-1 because the literal 9223372036854775808 does not fit.
    // The strings exercise quotes, escapes, a non-ASCII character, an empty value that must stay
    // present, and an embedded NUL.
    Chapter original = chapter(-9223372036854775807 - 1, "a/b?c=\"d\"", 0);
    original.name = "Line\nbreak \\ tab\t \xe2\x80\x99";
    original.descriptionValue = "";
    original.createdAt = std::string("nul\0inside", 10);
    // Decoding through FlatChapter must give back every field, including the empty description.
    EXPECT_EQ(JSONDecoder().decode<FlatChapter>(JSONEncoder().encode(original)).chapter, original);
}

// A flat record cannot be fed back to the service decoder: its thumbnail is a string where an
// object is expected, so the fault is reported at the first item's thumbnail.
TEST(ChapterEncoding, FlatRecordDoesNotDecodeAsTheServicesShape) {
    const std::string record = JSONEncoder().encode(chapter(1, "t.jpg", 5));
    const auto result = decodeChapterBase(answer(record));
    ASSERT_FALSE(result);
    expectFailure(*result.error(),
                  {Kind::typeMismatch, at({"_embedded", "items", 0, "thumbnail"})});
}

}  // namespace
