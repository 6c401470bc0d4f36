#include "AVFoundation/FFmpegVideoDecoder.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <utility>
#include <vector>

#include "AVFoundation/FFmpegStreamDecoder.h"

extern "C" {
#include <libavutil/display.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

namespace {

// How close a picture's time counts as being at a time, against rounding of time bases.
constexpr double kTimeSlack = 1e-6;
constexpr std::uint8_t kGuardByte = 0xa5;

// The swscale matrix for a picture's colours. Untagged, HD pictures are BT.709 and smaller ones
// BT.601, as they were made.
int colourMatrix(const AVFrame& frame) {
    switch (frame.colorspace) {
        case AVCOL_SPC_BT709:
            return SWS_CS_ITU709;
        case AVCOL_SPC_FCC:
            return SWS_CS_FCC;
        case AVCOL_SPC_BT470BG:
        case AVCOL_SPC_SMPTE170M:
            return SWS_CS_ITU601;
        case AVCOL_SPC_SMPTE240M:
            return SWS_CS_SMPTE240M;
        case AVCOL_SPC_BT2020_NCL:
        case AVCOL_SPC_BT2020_CL:
            return SWS_CS_BT2020;
        default:
            return frame.width >= 1280 || frame.height > 576 ? SWS_CS_ITU709 : SWS_CS_ITU601;
    }
}

// Whether a picture's samples span 0-255 rather than 16-235; the "J" formats always do.
bool fullRange(const AVFrame& frame) {
    switch (frame.format) {
        case AV_PIX_FMT_YUVJ420P:
        case AV_PIX_FMT_YUVJ422P:
        case AV_PIX_FMT_YUVJ444P:
        case AV_PIX_FMT_YUVJ440P:
        case AV_PIX_FMT_YUVJ411P:
            return true;
        default:
            return frame.color_range == AVCOL_RANGE_JPEG;
    }
}

// Quarter turns clockwise that show a stream's pictures upright, by its display matrix (whose
// angle runs counterclockwise). A mirrored matrix is read for its turn alone.
int quarterTurnsOf(const AVStream* stream) {
    const auto* matrix = stream == nullptr
                             ? nullptr
                             : reinterpret_cast<const std::int32_t*>(av_stream_get_side_data(
                                   stream, AV_PKT_DATA_DISPLAYMATRIX, nullptr));
    if (matrix == nullptr) {
        return 0;
    }
    const double counterclockwise = av_display_rotation_get(matrix);
    if (!std::isfinite(counterclockwise)) {
        return 0;
    }
    const long turns = std::lround(-counterclockwise / 90) % 4;
    return static_cast<int>(turns < 0 ? turns + 4 : turns);
}

// A pixel's width over its height, as the container or else the picture states it.
double pixelAspectOf(AVStream* stream, AVFrame* frame) {
    const AVRational aspect = av_guess_sample_aspect_ratio(nullptr, stream, frame);
    return aspect.num > 0 && aspect.den > 0 ? av_q2d(aspect) : 1.0;
}

bool isYUV(int format) {
    const AVPixFmtDescriptor* descriptor = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(format));
    return descriptor != nullptr && descriptor->nb_components >= 3 &&
           (descriptor->flags & AV_PIX_FMT_FLAG_RGB) == 0;
}

}  // namespace

struct FFmpegVideoDecoder::Picture {
    Picture() = default;
    ~Picture() { av_frame_free(&decoded); }
    Picture(const Picture&) = delete;
    Picture& operator=(const Picture&) = delete;

    double time = 0;
    double pixelAspect = 1;
    int quarterTurns = 0;
    // Guarded by convertMutex_: the decoded picture until it is converted, then its RGBA.
    AVFrame* decoded = nullptr;
    std::shared_ptr<const VideoFrame> rgba;
};

