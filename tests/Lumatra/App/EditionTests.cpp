/*
 * Checks the Edition enumeration and the functions that take an edition. It covers one-byte
 * storage and the order of allEditions, then each edition's code, title, shadow flag, collection
 * identifier and event names. The last test checks the process-wide current edition and the events
 * logged with it. That test expects the selector untouched when it starts, so nothing else in this
 * program may set it before.
 */
#include <gtest/gtest.h>

#include "App/Edition.h"
#include "Facilities/Analytics.h"
#include "TempContainer.h"

namespace {

TEST(Edition, CasesAreNumberedInOneByte) {
    // The enumeration must fit in one byte.
    static_assert(sizeof(Edition) == 1);
    const Edition expected[] = {Edition::Brisko, Edition::Celdra,  Edition::Dunvar, Edition::Efrin,
                                Edition::Avrel,  Edition::Lumatra, Edition::Hesmo,  Edition::Ivrel};
    // Each edition's number equals its index in allEditions. The order is not alphabetical: Avrel
    // is fifth.
    for (std::size_t number = 0; number < allEditions.size(); ++number) {
        EXPECT_EQ(static_cast<std::size_t>(allEditions[number]), number);
        EXPECT_EQ(allEditions[number], expected[number]);
    }
}

TEST(Edition, PerEditionTable) {
    struct Row {
        Edition edition;
        const char* code;
        bool shadowHidden;
    };
    const Row rows[] = {
        {Edition::Brisko, "Brisko", false}, {Edition::Celdra, "Celdra", false},
        {Edition::Dunvar, "Dunvar", true},  {Edition::Efrin, "Efrin", true},
        {Edition::Avrel, "Avrel", false},   {Edition::Lumatra, "Lumatra", false},
        {Edition::Hesmo, "Hesmo", false},   {Edition::Ivrel, "Ivrel", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.code);
        EXPECT_EQ(analyticsCode(row.edition), row.code);
        EXPECT_EQ(editionTitle(row.edition), row.code);
        EXPECT_EQ(isShadowViewHidden(row.edition), row.shadowHidden);
        EXPECT_EQ(eventName(row.edition, EventSuffix::pdfClicked),
                  std::string("ios_") + row.code + "_PDFClicked");
        // A build setting: a decimal number.
        const std::string collection = collectionIdentifier(row.edition);
        // The collection identifier must be non-empty and made only of decimal digits.
        EXPECT_FALSE(collection.empty());
        EXPECT_EQ(collection.find_first_not_of("0123456789"), std::string::npos);
    }
}

TEST(Edition, EventNamesDifferOnlyInTheCode) {
    const std::pair<std::string_view, const char*> suffixes[] = {
        {EventSuffix::getStarted, "_GetStarted"},
        {EventSuffix::pdfClicked, "_PDFClicked"},
        {EventSuffix::instagramClicked, "_InstagramClicked"},
        {EventSuffix::youtubeClicked, "_YoutubeClicked"},
        {EventSuffix::websiteClicked, "_WebsiteClicked"},
        {EventSuffix::musicClicked, "_MusicClicked"},
    };
    // Each name is "ios_" + code + suffix, so only the code differs between editions.
    for (const auto& [suffix, text] : suffixes) {
        EXPECT_EQ(eventName(Edition::Avrel, suffix), std::string("ios_Avrel") + text);
        EXPECT_EQ(eventName(Edition::Lumatra, suffix), std::string("ios_Lumatra") + text);
    }
}

// One test reads and writes the process-wide selector, in order: first use, then launch.
TEST(Edition, SelectorStartsAtBriskoAndLogsWithTheSelectedCode) {
    TempContainer container;
    // Brisko before any setCurrentEdition call.
    EXPECT_EQ(currentEdition(), Edition::Brisko);
    logEditionEvent(EventSuffix::getStarted);
    setCurrentEdition(Edition::Lumatra);
    EXPECT_EQ(currentEdition(), Edition::Lumatra);
    logEditionEvent(EventSuffix::pdfClicked);

    const std::vector<AnalyticsEvent> expected = {{"ios_Brisko_GetStarted", {}},
                                                  {"ios_Lumatra_PDFClicked", {}}};
    // Each log uses the edition selected at the time, in call order, with no parameters.
    EXPECT_EQ(Analytics::recordedEvents(), expected);
}

}  // namespace
