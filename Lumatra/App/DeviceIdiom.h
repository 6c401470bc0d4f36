#pragma once

#include "UIKit/UIDevice.h"

// The device's user-interface idiom, taken from the platform on first read and kept for
// the environment (the process's run, or one test case). Safe from any thread.
UIUserInterfaceIdiom deviceIdiom();
