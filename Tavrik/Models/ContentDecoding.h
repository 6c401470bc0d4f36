#pragma once

// Internal to the framework: decoding of the content service's answers.

#include <optional>
#include <string_view>
#include <vector>

#include "Foundation/JSONDecoder.h"
#include "Foundation/NSError.h"
#include "Foundation/Result.h"
#include "Tavrik/Models/Chapter.h"
#include "Tavrik/Models/ChapterBase.h"
#include "Tavrik/Models/VideoModel.h"

// Decodes a whole answer body as T. On failure, the decoding error as an NSError
// (DecodingError::from recovers its kind and coding path); nothing of the answer survives.
// A body given as a std::string with room to spare after its text is read in place; any other
// is copied once, into the parser's padded buffer.
template <class T, class Body>
Result<T> decodeAnswer(const Body& body) {
    try {
        return JSONDecoder().decode<T>(body);
    } catch (const DecodingError& error) {
        return error.toNSError();
    }
}

// A collection's items: an object holding "_embedded", which holds "items".
Result<ChapterBase> decodeChapterBase(std::string_view body);
// A video's files: a top-level array of renditions, in the answer's order.
Result<std::vector<VideoModel>> decodeVideoModels(std::string_view body);

// The decoded chapters; absent when the answer had no (or a null) "items".
std::optional<std::vector<Chapter>> takeChapters(ChapterBase&& base);
