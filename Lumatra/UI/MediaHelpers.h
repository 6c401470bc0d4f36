#pragma once

#include "AVFoundation/AVPlayerItem.h"

// The item's loaded time ranges added up, each as its start plus its duration in seconds;
// with the usual single range that is where the loaded stretch ends. 0 without ranges.
double bufferedSeconds(const AVPlayerItem& item);
