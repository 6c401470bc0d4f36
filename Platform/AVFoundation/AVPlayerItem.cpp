/*
 * Keeps an item's position as an anchor, a media time paired with a main-run-loop time, plus a
 * rate. The current time is derived from these, using the engine's heard playback time when there
 * is one. Every run, moveTo, duration change or earlier playable end re-anchors, bumps
 * clockGeneration_ and arms one main-queue timer for the next stop; a timer with a stale
 * generation does nothing. On reaching its stop, the item either reports the end to its player,
 * fails with the end failure, or stalls. Stall changes call back into the player's updateClock.
 */
#include "AVFoundation/AVPlayerItem.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "AVFoundation/AVMediaEngine.h"
#include "AVFoundation/AVPlayer.h"
#include "Dispatch/Dispatch.h"

namespace {
// Elapsed seconds are turned into media time with nanosecond resolution.
constexpr CMTimeScale kClockTimescale = 1'000'000'000;
// How far the clock may be short of a stop when its timer fires and still reach it.
const CMTime kLagTolerance = CMTimeMake(1, 1000);
}  // namespace

AVMediaSelectionOptionRef AVMediaSelection::selectedMediaOption(
    const std::shared_ptr<const AVMediaSelectionGroup>& group) const {
    // Returns null for a group that was never selected in. Groups are keyed by address.
    const auto found = selected_.find(group.get());
    return found == selected_.end() ? nullptr : found->second;
}

std::shared_ptr<AVPlayerItem> AVPlayerItem::make(std::shared_ptr<AVURLAsset> asset) {
    // The throw happens before any engine is involved. The engine gets the item only once a shared
    // owner exists.
    if (!asset) {
        throw std::invalid_argument("AVPlayerItem: an item needs an asset");
    }
    auto item = std::make_shared<AVPlayerItem>(std::move(asset));
    item->asset_->engine()->attachItem(item);
    return item;
}

std::shared_ptr<AVPlayerItem> AVPlayerItem::make(std::string url) {
    return make(AVURLAsset::make(std::move(url)));
}

AVPlayerItem::AVPlayerItem(std::shared_ptr<AVURLAsset> asset) : asset_(std::move(asset)) {}

AVPlayerItem::~AVPlayerItem() {
    // With no engine there is nothing to detach from.
    if (const auto& engine = asset_->engine()) {
        engine->detachItem(*this);
    }
}

CMTime AVPlayerItem::currentTime() const {
    // While paused, the time is exactly the anchor and does not drift.
    if (rate_ <= 0) {
        return anchorTime_;
    }
    // Where sound plays, the clock is the sound heard; otherwise the main queue's clock.
    CMTime time;
    const auto& engine = asset_->engine();
    if (const auto heard = engine ? engine->playbackTime(*this) : std::nullopt) {
        // Heard sound never pulls the time behind the anchor, for example right after a seek
        // before the sound catches up.
        time = std::max(*heard, anchorTime_);
    } else {
        // For example, anchored at 10 s, 2 s of wall time at rate 1.5 gives 13 s.
        const double elapsed = (MainRunLoop::now() - anchorClock_) * rate_;
        time = CMTimeAdd(anchorTime_, CMTimeMakeWithSeconds(elapsed, kClockTimescale));
    }
    // The time never reads past the duration or the playable end, even before the stop timer
    // fires.
    if (const CMTime stop = stopTime(); CMTIME_IS_NUMERIC(stop) && time > stop) {
        time = stop;
    }
    return time;
}

void AVPlayerItem::select(AVMediaSelectionOptionRef option,
                          const std::shared_ptr<const AVMediaSelectionGroup>& group) {
    // A null group or an option foreign to the group is ignored. A null option stores "no
    // selection".
    if (!group) {
        return;
    }
    const auto& options = group->options();
    if (option && std::find(options.begin(), options.end(), option) == options.end()) {
        return;  // not an option of this group
    }
    selection_.selected_[group.get()] = std::move(option);
}

