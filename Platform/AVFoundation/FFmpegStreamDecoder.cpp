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

// Threads by picture size. Each thread costs its start and pictures of its own (about 8 MB a
// thread at 1080p); a small picture decodes far ahead of real time on one, a large one needs
// several, and beyond four a 1080p stream gains little speed.
int decoderThreads(const AVCodecParameters& parameters) {
    const std::int64_t pixels = static_cast<std::int64_t>(parameters.width) * parameters.height;
    unsigned wanted = 4;
    if (parameters.codec_type != AVMEDIA_TYPE_VIDEO || pixels <= std::int64_t{640} * 480) {
        wanted = 1;
    } else if (pixels <= std::int64_t{1280} * 720) {
        wanted = 2;
    }
    return static_cast<int>(std::min(wanted, std::max(1U, std::thread::hardware_concurrency())));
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
    context_->thread_count = decoderThreads(*format_->streams[stream_]->codecpar);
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
    avcodec_flush_buffers(context_);
    draining_ = false;
    av_packet_unref(packet_);
    held_ = false;
    const AVStream* stream = format_->streams[stream_];
    const double base = av_q2d(stream->time_base);
    const auto target = static_cast<std::int64_t>(std::floor((seconds + start_) / base));
    const std::int64_t first = stream->start_time != AV_NOPTS_VALUE
                                   ? stream->start_time
                                   : static_cast<std::int64_t>(std::floor(start_ / base));
    // Decoding starts at the key frame at or before the target. A container without an index
    // (MPEG-TS) may land anywhere near the target: where the first key frame after the landing
    // is past the target, the search starts further back, each time twice as far.
    std::int64_t from = target;
    auto step = static_cast<std::int64_t>(std::ceil(1.0 / base));
    for (;;) {
        const bool atStart = from <= first;
        if (atStart) {
            from = first;
        }
        if (avformat_seek_file(format_, stream_, INT64_MIN, from, from, 0) >= 0 && readKeyFrame()) {
            const std::int64_t stamp = packet_->pts != AV_NOPTS_VALUE ? packet_->pts : packet_->dts;
            if (stamp == AV_NOPTS_VALUE || stamp <= target) {
                held_ = true;  // the next decode starts with it
                return;
            }
            av_packet_unref(packet_);
        }
        if (atStart) {
            // Even the start was missed (a timestamp search can land just past the first key
            // frame): the data is read from its first byte where the container allows.
            const bool fromFirstByte =
                (format_->iformat->flags & AVFMT_NO_BYTE_SEEK) == 0 &&
                avformat_seek_file(format_, -1, 0, 0, 0, AVSEEK_FLAG_BYTE) >= 0;
            if (fromFirstByte ||
                avformat_seek_file(format_, stream_, INT64_MIN, first, first, 0) >= 0) {
                held_ = readKeyFrame();
            }
            return;
        }
        from = from - first > step ? from - step : first;
        step = step > INT64_MAX / 2 ? step : step * 2;
    }
}

bool FFmpegStreamDecoder::readKeyFrame() {
    for (;;) {
        readingSince_.store(steadyNanoseconds());
        const int read = av_read_frame(format_, packet_);
        readingSince_.store(0);
        if (read < 0) {
            return false;
        }
        if (packet_->stream_index == stream_ && (packet_->flags & AV_PKT_FLAG_KEY) != 0) {
            return true;
        }
        av_packet_unref(packet_);
    }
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
        int read = 0;
        if (held_) {
            held_ = false;
        } else {
            readingSince_.store(steadyNanoseconds());
            read = av_read_frame(format_, packet_);
            readingSince_.store(0);
        }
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
