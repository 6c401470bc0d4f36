#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "AVFoundation/VideoFrame.h"

// Decodes the first video stream of a media file or URL on a thread of its own and converts its
// pictures to RGBA. At most `kQueuedFrames` pictures wait ahead of the one shown, so memory stays
// flat however long the media; the thread waits while the queue is full.
class FFmpegVideoDecoder {
  public:
    static constexpr std::size_t kQueuedFrames = 4;

    explicit FFmpegVideoDecoder(std::string name);
    ~FFmpegVideoDecoder();
    FFmpegVideoDecoder(const FFmpegVideoDecoder&) = delete;
    FFmpegVideoDecoder& operator=(const FFmpegVideoDecoder&) = delete;

    // Starts decoding at the picture showing at `seconds`; `ready` is called once, on the
    // decoding thread, when that picture is queued, the media has ended or failed, or a later
    // seek took over.
    void seek(double seconds, std::function<void()> ready);
    // The picture to show at `seconds`: the latest decoded one at or before it. When decoding
    // has not kept up, the last one shown stays. Null before any picture is decoded.
    std::shared_ptr<const VideoFrame> frameAt(double seconds);
    // How many pictures wait in the queue (for tests of the bound).
    std::size_t queuedFrames() const;

    struct Codec;

  private:
    void run();
    void finishSeek();

    std::string name_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false;
    // Ends waits on network input when the decoder goes away.
    std::atomic<bool> stopping_{false};
    bool seekRequested_ = false;
    double seekTarget_ = 0;
    std::function<void()> seekReady_;
    std::deque<std::shared_ptr<const VideoFrame>> queue_;
    std::shared_ptr<const VideoFrame> shown_;
    std::thread thread_;
};
