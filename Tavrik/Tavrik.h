#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Foundation/NSError.h"
#include "Foundation/Result.h"
#include "Tavrik/Models/Chapter.h"
#include "Tavrik/Models/ChapterBase.h"
#include "Tavrik/Models/VideoModel.h"
#include "Tavrik/TavrikExport.h"

class AnyCancellable;

// The framework's facade: fetches a collection's chapters and a video's renditions from the
// content service. Each result reaches its callback exactly once, always later than the fetch
// call and on the main queue: the decoded list, or the error (transport, HTTP status or
// decoding, passed on unchanged). Releasing the facade cancels what is still pending, and
// those requests never call back, also when their result already waits on the main queue.
//
// Use it on the main thread only.
class TAVRIK_EXPORT Tavrik {
  public:
    // The decoded value, or the error that stopped it.
    template <class Success>
    using Result = ::Result<Success>;
    using ChaptersCallback = std::function<void(Result<std::vector<Chapter>>)>;
    using VideoModelsCallback = std::function<void(Result<std::vector<VideoModel>>)>;

    // No network activity.
    Tavrik();
    virtual ~Tavrik();
    Tavrik(const Tavrik&) = delete;
    Tavrik& operator=(const Tavrik&) = delete;

    // Requests "collections/<collectionId>/items" (the id inserted as it stands); an answer
    // without "items" gives an empty list.
    void fetchChapters(const std::string& collectionId, ChaptersCallback callback);
    // Requests "videos/<videoId>/files?format=mp4"; the renditions in the answer's order.
    void fetchVideoURL(std::int64_t videoId, VideoModelsCallback callback);

    // Internal: how many request tokens the facade holds (one per fetch, kept until it ends).
    __attribute__((visibility("hidden"))) std::size_t cancellableCount() const;

  private:
    std::vector<AnyCancellable> cancellable;
};
