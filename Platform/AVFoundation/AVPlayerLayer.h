#pragma once

#include <memory>
#include <string>

#include "UIKit/CALayer.h"

class AVPlayer;

using AVLayerVideoGravity = std::string;
inline const AVLayerVideoGravity AVLayerVideoGravityResizeAspect =
    "AVLayerVideoGravityResizeAspect";
inline const AVLayerVideoGravity AVLayerVideoGravityResizeAspectFill =
    "AVLayerVideoGravityResizeAspectFill";
inline const AVLayerVideoGravity AVLayerVideoGravityResize = "AVLayerVideoGravityResize";

// The layer that shows a player's video. It holds its player strongly, as the platform does.
class AVPlayerLayer : public CALayer {
  public:
    static std::shared_ptr<AVPlayerLayer> make(std::shared_ptr<AVPlayer> player = nullptr);

    const std::shared_ptr<AVPlayer>& player() const { return player_; }
    void setPlayer(std::shared_ptr<AVPlayer> player) { player_ = std::move(player); }
    const AVLayerVideoGravity& videoGravity() const { return videoGravity_; }
    void setVideoGravity(AVLayerVideoGravity gravity) { videoGravity_ = std::move(gravity); }
    // No frame is ever decoded here.
    bool isReadyForDisplay() const { return false; }

    std::string kindName() const override { return "AVPlayerLayer"; }

  private:
    std::shared_ptr<AVPlayer> player_;
    AVLayerVideoGravity videoGravity_ = AVLayerVideoGravityResizeAspect;
};
