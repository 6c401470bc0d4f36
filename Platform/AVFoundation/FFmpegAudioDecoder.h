#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "AVFoundation/AudioOutput.h"
#include "AVFoundation/FFmpegInput.h"

// Decodes the first audio stream of a media file or URL on a thread of its own, resampled to the
// device's format, into a ring of at most `kRingSeconds` of sound that the device drains. The
// ring holds the media without gaps from the last seek target on, so the samples the device has
// taken tell the media time being heard.
class FFmpegAudioDecoder {
  public:
    static constexpr double kRingSeconds = 1.0;

    // Starts decoding at `start` seconds.
    FFmpegAudioDecoder(FFmpegSource source, AudioFormat format, double start);
    ~FFmpegAudioDecoder();
    FFmpegAudioDecoder(const FFmpegAudioDecoder&) = delete;
    FFmpegAudioDecoder& operator=(const FFmpegAudioDecoder&) = delete;

    // Drops what waits in the ring and goes on from `seconds`.
    void seek(double seconds);
    // Device side: fills `frames` frames, with silence where the ring runs short; answers how
    // many frames of sound it gave.
    std::size_t read(float* out, std::size_t frames);
    // The media time being heard now: the samples the device has taken since the last seek,
    // less those of its latest buffer it has not played yet. None when the media has no sound
    // that can be decoded.
    std::optional<double> playedTime() const;
    // Whether the sound has ended and the device has played all of it.
    bool playedOut() const;

    // Called on the decoding or the device's thread when the ring runs dry before the sound has
    // ended (true), and when it has filled again (false).
    void setStarvationHandler(std::function<void(bool starved)> handler);

    const AudioFormat& format() const { return format_; }
    // Frames of sound waiting in the ring.
    std::size_t bufferedFrames() const;

    struct Codec;

  private:
    using Clock = std::chrono::steady_clock;

    void run();
    // With the lock held: appends `frames` frames (silence when `samples` is null) once there
    // is room; false if a seek or stop came meanwhile.
    bool push(std::unique_lock<std::mutex>& lock, const float* samples, std::size_t frames,
              std::uint64_t generation);
    void reportStarvation(std::unique_lock<std::mutex>& lock, bool starved);

    const FFmpegSource source_;
    const AudioFormat format_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false;
    std::atomic<bool> stopping_{false};  // ends waits on network input
    // Bumped by every seek; the decoding thread drops what it made for an earlier one.
    std::uint64_t generation_ = 0;
    double base_ = 0;  // media time of the first sample after the last seek
    std::vector<float> ring_;
    std::size_t head_ = 0;  // in samples
    std::size_t size_ = 0;  // in samples
    bool ended_ = false;
    bool failed_ = false;
    bool primed_ = false;  // the device has had sound since the last seek
    bool starved_ = false;
    std::uint64_t consumed_ = 0;      // frames of sound read since the last seek
    std::size_t lastReadFrames_ = 0;  // of them, those in the latest read
    Clock::time_point lastReadAt_{};
    std::function<void(bool)> starvationHandler_;
    std::thread thread_;
};
