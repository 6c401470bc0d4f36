#include "SoundDevice.h"

#include <cstdlib>

// NOLINTBEGIN(concurrency-mt-unsafe): set before the code under test starts a thread.
void useNoSoundDevice() {
    setenv("SDL_AUDIODRIVER", "none", 1);
    unsetenv("SDL_DISKAUDIOFILE");
}

void useDiskSoundDevice(const std::filesystem::path& file) {
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
}
// NOLINTEND(concurrency-mt-unsafe)
