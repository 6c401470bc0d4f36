// Feeds arbitrary bytes to both answer decoders and checks what must hold for any input:
// a failure is a whole decoding error that survives its trip through NSError, decoding is
// repeatable, every decoded chapter writes out as JSON that reads back to the same fields, and
// the decoder takes a text as JSON exactly when simdjson's own parser does.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <variant>

#include <simdjson.h>

#include "../Models/FlatChapter.h"
#include "Foundation/JSONEncoder.h"
#include "Tavrik/Models/ContentDecoding.h"

namespace {

void require(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "violated: %s\n", what);
        std::abort();
    }
}

void checkError(const NSError& error) {
    require(error.domain() == NSCocoaErrorDomain, "decoding errors are in the Cocoa domain");
    const auto decoding = DecodingError::from(error);
    require(decoding.has_value(), "the NSError carries a decoding error");
    require(decoding->toNSError() == error, "the decoding error survives the round trip");
    const bool missing = decoding->kind == DecodingError::Kind::keyNotFound ||
                         decoding->kind == DecodingError::Kind::valueNotFound;
    require(error.code() == (missing ? NSCoderValueNotFoundError : NSCoderReadCorruptError),
            "the code follows the kind");
    require(decoding->key.has_value() == (decoding->kind == DecodingError::Kind::keyNotFound),
            "only a missing key names a key");
}

void checkChapter(const Chapter& chapter) {
    // Decoded text is valid UTF-8, so writing it cannot fail.
    const std::string record = JSONEncoder().encode(chapter);
    const auto reread = JSONDecoder().decode<FlatChapter>(record);
    require(reread.chapter == chapter, "a chapter reads back from its flat record");
}

// Reads nothing: decoding it succeeds exactly when the text is JSON.
struct Anything {
    explicit Anything(const Decoder& /*decoder*/) {}
};

void checkValidity(std::string_view body) {
    bool ours = true;
    try {
        JSONDecoder().decode<Anything>(body);
    } catch (const DecodingError&) {
        ours = false;
    }
    if (body.starts_with("\xEF\xBB\xBF")) {
        body.remove_prefix(3);  // skipped by ours, not by simdjson
    }
    simdjson::dom::parser parser;
    simdjson::dom::element root;
    const auto code = parser.parse(body.data(), body.size()).get(root);
    // simdjson refuses numbers beyond its range, which are valid JSON.
    if (code != simdjson::NUMBER_ERROR) {
        require(ours == (code == simdjson::SUCCESS),
                "the text is JSON exactly when simdjson says so");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view body(reinterpret_cast<const char*>(data), size);

    auto chapters = decodeChapterBase(body);
    auto again = decodeChapterBase(body);
    require(chapters.ok() == again.ok(), "decoding is repeatable");
    if (const auto& error = chapters.error()) {
        checkError(*error);
        require(*error == *again.error(), "the same input fails the same way");
    } else {
        const auto list = takeChapters(std::move(chapters).value());
        require(list == takeChapters(std::move(again).value()),
                "the same input decodes the same way");
        if (list) {
            for (const Chapter& chapter : *list) {
                checkChapter(chapter);
            }
        }
    }

    // A body with room to spare is read in place, and reads as the copied one does.
    std::string padded(body);
    padded.reserve(padded.size() + json_detail::readPadding);
    auto inPlace = decodeAnswer<ChapterBase>(padded);
    auto copied = decodeChapterBase(body);
    require(inPlace.ok() == copied.ok(), "in place and copied decode alike");
    if (const auto& error = inPlace.error()) {
        require(*error == *copied.error(), "in place and copied fail alike");
    } else {
        require(takeChapters(std::move(inPlace).value()) == takeChapters(std::move(copied).value()),
                "in place and copied read the same chapters");
    }

    checkValidity(body);

    const auto renditions = decodeVideoModels(body);
    if (const auto& error = renditions.error()) {
        checkError(*error);
    }
    return 0;
}
