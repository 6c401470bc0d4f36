/*
 * Starts the facade's two fetches through the shared NetworkManager and keeps each request's token
 * in cancellable, so releasing the facade drops the tokens and cancels pending work. Each sink
 * lambda adapts the decoded answer to the caller's callback.
 */
#include "Tavrik/Tavrik.h"

#include "Combine/AnyCancellable.h"
#include "Tavrik/NetworkManager.h"

Tavrik::Tavrik() = default;

Tavrik::~Tavrik() = default;

void Tavrik::fetchChapters(const std::string& collectionId, ChaptersCallback callback) {
    auto token = NetworkManager::shared()
                     .fetchData<ChapterBase>("collections/" + collectionId + "/items")
                     .sink([callback = std::move(callback)](Result<ChapterBase> result) {
                         // Calling an empty std::function throws, so an empty callback simply
                         // discards the result.
                         if (!callback) {
                             return;
                         }
                         if (!result) {
                             callback(result.error());
                             return;
                         }
                         // The list is moved out rather than copied; an answer without "items"
                         // reaches the caller as an empty vector, not as an error.
                         auto chapters = takeChapters(std::move(result).value());
                         callback(chapters ? std::move(*chapters) : std::vector<Chapter>{});
                     });
    cancellable.push_back(std::move(token));
}

void Tavrik::fetchVideoURL(std::int64_t videoId, VideoModelsCallback callback) {
    auto token =
        NetworkManager::shared()
            .fetchData<std::vector<VideoModel>>("videos/" + std::to_string(videoId) +
                                                "/files?format=mp4")
            .sink([callback = std::move(callback)](Result<std::vector<VideoModel>> result) {
                if (callback) {
                    callback(std::move(result));
                }
            });
    cancellable.push_back(std::move(token));
}

std::size_t Tavrik::cancellableCount() const {
    return cancellable.size();
}
