#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "AVFoundation/AVAsset.h"
#include "AVFoundation/AVPictureInPictureController.h"
#include "AVFoundation/AVPlayer.h"
#include "Foundation/NSError.h"
#include "UIKit/UIView.h"

// The vocabulary of the player engine: what every player offers, how it reports, and the
// optional capabilities a player may add.

enum class PlayerState : std::int64_t { loading = 0, ready = 1, failed = 2 };
std::optional<PlayerState> playerStateFromRawValue(std::int64_t rawValue);

// How the picture fits the view.
enum class FillMode : std::int64_t { fit = 0, fill = 1 };
std::optional<FillMode> fillModeFromRawValue(std::int64_t rawValue);

enum class PlayerError : std::int64_t { unknown = 0, loading = 1 };
std::optional<PlayerError> playerErrorFromRawValue(std::int64_t rawValue);
inline constexpr const char* PlayerErrorDomain = "com.velmora.Reelwork";
// The platform error that describes `error`.
NSError nsError(PlayerError error);

class Player;

// Receives a player's reports; each names the reporting player.
class PlayerDelegate {
  public:
    virtual ~PlayerDelegate() = default;
    // `state` was stored; `previousState` is the value it replaced (it can equal the new one).
    virtual void playerDidUpdateState(Player& player, PlayerState previousState) = 0;
    // The playback rate changed; read `playing`.
    virtual void playerDidUpdatePlaying(Player& player) = 0;
    virtual void playerDidUpdateTime(Player& player) = 0;
    virtual void playerDidUpdateBufferedTime(Player& player) = 0;
};

// Times are in seconds. A player holds its delegate weakly.
class Player {
  public:
    virtual ~Player() = default;

    virtual std::shared_ptr<PlayerDelegate> delegate() const = 0;
    virtual void setDelegate(std::weak_ptr<PlayerDelegate> delegate) = 0;
    virtual PlayerState state() const = 0;
    // Length of the current item; 0 when it has no numeric length.
    virtual double duration() const = 0;
    // Playback position as last reported.
    virtual double time() const = 0;
    // Position up to which the media is loaded.
    virtual double bufferedTime() const = 0;
    // The playback rate is above zero.
    virtual bool playing() const = 0;
    // `time` has reached `duration`.
    virtual bool ended() const = 0;
    // Why the item or the player failed.
    virtual std::shared_ptr<const NSError> error() const = 0;
    virtual void seek(double to) = 0;
    virtual void play() = 0;
    virtual void pause() = 0;
};

// The view that shows the video; its owner places and sizes it.
class ProvidesView {
  public:
    virtual ~ProvidesView() = default;
    virtual std::shared_ptr<UIView> view() const = 0;
};

// A subtitle or caption track.
class TextTrackMetadata {
  public:
    virtual ~TextTrackMetadata() = default;
    virtual std::string displayName() const = 0;
    // The track's language code, when it has one.
    virtual std::optional<std::string> locale() const = 0;
    // Subtitles for the deaf and hard of hearing.
    virtual bool isSDHTrack() const = 0;
    virtual std::string displayName(const std::optional<std::string>& locale) const = 0;
    // The platform option behind the track, when there is one.
    virtual AVMediaSelectionOptionRef mediaSelectionOption() const { return nullptr; }

    // Whether `option` stands for this track: the same locale (or both without one) and the
    // same SDH flag. Display names take no part.
    bool matches(const AVMediaSelectionOption& option) const;
};

using TextTrack = std::shared_ptr<const TextTrackMetadata>;

// True when the option describes music and sound and also transcribes spoken dialog for
// accessibility; the second is asked only when the first holds.
bool isSDHTrack(const AVMediaSelectionOption& option);

// A platform media-selection option seen as a text track: its own name, locale and SDH flag.
class MediaSelectionOptionTrack final : public TextTrackMetadata {
  public:
    explicit MediaSelectionOptionTrack(AVMediaSelectionOptionRef option)
        : option_(std::move(option)) {}

    std::string displayName() const override { return option_->displayName(); }
    std::optional<std::string> locale() const override { return option_->locale(); }
    bool isSDHTrack() const override { return ::isSDHTrack(*option_); }
    std::string displayName(const std::optional<std::string>& locale) const override {
        return option_->displayName(locale);
    }
    AVMediaSelectionOptionRef mediaSelectionOption() const override { return option_; }

  private:
    AVMediaSelectionOptionRef option_;
};

// The error that explains the player's failure: the current item's error (its underlying
// error when it has one), else the player's own error, else none.
std::shared_ptr<const NSError> playbackError(const AVPlayer& player);

class AirPlayCapable {
  public:
    virtual ~AirPlayCapable() = default;
    virtual bool isAirPlayEnabled() const = 0;
    virtual void setAirPlayEnabled(bool enabled) = 0;
};

class VolumeCapable {
  public:
    virtual ~VolumeCapable() = default;
    virtual float volume() const = 0;
    virtual void setVolume(float volume) = 0;
};

class FillModeCapable {
  public:
    virtual ~FillModeCapable() = default;
    virtual FillMode fillMode() const = 0;
    virtual void setFillMode(FillMode mode) = 0;
};

class PictureInPictureCapable {
  public:
    virtual ~PictureInPictureCapable() = default;
    // None where the platform offers no picture in picture.
    virtual std::shared_ptr<AVPictureInPictureController> pictureInPictureController() = 0;
};

class TextTrackCapable {
  public:
    using TextTracksCompletion =
        std::function<void(const std::vector<TextTrack>& tracks, const TextTrack& selected)>;

    virtual ~TextTrackCapable() = default;
    virtual TextTrack selectedTextTrack() const = 0;
    virtual std::vector<TextTrack> availableTextTracks() const = 0;
    // Loads what the item offers, then reports the tracks and the selected one.
    virtual void fetchTextTracks(TextTracksCompletion completion) = 0;
    // Shows the given track; none turns text off.
    virtual void select(const TextTrack& track) = 0;
};
