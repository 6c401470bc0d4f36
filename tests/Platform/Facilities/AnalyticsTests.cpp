/*
 * Tests the analytics facility inside a temporary container. Logged events are kept in order with
 * their parameters and appended to the events file one JSON object per line. After configure, an
 * exception that escapes a thread ends the process and leaves its message as a JSON line in the
 * crashes file.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <stdexcept>
#include <thread>

#include "Facilities/Analytics.h"
#include "TempContainer.h"

namespace {

TEST(Analytics, EventsAreAppendedAsJSONLines) {
    TempContainer container;
    Analytics::logEvent("ios_Lumatra_PDFClicked");
    // The name and parameter carry a quote, a backslash and a newline, which must come back
    // unchanged.
    Analytics::logEvent("quote\"and\\slash", {{"line", "a\nb"}, {"empty", ""}});

    const std::vector<AnalyticsEvent> expected = {
        {"ios_Lumatra_PDFClicked", {}},
        {"quote\"and\\slash", {{"line", "a\nb"}, {"empty", ""}}},
    };
    EXPECT_EQ(Analytics::recordedEvents(), expected);

    std::ifstream file(Analytics::eventsFile());
    std::string first;
    std::getline(file, first);
    // An event with no parameters is written with an empty object.
    EXPECT_EQ(first, R"({"name":"ios_Lumatra_PDFClicked","parameters":{}})");
}

TEST(Analytics, AnUncaughtExceptionIsReportedAfterConfigure) {
    TempContainer container;
    // EXPECT_DEATH runs the block in a child process, where the exception escaping the thread
    // calls std::terminate; "" accepts any output. The parent reads the crashes file afterwards,
    // so the report must reach the disk before the child dies.
    EXPECT_DEATH(
        {
            Analytics::configure();
            std::thread([] { throw std::runtime_error("boom"); }).join();
        },
        "");
    std::ifstream file(Analytics::crashesFile());
    std::string line;
    ASSERT_TRUE(std::getline(file, line));
    EXPECT_EQ(line, R"({"reason":"boom"})");
}

}  // namespace
