#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

// The eight editions of the course family that this code base builds.
enum class Edition : std::uint8_t {
    Brisko = 0,
    Celdra = 1,
    Dunvar = 2,
    Efrin = 3,
    Avrel = 4,
    Lumatra = 5,
    Hesmo = 6,
    Ivrel = 7,
};

inline constexpr std::array<Edition, 8> allEditions = {
    Edition::Brisko, Edition::Celdra,  Edition::Dunvar, Edition::Efrin,
    Edition::Avrel,  Edition::Lumatra, Edition::Hesmo,  Edition::Ivrel,
};

// The application-wide selector: Brisko until launch selects Lumatra. Initialised once,
// safely from any thread; every per-edition lookup reads it afresh.
Edition currentEdition();
// Only the launch steps write it.
void setCurrentEdition(Edition edition);

// Per-edition values.
std::string_view analyticsCode(Edition edition);
std::string_view editionTitle(Edition edition);
// The edition's content collection on the video platform (a decimal number, as text).
std::string collectionIdentifier(Edition edition);
// The chapter cells hide their shadow view in Dunvar and Efrin only.
bool isShadowViewHidden(Edition edition);

// Suffixes of the analytics events.
namespace EventSuffix {
inline constexpr std::string_view getStarted = "_GetStarted";
inline constexpr std::string_view pdfClicked = "_PDFClicked";
inline constexpr std::string_view instagramClicked = "_InstagramClicked";
inline constexpr std::string_view youtubeClicked = "_YoutubeClicked";
inline constexpr std::string_view websiteClicked = "_WebsiteClicked";
inline constexpr std::string_view musicClicked = "_MusicClicked";
}  // namespace EventSuffix

// "ios_" + the edition's analytics code + suffix.
std::string eventName(Edition edition, std::string_view suffix);
// Logs the current edition's event with this suffix and empty parameters.
void logEditionEvent(std::string_view suffix);
