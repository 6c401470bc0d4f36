/*
 * Plays one current item by driving that item's playback clock from a rate, a status and the seeks
 * in flight, and sends the position to periodic time observers on the main queue. Changes to the
 * rate, the item, the item's status or its stall all end in updateClock. updateClock works out
 * clockRuns, passes the effective rate to the item through run, and restarts the observers when
 * running flips. Seeks go to the engine under a fresh id; finishSeek accepts only the matching id,
 * while interruptSeek completes a superseded seek with false. Observer timers capture a weak
 * pointer, an id and a generation, so bumping the generation cancels stale ticks.
 */
#include "AVFoundation/AVPlayer.h"

#include <algorithm>

#include "AVFoundation/AVMediaEngine.h"

// Builds the player on the current engine. A given item goes through replaceCurrentItem, so
// linking and the ready-status path run as for any later item.
std::shared_ptr<AVPlayer> AVPlayer::make(std::shared_ptr<AVPlayerItem> item) {
    auto player = std::make_shared<AVPlayer>(AVMediaEngine::current());
    if (item) {
        player->replaceCurrentItem(std::move(item));
    }
    return player;
}

AVPlayer::AVPlayer(std::shared_ptr<AVMediaEngine> engine) : engine_(std::move(engine)) {}

// Any pending seek completes with false, and the item's clock stops at rate 0. The item's
// back-link is cleared so it no longer reports to this player.
AVPlayer::~AVPlayer() {
    interruptSeek();
    if (currentItem_) {
        currentItem_->run(0);
        currentItem_->player_.reset();
    }
}

void AVPlayer::replaceCurrentItem(std::shared_ptr<AVPlayerItem> item) {
    // Passing the item already held, including null when there is none, changes nothing: no seek
    // is interrupted and no change is announced.
    if (item == currentItem_) {
        return;
    }
    // The old item is stopped and unlinked before the swap, so its status and end reports no
    // longer reach this player.
    interruptSeek();
    if (currentItem_) {
        currentItem_->run(0);
        currentItem_->player_.reset();
    }
    // The old item, boxed for the change report, stays alive until observers of "currentItem" have
    // been told.
    std::any old = currentItem_;
    currentItem_ = std::move(item);
    if (currentItem_) {
        // Linking routes the item's status changes to itemStatusDidChange. An item that is already
        // ready sends no further change, so the player becomes ready here instead.
        currentItem_->player_ = weak_from_this();
        if (currentItem_->status() == AVPlayerItemStatus::readyToPlay &&
            status_ == AVPlayerStatus::unknown) {
            status_ = AVPlayerStatus::readyToPlay;
            didChangeValue("status", static_cast<std::int64_t>(AVPlayerStatus::unknown));
        }
    }
    didChangeValue("currentItem", old);
    // Runs the new item at the current rate, or at 0 if it cannot play yet.
    updateClock();
}

void AVPlayer::setRate(float rate) {
    // An equal rate returns early, so no change is reported.
    if (rate == rate_) {
        return;
    }
    const float old = rate_;
    rate_ = rate;
    // The clock is updated before observers hear of the rate, so they already see the new
    // timeControlStatus.
    updateClock();
    didChangeValue("rate", old);
}

void AVPlayer::setVolume(float volume) {
    volume_ = volume;
    // Sends the new volume to the engine through the item. A muted player reports volume 0.
    if (currentItem_) {
        currentItem_->reportPlayback();
    }
}

void AVPlayer::setMuted(bool muted) {
    muted_ = muted;
    if (currentItem_) {
        currentItem_->reportPlayback();
    }
}

AVPlayerTimeControlStatus AVPlayer::timeControlStatus() const {
    // A positive rate with the clock stopped (item not ready, stalled, or player failed) counts as
    // waiting rather than paused.
    if (rate_ <= 0) {
        return AVPlayerTimeControlStatus::paused;
    }
    return running_ ? AVPlayerTimeControlStatus::playing
                    : AVPlayerTimeControlStatus::waitingToPlayAtSpecifiedRate;
}

CMTime AVPlayer::currentTime() const {
    return currentItem_ ? currentItem_->currentTime() : kCMTimeZero;
}

