#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "AVFoundation/AudioOutput.h"

// A sound device opened through SDL2, fed by a callback on SDL's audio thread. It lives in the
// sound-output module, which AudioOutput::open loads on first use.
class SDLAudioOutput final : public AudioOutput {
  public:
    // Null when no device can be opened (no audio driver or no device, as on a headless
    // machine); the sound libraries say nothing about it on standard error.
    static std::unique_ptr<SDLAudioOutput> open(AudioFormat wanted, Fill fill);
    ~SDLAudioOutput() override;

    const AudioFormat& format() const override { return format_; }
    std::size_t bufferFrames() const override { return bufferFrames_; }
    void setPlaying(bool playing) override;
    void setVolume(float volume) override { volume_.store(volume); }

  private:
    explicit SDLAudioOutput(Fill fill) : fill_(std::move(fill)) {}
    static void callback(void* self, std::uint8_t* stream, int length);

    Fill fill_;
    AudioFormat format_;
    std::size_t bufferFrames_ = 0;
    std::uint32_t device_ = 0;
    std::atomic<float> volume_{1.0F};
};
