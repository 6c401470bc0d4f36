#pragma once

#include <filesystem>

// Tests keep time on the main queue's manual clock; a real sound device would drive the playhead
// in real time instead, and whether one opens depends on the machine. So every test process starts
// with no sound device (an audio driver that does not exist), and a test that listens to what is
// played routes it to SDL's disk driver, which plays in real time into `file`.
void useNoSoundDevice();
void useDiskSoundDevice(const std::filesystem::path& file);
