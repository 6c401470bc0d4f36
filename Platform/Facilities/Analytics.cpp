/*
 * Appends analytics events and crash reports as one JSON object per line to files under the main
 * bundle's container directory, and reads the events back. A process-wide mutex serialises every
 * append and the read-back, so lines written from this process neither interleave nor get read
 * half written. configure counts its calls and installs the terminate handler only on the first.
 * That handler records the reason and aborts.
 */
#include "Facilities/Analytics.h"

#include <atomic>
#include <exception>
#include <fstream>
#include <iostream>
#include <mutex>
#include <nlohmann/json.hpp>

#include "Foundation/Bundle.h"

namespace {

std::mutex& fileMutex() {
    static std::mutex mutex;
    return mutex;
}

std::atomic<std::size_t>& configureCalls() {
    static std::atomic<std::size_t> calls{0};
    return calls;
}

void appendLine(const std::filesystem::path& file, const nlohmann::json& record) {
    std::lock_guard lock(fileMutex());
    std::error_code error;
    // A directory that cannot be made is not reported here; the failed write below is.
    std::filesystem::create_directories(file.parent_path(), error);
    std::ofstream stream(file, std::ios::app);
    stream << record.dump() << '\n';
    if (!stream) {
        std::cerr << "Analytics: cannot write " << file.string() << '\n';
    }
}

// Inside a terminate handler, current_exception gives the exception that was never caught, if any.
// A terminate without one keeps the reason "terminate", and non-standard exceptions are recorded
// as "unknown exception".
[[noreturn]] void reportCrash() {
    std::string reason = "terminate";
    if (const std::exception_ptr current = std::current_exception()) {
        try {
            std::rethrow_exception(current);
        } catch (const std::exception& exception) {
            reason = exception.what();
        } catch (...) {
            reason = "unknown exception";
        }
    }
    appendLine(Analytics::crashesFile(), {{"reason", reason}});
    std::abort();
}

}  // namespace

void Analytics::configure() {
    // fetch_add returns the previous count, so only the call that finds 0 installs the handler,
    // even when calls race.
    if (configureCalls().fetch_add(1) == 0) {
        std::set_terminate(reportCrash);
    }
}

bool Analytics::isConfigured() {
    return configureCalls().load() > 0;
}

std::size_t Analytics::configureCount() {
    return configureCalls().load();
}

std::filesystem::path Analytics::eventsFile() {
    return Bundle::main().containerDirectory() / "Library/Analytics/events.jsonl";
}

std::filesystem::path Analytics::crashesFile() {
    return Bundle::main().containerDirectory() / "Library/Analytics/crashes.jsonl";
}

void Analytics::logEvent(const std::string& name, const AnalyticsParameters& parameters) {
    appendLine(eventsFile(), {{"name", name}, {"parameters", parameters}});
}

std::vector<AnalyticsEvent> Analytics::recordedEvents() {
    std::vector<AnalyticsEvent> events;
    std::lock_guard lock(fileMutex());
    std::ifstream stream(eventsFile());
    std::string line;
    while (std::getline(stream, line)) {
        // Parsing without exceptions yields a discarded value instead of throwing. A missing key
        // falls back to an empty name or to no parameters.
        const auto record = nlohmann::json::parse(line, nullptr, false);
        if (record.is_discarded() || !record.is_object()) {
            continue;  // a line cut short by a crash
        }
        events.push_back({record.value("name", std::string()),
                          record.value("parameters", AnalyticsParameters())});
    }
    return events;
}
