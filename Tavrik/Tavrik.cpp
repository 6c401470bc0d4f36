#include "Tavrik/Tavrik.h"

#include "Combine/AnyCancellable.h"
#include "Tavrik/NetworkManager.h"

Tavrik::Tavrik() = default;

Tavrik::~Tavrik() = default;

void Tavrik::fetchChapters(const std::string& collectionId, ChaptersCallback callback) {
    auto token =
        NetworkManager::shared()
            .fetchData<ChapterBase>("collections/" + collectionId + "/items")
            .sink([callback = std::move(callback)](std::variant<ChapterBase, NSError> result) {
                if (!callback) {
                    return;
                }
                if (auto* error = std::get_if<NSError>(&result)) {
                    callback(std::move(*error));
                    return;
                }
                auto chapters = takeChapters(std::move(std::get<ChapterBase>(result)));
                callback(chapters ? std::move(*chapters) : std::vector<Chapter>{});
            });
    cancellable.push_back(std::move(token));
}

void Tavrik::fetchVideoURL(std::int64_t videoId, VideoModelsCallback callback) {
    auto token = NetworkManager::shared()
                     .fetchData<std::vector<VideoModel>>("videos/" + std::to_string(videoId) +
                                                         "/files?format=mp4")
                     .sink([callback = std::move(callback)](
                               std::variant<std::vector<VideoModel>, NSError> result) {
                         if (!callback) {
                             return;
                         }
                         if (auto* error = std::get_if<NSError>(&result)) {
                             callback(std::move(*error));
                             return;
                         }
                         callback(std::move(std::get<std::vector<VideoModel>>(result)));
                     });
    cancellable.push_back(std::move(token));
}

std::size_t Tavrik::cancellableCount() const {
    return cancellable.size();
}
