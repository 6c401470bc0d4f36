#include "AVFoundation/FFmpegStreamDecoder.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

namespace {

std::int64_t steadyNanoseconds() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

FFmpegStreamDecoder::~FFmpegStreamDecoder() {
    av_frame_free(&frame_);
    av_packet_free(&packet_);
    avcodec_free_context(&context_);
    ffmpegCloseInput(&format_);
}

bool FFmpegStreamDecoder::open(const FFmpegSource& source, AVMediaType type,
                               const std::atomic<bool>* stopping) {
    if (ffmpegOpenInput(&format_, source, [stopping] { return stopping->load(); }) < 0 ||
        avformat_find_stream_info(format_, nullptr) < 0) {
        return false;
    }
    const AVCodec* decoder = nullptr;
    stream_ = av_find_best_stream(format_, type, -1, -1, &decoder, 0);
    if (stream_ < 0 || decoder == nullptr) {
        return false;
    }
    // The demuxer then skips the other streams' data where the container lets it.
    for (unsigned i = 0; i < format_->nb_streams; ++i) {
        if (static_cast<int>(i) != stream_) {
            format_->streams[i]->discard = AVDISCARD_ALL;
        }
    }
    context_ = avcodec_alloc_context3(decoder);
    // Each decoding thread holds pictures of its own: beyond four, a 1080p stream gains little
    // speed (it already decodes well ahead of real time) and costs about 8 MB a thread.
    context_->thread_count =
        static_cast<int>(std::min(4U, std::max(1U, std::thread::hardware_concurrency())));
    if (avcodec_parameters_to_context(context_, format_->streams[stream_]->codecpar) < 0 ||
        avcodec_open2(context_, decoder, nullptr) < 0) {
        return false;
    }
    start_ = format_->start_time != AV_NOPTS_VALUE
                 ? static_cast<double>(format_->start_time) / AV_TIME_BASE
                 : 0.0;
    packet_ = av_packet_alloc();
    frame_ = av_frame_alloc();
    return true;
}

void FFmpegStreamDecoder::seek(double seconds) {
    const double base = av_q2d(format_->streams[stream_]->time_base);
    const auto timestamp = static_cast<std::int64_t>(std::floor((seconds + start_) / base));
    av_seek_frame(format_, stream_, timestamp, AVSEEK_FLAG_BACKWARD);
    avcodec_flush_buffers(context_);
    draining_ = false;
}

bool FFmpegStreamDecoder::next() {
    av_frame_unref(frame_);
    for (;;) {
        const int received = avcodec_receive_frame(context_, frame_);
        if (received == 0) {
            return true;
        }
        if (received != AVERROR(EAGAIN)) {
            return false;
        }
        readingSince_.store(steadyNanoseconds());
        const int read = av_read_frame(format_, packet_);
        readingSince_.store(0);
        if (read < 0) {
            if (draining_) {
                return false;
            }
            draining_ = true;
            avcodec_send_packet(context_, nullptr);
            continue;
        }
        if (packet_->stream_index == stream_) {
            avcodec_send_packet(context_, packet_);
        }
        av_packet_unref(packet_);
    }
}

double FFmpegStreamDecoder::frameTime(double fallback) const {
    const std::int64_t stamp = frame_->best_effort_timestamp != AV_NOPTS_VALUE
                                   ? frame_->best_effort_timestamp
                                   : frame_->pts;
    if (stamp == AV_NOPTS_VALUE) {
        return fallback;
    }
    return static_cast<double>(stamp) * av_q2d(format_->streams[stream_]->time_base) - start_;
}

bool FFmpegStreamDecoder::waitingForInput(double seconds) const {
    const std::int64_t since = readingSince_.load();
    return since != 0 && static_cast<double>(steadyNanoseconds() - since) >= seconds * 1e9;
}
