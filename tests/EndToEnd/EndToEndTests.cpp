#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "AppSession.h"
#include "SoundDevice.h"
#include "TempContainer.h"

// A person's first session with the course: the application and the content service run as
// built, every step through the console, nothing inside the application short-cut.
namespace {

namespace fs = std::filesystem;

class EndToEnd : public testing::Test {
  protected:
    // The command's reply, which must be "ok".
    static std::string run(AppSession& app, const std::string& command) {
        const auto reply = app.send(command);
        EXPECT_TRUE(reply.ok()) << command << " -> " << reply.status << "\n" << reply.output;
        return reply.output;
    }
    static void waitFor(AppSession& app, const std::string& text, int seconds = 60) {
        run(app, "wait-for \"" + text + "\" " + std::to_string(seconds));
    }
    // Launch, splash, the two onboarding pages and "Let’s Get Started".
    static void onboard(AppSession& app) {
        waitFor(app, "Lumatra page 1");
        run(app, "swipe left");
        waitFor(app, "Lumatra page 2");
        run(app, "tap \"Let’s Get Started\"");
    }

    // Waits until the time text shows the chapter's position at one second or later: the
    // player has started and its clock runs.
    static void waitForPlaying(AppSession& app) {
        for (int tries = 0; tries < 300; ++tries) {
            const std::string time = lineOf(run(app, "screen"), "timeRangeLabel");
            const auto at = time.find("text=\"");
            if (at != std::string::npos && time.compare(at + 6, 5, "00:00") != 0 &&
                time.compare(at + 6, 1, "0") == 0) {
                return;
            }
            run(app, "wait 0.2");
        }
        ADD_FAILURE() << "the chapter does not play";
    }

    // The dump's line for the view with that accessibility identifier.
    static std::string lineOf(const std::string& screen, const std::string& identifier) {
        const auto at = screen.find("#" + identifier + " ");
        if (at == std::string::npos) {
            return "";
        }
        return screen.substr(at, screen.find('\n', at) - at);
    }

    // Whether the samples SDL's disk driver wrote (32-bit floats) hold any sound.
    static bool soundHeard(const fs::path& file) {
        std::ifstream in(file, std::ios::binary);
        float sample = 0;
        while (in.read(reinterpret_cast<char*>(&sample), sizeof sample)) {
            if (std::abs(sample) > 1e-3F) {
                return true;
            }
        }
        return false;
    }

