#include <gtest/gtest.h>

#include "Dispatch/Dispatch.h"

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    MainRunLoop::bindToCurrentThread();
    MainRunLoop::useManualClock(true);
    return RUN_ALL_TESTS();
}
