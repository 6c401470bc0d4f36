/*
 * Builds a full-screen player screen: a black root view holding the player layer, and an overlay
 * with a top bar (Done) and a bottom bar (play/pause, elapsed time, position slider, remaining
 * time). updateControls refreshes the controls from the player. It is driven by a half-second time
 * observer, which runs only between viewWillAppear and viewDidDisappear, and by an observation of
 * the player's rate. When presented or dismissed, the controller hands its delegate a transition
 * coordinator, which it keeps until the matching did-appear or did-disappear call runs its
 * completion blocks. Every closure holds the controller weakly.
 */
#include "AVKit/AVPlayerViewController.h"

#include <any>
#include <cmath>
#include <cstdio>

#include "UIKit/UIButton.h"
#include "UIKit/UIGestureRecognizer.h"
#include "UIKit/UILabel.h"
#include "UIKit/UIScreen.h"
#include "UIKit/UISlider.h"
#include "UIKit/UIView.h"

namespace {

constexpr CGFloat topBarHeight = 56;
constexpr CGFloat bottomBarHeight = 72;
constexpr CGFloat margin = 12;
constexpr CGFloat buttonWidth = 72;
constexpr CGFloat timeWidth = 64;
constexpr CGFloat controlHeight = 40;
constexpr UIColor barColor{0, 0, 0, 0.55};

// "m:ss", or "h:mm:ss" from an hour on, as the platform's player shows positions.
std::string clockText(double seconds) {
    // NaN, infinite and negative times show as 0:00, and fractions are dropped, so 59.9 s shows
    // 0:59.
    const long whole = std::isfinite(seconds) && seconds > 0 ? std::lround(std::floor(seconds)) : 0;
    char text[32];
    // 3725 s gives "1:02:05".
    if (whole >= 3600) {
        std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", whole / 3600, whole / 60 % 60,
                      whole % 60);
    } else {
        // Under an hour, 754 s gives "12:34".
        std::snprintf(text, sizeof text, "%ld:%02ld", whole / 60, whole % 60);
    }
    return text;
}

std::shared_ptr<UILabel> timeLabel(CGRect frame, NSTextAlignment alignment) {
    auto label = std::make_shared<UILabel>(frame);
    label->setTextColor(UIColor::white());
    label->setFont(UIFont::systemFont(14));
    label->setTextAlignment(alignment);
    return label;
}

std::shared_ptr<UIButton> barButton(CGRect frame, const std::string& title,
                                    const std::string& identifier) {
    auto button = std::make_shared<UIButton>(frame);
    button->setTitle(title, UIControlState::normal);
    button->setTitleColor(UIColor::white(), UIControlState::normal);
    button->setAccessibilityIdentifier(identifier);
    return button;
}

}  // namespace

// The rate observation follows the new player at once. The time observer is moved only while one
// runs, that is while on screen; otherwise viewWillAppear starts it.
void AVPlayerViewController::setPlayer(std::shared_ptr<AVPlayer> player) {
    player_ = std::move(player);
    playerLayer_->setPlayer(player_);
    observePlayer();
    if (timeObserver_) {
        startTimeObserver();
    }
    updateControls();
}

void AVPlayerViewController::setShowsPlaybackControls(bool shows) {
    showsPlaybackControls_ = shows;
    // Before loadView there are no controls; loadView reads the stored flag.
    if (controls_) {
        controls_->setHidden(!shows);
    }
}

void AVPlayerViewController::exitFullScreen(bool animated) {
    // Done does nothing unless the controller was presented full screen.
    if (fullScreen_) {
        dismiss(animated);
    }
}

