#include "AVFoundation/AVPlayerLayer.h"

#include "AVFoundation/AVPlayer.h"

std::shared_ptr<AVPlayerLayer> AVPlayerLayer::make(std::shared_ptr<AVPlayer> player) {
    auto layer = std::make_shared<AVPlayerLayer>();
    layer->setPlayer(std::move(player));
    return layer;
}
