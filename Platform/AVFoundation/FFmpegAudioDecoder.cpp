/*
 * Runs a producer–consumer pipeline around one ring of interleaved float samples guarded by
 * `mutex_`. The constructor starts a thread in run(), which opens the input and decodes and
 * resamples frames through Codec outside the lock. It lines each frame up with the expected media
 * time `next`, padding gaps with silence and trimming overlap, then appends it with push(),
 * blocking while the ring is full. The device thread drains the ring with read(), which pads
 * shortfalls with silence and records what it took for playedTime(). seek() bumps `generation_`
 * and empties the ring, and both decoding-thread waits re-check the generation so work for an
 * older target is dropped.
 */
#include "AVFoundation/FFmpegAudioDecoder.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "AVFoundation/FFmpegStreamDecoder.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

namespace {

// A jump in the sound's timestamps larger than this is filled with silence, so that the ring
// stays in step with the media time.
constexpr double kGapSeconds = 0.002;
// Longer gaps are taken as broken timestamps and filled no further.
constexpr double kLongestGapSeconds = 10.0;

}  // namespace

// The input and the resampler; used by the decoding thread alone.
struct FFmpegAudioDecoder::Codec {
    FFmpegStreamDecoder input;
    SwrContext* resampler = nullptr;
    std::vector<float> converted;

    ~Codec() { swr_free(&resampler); }

    // Resamples the current frame into `converted`; answers the frames made.
    std::size_t convert(const AudioFormat& format) {
        const AVFrame* frame = input.frame();
        // The resampler is built from the first frame after creation or a seek, so its input rate
        // and layout are that frame's. An unspecified channel order gets the default layout for
        // the frame's channel count.
        if (resampler == nullptr) {
            AVChannelLayout out{};
            av_channel_layout_default(&out, format.channels);
            AVChannelLayout in{};
            if (frame->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC) {
                av_channel_layout_default(&in, frame->ch_layout.nb_channels);
            } else {
                av_channel_layout_copy(&in, &frame->ch_layout);
            }
            const int made = swr_alloc_set_opts2(
                &resampler, &out, AV_SAMPLE_FMT_FLT, format.sampleRate, &in,
                static_cast<AVSampleFormat>(frame->format), frame->sample_rate, 0, nullptr);
            av_channel_layout_uninit(&in);
            av_channel_layout_uninit(&out);
            // On a setup failure the frame gives nothing, and the next convert tries again.
            if (made < 0 || swr_init(resampler) < 0) {
                swr_free(&resampler);
                return 0;
            }
        }
        // This is an upper bound on output frames, including what the resampler holds back.
        // `converted` is sized to that many frames of interleaved floats.
        const int room = swr_get_out_samples(resampler, frame->nb_samples);
        if (room <= 0) {
            return 0;
        }
        converted.resize(static_cast<std::size_t>(room) * format.channels);
        auto* out = reinterpret_cast<std::uint8_t*>(converted.data());
        const int frames =
            swr_convert(resampler, &out, room,
                        const_cast<const std::uint8_t**>(frame->extended_data), frame->nb_samples);
        // A failure, or a frame held back entirely, counts as zero frames, which makes run()
        // decode the next frame.
        return frames > 0 ? static_cast<std::size_t>(frames) : 0;
    }

    void seek(double seconds) {
        input.seek(seconds);
        swr_free(&resampler);  // drops what it held from before
    }
};

// The ring is counted in samples: one second at 48000 Hz stereo holds 96000 floats.
FFmpegAudioDecoder::FFmpegAudioDecoder(FFmpegSource source, AudioFormat format, double start)
    : source_(std::move(source)),
      format_(format),
      base_(start),
      ring_(static_cast<std::size_t>(kRingSeconds * format.sampleRate) * format.channels) {
    // The thread is started in the body, after every member is initialized, since run() reads them
    // at once.
    thread_ = std::thread([this] { run(); });
}

FFmpegAudioDecoder::~FFmpegAudioDecoder() {
    {
        // stop_ is set under the lock so no wait can miss it between testing its predicate and
        // sleeping. stopping_ separately cuts short input reads that block outside the lock.
        const std::lock_guard lock(mutex_);
        stop_ = true;
    }
    stopping_.store(true);
    wake_.notify_all();
    thread_.join();
}

