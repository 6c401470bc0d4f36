#include "AVFoundation/SDLAudioOutput.h"

#include <SDL.h>
#include <alsa/asoundlib.h>
#include <sys/stat.h>

#include <cstdarg>
#include <cstdlib>
#include <mutex>
#include <string>

namespace {

// About 21 ms at 48 kHz: short enough for the clock, long enough not to underrun.
constexpr Uint16 kBufferFrames = 1024;

// SDL reaches ALSA through the same library; without a sound card, ALSA's own messages
// ("Unknown PCM default" and the like) would reach standard error. A missing device is
// answered by a failed open instead.
void quietALSA(const char* /*file*/, int /*line*/, const char* /*function*/, int /*error*/,
               const char* /*format*/, ...) {}

// SDL's sound subsystem is set up and torn down by count, from any thread: one at a time.
std::mutex& subsystemMutex() {
    static std::mutex mutex;
    return mutex;
}

bool isSocket(const std::string& path) {
    struct stat status {};
    return stat(path.c_str(), &status) == 0 && S_ISSOCK(status.st_mode);
}

bool initSubsystem() {
    const std::lock_guard lock(subsystemMutex());
    snd_lib_error_set_handler(&quietALSA);
    // Left alone, SDL would probe every sound server it knows, loading each one's client. As a
    // hint, the order gives way to SDL_AUDIODRIVER set later in the environment.
    if (const std::string order =
            soundDriverOrder([](const char* name) { return std::getenv(name); }, &isSocket);
        !order.empty()) {
        SDL_SetHint(SDL_HINT_AUDIODRIVER, order.c_str());
    }
    return SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
}

void quitSubsystem() {
    const std::lock_guard lock(subsystemMutex());
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

}  // namespace

std::unique_ptr<SDLAudioOutput> SDLAudioOutput::open(AudioFormat wanted, Fill fill) {
    if (!initSubsystem()) {
        return nullptr;
    }
    std::unique_ptr<SDLAudioOutput> output(new SDLAudioOutput(std::move(fill)));
    SDL_AudioSpec desired{};
    desired.freq = wanted.sampleRate;
    desired.format = AUDIO_F32SYS;
    desired.channels = static_cast<Uint8>(wanted.channels);
    desired.samples = kBufferFrames;
    desired.callback = &SDLAudioOutput::callback;
    desired.userdata = output.get();
    SDL_AudioSpec obtained{};
    // SDL converts the sample format; rate and channels are the device's own, for the resampler.
    {
        const std::lock_guard lock(subsystemMutex());
        output->device_ =
            SDL_OpenAudioDevice(nullptr, 0, &desired, &obtained,
                                SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_CHANNELS_CHANGE);
    }
    if (output->device_ == 0) {
        quitSubsystem();
        return nullptr;
    }
    output->format_ = {obtained.freq, obtained.channels};
    output->bufferFrames_ = obtained.samples;
    return output;
}

SDLAudioOutput::~SDLAudioOutput() {
    {
        const std::lock_guard lock(subsystemMutex());
        SDL_CloseAudioDevice(device_);
    }
    quitSubsystem();
}

void SDLAudioOutput::setPlaying(bool playing) {
    SDL_PauseAudioDevice(device_, playing ? 0 : 1);
}

void SDLAudioOutput::callback(void* self, std::uint8_t* stream, int length) {
    auto& output = *static_cast<SDLAudioOutput*>(self);
    auto* samples = reinterpret_cast<float*>(stream);
    const std::size_t count = static_cast<std::size_t>(length) / sizeof(float);
    output.fill_(samples, count / static_cast<std::size_t>(output.format_.channels));
    const float volume = output.volume_.load();
    if (volume != 1.0F) {
        for (std::size_t i = 0; i < count; ++i) {
            samples[i] *= volume;
        }
    }
}

// Both run on threads of the engine's that end soon after: what SDL keeps per thread goes with
// them.
extern "C" bool AVFoundationPrepareAudioOutput(bool prepare) {
    if (!prepare) {
        quitSubsystem();
        return false;
    }
    const bool prepared = initSubsystem();
    SDL_TLSCleanup();
    return prepared;
}

extern "C" void AVFoundationOpenAudioOutput(AudioFormat wanted, AudioOutput::Fill fill,
                                            std::unique_ptr<AudioOutput>* output) {
    *output = SDLAudioOutput::open(wanted, std::move(fill));
    SDL_TLSCleanup();
}
