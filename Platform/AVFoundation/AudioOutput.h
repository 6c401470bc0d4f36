#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

// Interleaved 32-bit float samples at a given rate and channel count: what the sound device takes.
struct AudioFormat {
    int sampleRate = 48'000;
    int channels = 2;
};

// A sound device, fed by a callback on the device's own thread. It starts paused; while paused
// the device plays silence and the callback is not called. Internal to the FFmpeg engine.
class AudioOutput {
  public:
    // Fills `frames` frames of interleaved float samples in the device's format.
    using Fill = std::function<void(float* samples, std::size_t frames)>;

    // Opens the default device in a format near `wanted`, through the sound-output module
    // (SDL2) loaded on first use. Null when there is no device (as on a headless machine), or
    // when the module cannot be loaded, which is said once on standard error.
    static std::unique_ptr<AudioOutput> open(AudioFormat wanted, Fill fill);
    // Loads the module and sets up its driver (probing for sound systems, the slow part of a
    // first open) until release(); answers whether a device could then be opened. Any thread.
    static bool prepare();
    static void release();

    AudioOutput() = default;
    AudioOutput(const AudioOutput&) = delete;
    AudioOutput& operator=(const AudioOutput&) = delete;
    virtual ~AudioOutput() = default;

    virtual const AudioFormat& format() const = 0;
    // Frames the device asks for at a time.
    virtual std::size_t bufferFrames() const = 0;
    virtual void setPlaying(bool playing) = 0;
    // Gain applied to the samples; 0 is silence.
    virtual void setVolume(float volume) = 0;
};

// The sound drivers for SDL to try, in order, as its comma-separated driver list; empty when the
// user named drivers in SDL_AUDIODRIVER, which then stand. A sound server's driver comes first,
// but only where its socket is there: its client library, once probed, stays loaded for the
// process's life, and brings its own. ALSA follows, which also reaches a server through ALSA's
// own plugins when the socket is somewhere else. `variable` answers an environment variable (or
// null); `socket` whether a socket is at a path.
std::string soundDriverOrder(const std::function<const char*(const char*)>& variable,
                             const std::function<bool(const std::string&)>& socket);

// What the sound-output module exports as "AVFoundationOpenAudioOutput": `output` stays null
// when no device can be opened.
using AudioOutputOpener = void(AudioFormat wanted, AudioOutput::Fill fill,
                               std::unique_ptr<AudioOutput>* output);
// What it exports as "AVFoundationPrepareAudioOutput" (true: `prepare`, false: `release`);
// answers whether the driver is set up.
using AudioOutputPreparer = bool(bool prepare);