void FFmpegAudioDecoder::seek(double seconds) {
    {
        const std::lock_guard lock(mutex_);
        ++generation_;
        base_ = seconds;
        head_ = 0;
        size_ = 0;
        // A failed input stays ended; otherwise decoding resumes for the new target. primed_ is
        // cleared so the empty ring after a seek is not reported as starvation before sound
        // arrives again.
        ended_ = failed_;
        primed_ = false;
        consumed_ = 0;
        lastReadFrames_ = 0;
    }
    wake_.notify_all();
}

std::size_t FFmpegAudioDecoder::read(float* out, std::size_t frames) {
    std::unique_lock lock(mutex_);
    const auto channels = static_cast<std::size_t>(format_.channels);
    // Reads whole frames only: `size_` is in samples, so a stereo size of 7 gives at most 3
    // frames.
    const std::size_t given = std::min(frames, size_ / channels);
    std::size_t copied = 0;
    // There are at most two copies, split where the ring wraps: head 95000 of 96000 with 3000
    // samples to take copies 1000, then 2000.
    while (copied < given * channels) {
        const std::size_t run = std::min(given * channels - copied, ring_.size() - head_);
        std::memcpy(out + copied, ring_.data() + head_, run * sizeof(float));
        head_ = (head_ + run) % ring_.size();
        copied += run;
    }
    size_ -= copied;
    // The shortfall is filled with silence, since the device must still be fed.
    std::fill(out + copied, out + frames * channels, 0.0F);
    consumed_ += given;
    lastReadFrames_ = given;
    lastReadAt_ = Clock::now();
    primed_ = primed_ || given > 0;
    // Starvation is reported once per dry spell, only after sound has flowed since the seek and
    // only while more is due.
    if (given < frames && primed_ && !ended_ && !starved_) {
        reportStarvation(lock, true);
    }
    lock.unlock();
    // Notified after unlocking: the freed room may let the decoding thread go on.
    wake_.notify_all();
    return given;
}

std::optional<double> FFmpegAudioDecoder::playedTime() const {
    const std::lock_guard lock(mutex_);
    if (failed_) {
        return std::nullopt;
    }
    // Frames of earlier reads count as played; of the latest read, only as many as the time since
    // it allows, capped at its size. Example at 48000 Hz: consumed 4800, with a last read of 480
    // made 5 ms ago, gives 4320 + 240 = 4560 frames, so base plus 0.095 s.
    double played = static_cast<double>(consumed_ - lastReadFrames_);
    if (lastReadFrames_ > 0) {
        const double elapsed = std::chrono::duration<double>(Clock::now() - lastReadAt_).count();
        played += std::min(elapsed * format_.sampleRate, static_cast<double>(lastReadFrames_));
    }
    return base_ + played / format_.sampleRate;
}

bool FFmpegAudioDecoder::playedOut() const {
    const std::lock_guard lock(mutex_);
    // A failed decoder counts as played out. Otherwise the sound must have ended, the ring must be
    // empty, the latest read must have given nothing, and at least one read must have happened.
    return failed_ ||
           (ended_ && size_ == 0 && lastReadFrames_ == 0 && lastReadAt_ != Clock::time_point{});
}

void FFmpegAudioDecoder::setStarvationHandler(std::function<void(bool)> handler) {
    const std::lock_guard lock(mutex_);
    starvationHandler_ = std::move(handler);
}

std::size_t FFmpegAudioDecoder::bufferedFrames() const {
    const std::lock_guard lock(mutex_);
    return size_ / static_cast<std::size_t>(format_.channels);
}

