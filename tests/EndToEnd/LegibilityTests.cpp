#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "AppSession.h"
#include "TempContainer.h"

// Every screen a person passes through in a session, drawn as the application draws it, in
// both idioms and both orientations: each view that has an identifier or a text draws
// something a person can tell from what lies behind it, and no text is cut. The console's
// `legibility` command compares the frame drawn with and without each view.
namespace {

struct Step {
    std::string screen;                 // the name a failure gives
    std::vector<std::string> commands;  // what leads there from the step before
};

// Views a fault of another area still leaves illegible, each with its reason; a listed fault
// that no longer appears is not an error. Empty when every screen is whole.
struct KnownFault {
    const char* screen;
    const char* idiom;        // "" for both
    const char* orientation;  // "" for both
    const char* view;         // a part of the fault's line
};
const std::vector<KnownFault> knownFaults = {
    // The in-app browser's page cannot be fetched here (no network but loopback) and the web
    // view shows a blank page instead of saying so; the browser's screen is being redone.
    {"the in-app browser", "", "", "WKWebView #webView"},
};

bool known(const std::string& screen, const std::string& idiom, const std::string& orientation,
           const std::string& fault) {
    for (const auto& k : knownFaults) {
        if (screen == k.screen && (*k.idiom == '\0' || idiom == k.idiom) &&
            (*k.orientation == '\0' || orientation == k.orientation) &&
            fault.find(k.view) != std::string::npos) {
            return true;
        }
    }
    return false;
}

class Legibility : public testing::TestWithParam<const char*> {
  protected:
    std::string run(AppSession& app, const std::string& command) {
        const auto reply = app.send(command);
        EXPECT_TRUE(reply.ok()) << command << " -> " << reply.status << "\n" << reply.output;
        return reply.output;
    }

    // The screen as it stands, then turned to landscape and back.
    void check(AppSession& app, const std::string& screen) {
        for (const char* orientation : {"portrait", "landscape-left"}) {
            run(app, std::string("rotate ") + orientation);
            run(app, "wait 0.5");
            const std::string faults = run(app, "legibility");
            // What the failure names can be looked at.
            const std::string picture = testing::TempDir() + "legibility-" + GetParam() + "-" +
                                        orientation + "-" + screen + ".png";
            if (faults.find("draws nothing: ") != std::string::npos ||
                faults.find("text cut: ") != std::string::npos) {
                run(app, "snapshot " + picture);
            }
            std::size_t start = 0;
            while (start < faults.size()) {
                const std::size_t end = faults.find('\n', start);
                const std::string line = faults.substr(start, end - start);
                start = end == std::string::npos ? faults.size() : end + 1;
                // The application's own console lines come between; the faults are these.
                const bool fault =
                    line.rfind("draws nothing: ", 0) == 0 || line.rfind("text cut: ", 0) == 0;
                if (fault && !known(screen, GetParam(), orientation, line)) {
                    ADD_FAILURE() << GetParam() << ", " << orientation << ", " << screen << ": "
                                  << line << " (see " << picture << ")";
                }
            }
        }
        run(app, "rotate portrait");
        run(app, "wait 0.5");
    }

