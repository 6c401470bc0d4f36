#pragma once

#include <memory>

#include "AVFoundation/AVPlayer.h"
#include "AVFoundation/AVPlayerLayer.h"
#include "AVFoundation/KeyValueObserving.h"
#include "UIKit/UIViewController.h"

class AVPlayerViewController;
class UIButton;
class UILabel;
class UISlider;

class AVPlayerViewControllerDelegate {
  public:
    virtual ~AVPlayerViewControllerDelegate() = default;
    virtual void playerViewControllerWillBeginFullScreenPresentation(
        AVPlayerViewController& /*controller*/,
        const std::shared_ptr<UIViewControllerTransitionCoordinator>& /*coordinator*/) {}
    virtual void playerViewControllerWillEndFullScreenPresentation(
        AVPlayerViewController& /*controller*/,
        const std::shared_ptr<UIViewControllerTransitionCoordinator>& /*coordinator*/) {}
};

// The system's player screen: a view that shows a player (the caller's, shared, not a copy)
// with its playback controls. Presented modally it is in full screen: its presentation
// style is fullScreen unless set otherwise, so the screen it covers disappears until it
// is dismissed and then appears again. Its delegate hears when full screen begins and
// ends.
//
// The controls lie over the video: a bar with "Done" (exitFullScreen()) at the top, and
// play/pause, the position slider, the elapsed and the remaining time at the bottom. A tap
// on the video hides them and the next one shows them again.
class AVPlayerViewController : public UIViewController {
  public:
    AVPlayerViewController() { setModalPresentationStyle(UIModalPresentationStyle::fullScreen); }

    const std::shared_ptr<AVPlayer>& player() const { return player_; }
    void setPlayer(std::shared_ptr<AVPlayer> player);
    std::shared_ptr<AVPlayerViewControllerDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<AVPlayerViewControllerDelegate>& delegate) {
        delegate_ = delegate;
    }

    bool showsPlaybackControls() const { return showsPlaybackControls_; }
    void setShowsPlaybackControls(bool shows);
    const AVLayerVideoGravity& videoGravity() const { return playerLayer_->videoGravity(); }
    void setVideoGravity(AVLayerVideoGravity gravity) {
        playerLayer_->setVideoGravity(std::move(gravity));
    }
    // Kept for the embedding screen; an embedded controller never leaves its place here.
    bool entersFullScreenWhenPlaybackBegins() const { return entersFullScreenWhenPlaybackBegins_; }
    void setEntersFullScreenWhenPlaybackBegins(bool enters) {
        entersFullScreenWhenPlaybackBegins_ = enters;
    }
    // A full-screen presentation ends by itself when its item has played to the end.
    bool exitsFullScreenWhenPlaybackEnds() const { return exitsFullScreenWhenPlaybackEnds_; }
    void setExitsFullScreenWhenPlaybackEnds(bool exits) {
        exitsFullScreenWhenPlaybackEnds_ = exits;
    }

    bool isInFullScreen() const { return fullScreen_; }
    // The user leaves full screen (the Done button): the presentation is dismissed.
    void exitFullScreen(bool animated = true);
    const std::shared_ptr<AVPlayerLayer>& playerLayer() const { return playerLayer_; }
    // The controls over the video, once the view has loaded.
    const std::shared_ptr<UIView>& controlsView() const { return controls_; }

    void loadView() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    void viewDidLayoutSubviews() override;
    std::string dumpKind() const override { return "AVPlayerViewController"; }

  private:
    void observePlayer();
    // Play/pause, slider and times from the player's present state.
    void updateControls();
    void togglePlayback();
    void startTimeObserver();
    void stopTimeObserver();

    std::shared_ptr<AVPlayer> player_;
    std::shared_ptr<AVPlayerLayer> playerLayer_ = AVPlayerLayer::make();
    std::weak_ptr<AVPlayerViewControllerDelegate> delegate_;
    bool showsPlaybackControls_ = true;
    bool entersFullScreenWhenPlaybackBegins_ = false;
    bool exitsFullScreenWhenPlaybackEnds_ = false;
    bool fullScreen_ = false;
    std::shared_ptr<UIViewControllerTransitionCoordinator> transition_;
    std::shared_ptr<NSKeyValueObservation> rateObservation_;
    std::shared_ptr<AVTimeObserverToken> timeObserver_;
    // Whose the time observer is: the player may change while it runs.
    std::weak_ptr<AVPlayer> observedPlayer_;
    std::shared_ptr<UIView> controls_;
    std::shared_ptr<UIButton> playPauseButton_;
    std::shared_ptr<UISlider> slider_;
    std::shared_ptr<UILabel> elapsedLabel_;
    std::shared_ptr<UILabel> remainingLabel_;
};
