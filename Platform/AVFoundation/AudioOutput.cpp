#include "AVFoundation/AudioOutput.h"

#include <string>

#include "Foundation/LoadableModule.h"

std::unique_ptr<AudioOutput> AudioOutput::open(AudioFormat wanted, Fill fill) {
    static AudioOutputOpener* const opener = loadModuleFunctionOrReport<AudioOutputOpener>(
        "libAVFoundationSDLAudio.so", "AVFoundationOpenAudioOutput",
        reinterpret_cast<const void*>(&AudioOutput::open), "AVFoundation: no sound output");
    std::unique_ptr<AudioOutput> output;
    if (opener != nullptr) {
        opener(wanted, std::move(fill), &output);
    }
    return output;
}
