#include "AVKit/AVPlayerViewController.h"

#include <any>

#include "UIKit/UIView.h"

void AVPlayerViewController::setPlayer(std::shared_ptr<AVPlayer> player) {
    player_ = std::move(player);
    playerLayer_->setPlayer(player_);
    observeEnd();
}

void AVPlayerViewController::exitFullScreen(bool animated) {
    if (fullScreen_) {
        dismiss(animated);
    }
}

void AVPlayerViewController::loadView() {
    UIViewController::loadView();
    if (const auto view = viewIfLoaded()) {
        view->layer()->addSublayer(playerLayer_);
        playerLayer_->frame = view->bounds();
    }
}

void AVPlayerViewController::viewDidLayoutSubviews() {
    UIViewController::viewDidLayoutSubviews();
    playerLayer_->frame = view()->bounds();
}

void AVPlayerViewController::viewWillAppear(bool animated) {
    UIViewController::viewWillAppear(animated);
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
    if (auto transition = std::move(transition_)) {
        transition->runCompletionBlocks();
    }
}

void AVPlayerViewController::viewWillDisappear(bool animated) {
    UIViewController::viewWillDisappear(animated);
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
    if (auto transition = std::move(transition_)) {
        fullScreen_ = false;
        transition->runCompletionBlocks();
    }
}

void AVPlayerViewController::beginTransition(bool animated) {
    UIViewControllerTransitionCoordinatorContext context;
    context.isAnimated = animated;
    context.targetSize = view()->bounds().size;
    transition_ = std::make_shared<UIViewControllerTransitionCoordinator>(context);
}

void AVPlayerViewController::observeEnd() {
    rateObservation_.reset();
    if (!player_) {
        return;
    }
    const std::weak_ptr<AVPlayerViewController> weakSelf =
        std::static_pointer_cast<AVPlayerViewController>(weak_from_this().lock());
    const std::weak_ptr<AVPlayer> weakPlayer = player_;
    rateObservation_ = player_->observe("rate", NSKeyValueObservingOptionNew,
                                        [weakSelf, weakPlayer](const NSKeyValueChange& change) {
                                            auto self = weakSelf.lock();
                                            auto player = weakPlayer.lock();
                                            const auto* rate =
                                                std::any_cast<float>(&change.newValue);
                                            if (!self || !player || rate == nullptr || *rate > 0 ||
                                                !self->exitsFullScreenWhenPlaybackEnds_) {
                                                return;
                                            }
                                            const auto& item = player->currentItem();
                                            if (item && CMTIME_IS_NUMERIC(item->duration()) &&
                                                player->currentTime() >= item->duration()) {
                                                self->exitFullScreen(true);
                                            }
                                        });
}
