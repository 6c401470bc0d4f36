/*
 * Shows a player's video by asking the engine for the frame at the player's current time. While
 * the rate is positive, it tells the engine every kFollowSeconds where the video should follow.
 */
#include "AVFoundation/AVPlayerLayer.h"

#include "AVFoundation/AVMediaEngine.h"
#include "AVFoundation/AVPlayer.h"
#include "Dispatch/Dispatch.h"

std::shared_ptr<AVPlayerLayer> AVPlayerLayer::make(std::shared_ptr<AVPlayer> player) {
    auto layer = std::make_shared<AVPlayerLayer>();
    layer->setPlayer(std::move(player));
    return layer;
}

std::shared_ptr<const VideoFrame> AVPlayerLayer::currentFrame() const {
    // Without a player, an item or an engine, there is no frame.
    if (!player_ || !player_->currentItem() || !player_->engine()) {
        return nullptr;
    }
    return player_->engine()->videoFrame(*player_->currentItem(), player_->currentTime());
}

void AVPlayerLayer::setPlayer(std::shared_ptr<AVPlayer> player) {
    player_ = std::move(player);
    rateObservation_.reset();
    if (!player_) {
        return;
    }
    // The initial option fires at once, so a player already playing starts the follow loop right
    // away.
    rateObservation_ = player_->observe(
        "rate", NSKeyValueObservingOptionInitial, [weak = weak_from_this()](const auto&) {
            if (auto layer = std::static_pointer_cast<AVPlayerLayer>(weak.lock())) {
                layer->followPlayer();
            }
        });
}

void AVPlayerLayer::followPlayer() {
    // following_ keeps a single timer chain alive. The loop ends at the first timer that finds the
    // rate at or below 0.
    if (following_ || !player_ || player_->rate() <= 0) {
        return;
    }
    following_ = true;
    DispatchQueue::main().asyncAfter(
        DispatchTime::now() + kFollowSeconds, [weak = weak_from_this()] {
            auto layer = std::static_pointer_cast<AVPlayerLayer>(weak.lock());
            if (!layer) {
                return;
            }
            // Cleared before followPlayer below, so the chain can re-arm itself.
            layer->following_ = false;
            const auto& player = layer->player_;
            if (player && player->currentItem() && player->engine()) {
                player->engine()->followVideo(*player->currentItem(), player->currentTime());
            }
            layer->followPlayer();
        });
}