// RGBA buffers of pictures no longer shown, kept for the next ones: a new 1080p picture would
// touch 8 MB of fresh pages, and faulting them in costs more than converting into them.
class FFmpegVideoDecoder::BufferPool : public std::enable_shared_from_this<BufferPool> {
  public:
    // One: while drawing goes on, each new picture frees the one drawn before the last, so a
    // single spare serves every picture; a second would only hold 8 MB more at 1080p.
    static constexpr std::size_t kSpares = 1;

    using Pixels = decltype(VideoFrame::rgba);

    std::shared_ptr<VideoFrame> make(int width, int height, double time) {
        Pixels rgba;
        {
            const std::lock_guard lock(mutex_);
            if (!spares_.empty()) {
                rgba = std::move(spares_.back());
                spares_.pop_back();
            }
        }
        const int stride = VideoFrame::strideFor(width);
        rgba.resize(static_cast<std::size_t>(stride) * static_cast<std::size_t>(height) +
                    VideoFrame::kGuardBytes);
        auto frame = std::make_unique<VideoFrame>(VideoFrame{.width = width,
                                                             .height = height,
                                                             .time = time,
                                                             .rgba = std::move(rgba),
                                                             .stride = stride});
        // The frame may outlive the decoder and is let go on whichever thread drew it last.
        return {frame.release(), [pool = weak_from_this()](VideoFrame* done) {
                    if (auto alive = pool.lock()) {
                        alive->give(std::move(done->rgba));
                    }
                    delete done;
                }};
    }

  private:
    void give(Pixels rgba) {
        const std::lock_guard lock(mutex_);
        if (spares_.size() < kSpares) {
            spares_.push_back(std::move(rgba));
        }
    }

    std::mutex mutex_;
    std::vector<Pixels> spares_;
};

FFmpegVideoDecoder::FFmpegVideoDecoder(FFmpegSource source)
    : source_(std::move(source)),
      input_(std::make_unique<FFmpegStreamDecoder>()),
      buffers_(std::make_shared<BufferPool>()) {
    thread_ = std::thread([this] { run(); });
}

FFmpegVideoDecoder::~FFmpegVideoDecoder() {
    {
        const std::lock_guard lock(mutex_);
        stop_ = true;
    }
    stopping_.store(true);
    wake_.notify_all();
    thread_.join();
    sws_freeContext(scaler_);
}

void FFmpegVideoDecoder::seek(double seconds, std::function<void()> ready) {
    std::function<void()> replaced;
    {
        const std::lock_guard lock(mutex_);
        replaced = std::exchange(seekReady_, std::move(ready));
        seekRequested_ = true;
        seekTarget_ = seconds;
        wanted_ = seconds;
    }
    wake_.notify_all();
    if (replaced) {
        replaced();
    }
}

std::shared_ptr<const VideoFrame> FFmpegVideoDecoder::frameAt(double seconds) {
    const auto shown = shownAt(seconds);
    return shown ? converted(*shown) : nullptr;
}

std::shared_ptr<FFmpegVideoDecoder::Picture> FFmpegVideoDecoder::shownAt(double seconds) {
    std::unique_lock lock(mutex_);
    const bool settled = !seeking_ && !seekRequested_;
    // While a seek is under way the clock still shows the time before it.
    if (settled) {
        wanted_ = seconds;
    }
    const bool freed = dropOvertaken();
    if (!queue_.empty() && (queue_.front()->time <= seconds + kTimeSlack || !shown_)) {
        shown_ = queue_.front();
    }
    const bool nothingAfter =
        queue_.empty() || (queue_.size() == 1 && queue_.front()->time <= seconds + kTimeSlack);
    const bool behind =
        nothingAfter && !ended_ && settled && shown_ && seconds > shown_->time + kTimeSlack;
    const bool dry = behind && input_->waitingForInput(kDryAfterSeconds);
    if (dry && !starved_) {
        reportStarvation(true);
    }
    // Behind with its input at hand, decoding itself is too slow (or the clock jumped ahead).
    const double lag = behind && !dry ? seconds - shown_->time : 0;
    if (lag > kBehindSeconds && !behindReported_) {
        behindReported_ = true;
        std::fprintf(stderr,
                     "%s: the picture is %.2f s behind the clock; late pictures are dropped "
                     "until it catches up\n",
                     source_.name.c_str(), lag);
    } else if (lag == 0) {
        behindReported_ = false;
    }
    auto shown = shown_;
    lock.unlock();
    if (freed) {
        wake_.notify_all();
    }
    return shown;
}