// Frames are laid out once from the screen's bounds; the autoresizing masks keep them fitting as
// the root resizes.
void AVPlayerViewController::loadView() {
    auto root = std::make_shared<UIView>(UIScreen::main().bounds());
    root->setBackgroundColor(UIColor::black());
    root->setAutoresizingMask(UIViewAutoresizing::flexibleWidth |
                              UIViewAutoresizing::flexibleHeight);
    root->layer()->addSublayer(playerLayer_);
    playerLayer_->frame = root->bounds();
    const CGFloat width = root->bounds().width();
    const CGFloat height = root->bounds().height();
    // The views own the closures and the controller owns the views, so a strong capture would keep
    // the controller alive forever.
    const std::weak_ptr<AVPlayerViewController> weakSelf =
        std::static_pointer_cast<AVPlayerViewController>(shared_from_this());

    controls_ = std::make_shared<UIView>(root->bounds());
    controls_->setAutoresizingMask(UIViewAutoresizing::flexibleWidth |
                                   UIViewAutoresizing::flexibleHeight);
    controls_->setHidden(!showsPlaybackControls_);

    auto topBar = std::make_shared<UIView>(CGRect{0, 0, width, topBarHeight});
    topBar->setBackgroundColor(barColor);
    topBar->setAutoresizingMask(UIViewAutoresizing::flexibleWidth);
    // The button is centred vertically: (56 - 40) / 2 = 8.
    auto done = barButton({margin, (topBarHeight - controlHeight) / 2, buttonWidth, controlHeight},
                          "Done", "doneButton");
    done->addAction(
        [weakSelf](UIControl&, const UIEvent*) {
            if (auto self = weakSelf.lock()) {
                self->exitFullScreen(true);
            }
        },
        UIControlEvents::touchUpInside);
    topBar->addSubview(done);
    controls_->addSubview(topBar);

    auto bottomBar =
        std::make_shared<UIView>(CGRect{0, height - bottomBarHeight, width, bottomBarHeight});
    bottomBar->setBackgroundColor(barColor);
    bottomBar->setAutoresizingMask(UIViewAutoresizing::flexibleWidth |
                                   UIViewAutoresizing::flexibleTopMargin);
    const CGFloat y = (bottomBarHeight - controlHeight) / 2;
    playPauseButton_ =
        barButton({margin, y, buttonWidth, controlHeight}, "Play", "playPauseButton");
    playPauseButton_->addAction(
        [weakSelf](UIControl&, const UIEvent*) {
            if (auto self = weakSelf.lock()) {
                self->togglePlayback();
            }
        },
        UIControlEvents::touchUpInside);
    // The elapsed label starts after the button: 12 + 72 = 84, and ends at 148.
    CGFloat x = margin + buttonWidth;
    elapsedLabel_ = timeLabel({x, y, timeWidth, controlHeight}, NSTextAlignment::center);
    elapsedLabel_->setAccessibilityIdentifier("elapsedTimeLabel");
    x += timeWidth;
    // On a 390-wide screen: 390 - 148 - 64 - 12 = 166. The width never goes negative on narrow
    // screens.
    const CGFloat sliderWidth = std::max<CGFloat>(0, width - x - timeWidth - margin);
    slider_ = std::make_shared<UISlider>(CGRect{x, y, sliderWidth, controlHeight});
    slider_->setAccessibilityIdentifier("positionSlider");
    slider_->setAutoresizingMask(UIViewAutoresizing::flexibleWidth);
    slider_->addAction(
        [weakSelf](UIControl& control, const UIEvent*) {
            auto self = weakSelf.lock();
            const auto* slider = dynamic_cast<UISlider*>(&control);
            if (self && slider && self->player_) {
                // The slider's value is in seconds, because updateControls sets its maximum to the
                // duration.
                self->player_->seek(
                    CMTimeMakeWithSeconds(static_cast<double>(slider->value()), 600));
            }
        },
        UIControlEvents::valueChanged);
    remainingLabel_ =
        timeLabel({x + sliderWidth, y, timeWidth, controlHeight}, NSTextAlignment::center);
    remainingLabel_->setAccessibilityIdentifier("remainingTimeLabel");
    // This keeps the label at the right edge while the slider stretches.
    remainingLabel_->setAutoresizingMask(UIViewAutoresizing::flexibleLeftMargin);
    bottomBar->addSubview(playPauseButton_);
    bottomBar->addSubview(elapsedLabel_);
    bottomBar->addSubview(slider_);
    bottomBar->addSubview(remainingLabel_);
    controls_->addSubview(bottomBar);
    root->addSubview(controls_);

    // A tap on the video (not on a control) shows or hides the controls.
    auto tap = std::make_shared<UITapGestureRecognizer>();
    tap->addAction([weakSelf](UIGestureRecognizer&) {
        auto self = weakSelf.lock();
        // With controls disabled, a tap can never reveal them.
        if (self && self->showsPlaybackControls_) {
            self->controls_->setHidden(!self->controls_->isHidden());
        }
    });
    root->addGestureRecognizer(tap);
    setView(root);
    // Earlier updateControls calls returned early because the controls did not exist yet.
    updateControls();
}

void AVPlayerViewController::viewDidLayoutSubviews() {
    UIViewController::viewDidLayoutSubviews();
    // The player layer has no autoresizing, so it is resized on each layout.
    playerLayer_->frame = view()->bounds();
}

void AVPlayerViewController::viewWillAppear(bool animated) {
    UIViewController::viewWillAppear(animated);
    startTimeObserver();
    updateControls();
    // Ordinary appearances stop here; only a presentation enters full screen.
    if (!isBeingPresented()) {
        return;
    }
    fullScreen_ = true;
    transition_ = std::make_shared<UIViewControllerTransitionCoordinator>(
        UIViewControllerTransitionCoordinatorContext{.isAnimated = animated,
                                                     .targetSize = view()->bounds().size});
    if (auto delegate = delegate_.lock()) {
        delegate->playerViewControllerWillBeginFullScreenPresentation(*this, transition_);
    }
}

void AVPlayerViewController::viewDidAppear(bool animated) {
    UIViewController::viewDidAppear(animated);
    // Moving out empties transition_, so the completion blocks run once.
    if (auto transition = std::move(transition_)) {
        transition->runCompletionBlocks();
    }
}

