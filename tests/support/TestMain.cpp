#include <gtest/gtest.h>

#include "Dispatch/Dispatch.h"
#include "SoundDevice.h"
#include "TestEnvironment.h"

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    MainRunLoop::bindToCurrentThread();
    MainRunLoop::useManualClock(true);
    useNoSoundDevice();
    useEnvironmentPerTestCase();
    return RUN_ALL_TESTS();
}
