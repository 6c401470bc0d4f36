/*
 * Wraps a platform AVPlayer and turns its key-value notifications and periodic time callbacks into
 * delegate calls for state, time, buffered time and playing. make() constructs the object and then
 * calls setUp(), which registers the rate observer and the time observer and attaches the player
 * to the view's layer; these steps need weak_from_this, so they cannot run in the constructor.
 * Item observers follow the current item: setPlayerItem removes them from the old item and adds
 * them to the new one before making it current, and the destructor removes whatever is still
 * registered. Seeks are merged through seekTarget_ and isSeekInProgress_, and a seek requested too
 * early is issued again when the item reports readyToPlay.
 */
#include "Player/RegularPlayer.h"

#include <any>

#include "Dispatch/Dispatch.h"

namespace {

// Nanosecond timescale, so seconds become CMTime with very fine rounding; for example, 2.5 seconds
// becomes 2'500'000'000 over 1'000'000'000.
constexpr CMTimeScale kPreferredTimescale = 1'000'000'000;
// addItemObservers and removeItemObservers walk this same list, so every registration has a
// matching removal; observeValue matches these strings by hand.
const char* const kItemKeyPaths[] = {"status", "playbackLikelyToKeepUp", "loadedTimeRanges"};
// Initial makes each registration report the current value at once, so state and buffered time are
// set without waiting for a change.
constexpr auto kNewAndInitial = NSKeyValueObservingOptionNew | NSKeyValueObservingOptionInitial;

// Rejects invalid and indefinite times, which have no meaningful value in seconds; callers then
// keep their old value or fall back to 0.
bool isUsable(const CMTime& time) {
    return !CMTIME_IS_INVALID(time) && !CMTIME_IS_INDEFINITE(time);
}

// The player layer of a view: its own layer when that is one, else the first such sublayer.
std::shared_ptr<AVPlayerLayer> playerLayerOf(const UIView& view) {
    if (auto layer = std::dynamic_pointer_cast<AVPlayerLayer>(view.layer())) {
        return layer;
    }
    // Only the direct sublayers are searched. RegularPlayerView puts its player layer there, so
    // this branch finds it.
    for (const auto& sublayer : view.layer()->sublayers()) {
        if (auto layer = std::dynamic_pointer_cast<AVPlayerLayer>(sublayer)) {
            return layer;
        }
    }
    // On nullptr, fillMode reports fill and setFillMode does nothing.
    return nullptr;
}

}  // namespace

// The view handed out as `view`: its picture is an AVPlayerLayer that always covers its bounds.
class RegularPlayer::RegularPlayerView final : public UIView {
  public:
    // The layer starts at the view's bounds; the two geometry overrides below keep it matching
    // afterwards.
    explicit RegularPlayerView(CGRect frame) : UIView(frame), playerLayer_(AVPlayerLayer::make()) {
        layer()->addSublayer(playerLayer_);
        playerLayer_->frame = bounds();
    }

    const std::shared_ptr<AVPlayerLayer>& playerLayer() const { return playerLayer_; }

    // The player layer does not follow the view's size by itself, so both setters resize it after
    // the base class has updated the bounds.
    void setFrame(CGRect frame) override {
        UIView::setFrame(frame);
        playerLayer_->frame = bounds();
    }
    void setBounds(CGRect bounds) override {
        UIView::setBounds(bounds);
        // this-> is needed because the parameter bounds hides the member function.
        playerLayer_->frame = this->bounds();
    }

  private:
    std::shared_ptr<AVPlayerLayer> playerLayer_;
};

// The constructor is protected, so make_shared cannot be used. setUp runs only once the shared_ptr
// owns the object, because weak_from_this is empty before that.
std::shared_ptr<RegularPlayer> RegularPlayer::make(std::optional<double> seekTolerance) {
    std::shared_ptr<RegularPlayer> player(new RegularPlayer(seekTolerance));
    player->setUp();
    return player;
}

// The view starts with an empty frame and is sized by whoever shows it.
RegularPlayer::RegularPlayer(std::optional<double> seekTolerance)
    : player_(AVPlayer::make()), regularPlayerView_(std::make_shared<RegularPlayerView>(CGRect{})) {
    if (seekTolerance) {
        // For example, 0.5 seconds becomes 500'000'000 over 1'000'000'000. seekToTarget uses the
        // same value as the tolerance both before and after the target.
        seekTolerance_ = CMTimeMakeWithSeconds(*seekTolerance, kPreferredTimescale);
    }
}