void AVPlayerViewController::viewWillDisappear(bool animated) {
    UIViewController::viewWillDisappear(animated);
    // Only a full-screen controller that is being dismissed reports the end.
    if (!fullScreen_ || !isBeingDismissed()) {
        return;
    }
    transition_ = std::make_shared<UIViewControllerTransitionCoordinator>(
        UIViewControllerTransitionCoordinatorContext{.isAnimated = animated,
                                                     .targetSize = view()->bounds().size});
    if (auto delegate = delegate_.lock()) {
        delegate->playerViewControllerWillEndFullScreenPresentation(*this, transition_);
    }
}

void AVPlayerViewController::viewDidDisappear(bool animated) {
    UIViewController::viewDidDisappear(animated);
    stopTimeObserver();
    if (auto transition = std::move(transition_)) {
        // fullScreen_ clears only when a transition is pending, as set up by viewWillDisappear.
        fullScreen_ = false;
        transition->runCompletionBlocks();
    }
}

void AVPlayerViewController::togglePlayback() {
    if (!player_) {
        return;
    }
    if (player_->rate() > 0) {
        player_->pause();
        return;
    }
    // Play again from the start once the item has played to its end.
    const auto& item = player_->currentItem();
    // For a 30 s item stopped at 30 s, Play restarts at 0 instead of doing nothing. A non-numeric
    // duration skips this.
    if (item && CMTIME_IS_NUMERIC(item->duration()) && player_->currentTime() >= item->duration()) {
        player_->seek(CMTimeMakeWithSeconds(0, 600));
    }
    player_->play();
}

void AVPlayerViewController::updateControls() {
    if (!controls_) {
        // Until loadView has run there is nothing to update.
        return;
    }
    const bool playing = player_ && player_->rate() > 0;
    playPauseButton_->setTitle(std::string(playing ? "Pause" : "Play"), UIControlState::normal);
    const auto item = player_ ? player_->currentItem() : nullptr;
    // An unknown duration counts as 0, which disables the slider.
    const double duration = item && CMTIME_IS_NUMERIC(item->duration())
                                ? std::max(0.0, CMTimeGetSeconds(item->duration()))
                                : 0;
    // The position is clamped to [0, duration]: at 95 s of 90, the labels show 1:30 and -0:00.
    const double position =
        player_ ? std::clamp(CMTimeGetSeconds(player_->currentTime()), 0.0, duration) : 0;
    elapsedLabel_->setText(clockText(position));
    remainingLabel_->setText("-" + clockText(duration - position));
    slider_->setEnabled(duration > 0);
    // This leaves the slider alone while the user drags it.
    if (!slider_->isTracking()) {
        slider_->setMaximumValue(static_cast<float>(duration));
        slider_->setValue(static_cast<float>(position));
    }
}

void AVPlayerViewController::startTimeObserver() {
    stopTimeObserver();
    if (!player_) {
        return;
    }
    const std::weak_ptr<AVPlayerViewController> weakSelf =
        std::static_pointer_cast<AVPlayerViewController>(shared_from_this());
    timeObserver_ =
        player_->addPeriodicTimeObserver(CMTimeMakeWithSeconds(0.5, 600), [weakSelf](CMTime) {
            if (auto self = weakSelf.lock()) {
                self->updateControls();
            }
        });
    // Remembers which player holds the observer, so stopTimeObserver removes it from that player
    // even after player_ changes.
    observedPlayer_ = player_;
}

void AVPlayerViewController::stopTimeObserver() {
    if (auto player = observedPlayer_.lock(); player && timeObserver_) {
        player->removeTimeObserver(timeObserver_);
    }
    timeObserver_.reset();
    observedPlayer_.reset();
}

void AVPlayerViewController::observePlayer() {
    rateObservation_.reset();
    if (!player_) {
        return;
    }
    const std::weak_ptr<AVPlayerViewController> weakSelf =
        std::static_pointer_cast<AVPlayerViewController>(weak_from_this().lock());
    const std::weak_ptr<AVPlayer> weakPlayer = player_;
    rateObservation_ = player_->observe(
        "rate", NSKeyValueObservingOptionNew,
        [weakSelf, weakPlayer](const NSKeyValueChange& change) {
            auto self = weakSelf.lock();
            auto player = weakPlayer.lock();
            if (!self || !player) {
                return;
            }
            self->updateControls();
            // Only a float new value is considered; anything else leaves full screen alone.
            const auto* rate = std::any_cast<float>(&change.newValue);
            if (rate == nullptr || *rate > 0 || !self->exitsFullScreenWhenPlaybackEnds_) {
                return;
            }
            const auto& item = player->currentItem();
            // Only a stop at the end exits; a pause partway through does not.
            if (item && CMTIME_IS_NUMERIC(item->duration()) &&
                player->currentTime() >= item->duration()) {
                self->exitFullScreen(true);
            }
        });
}
