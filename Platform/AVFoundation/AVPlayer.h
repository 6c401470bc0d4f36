#pragma once

#include <any>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "AVFoundation/AVPlayerItem.h"
#include "AVFoundation/CMTime.h"
#include "AVFoundation/KeyValueObserving.h"
#include "Dispatch/Dispatch.h"
#include "Foundation/NSError.h"

class AVMediaEngine;

enum class AVPlayerStatus : std::int64_t { unknown = 0, readyToPlay = 1, failed = 2 };
enum class AVPlayerTimeControlStatus : std::int64_t {
    paused = 0,
    waitingToPlayAtSpecifiedRate = 1,
    playing = 2
};

// What addPeriodicTimeObserver hands back; give it to removeTimeObserver.
class AVTimeObserverToken {
  public:
    explicit AVTimeObserverToken(std::uint64_t id) : id_(id) {}
    std::uint64_t id() const { return id_; }

  private:
    std::uint64_t id_;
};

// Plays one item at a time. The position advances on the main queue's clock while the rate is
// above 0 and the current item is ready; it stops at the item's end, and the rate drops to 0.
// Where the item's media has not loaded that far, the player waits at the rate it was given.
// Observable key paths: "rate", "status", "currentItem", "timeControlStatus".
// Everything runs on the main thread.
class AVPlayer : public NSKeyValueObservable, public std::enable_shared_from_this<AVPlayer> {
  public:
    static std::shared_ptr<AVPlayer> make(std::shared_ptr<AVPlayerItem> item = nullptr);
    explicit AVPlayer(std::shared_ptr<AVMediaEngine> engine);
    ~AVPlayer() override;

    const std::shared_ptr<AVPlayerItem>& currentItem() const { return currentItem_; }
    void replaceCurrentItem(std::shared_ptr<AVPlayerItem> item);

    float rate() const { return rate_; }
    void setRate(float rate);
    void play() { setRate(1.0F); }
    void pause() { setRate(0.0F); }
    AVPlayerTimeControlStatus timeControlStatus() const;

    // Unknown until a current item has become ready to play; it cannot seek before then.
    AVPlayerStatus status() const { return status_; }
    const std::shared_ptr<const NSError>& error() const { return error_; }

    CMTime currentTime() const;

    // `block` gets the current time on `queue` every `interval` while the position advances,
    // and once whenever it starts, stops or jumps. The player keeps the block until removed.
    std::shared_ptr<AVTimeObserverToken> addPeriodicTimeObserver(CMTime interval,
                                                                 DispatchQueue& queue,
                                                                 std::function<void(CMTime)> block);
    std::shared_ptr<AVTimeObserverToken> addPeriodicTimeObserver(
        CMTime interval, std::function<void(CMTime)> block) {
        return addPeriodicTimeObserver(interval, DispatchQueue::main(), std::move(block));
    }
    void removeTimeObserver(const std::shared_ptr<AVTimeObserverToken>& token);
    std::size_t timeObserverCount() const { return timeObservers_.size(); }

    // One completion per seek, on the main queue: true when the seek finished, false when a
    // later seek (or an item change) interrupted it.
    void seek(CMTime time, std::function<void(bool finished)> completion = nullptr);
    void seek(CMTime time, CMTime toleranceBefore, CMTime toleranceAfter,
              std::function<void(bool finished)> completion = nullptr);

    float volume() const { return volume_; }
    void setVolume(float volume);
    bool isMuted() const { return muted_; }
    void setMuted(bool muted);
    bool allowsExternalPlayback() const { return allowsExternalPlayback_; }
    void setAllowsExternalPlayback(bool allows) { allowsExternalPlayback_ = allows; }
    bool usesExternalPlaybackWhileExternalScreenIsActive() const {
        return usesExternalWhileScreenActive_;
    }
    void setUsesExternalPlaybackWhileExternalScreenIsActive(bool uses) {
        usesExternalWhileScreenActive_ = uses;
    }
    // No external device exists here.
    bool isExternalPlaybackActive() const { return false; }
    bool automaticallyWaitsToMinimizeStalling() const { return automaticallyWaits_; }
    void setAutomaticallyWaitsToMinimizeStalling(bool waits) { automaticallyWaits_ = waits; }

    std::any valueForKeyPath(const std::string& keyPath) const override;

    const std::shared_ptr<AVMediaEngine>& engine() const { return engine_; }

    // Engine side, on the main thread.
    void finishSeek(std::uint64_t seekId);
    void fail(std::shared_ptr<const NSError> error);

  private:
    friend class AVPlayerItem;

    struct TimeObserver {
        std::uint64_t id = 0;
        double interval = 0;
        DispatchQueue* queue = nullptr;
        std::function<void(CMTime)> block;
        std::uint64_t generation = 0;
    };
    struct PendingSeek {
        std::uint64_t id = 0;
        CMTime target;
        std::function<void(bool)> completion;
    };

    void itemStatusDidChange(AVPlayerItem& item);
    void itemDidPlayToEnd(AVPlayerItem& item);
    bool clockRuns() const;
    // Re-reads whether the position advances; tells the time observers when that changed.
    void updateClock();
    void interruptSeek();
    // Tells every time observer now (on its queue) and restarts its ticks when the clock runs.
    void restartTimeObservers();
    void scheduleTick(TimeObserver& observer);
    void deliver(const TimeObserver& observer);

    std::shared_ptr<AVMediaEngine> engine_;
    std::shared_ptr<AVPlayerItem> currentItem_;
    float rate_ = 0;
    AVPlayerStatus status_ = AVPlayerStatus::unknown;
    std::shared_ptr<const NSError> error_;
    bool running_ = false;
    std::vector<TimeObserver> timeObservers_;
    std::uint64_t nextObserverId_ = 1;
    std::optional<PendingSeek> pendingSeek_;
    std::uint64_t nextSeekId_ = 1;
    float volume_ = 1.0F;
    bool muted_ = false;
    bool allowsExternalPlayback_ = true;
    bool usesExternalWhileScreenActive_ = false;
    bool automaticallyWaits_ = true;
};
