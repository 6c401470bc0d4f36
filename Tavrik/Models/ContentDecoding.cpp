/*
 * Fixes decodeAnswer's type for the two answers and moves the chapter list out of a ChapterBase.
 */
#include "Tavrik/Models/ContentDecoding.h"

Result<ChapterBase> decodeChapterBase(std::string_view body) {
    return decodeAnswer<ChapterBase>(body);
}

Result<std::vector<VideoModel>> decodeVideoModels(std::string_view body) {
    return decodeAnswer<std::vector<VideoModel>>(body);
}

std::optional<std::vector<Chapter>> takeChapters(ChapterBase&& base) {
    return std::move(base.chapters);
}