void RegularPlayer::setUp() {
    // The initial notification arrives now, before anyone can be the delegate.
    player_->addObserver(*this, "rate", kNewAndInitial);
    // The time callback holds only a weak reference, so it does not keep the player alive and does
    // nothing once the player is gone.
    const std::weak_ptr<RegularPlayer> weakSelf = weak_from_this();
    playerTimeObserver_ = player_->addPeriodicTimeObserver(
        CMTimeMakeWithSeconds(Constants::timeObserverInterval, kPreferredTimescale),
        DispatchQueue::main(), [weakSelf](CMTime time) {
            auto self = weakSelf.lock();
            // Invalid or indefinite times are dropped rather than reported as NaN seconds.
            if (self && isUsable(time)) {
                self->setTime(CMTimeGetSeconds(time));
            }
        });
    // Attaching the player to the view's layer shows its video wherever view() is placed.
    regularPlayerView_->playerLayer()->setPlayer(player_);
    player_->setUsesExternalPlaybackWhileExternalScreenIsActive(true);
}

// Removes the current item's observers first, then the player's, so neither object keeps this
// observer registered after it is destroyed.
RegularPlayer::~RegularPlayer() {
    if (const auto& item = player_->currentItem()) {
        removeItemObservers(*item);
    }
    removePlayerObservers();
}

void RegularPlayer::set(const std::shared_ptr<AVURLAsset>& asset) {
    setPlayerItem(AVPlayerItem::make(asset));
}

void RegularPlayer::setPlayerItem(const std::shared_ptr<AVPlayerItem>& item) {
    // The old item loses its observers first, so at most one item is observed at a time.
    if (const auto& current = player_->currentItem()) {
        removeItemObservers(*current);
    }
    // Each registration reports the item's current value at once, before the item is current.
    if (item) {
        addItemObservers(*item);
    }
    // A null item clears the player's item and leaves no item observed.
    player_->replaceCurrentItem(item);
}

void RegularPlayer::addItemObservers(AVPlayerItem& item) {
    for (const char* keyPath : kItemKeyPaths) {
        item.addObserver(*this, keyPath, kNewAndInitial);
    }
}

void RegularPlayer::removeItemObservers(AVPlayerItem& item) {
    for (const char* keyPath : kItemKeyPaths) {
        item.removeObserver(*this, keyPath);
    }
}

std::shared_ptr<UIView> RegularPlayer::view() const {
    return regularPlayerView_;
}

// previous is captured before the store so that the delegate can compare the two; the delegate is
// held weakly and skipped once it is gone.
void RegularPlayer::setState(PlayerState state) {
    const PlayerState previous = state_;
    state_ = state;
    if (auto delegate = delegate_.lock()) {
        delegate->playerDidUpdateState(*this, previous);
    }
}

void RegularPlayer::setTime(double time) {
    time_ = time;
    if (auto delegate = delegate_.lock()) {
        delegate->playerDidUpdateTime(*this);
    }
}

// Called with the end of the first loaded time range.
void RegularPlayer::setBufferedTime(double bufferedTime) {
    bufferedTime_ = bufferedTime;
    if (auto delegate = delegate_.lock()) {
        delegate->playerDidUpdateBufferedTime(*this);
    }
}

// Returns 0 when there is no item or its duration is not yet usable.
double RegularPlayer::duration() const {
    const auto& item = player_->currentItem();
    if (!item || !isUsable(item->duration())) {
        return 0;
    }
    return CMTimeGetSeconds(item->duration());
}

bool RegularPlayer::playing() const {
    // Only a positive rate counts; a rate of 0 (paused) or a negative rate gives false.
    return player_->rate() > 0.0F;
}

bool RegularPlayer::ended() const {
    // Compares the last reported time with duration(); for example, a time_ of 120 on a 120-second
    // item gives true.
    return duration() <= time_;
}

std::shared_ptr<const NSError> RegularPlayer::error() const {
    return playbackError(*player_);
}

// The newest target is always recorded. If a seek is running, its completion picks up this target,
// so a burst of calls adds at most one more seek.
void RegularPlayer::seek(double to) {
    seekTarget_ = CMTimeMakeWithSeconds(to, kPreferredTimescale);
    if (!isSeekInProgress_) {
        seekToTarget();
    }
}

