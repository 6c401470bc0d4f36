#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "AVFoundation/CMTime.h"
#include "Foundation/NSError.h"
#include "Foundation/URL.h"

class AVMediaEngine;

using AVMediaType = std::string;
inline const AVMediaType AVMediaTypeVideo = "vide";
inline const AVMediaType AVMediaTypeAudio = "soun";
inline const AVMediaType AVMediaTypeText = "text";
inline const AVMediaType AVMediaTypeSubtitle = "sbtl";
inline const AVMediaType AVMediaTypeClosedCaption = "clcp";

using AVMediaCharacteristic = std::string;
inline const AVMediaCharacteristic AVMediaCharacteristicVisual = "public.visual";
inline const AVMediaCharacteristic AVMediaCharacteristicAudible = "public.audible";
inline const AVMediaCharacteristic AVMediaCharacteristicLegible = "public.legible";
inline const AVMediaCharacteristic AVMediaCharacteristicTranscribesSpokenDialogForAccessibility =
    "public.accessibility.transcribes-spoken-dialog";
inline const AVMediaCharacteristic AVMediaCharacteristicDescribesMusicAndSoundForAccessibility =
    "public.accessibility.describes-music-and-sound";

inline constexpr const char* AVFoundationErrorDomain = "AVFoundationErrorDomain";
inline constexpr std::int64_t AVErrorUnknown = -11800;
inline constexpr std::int64_t AVErrorFileFormatNotRecognized = -11828;
inline constexpr std::int64_t AVErrorFailedToLoadMediaData = -11849;
inline constexpr std::int64_t AVErrorOperationCancelled = -11879;

// What a media engine found in a media resource: the length and one entry per stream.
struct AVAssetTrackDescription {
    std::int32_t trackID = 0;
    AVMediaType mediaType;
    // ISO 639 language code from the stream's tags, when it has one.
    std::optional<std::string> languageCode;
    // Name the stream carries (its title), when it has one.
    std::optional<std::string> name;
    // Accessibility characteristics and the like, beyond those its media type implies.
    std::vector<AVMediaCharacteristic> characteristics;
};

struct AVAssetDescription {
    CMTime duration = kCMTimeIndefinite;
    std::vector<AVAssetTrackDescription> tracks;
};

class AVAssetTrack {
  public:
    explicit AVAssetTrack(AVAssetTrackDescription description)
        : description_(std::move(description)) {}

    std::int32_t trackID() const { return description_.trackID; }
    const AVMediaType& mediaType() const { return description_.mediaType; }
    const std::optional<std::string>& languageCode() const { return description_.languageCode; }

  private:
    AVAssetTrackDescription description_;
};

// One choice of a media-selection group, such as a subtitle language.
class AVMediaSelectionOption {
  public:
    AVMediaSelectionOption(AVMediaType mediaType, std::optional<std::string> locale,
                           std::string displayName,
                           std::vector<AVMediaCharacteristic> characteristics)
        : mediaType_(std::move(mediaType)),
          locale_(std::move(locale)),
          displayName_(std::move(displayName)),
          characteristics_(std::move(characteristics)) {}

    const AVMediaType& mediaType() const { return mediaType_; }
    // The option's language code, when it has one.
    const std::optional<std::string>& locale() const { return locale_; }
    const std::string& displayName() const { return displayName_; }
    // The name written for the given locale; names here are not translated.
    std::string displayName(const std::optional<std::string>& /*locale*/) const {
        return displayName_;
    }
    bool hasMediaCharacteristic(const AVMediaCharacteristic& characteristic) const;

  private:
    AVMediaType mediaType_;
    std::optional<std::string> locale_;
    std::string displayName_;
    std::vector<AVMediaCharacteristic> characteristics_;
};

using AVMediaSelectionOptionRef = std::shared_ptr<const AVMediaSelectionOption>;

// Options of which at most one plays at a time; the options keep one order.
class AVMediaSelectionGroup {
  public:
    explicit AVMediaSelectionGroup(std::vector<AVMediaSelectionOptionRef> options)
        : options_(std::move(options)) {}

    const std::vector<AVMediaSelectionOptionRef>& options() const { return options_; }
    bool allowsEmptySelection() const { return true; }

  private:
    std::vector<AVMediaSelectionOptionRef> options_;
};

enum class AVKeyValueStatus : std::int64_t {
    unknown = 0,
    loading = 1,
    loaded = 2,
    failed = 3,
    cancelled = 4
};

// A media resource at an address (a file path, a file:// or an http(s):// address). Its values
// are known once loaded; asking before then answers what is known (nothing).
class AVURLAsset : public std::enable_shared_from_this<AVURLAsset> {
  public:
    static std::shared_ptr<AVURLAsset> make(std::string url);
    static std::shared_ptr<AVURLAsset> make(const URL& url) { return make(url.absoluteString()); }
    AVURLAsset(std::string url, std::shared_ptr<AVMediaEngine> engine);

    const std::string& url() const { return url_; }
    // Indefinite until loaded.
    CMTime duration() const;
    std::vector<std::shared_ptr<const AVAssetTrack>> tracks() const;
    std::vector<AVMediaCharacteristic> availableMediaCharacteristicsWithMediaSelectionOptions()
        const;
    std::shared_ptr<const AVMediaSelectionGroup> mediaSelectionGroup(
        const AVMediaCharacteristic& characteristic) const;

    // Loads the named values ("duration", "tracks",
    // "availableMediaCharacteristicsWithMediaSelectionOptions", "playable") and calls `completion`
    // once, on the main queue, also when they were loaded before.
    void loadValuesAsynchronously(const std::vector<std::string>& keys,
                                  std::function<void()> completion);
    AVKeyValueStatus statusOfValue(const std::string& key,
                                   std::shared_ptr<const NSError>* error = nullptr) const;
    // The error that ended loading, if it failed.
    const std::shared_ptr<const NSError>& loadingError() const { return error_; }

    // Engine side, on the main thread: loading ended.
    void finishLoading(AVAssetDescription description);
    void failLoading(std::shared_ptr<const NSError> error);

    const std::shared_ptr<AVMediaEngine>& engine() const { return engine_; }

  private:
    void finish();

    std::string url_;
    std::shared_ptr<AVMediaEngine> engine_;
    AVKeyValueStatus status_ = AVKeyValueStatus::unknown;
    std::optional<AVAssetDescription> description_;
    std::vector<std::shared_ptr<const AVAssetTrack>> tracks_;
    std::map<AVMediaCharacteristic, std::shared_ptr<const AVMediaSelectionGroup>> groups_;
    std::shared_ptr<const NSError> error_;
    std::vector<std::function<void()>> waiting_;
};

using AVAsset = AVURLAsset;