std::shared_ptr<AVTimeObserverToken> AVPlayer::addPeriodicTimeObserver(
    CMTime interval, DispatchQueue& queue, std::function<void(CMTime)> block) {
    TimeObserver observer;
    // Ids start at 1 and only grow, so a removed observer's id is never handed out again.
    observer.id = nextObserverId_++;
    // A zero or non-numeric interval would spin; the platform refuses those, here they tick rarely.
    const double seconds = CMTimeGetSeconds(interval);
    // For example, a zero interval ticks every 1.0 s, while 0.5 s is kept as is.
    observer.interval = CMTIME_IS_NUMERIC(interval) && seconds > 0 ? seconds : 1.0;
    observer.queue = &queue;
    observer.block = std::move(block);
    timeObservers_.push_back(std::move(observer));
    // A stopped clock schedules nothing; ticks begin when restartTimeObservers runs as the clock
    // starts.
    if (running_) {
        scheduleTick(timeObservers_.back());
    }
    return std::make_shared<AVTimeObserverToken>(timeObservers_.back().id);
}

void AVPlayer::removeTimeObserver(const std::shared_ptr<AVTimeObserverToken>& token) {
    // A null token is ignored. Pending ticks for the erased id find nothing and end their chain.
    if (token) {
        std::erase_if(timeObservers_,
                      [&](const TimeObserver& observer) { return observer.id == token->id(); });
    }
}

void AVPlayer::seek(CMTime time, std::function<void(bool)> completion) {
    // Infinite tolerances let the engine land anywhere around the target.
    seek(time, kCMTimePositiveInfinity, kCMTimePositiveInfinity, std::move(completion));
}

void AVPlayer::seek(CMTime time, CMTime toleranceBefore, CMTime toleranceAfter,
                    std::function<void(bool)> completion) {
    // An earlier seek completes with false first, even when this new one is then rejected.
    interruptSeek();
    // With no item or a non-numeric time, the completion still runs later on the main queue, never
    // inside this call.
    if (!currentItem_ || !CMTIME_IS_NUMERIC(time)) {
        if (completion) {
            DispatchQueue::main().async(
                [completion = std::move(completion)] { completion(false); });
        }
        return;
    }
    // The fresh id lets finishSeek ignore engine replies for seeks that were superseded.
    const std::uint64_t id = nextSeekId_++;
    pendingSeek_ = PendingSeek{id, time, std::move(completion)};
    engine_->seek(shared_from_this(), AVSeekRequest{id, time, toleranceBefore, toleranceAfter});
}

void AVPlayer::finishSeek(std::uint64_t seekId) {
    if (!pendingSeek_ || pendingSeek_->id != seekId) {
        return;  // interrupted meanwhile; its completion has been called
    }
    // The seek is taken out and cleared before its completion runs, so a completion that seeks
    // again starts from a clean state.
    PendingSeek seek = std::move(*pendingSeek_);
    pendingSeek_.reset();
    if (currentItem_) {
        // The target is clamped into [0, duration]; with a non-numeric duration only the lower
        // bound applies. For example, 120 s on a 90 s item lands at 90 s, and -5 s lands at 0.
        CMTime target = std::max(seek.target, kCMTimeZero);
        const CMTime duration = currentItem_->duration();
        if (CMTIME_IS_NUMERIC(duration) && target > duration) {
            target = duration;
        }
        currentItem_->moveTo(target);
        // Observers are told of the jump at once, and their ticks are re-timed from the new
        // anchor.
        restartTimeObservers();
    }
    if (seek.completion) {
        seek.completion(true);
    }
}

void AVPlayer::fail(std::shared_ptr<const NSError> error) {
    const auto old = static_cast<std::int64_t>(status_);
    status_ = AVPlayerStatus::failed;
    error_ = std::move(error);
    // clockRuns is false once the player has failed, so the item is stopped before the status
    // change is announced.
    updateClock();
    didChangeValue("status", old);
}

std::any AVPlayer::valueForKeyPath(const std::string& keyPath) const {
    if (keyPath == "rate") {
        return rate_;
    }
    if (keyPath == "status") {
        return static_cast<std::int64_t>(status_);
    }
    if (keyPath == "currentItem") {
        return currentItem_;
    }
    if (keyPath == "timeControlStatus") {
        return static_cast<std::int64_t>(timeControlStatus());
    }
    if (keyPath == "volume") {
        return volume_;
    }
    return {};
}

