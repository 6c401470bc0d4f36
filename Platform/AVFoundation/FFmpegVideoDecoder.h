#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "AVFoundation/FFmpegInput.h"
#include "AVFoundation/VideoFrame.h"

class FFmpegStreamDecoder;
struct AVFrame;
struct SwsContext;

// Decodes the first video stream of a media file or URL on a thread of its own. At most
// `kQueuedFrames` decoded pictures wait ahead of the one shown, so memory stays flat however long
// the media; the thread waits while the queue is full.
// A picture is converted to RGBA only when it is shown, on the thread that asks for it, once: a
// picture that a later one overtakes before it is asked for is never converted. Conversion thus
// runs beside decoding, not after it, and costs nothing for pictures that come too late to show.
// Pictures follow the clock as it was last asked about: one that a later picture overtakes before
// it is shown is dropped, by the decoding thread too, so that decoding never waits on pictures
// that are already late and the picture shown catches up with a clock that ran ahead. Falling
// further behind than `kBehindSeconds` with the input at hand is reported on stderr, once until
// the picture catches up.
// The picture queue runs dry when the input stops delivering: asked for a later picture while
// the queue is empty and a read has waited `kDryAfterSeconds`, the decoder reports starvation
// until its queue is full again or the media has ended.
class FFmpegVideoDecoder {
  public:
    // Two: the codec's own threads keep several more pictures under way, so the queue need
    // only bridge one slow picture; each more costs 3 MB at 1080p.
    static constexpr std::size_t kQueuedFrames = 2;
    static constexpr double kDryAfterSeconds = 0.1;
    static constexpr double kBehindSeconds = 0.5;

    explicit FFmpegVideoDecoder(FFmpegSource source);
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
    // Moves the picture shown on to `seconds` as frameAt does, without converting it: what
    // follows the clock where nothing draws, so that only pictures drawn cost their RGBA.
    void follow(double seconds) { shownAt(seconds); }
    // How many pictures wait in the queue (for tests of the bound).
    std::size_t queuedFrames() const;
    // How many pictures have been decoded, and how many of them converted to RGBA, so far.
    std::size_t decodedPictures() const { return decoded_.load(); }
    std::size_t convertedPictures() const { return converted_.load(); }
    // How many threads the codec decodes on (chosen by picture size), once the media is open;
    // 0 before.
    int codecThreads() const { return codecThreads_.load(); }
    // How many decoded pictures were dropped unseen, overtaken by the clock.
    std::size_t droppedPictures() const { return dropped_.load(); }
    // Called (from frameAt's or the decoding thread) when the queue runs dry before the media
    // has ended (true), and once it has filled again (false).
    void setStarvationHandler(std::function<void(bool starved)> handler);

  private:
    struct Picture;
    class BufferPool;

    void run();
    // The picture shown at `seconds`, unconverted; drops and reports as frameAt says.
    std::shared_ptr<Picture> shownAt(double seconds);
    void finishSeek();
    // With the lock held: drops the pictures that a later one overtakes at wanted_; true when
    // any left the queue.
    bool dropOvertaken();
    // With the lock held; the handler runs without it.
    void reportStarvation(bool starved);
    // `picture` in RGBA, converted now if it has not been yet.
    std::shared_ptr<const VideoFrame> converted(Picture& picture);
    bool prepareScaler(const AVFrame& frame);

    FFmpegSource source_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false;
    // Ends waits on network input when the decoder goes away.
    std::atomic<bool> stopping_{false};
    bool seekRequested_ = false;
    double seekTarget_ = 0;
    std::function<void()> seekReady_;
    std::deque<std::shared_ptr<Picture>> queue_;
    std::shared_ptr<Picture> shown_;
    // The time pictures were last asked for, or the target of the seek under way.
    double wanted_ = std::numeric_limits<double>::lowest();
    bool behindReported_ = false;
    bool ended_ = false;
    bool seeking_ = false;
    bool starved_ = false;
    std::function<void(bool)> starvationHandler_;
    // Used by the decoding thread alone, but for waitingForInput.
    std::unique_ptr<FFmpegStreamDecoder> input_;
    std::atomic<std::size_t> decoded_{0};
    std::atomic<std::size_t> converted_{0};
    std::atomic<std::size_t> dropped_{0};
    std::atomic<int> codecThreads_{0};
    // Held while converting: guards the scaler, each picture's conversion and lastConverted_.
    std::mutex convertMutex_;
    SwsContext* scaler_ = nullptr;
    // What the scaler was made for.
    struct ScalerShape {
        int width = 0;
        int height = 0;
        int format = -1;
        int matrix = 0;
        bool fullRange = false;
        bool operator==(const ScalerShape&) const = default;
    };
    ScalerShape scalerShape_;
    std::shared_ptr<BufferPool> buffers_;
    std::atomic<bool> overrunReported_{false};
    // What is shown when a picture cannot be converted.
    std::shared_ptr<const VideoFrame> lastConverted_;
    std::thread thread_;
};
