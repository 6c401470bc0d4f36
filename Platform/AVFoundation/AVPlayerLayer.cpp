#include "AVFoundation/AVPlayerLayer.h"

#include "AVFoundation/AVMediaEngine.h"
#include "AVFoundation/AVPlayer.h"

std::shared_ptr<AVPlayerLayer> AVPlayerLayer::make(std::shared_ptr<AVPlayer> player) {
    auto layer = std::make_shared<AVPlayerLayer>();
    layer->setPlayer(std::move(player));
    return layer;
}

std::shared_ptr<const VideoFrame> AVPlayerLayer::currentFrame() const {
    if (!player_ || !player_->currentItem() || !player_->engine()) {
        return nullptr;
    }
    return player_->engine()->videoFrame(*player_->currentItem(), player_->currentTime());
}
