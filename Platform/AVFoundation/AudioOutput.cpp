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

bool AudioOutput::prepare() {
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
    if (opener != nullptr) {
        opener(wanted, std::move(fill), &output);
    }
    return output;
}
