#include "AVFoundation/AudioOutput.h"

#include <iostream>
#include <mutex>
#include <string>

#include "Foundation/LoadableModule.h"

std::unique_ptr<AudioOutput> AudioOutput::open(AudioFormat wanted, Fill fill) {
    static std::once_flag once;
    static AudioOutputOpener* opener = nullptr;
    std::call_once(once, [] {
        std::string error;
        opener = loadModuleFunction<AudioOutputOpener>(
            "libAVFoundationSDLAudio.so", "AVFoundationOpenAudioOutput",
            reinterpret_cast<const void*>(&AudioOutput::open), error);
        if (opener == nullptr) {
            std::cerr << "AVFoundation: no sound output (" << error << ")\n";
        }
    });
    std::unique_ptr<AudioOutput> output;
    if (opener != nullptr) {
        opener(wanted, std::move(fill), &output);
    }
    return output;
}
