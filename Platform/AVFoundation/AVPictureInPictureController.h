#pragma once

#include <cstddef>
#include <memory>

#include "Foundation/NSError.h"

class AVPlayerLayer;
class AVPictureInPictureController;

class AVPictureInPictureControllerDelegate {
  public:
    virtual ~AVPictureInPictureControllerDelegate() = default;
    virtual void pictureInPictureControllerWillStartPictureInPicture(
        AVPictureInPictureController& /*controller*/) {}
    virtual void pictureInPictureControllerDidStartPictureInPicture(
        AVPictureInPictureController& /*controller*/) {}
    virtual void pictureInPictureControllerFailedToStartPictureInPicture(
        AVPictureInPictureController& /*controller*/, const NSError& /*error*/) {}
    virtual void pictureInPictureControllerWillStopPictureInPicture(
        AVPictureInPictureController& /*controller*/) {}
    virtual void pictureInPictureControllerDidStopPictureInPicture(
        AVPictureInPictureController& /*controller*/) {}
};

// Picture-in-picture playback of a player layer. Whether the device offers it is simulated: a
// test or a driver sets it (off unless set), and the initializer declines where it is off.
class AVPictureInPictureController
    : public std::enable_shared_from_this<AVPictureInPictureController> {
  public:
    static bool isPictureInPictureSupported();
    static void setPictureInPictureSupported(bool supported);
    // How often make() was asked, whatever it answered.
    static std::size_t creationRequestCount();

    // None when the device offers no picture in picture or there is no layer.
    static std::shared_ptr<AVPictureInPictureController> make(
        std::shared_ptr<AVPlayerLayer> playerLayer);
    explicit AVPictureInPictureController(std::shared_ptr<AVPlayerLayer> playerLayer);

    const std::shared_ptr<AVPlayerLayer>& playerLayer() const { return playerLayer_; }
    std::shared_ptr<AVPictureInPictureControllerDelegate> delegate() const {
        return delegate_.lock();
    }
    void setDelegate(const std::shared_ptr<AVPictureInPictureControllerDelegate>& delegate) {
        delegate_ = delegate;
    }
    bool isPictureInPicturePossible() const;
    bool isPictureInPictureActive() const { return active_; }

    // Each reports will… at once and did… on a later turn of the main queue.
    void startPictureInPicture();
    void stopPictureInPicture();

  private:
    std::shared_ptr<AVPlayerLayer> playerLayer_;
    std::weak_ptr<AVPictureInPictureControllerDelegate> delegate_;
    bool active_ = false;
};
