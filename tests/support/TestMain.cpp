#include <gtest/gtest.h>

#include "Dispatch/Dispatch.h"
#include "SoundDevice.h"

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    MainRunLoop::bindToCurrentThread();
    MainRunLoop::useManualClock(true);
    useNoSoundDevice();
    return RUN_ALL_TESTS();
}
