#pragma once

#include <memory>
#include <string>

#include "AVFoundation/KeyValueObserving.h"
#include "AVFoundation/VideoFrame.h"
#include "UIKit/CALayer.h"

class AVPlayer;

using AVLayerVideoGravity = std::string;
inline const AVLayerVideoGravity AVLayerVideoGravityResizeAspect =
    "AVLayerVideoGravityResizeAspect";
inline const AVLayerVideoGravity AVLayerVideoGravityResizeAspectFill =
    "AVLayerVideoGravityResizeAspectFill";
inline const AVLayerVideoGravity AVLayerVideoGravityResize = "AVLayerVideoGravityResize";

// The layer that shows a player's video. It holds its player strongly, as the platform does.
// Like the platform's, it shows its picture whether or not the application draws: while its
// player plays, it moves the picture on to the clock every `kFollowSeconds` on the main queue,
// so that the picture keeps up with the clock where nothing draws (a headless run, a snapshot).
// That step only picks the picture; it is made ready to draw when drawing asks for it.
class AVPlayerLayer : public CALayer {
  public:
    static constexpr double kFollowSeconds = 1.0 / 30;

    static std::shared_ptr<AVPlayerLayer> make(std::shared_ptr<AVPlayer> player = nullptr);

    const std::shared_ptr<AVPlayer>& player() const { return player_; }
    void setPlayer(std::shared_ptr<AVPlayer> player);
    const AVLayerVideoGravity& videoGravity() const { return videoGravity_; }
    void setVideoGravity(AVLayerVideoGravity gravity) { videoGravity_ = std::move(gravity); }
    // The player's picture at its current time, to draw with the layer's video gravity; the
    // last one shown stays while decoding catches up. Null without a player or picture.
    std::shared_ptr<const VideoFrame> currentFrame() const;
    bool isReadyForDisplay() const { return currentFrame() != nullptr; }

    std::string kindName() const override { return "AVPlayerLayer"; }

  private:
    // Asks again after kFollowSeconds, once at a time, while the player plays.
    void followPlayer();

    std::shared_ptr<AVPlayer> player_;
    std::shared_ptr<NSKeyValueObservation> rateObservation_;
    bool following_ = false;
    AVLayerVideoGravity videoGravity_ = AVLayerVideoGravityResizeAspect;
};
