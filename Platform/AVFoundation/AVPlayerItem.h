#pragma once

#include <any>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "AVFoundation/AVAsset.h"
#include "AVFoundation/CMTime.h"
#include "AVFoundation/KeyValueObserving.h"
#include "Foundation/NSError.h"

class AVPlayer;

enum class AVPlayerItemStatus : std::int64_t { unknown = 0, readyToPlay = 1, failed = 2 };

// Which option is selected in each media-selection group of an item.
class AVMediaSelection {
  public:
    AVMediaSelectionOptionRef selectedMediaOption(
        const std::shared_ptr<const AVMediaSelectionGroup>& group) const;

  private:
    friend class AVPlayerItem;
    std::map<const AVMediaSelectionGroup*, AVMediaSelectionOptionRef> selected_;
};

// One presentation of an asset, with its own status, loaded ranges and position. Observable
// key paths: "status", "duration", "loadedTimeRanges", "playbackLikelyToKeepUp",
// "playbackBufferEmpty", "playbackBufferFull" (the Booleans also by their getters' names,
// e.g. "isPlaybackBufferEmpty").
class AVPlayerItem : public NSKeyValueObservable,
                     public std::enable_shared_from_this<AVPlayerItem> {
  public:
    // The asset's engine starts driving the new item at once. Throws without an asset.
    static std::shared_ptr<AVPlayerItem> make(std::shared_ptr<AVURLAsset> asset);
    static std::shared_ptr<AVPlayerItem> make(std::string url);
    static std::shared_ptr<AVPlayerItem> make(const URL& url) { return make(url.absoluteString()); }
    explicit AVPlayerItem(std::shared_ptr<AVURLAsset> asset);
    ~AVPlayerItem() override;
    AVPlayerItem(const AVPlayerItem&) = delete;
    AVPlayerItem& operator=(const AVPlayerItem&) = delete;

    const std::shared_ptr<AVURLAsset>& asset() const { return asset_; }
    AVPlayerItemStatus status() const { return status_; }
    const std::shared_ptr<const NSError>& error() const { return error_; }
    // Indefinite until the item is ready.
    CMTime duration() const { return duration_; }
    const std::vector<CMTimeRange>& loadedTimeRanges() const { return loadedTimeRanges_; }
    bool isPlaybackLikelyToKeepUp() const { return likelyToKeepUp_; }
    bool isPlaybackBufferEmpty() const { return bufferEmpty_; }
    bool isPlaybackBufferFull() const { return bufferFull_; }
    CMTime currentTime() const;
    double preferredForwardBufferDuration() const { return preferredForwardBufferDuration_; }
    void setPreferredForwardBufferDuration(double seconds) {
        preferredForwardBufferDuration_ = seconds;
    }

    const AVMediaSelection& currentMediaSelection() const { return selection_; }
    // Selects `option` in `group`; none selects nothing.
    void select(AVMediaSelectionOptionRef option,
                const std::shared_ptr<const AVMediaSelectionGroup>& group);

    std::any valueForKeyPath(const std::string& keyPath) const override;
    std::string canonicalKeyPath(const std::string& keyPath) const override;

    // Engine side, on the main thread. Each reports to observers when the value changes.
    void setStatus(AVPlayerItemStatus status, std::shared_ptr<const NSError> error = nullptr);
    void setDuration(CMTime duration);
    void setLoadedTimeRanges(std::vector<CMTimeRange> ranges);
    void setPlaybackLikelyToKeepUp(bool likely);
    void setPlaybackBufferEmpty(bool empty);
    void setPlaybackBufferFull(bool full);
    // How far the media can play for now. The clock never runs past `end`; reaching it before the
    // duration stalls the item (its buffer runs dry and playback is no longer likely to keep up)
    // until it is likely to keep up again or moves back before `end`. With `failure`, the media
    // ends there for good: reaching it fails the item with that error. Positive infinity (the
    // start) sets no limit.
    void setPlayableEnd(CMTime end, std::shared_ptr<const NSError> failure = nullptr);
    // Whether the clock has run into the end of what can play and waits for more.
    bool isStalled() const { return stalled_; }

  private:
    friend class AVPlayer;

    // The playback clock: the position runs at `rate` on the main queue's clock from an anchor.
    void run(float rate);
    void moveTo(CMTime time);
    // Where the running clock stops next: the duration or the end of what can play, whichever
    // comes first, but never behind the anchor; not numeric when nothing stops it.
    CMTime stopTime() const;
    void scheduleStop();
    void reachStop();
    void setStalled(bool stalled);
    // Tells the engine the clock's rate and the player's volume.
    void reportPlayback();

    std::shared_ptr<AVURLAsset> asset_;
    AVPlayerItemStatus status_ = AVPlayerItemStatus::unknown;
    std::shared_ptr<const NSError> error_;
    CMTime duration_ = kCMTimeIndefinite;
    std::vector<CMTimeRange> loadedTimeRanges_;
    bool likelyToKeepUp_ = false;
    bool bufferEmpty_ = true;
    bool bufferFull_ = false;
    double preferredForwardBufferDuration_ = 0;
    AVMediaSelection selection_;
    CMTime playableEnd_ = kCMTimePositiveInfinity;
    CMTime scheduledStop_ = kCMTimeInvalid;  // where the pending stop timer expects the clock
    std::shared_ptr<const NSError> endFailure_;
    bool stalled_ = false;

    std::weak_ptr<AVPlayer> player_;
    CMTime anchorTime_ = kCMTimeZero;
    double anchorClock_ = 0;
    float rate_ = 0;
    std::uint64_t clockGeneration_ = 0;
};