void RegularPlayer::seekToTarget() {
    // Set even when the seek has to wait, so that later seek() calls only move the target and the
    // readyToPlay status restarts the seek.
    isSeekInProgress_ = true;
    if (player_->status() == AVPlayerStatus::unknown) {
        return;  // picked up when the item reports ready to play
    }
    // The target is copied so the completion can tell whether seek() moved seekTarget_ while this
    // seek ran.
    const CMTime target = seekTarget_;
    const std::weak_ptr<RegularPlayer> weakSelf = weak_from_this();
    // finished is ignored: an interrupted seek still reports its target time and still runs the
    // follow-up check.
    auto completion = [weakSelf, target](bool /*finished*/) {
        auto self = weakSelf.lock();
        if (!self) {
            return;
        }
        self->setTime(CMTimeGetSeconds(target));
        // For example, seek(10) starts and seek(20) and seek(30) arrive during it. On completion,
        // 30 differs from 10, so one seek to 30 runs and 20 is never sought.
        if (CMTimeCompare(self->seekTarget_, target) != 0) {
            self->seekToTarget();
        } else {
            self->isSeekInProgress_ = false;
        }
    };
    if (seekTolerance_) {
        player_->seek(target, *seekTolerance_, *seekTolerance_, std::move(completion));
    } else {
        player_->seek(target, std::move(completion));
    }
}

void RegularPlayer::play() {
    player_->play();
}

void RegularPlayer::pause() {
    player_->pause();
}

bool RegularPlayer::automaticallyWaitsToMinimizeStalling() const {
    return player_->automaticallyWaitsToMinimizeStalling();
}

void RegularPlayer::setAutomaticallyWaitsToMinimizeStalling(bool waits) {
    player_->setAutomaticallyWaitsToMinimizeStalling(waits);
}

// Resetting the token stops a second call from removing the same time observer again.
void RegularPlayer::removePlayerObservers() {
    player_->removeObserver(*this, "rate");
    if (playerTimeObserver_) {
        player_->removeTimeObserver(playerTimeObserver_);
        playerTimeObserver_.reset();
    }
}

// Handles only the four key paths this class registers; any other key path goes to the base
// implementation.
void RegularPlayer::observeValue(const std::optional<std::string>& keyPath,
                                 const NSKeyValueObservable* object, const NSKeyValueChange* change,
                                 void* context) {
    const bool ours = keyPath && (*keyPath == "status" || *keyPath == "playbackLikelyToKeepUp" ||
                                  *keyPath == "loadedTimeRanges" || *keyPath == "rate");
    if (!ours) {
        NSKeyValueObserver::observeValue(keyPath, object, change, context);
        return;
    }
    // A change without a new value is ignored rather than reported.
    if (change == nullptr || !change->newValue.has_value()) {
        return;
    }
    const std::any& value = change->newValue;
    if (*keyPath == "status") {
        // any_cast on a pointer yields null instead of throwing when the type differs, so a value
        // of an unexpected type is silently skipped.
        if (const auto* status = std::any_cast<std::int64_t>(&value)) {
            playerItemStatusDidChange(*status);
        }
    } else if (*keyPath == "playbackLikelyToKeepUp") {
        if (const auto* likely = std::any_cast<bool>(&value)) {
            // Item status and buffering both write state, so whichever notification arrives last
            // decides the state.
            setState(*likely ? PlayerState::ready : PlayerState::loading);
        }
    } else if (*keyPath == "loadedTimeRanges") {
        if (const auto* ranges = std::any_cast<std::vector<CMTimeRange>>(&value)) {
            loadedTimeRangesDidChange(*ranges);
        }
    } else if (std::any_cast<float>(&value) != nullptr) {
        if (auto delegate = delegate_.lock()) {
            delegate->playerDidUpdatePlaying(*this);
        }
    }
}

// The status arrives as an integer, so it is compared against the enum's integral values. Any
// status other than unknown or readyToPlay maps to failed.
void RegularPlayer::playerItemStatusDidChange(std::int64_t status) {
    switch (status) {
        case static_cast<std::int64_t>(AVPlayerItemStatus::unknown):
            setState(PlayerState::loading);
            break;
        case static_cast<std::int64_t>(AVPlayerItemStatus::readyToPlay):
            setState(PlayerState::ready);
            // A seek requested while the player's status was unknown only set isSeekInProgress_;
            // it is issued here.
            if (isSeekInProgress_) {
                seekToTarget();  // a seek that waited for the item
            }
            break;
        default:
            setState(PlayerState::failed);
            break;
    }
}

