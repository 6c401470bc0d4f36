/*
 * Tests the player's plain value helpers: conversions from raw integers to enumerations,
 * PlayerError as an NSError, which error playbackError reports, SDH detection, and how a text
 * track matches a selection option.
 */
#include <gtest/gtest.h>

#include "Player/Player.h"

namespace {

// PlayerState accepts raw values up to 2, FillMode up to 1 and PlayerError up to 1; values past
// either end give nullopt.
TEST(PlayerTypes, RawValuesOutsideTheEnumerationsGiveNoValue) {
    EXPECT_EQ(playerStateFromRawValue(0), PlayerState::loading);
    EXPECT_EQ(playerStateFromRawValue(2), PlayerState::failed);
    EXPECT_EQ(playerStateFromRawValue(3), std::nullopt);
    EXPECT_EQ(playerStateFromRawValue(-1), std::nullopt);
    EXPECT_EQ(fillModeFromRawValue(1), FillMode::fill);
    EXPECT_EQ(fillModeFromRawValue(2), std::nullopt);
    EXPECT_EQ(playerErrorFromRawValue(1), PlayerError::loading);
    EXPECT_EQ(playerErrorFromRawValue(2), std::nullopt);
}

// The error code equals the enumeration's raw value: loading is 1, unknown is 0.
TEST(PlayerTypes, PlayerErrorDescribesItselfAsAPlatformError) {
    const NSError loading = nsError(PlayerError::loading);
    EXPECT_EQ(loading.domain(), "com.velmora.Reelwork");
    EXPECT_EQ(loading.code(), 1);
    EXPECT_EQ(loading.localizedDescription(), "An error occurred while loading the content.");
    const NSError unknown = nsError(PlayerError::unknown);
    EXPECT_EQ(unknown.code(), 0);
    EXPECT_EQ(unknown.localizedDescription(), "An unknown error occurred.");
}

// Builds an error with an empty description and an optional underlying error.
std::shared_ptr<const NSError> error(const char* domain, std::int64_t code,
                                     std::shared_ptr<const NSError> underlying = nullptr) {
    return describedError(domain, code, "", std::move(underlying));
}

// playbackError uses the item's underlying error if it is an error object, else the item's own
// error, else the player's error, and nullptr when none exists.
TEST(PlayerTypes, PlaybackErrorPrefersTheItemsUnderlyingError) {
    auto player = std::make_shared<AVPlayer>(nullptr);
    EXPECT_EQ(playbackError(*player), nullptr) << "no item, no player error";
    player->fail(error("Player", 9));
    EXPECT_EQ(playbackError(*player)->domain(), "Player") << "no item: the player's own error";

    auto item =
        std::make_shared<AVPlayerItem>(std::make_shared<AVURLAsset>("file:///a.mp4", nullptr));
    player->replaceCurrentItem(item);
    EXPECT_EQ(playbackError(*player)->domain(), "Player")
        << "an item without error: the player's error";

    item->setStatus(AVPlayerItemStatus::failed, error("Item", 1));
    EXPECT_EQ(playbackError(*player)->domain(), "Item");

    // An underlying-error entry that is no error object does not count.
    NSError::UserInfo info;
    // A string under the underlying-error key is not an error object, so the item's own error,
    // code 2, is reported.
    info.values["NSUnderlyingErrorKey"] = "not an error";
    item->setStatus(AVPlayerItemStatus::failed, std::make_shared<const NSError>("Item", 2, info));
    EXPECT_EQ(playbackError(*player)->code(), 2);

    item->setStatus(AVPlayerItemStatus::failed, error("Item", 3, error(NSPOSIXErrorDomain, 2)));
    EXPECT_EQ(playbackError(*player)->domain(), NSPOSIXErrorDomain);
}

AVMediaSelectionOption option(std::optional<std::string> locale,
                              std::vector<AVMediaCharacteristic> characteristics) {
    // Every option gets the same display name, so only locale and characteristics differ between
    // cases.
    return {AVMediaTypeSubtitle, std::move(locale), "name", std::move(characteristics)};
}

// A track counts as SDH only when it carries both of these characteristics.
const std::vector<AVMediaCharacteristic> kSDH = {
    AVMediaCharacteristicTranscribesSpokenDialogForAccessibility,
    AVMediaCharacteristicDescribesMusicAndSoundForAccessibility};

TEST(PlayerTypes, SDHNeedsBothAccessibilityCharacteristics) {
    EXPECT_TRUE(isSDHTrack(option("en", kSDH)));
    EXPECT_FALSE(
        isSDHTrack(option("en", {AVMediaCharacteristicTranscribesSpokenDialogForAccessibility})));
    EXPECT_FALSE(
        isSDHTrack(option("en", {AVMediaCharacteristicDescribesMusicAndSoundForAccessibility})));
    EXPECT_FALSE(isSDHTrack(option("en", {})));
}

// A track matches when both locales are equal, with absent matching only absent, and both have the
// same SDH flag.
TEST(PlayerTypes, TrackMatchesOptionByLocaleAndSDHFlagOnly) {
    struct Case {
        std::optional<std::string> trackLocale;
        std::vector<AVMediaCharacteristic> trackCharacteristics;
        std::optional<std::string> optionLocale;
        std::vector<AVMediaCharacteristic> optionCharacteristics;
        bool matches;
    };
    const Case cases[] = {
        {"fr", {}, "fr", {}, true},
        {"fr", kSDH, "fr", kSDH, true},
        {"fr", {}, "fr", kSDH, false},
        {"fr", {}, "en", {}, false},
        {std::nullopt, {}, std::nullopt, {}, true},
        {std::nullopt, kSDH, std::nullopt, kSDH, true},
        {std::nullopt, kSDH, std::nullopt, {}, false},
        {std::nullopt, {}, "fr", {}, false},
        {"fr", {}, std::nullopt, {}, false},
    };
    for (const auto& c : cases) {
        const MediaSelectionOptionTrack track(std::make_shared<AVMediaSelectionOption>(
            option(c.trackLocale, c.trackCharacteristics)));
        // Another display name: names take no part.
        const AVMediaSelectionOption other(AVMediaTypeSubtitle, c.optionLocale, "other",
                                           c.optionCharacteristics);
        EXPECT_EQ(track.matches(other), c.matches)
            << c.trackLocale.value_or("none") << " / " << c.optionLocale.value_or("none");
    }
}

}  // namespace
