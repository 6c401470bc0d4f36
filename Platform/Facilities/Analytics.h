#pragma once

#include <cstddef>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

using AnalyticsParameters = std::map<std::string, std::string>;

struct AnalyticsEvent {
    std::string name;
    AnalyticsParameters parameters;
    bool operator==(const AnalyticsEvent&) const = default;
};

// The analytics and crash-report client. Events are appended as JSON lines
// ({"name": ..., "parameters": {...}}) to <container>/Library/Analytics/events.jsonl;
// after configure(), an uncaught exception is appended to crashes.jsonl beside it
// before the process aborts.
class Analytics {
  public:
    // Starts the client; the application calls it once at launch.
    static void configure();
    static bool isConfigured();
    static std::size_t configureCount();

    static void logEvent(const std::string& name, const AnalyticsParameters& parameters = {});

    static std::filesystem::path eventsFile();
    static std::filesystem::path crashesFile();
    // The events recorded in the current container, oldest first, read back from the file.
    static std::vector<AnalyticsEvent> recordedEvents();
};
