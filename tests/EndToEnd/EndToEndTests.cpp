#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "AppSession.h"
#include "ContentService.h"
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

    // The course's first chapter from a content service in the test, its one rendition
    // answered to downloads with `media` (the demo course's file, however the test wants it
    // sent), and as it is to the player's requests, which ask for ranges.
    static void serveFirstChapter(ContentService& service, ContentService::Response media) {
        media.file = fs::path(DEMO_COURSE_DIR) / "media" / "2001-360p.mp4";
        media.contentType = "video/mp4";
        ContentService::Response played;
        played.file = media.file;
        played.contentType = media.contentType;
        const std::string items =
            R"({"_embedded":{"items":[{"id":2001,"name":"1. Stance and Balance",)"
            R"("type":"video","duration":{"seconds":3},"thumbnail":{}}]},"total":1})";
        const std::string files = R"([{"quality":"360p","_links":{"source":{"href":")" +
                                  service.url("media/2001.mp4") + R"("}}}])";
        service.setHandler([items, files, media, played](const ContentService::Request& request)
                               -> std::optional<ContentService::Response> {
            if (request.path == "/media/2001.mp4") {
                return request.header("Range") ? played : media;
            }
            if (request.path.ends_with("/items")) {
                return ContentService::Response::json(items);
            }
            if (request.path == "/videos/2001/files") {
                return ContentService::Response::json(files);
            }
            return std::nullopt;
        });
    }

    // The size of the first download file in the container's tmp/ once one is being written.
    std::uintmax_t waitForDownloadFile() const {
        for (int tries = 0; tries < 6000; ++tries) {
            std::error_code ignored;
            for (const auto& entry : fs::directory_iterator(container.path() / "tmp", ignored)) {
                if (entry.path().filename().string().starts_with("download-") &&
                    fs::file_size(entry.path(), ignored) > 0) {
                    return fs::file_size(entry.path(), ignored);
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return 0;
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
    run(app, "tap Delete");  // the alert's button, by its title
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

// Every screen that covers another is left as a person leaves it, by touches on what the
// screen shows, on a phone and on a tablet; the screen behind then takes touches again.
TEST_F(EndToEnd, EveryCoveringScreenIsLeftByItsOwnControls) {
    ContentProgram service(LUMATRA_CONTENT_BINARY, DEMO_COURSE_DIR, DEMO_KEY);
    ASSERT_FALSE(service.baseURL().empty()) << "the content service did not start";
    for (const char* idiom : {"phone", "pad"}) {
        SCOPED_TRACE(idiom);
        TempContainer box;
        setenv("LUMATRA_IDIOM", idiom, 1);  // NOLINT(concurrency-mt-unsafe): no threads yet
        AppSession app(LUMATRA_BINARY, service.baseURL(), box.path());
        unsetenv("LUMATRA_IDIOM");  // NOLINT(concurrency-mt-unsafe)
        onboard(app);
        waitFor(app, "1. Stance and Balance");

        run(app, "tap Share");
        EXPECT_NE(run(app, "screen").find("UIActivityViewController"), std::string::npos);
        run(app, "tap Cancel");
        run(app, "tap Handbook");
        waitFor(app, "pages=4");
        run(app, "tap Done");

        run(app, "tap Author");
        run(app, "tap \"Follow the author\"");
        run(app, "tap YouTube");
        EXPECT_NE(run(app, "screen").find("SFSafariViewController"), std::string::npos);
        run(app, "tap Done");  // the browser's: the one a finger can reach
        run(app, "tap backPressed");
        run(app, "tap Done");
        waitFor(app, "HomeVC visible");

        // The quality chooser's actions by their titles; its "1080p" is the one on top.
        run(app, "select 0");
        waitForPlaying(app);
        run(app, "tap qualityButton");
        run(app, "tap Cancel");
        run(app, "tap qualityButton");
        run(app, "tap 720p");
        EXPECT_NE(lineOf(run(app, "screen"), "qualityButton").find("title=\"720p\""),
                  std::string::npos);

        run(app, "tap fullScreenPressed");
        EXPECT_NE(run(app, "screen").find("presents AVPlayerViewController"), std::string::npos);
        run(app, "tap Done");
        const std::string screen = run(app, "screen");
        EXPECT_EQ(screen.find("AVPlayerViewController"), std::string::npos) << screen;
        run(app, "tap playButton");  // paused by the end of full screen, it plays again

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
    run(app, "tap Ok");
    run(app, "quit");
    EXPECT_EQ(app.wait(), 0);
}

// A second instance on the container of a running one refuses to start, and takes nothing from
// the first: its download in flight lands and is recorded.
TEST_F(EndToEnd, ASecondInstanceOnTheSameContainerLeavesTheFirstOnesDownloadAlone) {
    ContentService service;
    ContentService::Response media;
    media.stallAfter = 200'000;  // the download waits half way until the second one has run
    serveFirstChapter(service, media);
    AppSession first(LUMATRA_BINARY, service.baseURL(), container.path());
    onboard(first);
    waitFor(first, "1. Stance and Balance");
    run(first, "select 0");
    waitForPlaying(first);
    run(first, "tap downloadButton");
    ASSERT_GT(waitForDownloadFile(), 0u) << "no download in flight";

    AppSession second(LUMATRA_BINARY, service.baseURL(), container.path());
    EXPECT_EQ(second.wait(), 1);
    EXPECT_GT(waitForDownloadFile(), 0u) << "the download in flight lost its file";

    service.releaseStalls();
    waitFor(first, "Downloaded", 120);
    EXPECT_EQ(fs::file_size(container.path() / "Documents" / "2001.mp4"),
              fs::file_size(fs::path(DEMO_COURSE_DIR) / "media" / "2001-360p.mp4"));
    run(first, "tap backButtonPressed");
    run(first, "tap Downloads");
    EXPECT_NE(run(first, "screen").find("rows=1"), std::string::npos);
    run(first, "quit");
    EXPECT_EQ(first.wait(), 0);
}

// A process killed between moving its download into Documents and recording it leaves the file
// alone. The next launch removes it: the chapter is not shown as downloaded, and can be again.
TEST_F(EndToEnd, AFileLeftWithoutItsRecordIsGoneAtTheNextLaunch) {
    ContentService service;
    serveFirstChapter(service, {});
    fs::create_directories(container.path() / "Documents");
    fs::copy_file(fs::path(DEMO_COURSE_DIR) / "media" / "2001-360p.mp4",
                  container.path() / "Documents" / "2001.mp4");
    AppSession app(LUMATRA_BINARY, service.baseURL(), container.path());
    onboard(app);
    waitFor(app, "1. Stance and Balance");
    EXPECT_FALSE(fs::exists(container.path() / "Documents" / "2001.mp4"));
    run(app, "tap Downloads");
    EXPECT_NE(run(app, "screen").find("rows=0"), std::string::npos);
    run(app, "tap \"Watch Online\"");
    run(app, "select 0");
    waitForPlaying(app);
    const std::string button = lineOf(run(app, "screen"), "downloadButton");
    EXPECT_EQ(button.find("Downloaded"), std::string::npos) << button;
    run(app, "tap downloadButton");
    waitFor(app, "Downloaded", 120);
    EXPECT_TRUE(fs::exists(container.path() / "Documents" / "2001.mp4"));
    run(app, "quit");
    EXPECT_EQ(app.wait(), 0);
}

// A download whose answer gives no size and breaks off half way ends as such a body ends: it is
// not a chapter, so nothing is recorded and the chapter can be downloaded again.
TEST_F(EndToEnd, ADownloadCutShortWithoutASizeIsNotRecorded) {
    ContentService service;
    ContentService::Response cut;
    cut.framing = ContentService::Framing::closeDelimited;
    cut.dropAfter = fs::file_size(fs::path(DEMO_COURSE_DIR) / "media" / "2001-360p.mp4") / 2;
    serveFirstChapter(service, cut);
    AppSession app(LUMATRA_BINARY, service.baseURL(), container.path());
    onboard(app);
    waitFor(app, "1. Stance and Balance");
    run(app, "select 0");
    waitForPlaying(app);
    run(app, "tap downloadButton");
    // The application's printed lines are in the console's log.
    std::string printed;
    for (int tries = 0; tries < 600 && printed.find("Task completed:") == std::string::npos;
         ++tries) {
        run(app, "wait 0.1");
        printed = run(app, "log 1000");
    }
    ASSERT_NE(printed.find("Task completed:"), std::string::npos) << printed;
    const std::string button = lineOf(run(app, "screen"), "downloadButton");
    EXPECT_EQ(button.find("Downloaded"), std::string::npos) << button;
    EXPECT_FALSE(fs::exists(container.path() / "Documents" / "2001.mp4"));
    run(app, "tap backButtonPressed");
    run(app, "tap Downloads");
    EXPECT_NE(run(app, "screen").find("rows=0"), std::string::npos);
    run(app, "quit");
    EXPECT_EQ(app.wait(), 0);
}

}  // namespace