std::size_t FFmpegVideoDecoder::queuedFrames() const {
    const std::lock_guard lock(mutex_);
    return queue_.size();
}

void FFmpegVideoDecoder::setStarvationHandler(std::function<void(bool)> handler) {
    const std::lock_guard lock(mutex_);
    starvationHandler_ = std::move(handler);
}

void FFmpegVideoDecoder::run() {
    const bool opened = input_->open(source_, AVMEDIA_TYPE_VIDEO, &stopping_);
    codecThreads_.store(opened ? input_->threads() : 0);
    const int quarterTurns = quarterTurnsOf(input_->stream());
    // After a seek, pictures before the target are decoded but only the last of them is kept.
    double target = 0;
    std::shared_ptr<Picture> held;
    std::unique_lock lock(mutex_);
    ended_ = !opened;
    for (;;) {
        wake_.wait(lock, [&] {
            return stop_ || seekRequested_ || (!ended_ && queue_.size() < kQueuedFrames);
        });
        if (stop_) {
            return;
        }
        if (seekRequested_) {
            seekRequested_ = false;
            target = seekTarget_;
            queue_.clear();
            held.reset();
            seeking_ = true;
            if (opened) {
                ended_ = false;
                lock.unlock();
                input_->seek(target);
                lock.lock();
            } else {
                seeking_ = false;
                finishSeek();
            }
            continue;
        }
        lock.unlock();
        // A picture without pixels is skipped.
        std::shared_ptr<Picture> picture;
        while (!picture && input_->next()) {
            AVFrame* frame = input_->frame();
            if (frame->width > 0 && frame->height > 0) {
                picture = std::make_shared<Picture>();
                picture->time = input_->frameTime(0.0);
                picture->pixelAspect = pixelAspectOf(input_->stream(), frame);
                picture->quarterTurns = quarterTurns;
                picture->decoded = av_frame_alloc();
                av_frame_move_ref(picture->decoded, frame);
                decoded_.fetch_add(1);
            }
        }
        lock.lock();
        if (seekRequested_ || stop_) {
            continue;
        }
        if (!picture) {
            ended_ = true;
        } else if (seeking_ && picture->time <= target + kTimeSlack) {
            held = std::move(picture);
            continue;
        }
        if (held) {
            queue_.push_back(std::move(held));
            held.reset();
        }
        if (picture) {
            queue_.push_back(std::move(picture));
        }
        dropOvertaken();
        if (seeking_) {
            seeking_ = false;
            // The picture at the target replaces what was shown before the seek.
            if (!queue_.empty()) {
                shown_ = queue_.front();
            }
            finishSeek();
        }
        if (starved_ && (ended_ || queue_.size() >= kQueuedFrames)) {
            reportStarvation(false);
        }
    }
}

