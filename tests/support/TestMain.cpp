#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "Dispatch/Dispatch.h"
#include "SoundDevice.h"
#include "TestEnvironment.h"

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    MainRunLoop::bindToCurrentThread();
    MainRunLoop::useManualClock(true);
    useNoSoundDevice();
    // The console keeps its history and log in the user's state folder: the programs the tests
    // start keep theirs in a folder of this run.
    std::string state = (std::filesystem::temp_directory_path() / "lumatra-state-XXXXXX").string();
    const bool made = mkdtemp(state.data()) != nullptr;
    if (made) {
        setenv("XDG_STATE_HOME", state.c_str(), 1);
    }
    useEnvironmentPerTestCase();
    const int status = RUN_ALL_TESTS();
    if (made) {
        std::error_code ignored;
        std::filesystem::remove_all(state, ignored);
    }
    return status;
}