    TempContainer container;
};

TEST_P(Legibility, EveryScreenOfASessionCanBeSeenAndRead) {
    ContentProgram service(LUMATRA_CONTENT_BINARY, DEMO_COURSE_DIR, DEMO_KEY);
    ASSERT_FALSE(service.baseURL().empty()) << "the content service did not start";
    setenv("LUMATRA_IDIOM", GetParam(), 1);  // NOLINT(concurrency-mt-unsafe): no threads yet
    AppSession app(LUMATRA_BINARY, service.baseURL(), container.path());
    unsetenv("LUMATRA_IDIOM");  // NOLINT(concurrency-mt-unsafe)

    const std::vector<Step> session = {
        {"the first onboarding page", {"wait-for \"Lumatra page 1\" 60"}},
        {"the second onboarding page", {"swipe left", "wait-for \"Lumatra page 2\" 10"}},
        {"the chapter list",
         {"tap \"Let’s Get Started\"", "wait-for \"1. Stance and Balance\" 60", "wait 1"}},
        {"the reading tab", {"tap \"Read and Learn\"", "wait 0.5"}},
        {"the share sheet", {"tap \"Watch Online\"", "tap Share", "wait 0.5"}},
        {"the handbook", {"tap Cancel", "tap Handbook", "wait-for pages=4 30"}},
        {"the author", {"tap Done", "tap Author", "wait 0.5"}},
        {"the social links", {"tap \"Follow the author\"", "wait 0.5"}},
        {"the in-app browser", {"tap YouTube", "wait 1"}},
        {"the settings", {"tap Done", "tap backPressed", "tap Done", "tap settingsButton"}},
        {"the contact page", {"tap \"Contact Us\"", "wait 1"}},
        {"the privacy page", {"tap Done", "tap \"Privacy Policy\"", "wait 1"}},
        {"the terms page", {"tap Done", "tap \"Terms and Conditions\"", "wait 1"}},
        {"the walkthrough from the settings", {"tap Done", "tap About", "wait 0.5"}},
        {"the streaming player",
         {"swipe left", "tap \"GO BACK\"", "tap backPressed", "wait 0.5", "select 0",
          "wait-for \"00:0\" 60", "wait 1"}},
        {"the quality chooser", {"tap qualityButton", "wait 0.5"}},
        {"the full-screen player", {"tap Cancel", "tap fullScreenPressed", "wait 0.5"}},
        {"the streaming player downloading",
         {"tap Done", "tap downloadButton", "wait-for Downloaded 120"}},
        {"the downloads list",
         {"tap backButtonPressed", "wait-for \"HomeVC visible\" 10", "tap Downloads",
          "wait-for \"1. Stance and Balance\" 10"}},
        {"the offline player", {"select 0", "wait 2"}},
        {"the offline player paused", {"tap shadowView", "wait 0.5"}},
        {"the delete confirmation",
         {"tap backButtonPressed", "wait-for \"HomeVC visible\" 10", "tap Downloads", "delete 0"}},
    };
    for (const auto& step : session) {
        SCOPED_TRACE(step.screen);
        for (const auto& command : step.commands) {
            run(app, command);
        }
        if (testing::Test::HasFatalFailure()) {
            return;
        }
        check(app, step.screen);
    }
    run(app, "alert Cancel");
    run(app, "quit");
    EXPECT_EQ(app.wait(), 0);
}

// The error alert, over the home screen, when the service refuses the application's key.
TEST_P(Legibility, TheErrorAlertCanBeReadAndAnswered) {
    ContentProgram service(LUMATRA_CONTENT_BINARY, DEMO_COURSE_DIR, "not the application's key");
    ASSERT_FALSE(service.baseURL().empty()) << "the content service did not start";
    setenv("LUMATRA_IDIOM", GetParam(), 1);  // NOLINT(concurrency-mt-unsafe): no threads yet
    AppSession app(LUMATRA_BINARY, service.baseURL(), container.path());
    unsetenv("LUMATRA_IDIOM");  // NOLINT(concurrency-mt-unsafe)
    run(app, "wait-for \"Lumatra page 1\" 60");
    run(app, "swipe left");
    run(app, "tap \"Let’s Get Started\"");
    run(app, "wait-for UIAlertController 60");
    check(app, "the error alert");
    run(app, "tap Ok");
    EXPECT_EQ(run(app, "screen").find("UIAlertController"), std::string::npos);
    run(app, "quit");
    EXPECT_EQ(app.wait(), 0);
}

INSTANTIATE_TEST_SUITE_P(Idioms, Legibility, testing::Values("phone", "pad"));

}  // namespace
