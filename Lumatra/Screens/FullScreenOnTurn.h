#pragma once

#include <functional>
#include <memory>

#include "AVKit/AVPlayerViewController.h"
#include "UIKit/UIViewController.h"

// The full-screen player that turning a phone to landscape opens over a player screen.
// Turning back to portrait ends that one, as its Done would, so the screen's own end of
// full screen runs; one that the full-screen button opened stays. While the screen presents
// anything, turning opens no second one.
class FullScreenOnTurn {
  public:
    void turnedToLandscape(const UIViewController& screen, const std::function<void()>& open) {
        if (screen.presentedViewController()) {
            return;
        }
        open();
        opened_ =
            std::dynamic_pointer_cast<AVPlayerViewController>(screen.presentedViewController());
    }
    void turnedToPortrait() {
        if (auto player = opened_.lock()) {
            player->exitFullScreen(true);
        }
        opened_.reset();
    }

  private:
    std::weak_ptr<AVPlayerViewController> opened_;
};
