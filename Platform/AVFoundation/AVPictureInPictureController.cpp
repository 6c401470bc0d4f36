/*
 * Simulated picture in picture. Per-environment state says whether the device offers it and counts
 * make() calls, and make() declines where it is off. Each controller flips its active flag and
 * tells a weakly held delegate will… at once and did… on a later main-queue turn.
 */
#include "AVFoundation/AVPictureInPictureController.h"

#include "Dispatch/Environment.h"

#include "AVFoundation/AVAsset.h"
#include "AVFoundation/AVPlayer.h"
#include "AVFoundation/AVPlayerLayer.h"
#include "Dispatch/Dispatch.h"

namespace {

struct Device {
    bool supported = false;
    std::size_t requests = 0;
};

Device& device() {
    return Environment::current().object<Device>();
}

}  // namespace

bool AVPictureInPictureController::isPictureInPictureSupported() {
    return device().supported;
}

void AVPictureInPictureController::setPictureInPictureSupported(bool supported) {
    device().supported = supported;
}

std::size_t AVPictureInPictureController::creationRequestCount() {
    return device().requests;
}

std::shared_ptr<AVPictureInPictureController> AVPictureInPictureController::make(
    std::shared_ptr<AVPlayerLayer> playerLayer) {
    // Counted before the checks, so declined calls are counted too.
    ++device().requests;
    if (!device().supported || !playerLayer) {
        return nullptr;
    }
    return std::make_shared<AVPictureInPictureController>(std::move(playerLayer));
}

AVPictureInPictureController::AVPictureInPictureController(
    std::shared_ptr<AVPlayerLayer> playerLayer)
    : playerLayer_(std::move(playerLayer)) {}

bool AVPictureInPictureController::isPictureInPicturePossible() const {
    // Possible only with a layer whose player has a current item that is ready to play.
    return playerLayer_ && playerLayer_->player() && playerLayer_->player()->currentItem() &&
           playerLayer_->player()->currentItem()->status() == AVPlayerItemStatus::readyToPlay;
}

void AVPictureInPictureController::startPictureInPicture() {
    auto delegate = delegate_.lock();
    // Starting again while already active does nothing and reports nothing.
    if (active_) {
        return;
    }
    // The controller stays inactive, and the delegate hears only of the failure.
    if (!isPictureInPicturePossible()) {
        if (delegate) {
            delegate->pictureInPictureControllerFailedToStartPictureInPicture(
                *this, *describedError(AVFoundationErrorDomain, AVErrorUnknown,
                                       "Picture in picture is not possible now."));
        }
        return;
    }
    // Set before will-start, so the delegate already sees the controller as active.
    active_ = true;
    if (delegate) {
        delegate->pictureInPictureControllerWillStartPictureInPicture(*this);
    }
    std::weak_ptr<AVPictureInPictureController> weakSelf = weak_from_this();
    DispatchQueue::main().async([weakSelf] {
        auto self = weakSelf.lock();
        // Did-start is skipped if the controller was released or stopped before this turn ran.
        if (auto delegate = self ? self->delegate_.lock() : nullptr; delegate && self->active_) {
            delegate->pictureInPictureControllerDidStartPictureInPicture(*self);
        }
    });
}

void AVPictureInPictureController::stopPictureInPicture() {
    if (!active_) {
        return;
    }
    active_ = false;
    if (auto delegate = delegate_.lock()) {
        delegate->pictureInPictureControllerWillStopPictureInPicture(*this);
    }
    std::weak_ptr<AVPictureInPictureController> weakSelf = weak_from_this();
    DispatchQueue::main().async([weakSelf] {
        auto self = weakSelf.lock();
        // Likewise, did-stop is skipped if picture in picture started again meanwhile.
        if (auto delegate = self ? self->delegate_.lock() : nullptr; delegate && !self->active_) {
            delegate->pictureInPictureControllerDidStopPictureInPicture(*self);
        }
    });
}
