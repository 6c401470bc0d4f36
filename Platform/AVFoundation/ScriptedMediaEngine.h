#pragma once

#include <memory>
#include <vector>

#include "AVFoundation/AVAsset.h"
#include "AVFoundation/AVMediaEngine.h"
#include "AVFoundation/AVPlayer.h"
#include "AVFoundation/AVPlayerItem.h"

// An engine whose every step a test takes by hand: it only records what it was asked. The test
// answers asset loads (AVURLAsset::finishLoading / failLoading), sets each item's status,
// loaded ranges and buffering through the item's engine-side setters, and completes seeks.
class ScriptedMediaEngine final : public AVMediaEngine {
  public:
    struct SeekRecord {
        std::weak_ptr<AVPlayer> player;
        AVSeekRequest request;
        bool answered = false;
    };

    void loadAsset(const std::shared_ptr<AVURLAsset>& asset) override { loads_.push_back(asset); }
    void attachItem(const std::shared_ptr<AVPlayerItem>& item) override { items_.push_back(item); }
    void seek(const std::shared_ptr<AVPlayer>& player, const AVSeekRequest& request) override {
        seeks_.push_back({player, request, false});
    }

    std::shared_ptr<const VideoFrame> videoFrame(const AVPlayerItem& /*item*/,
                                                 CMTime time) override {
        pictureTimes_.push_back(time);
        return nullptr;
    }

    // Assets whose values were asked for, in order.
    const std::vector<std::weak_ptr<AVURLAsset>>& loads() const { return loads_; }
    // Every item made while this engine was installed, in order.
    const std::vector<std::weak_ptr<AVPlayerItem>>& items() const { return items_; }
    // Every seek the players asked for, in order.
    const std::vector<SeekRecord>& seeks() const { return seeks_; }
    std::size_t unansweredSeeks() const;
    // The times pictures were asked for, in order.
    const std::vector<CMTime>& pictureTimes() const { return pictureTimes_; }
    // Completes the oldest unanswered seek (a no-op for one the player has already dropped);
    // false when none is left.
    bool completeSeek();

    // Makes an item ready the way a local file would be: its duration, everything loaded, likely
    // to keep up, then the ready status.
    static void makeReady(AVPlayerItem& item, double durationSeconds);

  private:
    std::vector<std::weak_ptr<AVURLAsset>> loads_;
    std::vector<std::weak_ptr<AVPlayerItem>> items_;
    std::vector<SeekRecord> seeks_;
    std::vector<CMTime> pictureTimes_;
};
