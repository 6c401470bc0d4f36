#include "AVFoundation/FFmpegVideoDecoder.h"

#include <utility>

#include "AVFoundation/FFmpegStreamDecoder.h"

extern "C" {
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

namespace {

// How close a picture's time counts as being at a time, against rounding of time bases.
constexpr double kTimeSlack = 1e-6;

}  // namespace

FFmpegVideoDecoder::FFmpegVideoDecoder(std::string name)
    : name_(std::move(name)), input_(std::make_unique<FFmpegStreamDecoder>()) {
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
    }
    wake_.notify_all();
    if (replaced) {
        replaced();
    }
}

std::shared_ptr<const VideoFrame> FFmpegVideoDecoder::frameAt(double seconds) {
    bool freed = false;
    std::unique_lock lock(mutex_);
    while (queue_.size() >= 2 && queue_[1]->time <= seconds + kTimeSlack) {
        queue_.pop_front();
        freed = true;
    }
    if (!queue_.empty() && (queue_.front()->time <= seconds + kTimeSlack || !shown_)) {
        shown_ = queue_.front();
    }
    const bool nothingAfter =
        queue_.empty() || (queue_.size() == 1 && queue_.front()->time <= seconds + kTimeSlack);
    const bool dry = nothingAfter && !ended_ && !seeking_ && !seekRequested_ && shown_ &&
                     seconds > shown_->time + kTimeSlack &&
                     input_->waitingForInput(kDryAfterSeconds);
    if (dry && !starved_) {
        reportStarvation(true);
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
    const bool opened = input_->open(name_, AVMEDIA_TYPE_VIDEO, &stopping_);
    // After a seek, pictures before the target are decoded but only the last of them is kept.
    double target = 0;
    std::shared_ptr<VideoFrame> held;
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
        // A picture that cannot be converted is skipped.
        std::shared_ptr<VideoFrame> picture;
        while (!picture && input_->next()) {
            picture = convert();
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

std::shared_ptr<VideoFrame> FFmpegVideoDecoder::convert() {
    const AVFrame* frame = input_->frame();
    const int width = frame->width;
    const int height = frame->height;
    if (width <= 0 || height <= 0) {
        return nullptr;
    }
    if (scaler_ == nullptr || scalerWidth_ != width || scalerHeight_ != height ||
        scalerFormat_ != frame->format) {
        sws_freeContext(scaler_);
        // Converted in slices on several threads: a large picture takes one core too long.
        scaler_ = sws_alloc_context();
        av_opt_set_int(scaler_, "srcw", width, 0);
        av_opt_set_int(scaler_, "srch", height, 0);
        av_opt_set_int(scaler_, "src_format", frame->format, 0);
        av_opt_set_int(scaler_, "dstw", width, 0);
        av_opt_set_int(scaler_, "dsth", height, 0);
        av_opt_set_int(scaler_, "dst_format", AV_PIX_FMT_RGBA, 0);
        av_opt_set_int(scaler_, "sws_flags", SWS_BILINEAR, 0);
        av_opt_set_int(scaler_, "threads", 0, 0);
        if (sws_init_context(scaler_, nullptr, nullptr) < 0) {
            sws_freeContext(scaler_);
            scaler_ = nullptr;
            return nullptr;
        }
        scalerWidth_ = width;
        scalerHeight_ = height;
        scalerFormat_ = frame->format;
    }
    auto picture = std::make_shared<VideoFrame>();
    picture->width = width;
    picture->height = height;
    picture->time = input_->frameTime(0.0);
    picture->rgba.resize(static_cast<std::size_t>(width) * height * 4);
    AVFrame* converted = av_frame_alloc();
    // The picture's own memory, lent to the frame so that swscale writes into it.
    converted->buf[0] = av_buffer_create(
        picture->rgba.data(), picture->rgba.size(), [](void*, std::uint8_t*) {}, nullptr, 0);
    converted->data[0] = picture->rgba.data();
    converted->linesize[0] = width * 4;
    converted->width = width;
    converted->height = height;
    converted->format = AV_PIX_FMT_RGBA;
    const int scaled = sws_scale_frame(scaler_, converted, frame);
    av_frame_free(&converted);
    return scaled >= 0 ? picture : nullptr;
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
