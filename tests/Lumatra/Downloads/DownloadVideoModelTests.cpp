/*
 * Checks JSON decoding and encoding of DownloadVideoModel: unknown keys are ignored, keys are
 * written in one fixed order, and every key must be present with the right type.
 */
#include <gtest/gtest.h>

#include "Downloads/DownloadVideoModel.h"
#include "Foundation/JSONDecoder.h"
#include "Foundation/JSONEncoder.h"

namespace {

TEST(DownloadVideoModelTest, DecodesAndEncodesTheSameKeysInOrder) {
    const std::string json =
        R"({"_links":{"source":{"href":"https://cdn.example/v.mp4"}},"quality":"720p","format":"mp4"})";
    // The input has its keys shuffled plus an unknown "extra"; decoding ignores extra, and
    // encoding writes _links, quality and format in that order, matching json exactly.
    const auto model = JSONDecoder().decode<DownloadVideoModel>(
        R"({"format":"mp4","quality":"720p","extra":1,"_links":{"source":{"href":"https://cdn.example/v.mp4"}}})");
    EXPECT_EQ(model, DownloadVideoModel(Links(Source("https://cdn.example/v.mp4")), "720p", "mp4"));
    EXPECT_EQ(JSONEncoder().encode(model), json);
    // Decoding the encoded form gives the same model back.
    EXPECT_EQ(JSONDecoder().decode<DownloadVideoModel>(json), model);
}

TEST(DownloadVideoModelTest, EveryKeyIsRequiredWithItsType) {
    // Each refused document lacks a key, has an empty or null nested value, or has the wrong type:
    // a number for quality, a string for _links.
    const char* refused[] = {
        R"({"_links":{"source":{"href":"a"}},"quality":"720p"})",
        R"({"_links":{"source":{"href":"a"}},"format":"mp4"})",
        R"({"quality":"720p","format":"mp4"})",
        R"({"_links":{},"quality":"720p","format":"mp4"})",
        R"({"_links":{"source":{}},"quality":"720p","format":"mp4"})",
        R"({"_links":{"source":{"href":null}},"quality":"720p","format":"mp4"})",
        R"({"_links":{"source":{"href":"a"}},"quality":720,"format":"mp4"})",
        R"({"_links":"a","quality":"720p","format":"mp4"})",
    };
    for (const char* json : refused) {
        EXPECT_THROW(JSONDecoder().decode<DownloadVideoModel>(json), DecodingError) << json;
    }
}

}  // namespace
