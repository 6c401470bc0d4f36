/*
 * Measures how much of a player item is loaded, in seconds, from its loaded time ranges.
 */
#include "UI/MediaHelpers.h"

double bufferedSeconds(const AVPlayerItem& item) {
    double seconds = 0;
    for (const CMTimeRange& range : item.loadedTimeRanges()) {
        seconds += CMTimeGetSeconds(range.start) + CMTimeGetSeconds(range.duration);
    }
    return seconds;
}
