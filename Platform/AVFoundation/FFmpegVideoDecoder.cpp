#include "AVFoundation/FFmpegVideoDecoder.h"

#include <atomic>
#include <cmath>
#include <utility>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

// The libav objects; used by the decoding thread alone.
struct FFmpegVideoDecoder::Codec {
    AVFormatContext* format = nullptr;
    AVCodecContext* context = nullptr;
    SwsContext* scaler = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    int stream = -1;
    double start = 0;
    bool draining = false;

    ~Codec() {
        sws_freeContext(scaler);
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&context);
        avformat_close_input(&format);
    }

    bool open(const std::string& name, const std::atomic<bool>* stopping) {
        format = avformat_alloc_context();
        format->interrupt_callback.callback = [](void* opaque) {
            return static_cast<const std::atomic<bool>*>(opaque)->load() ? 1 : 0;
        };
        format->interrupt_callback.opaque = const_cast<std::atomic<bool>*>(stopping);
        AVDictionary* options = nullptr;
        if (name.starts_with("http://") || name.starts_with("https://")) {
            av_dict_set(&options, "rw_timeout", "60000000", 0);  // 60 s, in microseconds
        }
        const int opened = avformat_open_input(&format, name.c_str(), nullptr, &options);
        av_dict_free(&options);
        if (opened < 0 || avformat_find_stream_info(format, nullptr) < 0) {
            return false;
        }
        const AVCodec* decoder = nullptr;
        stream = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
        if (stream < 0 || decoder == nullptr) {
            return false;
        }
        context = avcodec_alloc_context3(decoder);
        if (avcodec_parameters_to_context(context, format->streams[stream]->codecpar) < 0 ||
            avcodec_open2(context, decoder, nullptr) < 0) {
            return false;
        }
        start = format->start_time != AV_NOPTS_VALUE
                    ? static_cast<double>(format->start_time) / AV_TIME_BASE
                    : 0.0;
        packet = av_packet_alloc();
        frame = av_frame_alloc();
        return true;
    }

    void seek(double seconds) {
        const double base = av_q2d(format->streams[stream]->time_base);
        const auto timestamp = static_cast<std::int64_t>(std::floor((seconds + start) / base));
        av_seek_frame(format, stream, timestamp, AVSEEK_FLAG_BACKWARD);
        avcodec_flush_buffers(context);
        draining = false;
    }

    // The next picture in RGBA; null at the end of the media or when it cannot be read further.
    std::shared_ptr<VideoFrame> next() {
        for (;;) {
            const int received = avcodec_receive_frame(context, frame);
            if (received == 0) {
                auto picture = convert();
                av_frame_unref(frame);
                if (picture) {
                    return picture;
                }
                continue;
            }
            if (received != AVERROR(EAGAIN)) {
                return nullptr;
            }
            if (av_read_frame(format, packet) < 0) {
                if (draining) {
                    return nullptr;
                }
                draining = true;
                avcodec_send_packet(context, nullptr);
                continue;
            }
            // A damaged packet is skipped; the decoder picks up again at the next good one.
            if (packet->stream_index == stream) {
                avcodec_send_packet(context, packet);
            }
            av_packet_unref(packet);
        }
    }

    std::shared_ptr<VideoFrame> convert() {
        const int width = frame->width;
        const int height = frame->height;
        if (width <= 0 || height <= 0) {
            return nullptr;
        }
        scaler = sws_getCachedContext(scaler, width, height,
                                      static_cast<AVPixelFormat>(frame->format), width, height,
                                      AV_PIX_FMT_RGBA, SWS_BILINEAR, nullptr, nullptr, nullptr);
        if (scaler == nullptr) {
            return nullptr;
        }
        auto picture = std::make_shared<VideoFrame>();
        picture->width = width;
        picture->height = height;
        const std::int64_t stamp = frame->best_effort_timestamp != AV_NOPTS_VALUE
                                       ? frame->best_effort_timestamp
                                       : frame->pts;
        picture->time =
            stamp != AV_NOPTS_VALUE
                ? static_cast<double>(stamp) * av_q2d(format->streams[stream]->time_base) - start
                : 0.0;
        picture->rgba.resize(static_cast<std::size_t>(width) * height * 4);
        std::uint8_t* planes[4] = {picture->rgba.data(), nullptr, nullptr, nullptr};
        int strides[4] = {width * 4, 0, 0, 0};
        sws_scale(scaler, frame->data, frame->linesize, 0, height, planes, strides);
        return picture;
    }
};

namespace {

// How close a picture's time counts as being at a time, against rounding of time bases.
constexpr double kTimeSlack = 1e-6;

}  // namespace

FFmpegVideoDecoder::FFmpegVideoDecoder(std::string name) : name_(std::move(name)) {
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
    {
        const std::lock_guard lock(mutex_);
        while (queue_.size() >= 2 && queue_[1]->time <= seconds + kTimeSlack) {
            queue_.pop_front();
            freed = true;
        }
        if (!queue_.empty() && (queue_.front()->time <= seconds + kTimeSlack || !shown_)) {
            shown_ = queue_.front();
        }
    }
    if (freed) {
        wake_.notify_all();
    }
    const std::lock_guard lock(mutex_);
    return shown_;
}

std::size_t FFmpegVideoDecoder::queuedFrames() const {
    const std::lock_guard lock(mutex_);
    return queue_.size();
}

void FFmpegVideoDecoder::run() {
    Codec codec;
    const bool opened = codec.open(name_, &stopping_);
    // After a seek, pictures before the target are decoded but only the last of them is kept.
    bool seeking = false;
    double target = 0;
    std::shared_ptr<VideoFrame> held;
    bool ended = !opened;
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [&] {
            return stop_ || seekRequested_ || (!ended && queue_.size() < kQueuedFrames);
        });
        if (stop_) {
            return;
        }
        if (seekRequested_) {
            seekRequested_ = false;
            target = seekTarget_;
            queue_.clear();
            held.reset();
            seeking = true;
            if (opened) {
                ended = false;
                lock.unlock();
                codec.seek(target);
                lock.lock();
            } else {
                finishSeek();
            }
            continue;
        }
        lock.unlock();
        auto picture = codec.next();
        lock.lock();
        if (seekRequested_ || stop_) {
            continue;
        }
        if (!picture) {
            ended = true;
        } else if (seeking && picture->time <= target + kTimeSlack) {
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
        if (seeking) {
            seeking = false;
            // The picture at the target replaces what was shown before the seek.
            if (!queue_.empty()) {
                shown_ = queue_.front();
            }
            finishSeek();
        }
    }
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
