/*
 * Converts raw values to the player enums, accepting only their declared ranges. Also builds
 * platform errors for player failures, and works out text-track identity and playback errors from
 * platform objects.
 */
#include "Player/Player.h"

std::optional<PlayerState> playerStateFromRawValue(std::int64_t rawValue) {
    // Example: 2 gives failed, while 3 or -1 gives none.
    if (rawValue < 0 || rawValue > 2) {
        return std::nullopt;
    }
    return static_cast<PlayerState>(rawValue);
}

std::optional<FillMode> fillModeFromRawValue(std::int64_t rawValue) {
    if (rawValue < 0 || rawValue > 1) {
        return std::nullopt;
    }
    return static_cast<FillMode>(rawValue);
}

std::optional<PlayerError> playerErrorFromRawValue(std::int64_t rawValue) {
    if (rawValue < 0 || rawValue > 1) {
        return std::nullopt;
    }
    return static_cast<PlayerError>(rawValue);
}

NSError nsError(PlayerError error) {
    NSError::UserInfo info;
    info.localizedDescription = error == PlayerError::loading
                                    ? "An error occurred while loading the content."
                                    : "An unknown error occurred.";
    // The error code is the enum's raw value, so loading becomes 1.
    return {PlayerErrorDomain, static_cast<std::int64_t>(error), std::move(info)};
}

bool isSDHTrack(const AVMediaSelectionOption& option) {
    return option.hasMediaCharacteristic(
               AVMediaCharacteristicDescribesMusicAndSoundForAccessibility) &&
           option.hasMediaCharacteristic(
               AVMediaCharacteristicTranscribesSpokenDialogForAccessibility);
}

bool TextTrackMetadata::matches(const AVMediaSelectionOption& option) const {
    // Optional equality makes two tracks without a locale match. The qualified call reaches the
    // free function, not the member of the same name.
    return locale() == option.locale() && isSDHTrack() == ::isSDHTrack(option);
}

std::shared_ptr<const NSError> playbackError(const AVPlayer& player) {
    if (const auto& item = player.currentItem(); item && item->error()) {
        if (const auto& underlying = item->error()->userInfo().underlyingError) {
            return underlying;
        }
        return item->error();
    }
    return player.error();
}