void RegularPlayer::loadedTimeRangesDidChange(const std::vector<CMTimeRange>& ranges) {
    if (ranges.empty()) {
        return;
    }
    // Only the first range is used; for example, ranges [0,30) and [60,90) give a buffered time of
    // 30.
    const CMTime end = CMTimeRangeGetEnd(ranges.front());
    if (isUsable(end)) {
        setBufferedTime(CMTimeGetSeconds(end));
    }
}

bool RegularPlayer::isAirPlayEnabled() const {
    return player_->allowsExternalPlayback();
}

void RegularPlayer::setAirPlayEnabled(bool enabled) {
    player_->setAllowsExternalPlayback(enabled);
}

float RegularPlayer::volume() const {
    return player_->volume();
}

void RegularPlayer::setVolume(float volume) {
    player_->setVolume(volume);
}

FillMode RegularPlayer::fillMode() const {
    // A missing player layer reads as fill.
    const auto layer = playerLayerOf(*view());
    return layer && layer->videoGravity() == AVLayerVideoGravityResizeAspect ? FillMode::fit
                                                                             : FillMode::fill;
}

void RegularPlayer::setFillMode(FillMode mode) {
    if (const auto layer = playerLayerOf(*view())) {
        layer->setVideoGravity(mode == FillMode::fit ? AVLayerVideoGravityResizeAspect
                                                     : AVLayerVideoGravityResizeAspectFill);
    }
}

std::shared_ptr<AVPictureInPictureController> RegularPlayer::pictureInPictureController() {
    // The optional separates "not asked yet" from "asked": a null controller from the platform is
    // stored and returned without asking again.
    if (!pictureInPictureController_) {
        pictureInPictureController_ = AVPictureInPictureController::make(playerLayerOf(*view()));
    }
    return *pictureInPictureController_;
}

std::shared_ptr<const AVMediaSelectionGroup> RegularPlayer::legibleGroup() const {
    const auto& item = player_->currentItem();
    // Null when there is no current item or its asset has no legible group.
    return item ? item->asset()->mediaSelectionGroup(AVMediaCharacteristicLegible) : nullptr;
}

namespace {

TextTrack trackFor(const AVMediaSelectionOptionRef& option) {
    // A null option becomes a null track, which stands for text off.
    return option ? std::make_shared<MediaSelectionOptionTrack>(option) : nullptr;
}

std::vector<TextTrack> tracksOf(const AVMediaSelectionGroup& group) {
    std::vector<TextTrack> tracks;
    for (const auto& option : group.options()) {
        tracks.push_back(trackFor(option));
    }
    return tracks;
}

}  // namespace

TextTrack RegularPlayer::selectedTextTrack() const {
    const auto group = legibleGroup();
    if (!group) {
        return nullptr;
    }
    // A non-null group implies a current item, so currentItem() is not null here.
    return trackFor(player_->currentItem()->currentMediaSelection().selectedMediaOption(group));
}

std::vector<TextTrack> RegularPlayer::availableTextTracks() const {
    const auto group = legibleGroup();
    return group ? tracksOf(*group) : std::vector<TextTrack>{};
}

void RegularPlayer::fetchTextTracks(TextTracksCompletion completion) {
    const auto& item = player_->currentItem();
    if (!item) {
        // Posted to the main queue so that the completion never runs inside this call.
        DispatchQueue::main().async(
            [completion = std::move(completion)] { completion({}, nullptr); });
        return;
    }
    const std::weak_ptr<RegularPlayer> weakSelf = weak_from_this();
    // The group is read only after loading finishes, from whichever item is current at that
    // moment.
    item->asset()->loadValuesAsynchronously(
        {"availableMediaCharacteristicsWithMediaSelectionOptions"},
        [weakSelf, completion = std::move(completion)] {
            auto self = weakSelf.lock();
            // If the player is gone, the completion still runs, with an empty list and no
            // selection.
            const auto group = self ? self->legibleGroup() : nullptr;
            if (!group) {
                completion({}, nullptr);
                return;
            }
            completion(tracksOf(*group), self->selectedTextTrack());
        });
}

// Text is turned off both for a null track and for a track that matches no option in the group.
void RegularPlayer::select(const TextTrack& track) {
    const auto group = legibleGroup();
    if (!group) {
        return;
    }
    const auto& item = player_->currentItem();
    if (!track) {
        item->select(nullptr, group);
        return;
    }
    // The first option the track matches is the one selected.
    for (const auto& option : group->options()) {
        if (track->matches(*option)) {
            item->select(option, group);
            return;
        }
    }
    item->select(nullptr, group);  // nothing stands for the track: text off
}
