#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "Programs.h"
#include "TempContainer.h"

// The console as a person types at it on a terminal whose locale names no encoding.
namespace {

namespace fs = std::filesystem;

struct TypedConsole : testing::Test {
    TempContainer folder;

    programs::Changes environment() const {
        return {{"LANG", std::nullopt},
                {"LC_ALL", std::nullopt},
                {"LC_CTYPE", std::nullopt},
                {"TERM", "xterm"},
                {"XDG_STATE_HOME", (folder.path() / "state").string()},
                {"LUMATRA_CONTAINER", (folder.path() / "container").string()},
                // Nothing answers there: the home screen's request fails at once.
                {"LUMATRA_API_BASE_URL", "http://127.0.0.1:1/"}};
    }

    // Types `keys` at the next prompt, as a person does once it shows.
    static void atPrompt(programs::Terminal& app, const std::string& keys) {
        ASSERT_TRUE(app.waitFor("lumatra> ")) << app.shown();
        app.type(keys);
    }
    // Types a command line at the next prompt; its reply must be "ok".
    static void command(programs::Terminal& app, const std::string& keys) {
        atPrompt(app, keys);
        EXPECT_TRUE(app.waitFor("\r\nok\r\n")) << keys << "\n" << app.shown();
    }
};

TEST_F(TypedConsole, UTF8TabCompletionHelpAndHistoryKeptBetweenSessions) {
    {
        programs::Terminal app({LUMATRA_BINARY, "--console"}, environment());
        command(app, "wait-for WalkthroughVC 20\r");
        command(app, "swipe left\r");
        // Typed whole: the curly apostrophe arrives as the text holds it.
        command(app, "wait-for \"Let’s Get Started\" 5\r");
        // Tab completes the command, then the name on screen.
        command(app, "ta\tLet\t\r");
        command(app, "wait-for HomeVC 20\r");
        command(app, "help\r");
        for (const char* usage : {"snapshot FILE", "wait-for TEXT [SECONDS]", "log [N]", "quit"}) {
            EXPECT_NE(app.shown().find(usage), std::string::npos) << usage;
        }
        // Ctrl-C at the prompt ends the application as a termination request does.
        atPrompt(app, "\x03");
        EXPECT_EQ(app.finish(), 0) << app.shown();
    }
    EXPECT_TRUE(fs::exists(folder.path() / "state" / "org.lumatra.app" / "history"));

    // The next session's history holds the last one's lines: the up arrow brings back "help".
    programs::Terminal app({LUMATRA_BINARY, "--console"}, environment());
    command(app, "\x1b[A\r");
    EXPECT_NE(app.shown().find("snapshot FILE"), std::string::npos) << app.shown();
    command(app, "quit\r");
    EXPECT_EQ(app.finish(), 0) << app.shown();
}

}  // namespace