std::any AVPlayerItem::valueForKeyPath(const std::string& keyPath) const {
    if (keyPath == "status") {
        return static_cast<std::int64_t>(status_);
    }
    if (keyPath == "duration") {
        return duration_;
    }
    if (keyPath == "loadedTimeRanges") {
        return loadedTimeRanges_;
    }
    if (keyPath == "playbackLikelyToKeepUp") {
        return likelyToKeepUp_;
    }
    if (keyPath == "playbackBufferEmpty") {
        return bufferEmpty_;
    }
    if (keyPath == "playbackBufferFull") {
        return bufferFull_;
    }
    return {};
}

std::string AVPlayerItem::canonicalKeyPath(const std::string& keyPath) const {
    if (keyPath == "isPlaybackLikelyToKeepUp" || keyPath == "isPlaybackBufferEmpty" ||
        keyPath == "isPlaybackBufferFull") {
        // For example, "isPlaybackBufferEmpty" becomes "PlaybackBufferEmpty" and then
        // "playbackBufferEmpty".
        std::string property = keyPath.substr(2);
        property[0] = 'p';
        return property;
    }
    return keyPath;
}

void AVPlayerItem::setStatus(AVPlayerItemStatus status, std::shared_ptr<const NSError> error) {
    // Errors are compared by pointer, so a different error object with the same status still
    // counts as a change.
    if (status == status_ && error == error_) {
        return;
    }
    const auto old = static_cast<std::int64_t>(status_);
    status_ = status;
    error_ = std::move(error);
    // The player learns first, so that observers of the item find the player able to seek.
    if (auto player = player_.lock()) {
        player->itemStatusDidChange(*this);
    }
    didChangeValue("status", old);
}

void AVPlayerItem::setDuration(CMTime duration) {
    if (duration == duration_) {
        return;
    }
    const CMTime old = duration_;
    // currentTime is clamped by stopTime, which depends on duration_, so the position is anchored
    // before the duration changes.
    anchorTime_ = currentTime();
    anchorClock_ = MainRunLoop::now();
    duration_ = duration;
    // Cancels the timer armed for the old stop before a new one is scheduled.
    ++clockGeneration_;
    scheduleStop();
    didChangeValue("duration", old);
}

void AVPlayerItem::setLoadedTimeRanges(std::vector<CMTimeRange> ranges) {
    if (ranges == loadedTimeRanges_) {
        return;
    }
    auto old = std::exchange(loadedTimeRanges_, std::move(ranges));
    didChangeValue("loadedTimeRanges", old);
}

void AVPlayerItem::setPlaybackLikelyToKeepUp(bool likely) {
    if (likely != likelyToKeepUp_) {
        likelyToKeepUp_ = likely;
        didChangeValue("playbackLikelyToKeepUp", !likely);
    }
    // Being likely to keep up clears a stall even when the flag was already set.
    if (likely) {
        setStalled(false);
    }
}

void AVPlayerItem::setPlaybackBufferEmpty(bool empty) {
    if (empty != bufferEmpty_) {
        bufferEmpty_ = empty;
        didChangeValue("playbackBufferEmpty", !empty);
    }
}

void AVPlayerItem::setPlaybackBufferFull(bool full) {
    if (full != bufferFull_) {
        bufferFull_ = full;
        didChangeValue("playbackBufferFull", !full);
    }
}

void AVPlayerItem::setPlayableEnd(CMTime end, std::shared_ptr<const NSError> failure) {
    if (end == playableEnd_ && failure == endFailure_) {
        return;
    }
    const CMTime oldStop = stopTime();
    // As with the duration, the position is anchored before playableEnd_ can change the clamp.
    anchorTime_ = currentTime();
    anchorClock_ = MainRunLoop::now();
    playableEnd_ = end;
    endFailure_ = std::move(failure);
    // A stall at an end that now carries a failure fails the item at once, with no timer.
    if (stalled_ && endFailure_ && anchorTime_ >= playableEnd_) {
        stalled_ = false;
        setStatus(AVPlayerItemStatus::failed, endFailure_);
        return;
    }
    // A stop that moves on is met by the timer already set, which then sets the next one: a
    // stream that loads as it plays does not pile up timers.
    if (stopTime() < oldStop) {
        ++clockGeneration_;
        scheduleStop();
    }
}

