#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include "AVFoundation/FFmpegAudioDecoder.h"

// A sound device opened through SDL2, fed by a callback on SDL's audio thread. It starts
// paused; while paused the device plays silence and the callback is not called.
class SDLAudioOutput {
  public:
    // Fills `frames` frames of interleaved float samples in the device's format.
    using Fill = std::function<void(float* samples, std::size_t frames)>;

    // Opens the default device in a format near `wanted`; null when no device can be opened
    // (no audio driver, as on a headless machine).
    static std::unique_ptr<SDLAudioOutput> open(AudioFormat wanted, Fill fill);
    ~SDLAudioOutput();
    SDLAudioOutput(const SDLAudioOutput&) = delete;
    SDLAudioOutput& operator=(const SDLAudioOutput&) = delete;

    const AudioFormat& format() const { return format_; }
    // Frames the device asks for at a time.
    std::size_t bufferFrames() const { return bufferFrames_; }
    void setPlaying(bool playing);
    // Gain applied to the samples; 0 is silence.
    void setVolume(float volume) { volume_.store(volume); }

  private:
    SDLAudioOutput(Fill fill) : fill_(std::move(fill)) {}
    static void callback(void* self, std::uint8_t* stream, int length);

    Fill fill_;
    AudioFormat format_;
    std::size_t bufferFrames_ = 0;
    std::uint32_t device_ = 0;
    std::atomic<float> volume_{1.0F};
};
