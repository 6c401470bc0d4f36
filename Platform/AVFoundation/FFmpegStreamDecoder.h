#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "AVFoundation/FFmpegInput.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

// One stream of a media file or URL, demuxed and decoded: what the picture and sound decoders
// share. Used by one thread at a time; internal to the FFmpeg engine.
class FFmpegStreamDecoder {
  public:
    FFmpegStreamDecoder() = default;
    ~FFmpegStreamDecoder();
    FFmpegStreamDecoder(const FFmpegStreamDecoder&) = delete;
    FFmpegStreamDecoder& operator=(const FFmpegStreamDecoder&) = delete;

    // Opens `source` and the decoder of its first stream of `type`; the other streams are not
    // read. `stopping` ends waits on I/O when it turns true. False when there is no such stream
    // that can be decoded.
    bool open(const FFmpegSource& source, AVMediaType type, const std::atomic<bool>* stopping);
    // Goes to the key frame at or before `seconds` from the start of the media, in any
    // container; decoding goes on from there.
    void seek(double seconds);
    // Decodes the next frame into frame(); false at the end of the media or when it cannot be
    // read further. A damaged packet is skipped.
    bool next();
    AVFrame* frame() const { return frame_; }
    // The stream being decoded, once open.
    AVStream* stream() const {
        return format_ != nullptr && stream_ >= 0 ? format_->streams[stream_] : nullptr;
    }
    // The current frame's time in seconds from the start of the media, or `fallback` when it
    // carries none.
    double frameTime(double fallback) const;
    // How many threads the codec decodes on, once open.
    int threads() const { return context_ != nullptr ? context_->thread_count : 0; }
    // Whether a read of the input has been waiting for data for `seconds` or longer.
    bool waitingForInput(double seconds) const;

  private:
    // Reads up to the next key frame of the stream into packet_; false at the end or on failure.
    bool readKeyFrame();

    AVFormatContext* format_ = nullptr;
    AVCodecContext* context_ = nullptr;
    AVPacket* packet_ = nullptr;
    AVFrame* frame_ = nullptr;
    int stream_ = -1;
    double start_ = 0;
    bool draining_ = false;
    // packet_ holds the key frame a seek found, to be decoded first.
    bool held_ = false;
    // When the read under way began (steady clock, nanoseconds); 0 outside reads.
    std::atomic<std::int64_t> readingSince_{0};
};