void AVPlayerItem::run(float rate) {
    // Anchoring first keeps the distance already run at the old rate. A negative rate is treated
    // as 0.
    anchorTime_ = currentTime();
    anchorClock_ = MainRunLoop::now();
    rate_ = std::max(rate, 0.0F);
    ++clockGeneration_;
    scheduleStop();
    reportPlayback();
}

void AVPlayerItem::reportPlayback() {
    float volume = 0;
    // Without a player, or when muted, the engine is told volume 0.
    if (auto player = player_.lock()) {
        volume = player->isMuted() ? 0.0F : player->volume();
    }
    if (const auto& engine = asset_->engine()) {
        engine->playbackDidChange(*this, rate_, volume);
    }
}

void AVPlayerItem::moveTo(CMTime time) {
    anchorTime_ = time;
    anchorClock_ = MainRunLoop::now();
    ++clockGeneration_;
    scheduleStop();
    // Moving to before the playable end clears a stall; moving to or past it leaves the stall in
    // place.
    if (time < playableEnd_) {
        setStalled(false);
    }
}

CMTime AVPlayerItem::stopTime() const {
    // Non-numeric times order after every numeric one, so an indefinite duration or an
    // unlimited playable end never wins over a numeric one.
    const CMTime stop = std::min(duration_, playableEnd_);
    // Never behind the anchor, so the remaining time is never negative. For example, anchored at
    // 25 s with the playable end at 20 s, the stop is 25 s.
    return CMTIME_IS_NUMERIC(stop) ? std::max(stop, anchorTime_) : stop;
}

void AVPlayerItem::scheduleStop() {
    const CMTime stop = stopTime();
    // Nothing is armed while paused or when nothing stops the clock.
    if (rate_ <= 0 || !CMTIME_IS_NUMERIC(stop)) {
        return;
    }
    // For example, a stop at 30 s from an anchor at 20 s at rate 2 fires after 5 s.
    const double remaining =
        std::max(0.0, CMTimeGetSeconds(CMTimeSubtract(stop, anchorTime_)) / rate_);
    scheduledStop_ = stop;
    const std::weak_ptr<AVPlayerItem> weakSelf = weak_from_this();
    const std::uint64_t generation = clockGeneration_;
    DispatchQueue::main().asyncAfter(DispatchTime::now() + remaining, [weakSelf, generation] {
        auto self = weakSelf.lock();
        if (!self || self->clockGeneration_ != generation) {
            return;
        }
        // The stop moved on, or the sound that drives the clock is not there yet.
        const CMTime lagging = CMTimeSubtract(self->scheduledStop_, kLagTolerance);
        // If the stop moved later or the clock is more than 1 ms short of it, the item re-anchors
        // and re-arms instead of stopping.
        if (self->stopTime() > self->scheduledStop_ || self->currentTime() < lagging) {
            self->anchorTime_ = self->currentTime();
            self->anchorClock_ = MainRunLoop::now();
            self->scheduleStop();
        } else {
            self->reachStop();
        }
    });
}

void AVPlayerItem::reachStop() {
    // The clock freezes at the stop. The generation bump keeps any leftover timer from acting.
    anchorTime_ = stopTime();
    anchorClock_ = MainRunLoop::now();
    rate_ = 0;
    ++clockGeneration_;
    // In order: the end of the duration hands off to the player, an end failure fails the item,
    // and otherwise the item stalls with an empty buffer.
    if (CMTIME_IS_NUMERIC(duration_) && anchorTime_ >= duration_) {
        if (auto player = player_.lock()) {
            player->itemDidPlayToEnd(*this);
        }
    } else if (endFailure_) {
        setStatus(AVPlayerItemStatus::failed, endFailure_);
    } else {
        setPlaybackBufferEmpty(true);
        setPlaybackLikelyToKeepUp(false);
        setStalled(true);
    }
}

void AVPlayerItem::setStalled(bool stalled) {
    if (stalled == stalled_) {
        return;
    }
    stalled_ = stalled;
    // When stalled, clockRuns is false, so the player runs the item at 0; unstalling lets it
    // resume at the rate.
    if (auto player = player_.lock()) {
        player->updateClock();
    }
}
