#include "Tavrik/Models/ContentDecoding.h"

std::variant<ChapterBase, NSError> decodeChapterBase(std::string_view body) {
    return decodeAnswer<ChapterBase>(body);
}

std::variant<std::vector<VideoModel>, NSError> decodeVideoModels(std::string_view body) {
    return decodeAnswer<std::vector<VideoModel>>(body);
}

std::optional<std::vector<Chapter>> takeChapters(ChapterBase&& base) {
    return std::move(base.chapters);
}