std::shared_ptr<const VideoFrame> FFmpegVideoDecoder::converted(Picture& picture) {
    const std::lock_guard lock(convertMutex_);
    AVFrame* frame = picture.decoded;
    if (frame == nullptr) {
        return picture.rgba ? picture.rgba : lastConverted_;
    }
    if (prepareScaler(*frame)) {
        auto rgba = buffers_->make(frame->width, frame->height, picture.time);
        AVFrame* target = av_frame_alloc();
        // The picture's own memory, lent to the frame so that swscale writes into it.
        target->buf[0] = av_buffer_create(
            rgba->rgba.data(), rgba->rgba.size(), [](void*, std::uint8_t*) {}, nullptr, 0);
        target->data[0] = rgba->rgba.data();
        target->linesize[0] = rgba->stride;
        target->width = frame->width;
        target->height = frame->height;
        target->format = AV_PIX_FMT_RGBA;
        const auto guard = rgba->rgba.end() - VideoFrame::kGuardBytes;
        std::fill(guard, rgba->rgba.end(), kGuardByte);
        const bool scaled = sws_scale_frame(scaler_, target, frame) >= 0;
        // A converter that writes past the rows it was given would corrupt the heap without the
        // guard; its picture is not shown.
        const bool contained = std::all_of(guard, rgba->rgba.end(),
                                           [](std::uint8_t byte) { return byte == kGuardByte; });
        if (!contained && !overrunReported_.exchange(true)) {
            std::fprintf(stderr, "%s: picture conversion wrote past its rows\n",
                         source_.name.c_str());
        }
        if (scaled && contained) {
            rgba->pixelAspect = picture.pixelAspect;
            rgba->quarterTurns = picture.quarterTurns;
            picture.rgba = rgba;
            lastConverted_ = std::move(rgba);
            converted_.fetch_add(1);
        }
        av_frame_free(&target);
    }
    // Converted or not, once: a picture that cannot be converted leaves the last one shown.
    av_frame_free(&picture.decoded);
    return picture.rgba ? picture.rgba : lastConverted_;
}

bool FFmpegVideoDecoder::prepareScaler(const AVFrame& frame) {
    const ScalerShape shape{frame.width, frame.height, frame.format, colourMatrix(frame),
                            fullRange(frame)};
    if (scaler_ != nullptr && scalerShape_ == shape) {
        return true;
    }
    sws_freeContext(scaler_);
    // On one thread: without scaling, YUV to RGBA is a pass over memory that slice threads slow
    // down (a 1080p picture took 1.25 ms on all cores, 0.6 ms on one).
    scaler_ = sws_alloc_context();
    av_opt_set_int(scaler_, "srcw", shape.width, 0);
    av_opt_set_int(scaler_, "srch", shape.height, 0);
    av_opt_set_int(scaler_, "src_format", shape.format, 0);
    av_opt_set_int(scaler_, "dstw", shape.width, 0);
    av_opt_set_int(scaler_, "dsth", shape.height, 0);
    av_opt_set_int(scaler_, "dst_format", AV_PIX_FMT_RGBA, 0);
    av_opt_set_int(scaler_, "sws_flags", SWS_BILINEAR, 0);
    av_opt_set_int(scaler_, "threads", 1, 0);
    if (sws_init_context(scaler_, nullptr, nullptr) < 0) {
        sws_freeContext(scaler_);
        scaler_ = nullptr;
        return false;
    }
    // Left to itself, swscale reads every picture as BT.601 of limited range.
    if (isYUV(shape.format)) {
        const int* coefficients = sws_getCoefficients(shape.matrix);
        sws_setColorspaceDetails(scaler_, coefficients, shape.fullRange ? 1 : 0,
                                 sws_getCoefficients(SWS_CS_DEFAULT), 1, 0, 1 << 16, 1 << 16);
    }
    scalerShape_ = shape;
    return true;
}

bool FFmpegVideoDecoder::dropOvertaken() {
    bool dropped = false;
    while (queue_.size() >= 2 && queue_[1]->time <= wanted_ + kTimeSlack) {
        // Pictures leave from the front: any but the one shown was never shown.
        if (queue_.front() != shown_) {
            dropped_.fetch_add(1);
        }
        queue_.pop_front();
        dropped = true;
    }
    return dropped;
}

// Called with the lock held; the callback runs without it.
void FFmpegVideoDecoder::finishSeek() {
    auto ready = std::exchange(seekReady_, nullptr);
    if (ready) {
        mutex_.unlock();
        ready();
        mutex_.lock();
    }
}

void FFmpegVideoDecoder::reportStarvation(bool starved) {
    starved_ = starved;
    auto handler = starvationHandler_;
    if (handler) {
        mutex_.unlock();
        handler(starved);
        mutex_.lock();
    }
}