    TempContainer container;
};

TEST_F(EndToEnd, StreamDownloadAndPlayOfflineThenDelete) {
    ContentProgram service(LUMATRA_CONTENT_BINARY, DEMO_COURSE_DIR, DEMO_KEY);
    ASSERT_FALSE(service.baseURL().empty()) << "the content service did not start";
    // The application's sound goes to SDL's disk driver, which plays in real time into a file.
    const fs::path sound = container.path() / "sound.raw";
    useDiskSoundDevice(sound);
    AppSession app(LUMATRA_BINARY, service.baseURL(), container.path());
    useNoSoundDevice();

    EXPECT_NE(run(app, "screen").find("SplashVC"), std::string::npos);
    onboard(app);
    waitFor(app, "1. Stance and Balance");
    std::string screen = run(app, "screen");
    EXPECT_NE(screen.find("HomeVC visible"), std::string::npos) << screen;
    EXPECT_NE(screen.find("rows=6"), std::string::npos) << screen;

    // The first chapter streams in its best rendition and plays on, with its sound.
    run(app, "select 0");
    waitForPlaying(app);
    EXPECT_TRUE(soundHeard(sound));
    screen = run(app, "screen");
    EXPECT_NE(screen.find("presents VideoPlayerVC"), std::string::npos) << screen;
    // The player's printed lines go to the console's log, not between its replies.
    EXPECT_EQ(screen.find("Buffer: "), std::string::npos) << screen;
    EXPECT_NE(run(app, "log 100").find("Buffer: "), std::string::npos);
    std::ifstream log(fs::path(std::getenv("XDG_STATE_HOME")) / "org.lumatra.app" / "output.log");
    EXPECT_NE(std::string(std::istreambuf_iterator<char>(log), {}).find("Buffer: "),
              std::string::npos);
    EXPECT_NE(lineOf(screen, "qualityButton").find("title=\"1080p\""), std::string::npos) << screen;

    // The quality chooser lists the renditions; 720p replaces the player.
    run(app, "tap qualityButton");
    screen = run(app, "screen");
    EXPECT_NE(screen.find(R"(actions=["360p", "720p", "1080p", "Cancel"])"), std::string::npos)
        << screen;
    run(app, "alert 720p");
    screen = run(app, "screen");
    EXPECT_NE(lineOf(screen, "qualityButton").find("title=\"720p\""), std::string::npos) << screen;

    // The download runs to its end and is recorded.
    run(app, "tap downloadButton");
    waitFor(app, "Downloaded", 120);
    EXPECT_TRUE(fs::exists(container.path() / "Documents" / "2001.mp4"));

    // Under "Downloads", it plays with the content service gone.
    run(app, "tap backButtonPressed");
    run(app, "tap Downloads");
    waitFor(app, "1. Stance and Balance");
    ASSERT_TRUE(service.stop());
    run(app, "select 0");
    waitFor(app, "presents DownloadedVideoPlayerVC");
    waitForPlaying(app);
    screen = run(app, "screen");
    EXPECT_NE(screen.find("720p"), std::string::npos) << screen;

    // Deleted after the confirmation: the row and the file go.
    run(app, "tap backButtonPressed");
    waitFor(app, "HomeVC visible");
    run(app, "delete 0");
    screen = run(app, "screen");
    EXPECT_NE(screen.find("message=\"Are you sure you want to delete this video?\""),
              std::string::npos)
        << screen;
    run(app, "alert Delete");
    screen = run(app, "screen");
    EXPECT_NE(screen.find("rows=0"), std::string::npos) << screen;
    EXPECT_FALSE(fs::exists(container.path() / "Documents" / "2001.mp4"));

    run(app, "quit");
    EXPECT_EQ(app.wait(), 0);
}

// Each page the home screen opens is left open as the application quits: what the pages hold
// (the handbook's document, the author's page) is torn down while the libraries that read them
// are still whole.
TEST_F(EndToEnd, ThePagesBesideTheChaptersOpenAndTheApplicationStillEndsCleanly) {
    ContentProgram service(LUMATRA_CONTENT_BINARY, DEMO_COURSE_DIR, DEMO_KEY);
    ASSERT_FALSE(service.baseURL().empty()) << "the content service did not start";
    for (const char* button : {"pdfButtonPressed", "aboutAuthorPressed", "settingsButton"}) {
        SCOPED_TRACE(button);
        TempContainer pageContainer;
        AppSession app(LUMATRA_BINARY, service.baseURL(), pageContainer.path());
        onboard(app);
        waitFor(app, "1. Stance and Balance");
        run(app, std::string("tap ") + button);
        const std::string screen = run(app, "screen");
        if (std::string(button) == "pdfButtonPressed") {
            EXPECT_NE(screen.find("pages=4"), std::string::npos) << screen;
        }
        run(app, "quit");
        EXPECT_EQ(app.wait(), 0);
    }
}

TEST_F(EndToEnd, AWrongKeyShowsTheErrorOnTheHomeScreen) {
    ContentProgram service(LUMATRA_CONTENT_BINARY, DEMO_COURSE_DIR, "not the application's key");
    ASSERT_FALSE(service.baseURL().empty()) << "the content service did not start";
    AppSession app(LUMATRA_BINARY, service.baseURL(), container.path());

    onboard(app);
    waitFor(app, "UIAlertController");
    const std::string screen = run(app, "screen");
    EXPECT_NE(screen.find("UIAlertController title=\"Error\""), std::string::npos) << screen;
    EXPECT_NE(screen.find("HomeVC"), std::string::npos) << screen;
    EXPECT_NE(screen.find("rows=0"), std::string::npos) << screen;
    run(app, "alert Ok");
    run(app, "quit");
    EXPECT_EQ(app.wait(), 0);
}

}  // namespace
