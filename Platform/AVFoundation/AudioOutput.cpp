/*
 * Reaches the sound device only through a separately loaded module. On first call, open, prepare
 * and release each look up one exported function and forward to it, and they do nothing when the
 * module or symbol is missing. soundDriverOrder is plain logic with no module use: it gets the
 * environment and the socket test as callbacks.
 */
#include "AVFoundation/AudioOutput.h"

#include <string>

#include "Foundation/LoadableModule.h"

namespace {

template <typename Function>
Function* moduleFunction(const char* symbol) {
    return loadModuleFunctionOrReport<Function>("libAVFoundationSDLAudio.so", symbol,
                                                reinterpret_cast<const void*>(&AudioOutput::open),
                                                "AVFoundation: no sound output");
}

}  // namespace

std::string soundDriverOrder(const std::function<const char*(const char*)>& variable,
                             const std::function<bool(const std::string&)>& socket) {
    const auto value = [&](const char* name) -> std::string {
        const char* set = variable(name);
        return set != nullptr ? set : "";
    };
    // A user's own driver list stands, and the empty answer means no order is chosen here.
    if (!value("SDL_AUDIODRIVER").empty()) {
        return {};
    }
    // Either variable names the directory of the server's socket in place of the usual one.
    const auto either = [&](const char* name, const std::string& usual) {
        const std::string named = value(name);
        return !named.empty() ? named : usual;
    };
    const std::string runtime = value("XDG_RUNTIME_DIR");
    const std::string pulse =
        either("PULSE_RUNTIME_PATH", runtime.empty() ? "" : runtime + "/pulse");
    const std::string pipeWire = either("PIPEWIRE_RUNTIME_DIR", runtime);
    // Example: with XDG_RUNTIME_DIR set to /run/user/5 and sockets at /run/user/5/pulse/native and
    // /run/user/5/pipewire-0, the order is "pulseaudio,pipewire,alsa". With neither socket nor
    // server variable it is just "alsa".
    std::string order;
    if (!value("PULSE_SERVER").empty() || (!pulse.empty() && socket(pulse + "/native")) ||
        socket("/run/pulse/native")) {
        order += "pulseaudio,";
    }
    if (!value("PIPEWIRE_REMOTE").empty() ||
        (!pipeWire.empty() && socket(pipeWire + "/pipewire-0"))) {
        order += "pipewire,";
    }
    return order + "alsa";
}

bool AudioOutput::prepare() {
    // Resolved once per function through a function-local static, so later calls from any thread
    // reuse the lookup, including a failed one.
    static AudioOutputPreparer* const preparer =
        moduleFunction<AudioOutputPreparer>("AVFoundationPrepareAudioOutput");
    return preparer != nullptr && preparer(true);
}

void AudioOutput::release() {
    static AudioOutputPreparer* const preparer =
        moduleFunction<AudioOutputPreparer>("AVFoundationPrepareAudioOutput");
    if (preparer != nullptr) {
        preparer(false);
    }
}

std::unique_ptr<AudioOutput> AudioOutput::open(AudioFormat wanted, Fill fill) {
    static AudioOutputOpener* const opener =
        moduleFunction<AudioOutputOpener>("AVFoundationOpenAudioOutput");
    std::unique_ptr<AudioOutput> output;
    // A missing module leaves `output` null, the same answer as having no device.
    if (opener != nullptr) {
        opener(wanted, std::move(fill), &output);
    }
    return output;
}
