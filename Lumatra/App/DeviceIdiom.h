#pragma once

#include "UIKit/UIDevice.h"

// The device's user-interface idiom, taken from the platform on first read and kept for
// the process. Safe from any thread.
UIUserInterfaceIdiom deviceIdiom();
