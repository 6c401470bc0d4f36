/*
 * Implements the scripted engine's hand-driven steps. It counts seeks not yet answered, answers
 * the oldest one by calling back the player that asked for it if that player still exists, and
 * puts an item into the state a fully loaded local file reaches.
 */
#include "AVFoundation/ScriptedMediaEngine.h"

#include <algorithm>

std::size_t ScriptedMediaEngine::unansweredSeeks() const {
    return static_cast<std::size_t>(std::count_if(
        seeks_.begin(), seeks_.end(), [](const SeekRecord& seek) { return !seek.answered; }));
}

bool ScriptedMediaEngine::completeSeek() {
    const auto found = std::find_if(seeks_.begin(), seeks_.end(),
                                    [](const SeekRecord& seek) { return !seek.answered; });
    if (found == seeks_.end()) {
        return false;
    }
    found->answered = true;
    const auto player = found->player.lock();
    // The player and id are copied out first, so nothing touches the record after the callback
    // runs.
    const auto id = found->request.id;
    if (player) {
        player->finishSeek(id);
    }
    return true;
}

void ScriptedMediaEngine::makeReady(AVPlayerItem& item, double durationSeconds) {
    // A nanosecond timescale keeps fractional seconds such as 12.345.
    const CMTime duration = CMTimeMakeWithSeconds(durationSeconds, 1'000'000'000);
    item.setDuration(duration);
    item.setLoadedTimeRanges({CMTimeRangeMake(kCMTimeZero, duration)});
    item.setPlaybackBufferEmpty(false);
    item.setPlaybackBufferFull(true);
    item.setPlaybackLikelyToKeepUp(true);
    item.setStatus(AVPlayerItemStatus::readyToPlay);
}