void FFmpegAudioDecoder::run() {
    Codec codec;
    const bool opened = codec.input.open(source_, AVMEDIA_TYPE_AUDIO, &stopping_);
    std::unique_lock lock(mutex_);
    // Once marked failed and ended, the thread wakes only for a stop or a seek.
    if (!opened) {
        failed_ = true;
        ended_ = true;
    }
    // The generation whose seek the input has made, and where its next sample belongs.
    // A fresh input is at the start already.
    std::uint64_t sought = base_ > 0 ? generation_ - 1 : generation_;
    double next = base_;
    for (;;) {
        wake_.wait(lock, [&] {
            // Wakes for a stop, a new seek, or room in the ring while sound remains.
            return stop_ || generation_ != sought || (!ended_ && size_ < ring_.size());
        });
        if (stop_) {
            return;
        }
        const std::uint64_t generation = generation_;
        if (generation != sought) {
            sought = generation;
            next = base_;
            if (opened) {
                // The seek may block on input, so it runs without the lock. Looping re-checks in
                // case another seek came meanwhile.
                lock.unlock();
                codec.seek(next);
                lock.lock();
            }
            continue;
        }
        lock.unlock();
        std::size_t frames = 0;
        bool more = true;
        // Frames that resample to nothing are skipped. `more` turning false means the input is
        // exhausted or has failed.
        while (frames == 0 && (more = codec.input.next())) {
            frames = codec.convert(format_);
        }
        const double time = more ? codec.input.frameTime(next) : next;
        lock.lock();
        // Decoding ran unlocked, so a seek or stop meanwhile makes this frame stale, and it is
        // dropped.
        if (generation_ != generation || stop_) {
            continue;
        }
        if (!more) {
            ended_ = true;
            // Once the sound has ended, a dry ring is no longer starvation, so the handler hears
            // that the dry spell is over.
            if (starved_) {
                reportStarvation(lock, false);
            }
            continue;
        }
        const double rate = format_.sampleRate;
        // Gap example at 48000 Hz: next at 5.000 s and a frame at 5.100 s give 4800 frames of
        // silence, and next becomes 5.1. Gaps of 2 ms or less are ignored.
        if (time > next + kGapSeconds) {
            const double gap = std::min(time - next, kLongestGapSeconds);
            const auto silence = static_cast<std::size_t>(std::lround(gap * rate));
            if (!push(lock, nullptr, silence, generation)) {
                continue;
            }
            next += static_cast<double>(silence) / rate;
        }
        // Sound from before the target (or overlapping what came) is dropped.
        const auto skip = std::min(
            frames, static_cast<std::size_t>(std::max(0L, std::lround((next - time) * rate))));
        // Example: after a seek to 10.0 s, a 1024-frame packet at 9.98 s has round(0.02 × 48000) =
        // 960 frames skipped and 64 pushed. next advances only by what went in.
        if (push(lock, codec.converted.data() + skip * format_.channels, frames - skip,
                 generation)) {
            next += static_cast<double>(frames - skip) / rate;
        }
    }
}

bool FFmpegAudioDecoder::push(std::unique_lock<std::mutex>& lock, const float* samples,
                              std::size_t frames, std::uint64_t generation) {
    const auto channels = static_cast<std::size_t>(format_.channels);
    std::size_t done = 0;
    while (done < frames * channels) {
        // Waits for room, a seek or a stop. The lock is released while waiting, so the reader can
        // drain meanwhile.
        wake_.wait(lock,
                   [&] { return stop_ || generation_ != generation || size_ < ring_.size(); });
        if (stop_ || generation_ != generation) {
            return false;
        }
        // Each pass writes one contiguous stretch, bounded by what is left, the free room and the
        // ring's end.
        const std::size_t tail = (head_ + size_) % ring_.size();
        const std::size_t run =
            std::min({frames * channels - done, ring_.size() - size_, ring_.size() - tail});
        if (samples != nullptr) {
            std::memcpy(ring_.data() + tail, samples + done, run * sizeof(float));
        } else {
            std::fill_n(ring_.begin() + static_cast<std::ptrdiff_t>(tail), run, 0.0F);
        }
        size_ += run;
        done += run;
        // Recovery is reported only once the ring is half full, so a nearly empty ring does not
        // flip the state on every packet.
        if (starved_ && size_ >= ring_.size() / 2) {
            reportStarvation(lock, false);
        }
    }
    return true;
}

void FFmpegAudioDecoder::reportStarvation(std::unique_lock<std::mutex>& lock, bool starved) {
    starved_ = starved;
    // The handler is copied and called with the lock released so it may call back into the
    // decoder. Callers must treat any state read before the call as possibly changed.
    auto handler = starvationHandler_;
    if (handler) {
        lock.unlock();
        handler(starved);
        lock.lock();
    }
}
