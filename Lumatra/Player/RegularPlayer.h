#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "AVFoundation/AVAsset.h"
#include "AVFoundation/AVPictureInPictureController.h"
#include "AVFoundation/AVPlayer.h"
#include "AVFoundation/AVPlayerItem.h"
#include "AVFoundation/AVPlayerLayer.h"
#include "AVFoundation/CMTime.h"
#include "AVFoundation/KeyValueObserving.h"
#include "Player/Player.h"
#include "UIKit/UIView.h"

// Plays one item at a time on the platform player and reports what it observes to its
// delegate. Seeking is smooth: while a seek runs, further requests only move the target, and
// one more seek follows when the running one completes, so at most one is outstanding.
// Lives on the main thread.
class RegularPlayer : public NSKeyValueObserver,
                      public Player,
                      public ProvidesView,
                      public AirPlayCapable,
                      public PictureInPictureCapable,
                      public VolumeCapable,
                      public FillModeCapable,
                      public TextTrackCapable,
                      public std::enable_shared_from_this<RegularPlayer> {
  public:
    struct Constants {
        static constexpr double timeObserverInterval = 0.1;
    };

    // `seekTolerance` in seconds applies before and after every seek; none uses the platform's
    // plain seek.
    static std::shared_ptr<RegularPlayer> make(std::optional<double> seekTolerance = std::nullopt);
    ~RegularPlayer() override;

    // Wraps the asset in a new item.
    virtual void set(const std::shared_ptr<AVURLAsset>& asset);
    // Moves the item observers to `item` and makes it current.
    virtual void setPlayerItem(const std::shared_ptr<AVPlayerItem>& item);

    std::shared_ptr<UIView> view() const override;

    std::shared_ptr<PlayerDelegate> delegate() const override { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<PlayerDelegate> delegate) override {
        delegate_ = std::move(delegate);
    }
    PlayerState state() const override { return state_; }
    // Every store reports to the delegate, also of an unchanged value.
    virtual void setState(PlayerState state);
    double duration() const override;
    double time() const override { return time_; }
    virtual void setTime(double time);
    double bufferedTime() const override { return bufferedTime_; }
    virtual void setBufferedTime(double bufferedTime);
    bool playing() const override;
    bool ended() const override;
    std::shared_ptr<const NSError> error() const override;
    void seek(double to) override;
    // The platform player itself. Whoever takes it may play, pause and show it, but must not
    // replace its item: the observers stay on the item this player set.
    virtual std::shared_ptr<AVPlayer> avPlayer() const { return player_; }
    void play() override;
    void pause() override;
    virtual bool automaticallyWaitsToMinimizeStalling() const;
    virtual void setAutomaticallyWaitsToMinimizeStalling(bool waits);

    // Capabilities.
    bool isAirPlayEnabled() const override;
    void setAirPlayEnabled(bool enabled) override;
    float volume() const override;
    void setVolume(float volume) override;
    FillMode fillMode() const override;
    void setFillMode(FillMode mode) override;
    // Asked of the platform on the first read only; a decline is kept.
    std::shared_ptr<AVPictureInPictureController> pictureInPictureController() override;
    TextTrack selectedTextTrack() const override;
    std::vector<TextTrack> availableTextTracks() const override;
    // Without a current item the completion gets an empty list and none on a later turn of the
    // main queue; otherwise it runs when the asset has loaded its media-selection information.
    void fetchTextTracks(TextTracksCompletion completion) override;
    void select(const TextTrack& track) override;

    void observeValue(const std::optional<std::string>& keyPath, const NSKeyValueObservable* object,
                      const NSKeyValueChange* change, void* context) override;

  protected:
    explicit RegularPlayer(std::optional<double> seekTolerance);
    // The registrations that need the player to be shared already; make() runs it once.
    void setUp();

    virtual void seekToTarget();
    virtual void removePlayerObservers();
    virtual void playerItemStatusDidChange(std::int64_t status);
    virtual void loadedTimeRangesDidChange(const std::vector<CMTimeRange>& ranges);

  private:
    class RegularPlayerView;

    std::shared_ptr<const AVMediaSelectionGroup> legibleGroup() const;
    void addItemObservers(AVPlayerItem& item);
    void removeItemObservers(AVPlayerItem& item);

    std::shared_ptr<AVPlayer> player_;
    std::shared_ptr<RegularPlayerView> regularPlayerView_;
    std::optional<CMTime> seekTolerance_;
    CMTime seekTarget_ = kCMTimeInvalid;
    bool isSeekInProgress_ = false;
    std::weak_ptr<PlayerDelegate> delegate_;
    PlayerState state_ = PlayerState::ready;
    double time_ = 0;
    double bufferedTime_ = 0;
    std::shared_ptr<AVTimeObserverToken> playerTimeObserver_;
    // Not yet asked for; then the platform's answer, a controller or none.
    std::optional<std::shared_ptr<AVPictureInPictureController>> pictureInPictureController_;
};