void AVPlayer::itemStatusDidChange(AVPlayerItem& item) {
    // Reports from an item no longer current are dropped.
    if (&item != currentItem_.get()) {
        return;
    }
    // The player moves only from unknown to ready here. An item that fails leaves the player's
    // status unchanged.
    if (item.status() == AVPlayerItemStatus::readyToPlay && status_ == AVPlayerStatus::unknown) {
        status_ = AVPlayerStatus::readyToPlay;
        didChangeValue("status", static_cast<std::int64_t>(AVPlayerStatus::unknown));
    }
    updateClock();
}

void AVPlayer::itemDidPlayToEnd(AVPlayerItem& item) {
    if (&item == currentItem_.get()) {
        // Dropping the rate to 0 stops the clock and announces "rate".
        setRate(0);
    }
}

bool AVPlayer::clockRuns() const {
    return rate_ > 0 && status_ != AVPlayerStatus::failed && currentItem_ &&
           currentItem_->status() == AVPlayerItemStatus::readyToPlay && !currentItem_->isStalled();
}

// The item is re-run even when running is unchanged. For example, going from rate 1 to 2
// re-anchors the item at the new speed, but observers are not restarted.
void AVPlayer::updateClock() {
    const bool runs = clockRuns();
    if (currentItem_) {
        currentItem_->run(runs ? rate_ : 0);
    }
    if (runs != running_) {
        running_ = runs;
        restartTimeObservers();
    }
}

void AVPlayer::interruptSeek() {
    if (!pendingSeek_) {
        return;
    }
    // The completion is moved out before the reset and always runs asynchronously with false.
    auto completion = std::move(pendingSeek_->completion);
    pendingSeek_.reset();
    if (completion) {
        DispatchQueue::main().async([completion = std::move(completion)] { completion(false); });
    }
}

void AVPlayer::restartTimeObservers() {
    const std::weak_ptr<AVPlayer> weakSelf = weak_from_this();
    for (auto& observer : timeObservers_) {
        // Bumping the generation invalidates every pending tick and immediate delivery from
        // earlier rounds.
        ++observer.generation;
        // The delivery looks the observer up by id because the vector may have reallocated or
        // dropped it by then.
        DispatchQueue::main().async([weakSelf, id = observer.id, generation = observer.generation] {
            auto self = weakSelf.lock();
            if (!self) {
                return;
            }
            const auto found =
                std::find_if(self->timeObservers_.begin(), self->timeObservers_.end(),
                             [&](const TimeObserver& o) { return o.id == id; });
            if (found != self->timeObservers_.end() && found->generation == generation) {
                self->deliver(*found);
            }
        });
        // A stopped clock schedules no ticks; the generation bump above already silenced the old
        // ones.
        if (running_) {
            scheduleTick(observer);
        }
    }
}

// Each tick re-arms itself, so the chain lasts until the clock stops, the observer is removed or
// its generation changes.
void AVPlayer::scheduleTick(TimeObserver& observer) {
    const std::weak_ptr<AVPlayer> weakSelf = weak_from_this();
    DispatchQueue::main().asyncAfter(
        DispatchTime::now() + observer.interval,
        [weakSelf, id = observer.id, generation = observer.generation] {
            auto self = weakSelf.lock();
            if (!self || !self->running_) {
                return;
            }
            const auto found =
                std::find_if(self->timeObservers_.begin(), self->timeObservers_.end(),
                             [&](const TimeObserver& o) { return o.id == id; });
            if (found == self->timeObservers_.end() || found->generation != generation) {
                return;
            }
            self->scheduleTick(*found);
            self->deliver(*found);  // last: the block may remove observers
        });
}

// Main-queue observers are called in place from a local copy of the block, because the block may
// remove its own observer and destroy the stored one. Other queues get the time read now, posted
// with a copy of the block.
void AVPlayer::deliver(const TimeObserver& observer) {
    const CMTime time = currentTime();
    if (observer.queue == &DispatchQueue::main()) {
        const auto block = observer.block;
        block(time);
    } else {
        observer.queue->async([block = observer.block, time] { block(time); });
    }
}
