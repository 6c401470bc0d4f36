/*
 * Drives the console's command layer against a small hand-built window, then runs the built
 * program on script files. The fixture builds one window per test: a button that counts its
 * presses in plays, two labels with the same text, a hidden button, and a button under a covering
 * view. failureOf hands a line to Console::run and advances the main run loop so the command's
 * callback can fire. It then returns the failure text, which is empty on success. The script test
 * instead starts the binary through a shell pipe and checks its merged output and its exit status.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "App/Console.h"
#include "Dispatch/Dispatch.h"
#include "TempContainer.h"
#include "UIKit/UIApplication.h"
#include "UIKit/UIButton.h"
#include "UIKit/UILabel.h"
#include "UIKit/UIScrollView.h"
#include "UIKit/UIViewController.h"
#include "UIKit/UIWindow.h"

namespace {

// A window with a few named controls, and the console's answers to commands on it.
struct ConsoleCommands : testing::Test {
    // Every frame set below lies inside this 390 by 844 window.
    std::shared_ptr<UIWindow> window = std::make_shared<UIWindow>(CGRect{0, 0, 390, 844});
    std::shared_ptr<UIButton> play = std::make_shared<UIButton>();
    // Counts touchUpInside actions on the play button, so each test can tell whether a command
    // pressed it.
    int plays = 0;

    void SetUp() override {
        auto controller = std::make_shared<UIViewController>();
        auto root = std::make_shared<UIView>();
        // The builder returns the same root each time, so the views added to root here are what
        // the controller shows.
        controller->setViewBuilder([root](UIViewController&) { return root; });
        play->setFrame({10, 10, 100, 40});
        play->setTitle(std::string("Play"), UIControlState::normal);
        play->setAccessibilityIdentifier("playButton");
        play->addAction([this](UIControl&, const UIEvent*) { ++plays; },
                        UIControlEvents::touchUpInside);
        root->addSubview(play);
        // Two labels with the same text in the same frame make the name "Twice" ambiguous, and tap
        // refuses it with a count of 2.
        for (const char* text : {"Twice", "Twice"}) {
            auto label = std::make_shared<UILabel>();
            label->setText(text);
            label->setFrame({10, 100, 100, 20});
            root->addSubview(label);
        }
        // Hidden and given no frame: tap refuses it as hidden, and completion leaves it out.
        auto hidden = std::make_shared<UIButton>();
        hidden->setAccessibilityIdentifier("hiddenButton");
        hidden->setHidden(true);
        root->addSubview(hidden);
        // Its frame, y 200 to 240, lies wholly inside cover's y 180 to 280. Cover is added after
        // it, so it sits on top, and tap names UIView as the view covering it.
        auto covered = std::make_shared<UIButton>();
        covered->setFrame({10, 200, 100, 40});
        covered->setAccessibilityIdentifier("coveredButton");
        root->addSubview(covered);
        auto cover = std::make_shared<UIView>();
        cover->setFrame({0, 180, 390, 100});
        root->addSubview(cover);
        window->setRootViewController(controller);
        window->makeKeyAndVisible();
        // Runs the queued work until none is left, so the loaded view tree is in place before any
        // command.
        MainRunLoop::runUntilIdle();
    }
    // Takes this test's window out of the shared application, so the next test does not find it.
    void TearDown() override { UIApplication::shared().removeWindow(window.get()); }

    // The command's failure ("" when it succeeded), after it has finished.
    std::string failureOf(const std::string& line, std::string* output = nullptr) {
        // Stays false if the callback has not run by the end of the advance, and the check below
        // reports that.
        bool finished = false;
        std::string failure;
        Console::run(line, [&](const std::string& out, const std::string& why) {
            finished = true;
            failure = why;
            if (output) {
                *output = out;
            }
        });
        // Moves the main run loop far enough that timed commands reach their limit before the
        // check, for example wait-for Nowhere 2.
        MainRunLoop::advance(20);
        EXPECT_TRUE(finished) << line;
        return failure;
    }
};

TEST_F(ConsoleCommands, TapsThroughHitTestingByIdentifierOrTitle) {
    EXPECT_EQ(failureOf("tap playButton"), "");
    EXPECT_EQ(failureOf("tap Play"), "");
    // One tap by accessibility identifier and one by title press the same button, so plays is 2.
    EXPECT_EQ(plays, 2);
    std::string dump;
    EXPECT_EQ(failureOf("screen", &dump), "");
    // The screen dump marks an accessibility identifier with a leading #.
    EXPECT_NE(dump.find("#playButton"), std::string::npos);
}

TEST_F(ConsoleCommands, BadInputIsRefusedAndChangesNothing) {
    struct Case {
        const char* line;
        const char* failure;
    };
    // Each line must be refused with exactly this text. For coveredButton the text names the
    // covering view's class, and wait-for gives its limit with three decimals.
    const Case cases[] = {
        {"dance", "unknown command: dance (help lists the commands)"},
        {"tap", "usage: tap TEXT"},
        {"tap nothingHere", "nothing on screen is named \"nothingHere\""},
        {"tap Twice", "2 views are named \"Twice\""},
        {"tap hiddenButton", "\"hiddenButton\" is hidden"},
        {"tap coveredButton", "\"coveredButton\" is covered by UIView"},
        {"select 0", "no table is shown"},
        {"alert Ok", "no alert is shown"},
        {"swipe up", "swipe left or swipe right"},
        {"rotate sideways", "rotate portrait, landscape-left or landscape-right"},
        {"wait soon", "not a number of seconds: soon"},
        {"slide playButton 3", "\"playButton\" is not a slider"},
        {"tap \"Play", "unmatched quote"},
        {"wait-for Nowhere 2", "\"Nowhere\" did not appear within 2.000 s"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(failureOf(c.line), c.failure) << c.line;
    }
    // None of the refused lines may have pressed the play button.
    EXPECT_EQ(plays, 0);
}

// Only what a finger could reach is on screen: not a text under another view, nor a row
// scrolled out of its list; a button with only its edge showing is pressed there.
TEST_F(ConsoleCommands, ViewsUnderOthersOrScrolledAwayAreNotOnScreen) {
    // The same root that the SetUp builder returns.
    const auto root = window->rootViewController()->view();
    auto hiddenText = std::make_shared<UILabel>(CGRect{10, 300, 100, 20});
    hiddenText->setText("Under the sheet");
    root->addSubview(hiddenText);
    // The list shows content rows 0 to 100. farRow sits at 150 to 170 in its content, so it is out
    // of view until the offset changes.
    auto list = std::make_shared<UIScrollView>(CGRect{0, 400, 390, 100});
    auto farRow = std::make_shared<UILabel>(CGRect{10, 150, 100, 20});
    farRow->setText("Far row");
    list->addSubview(farRow);
    root->addSubview(list);
    int edgeTaps = 0;
    auto edge = std::make_shared<UIButton>(CGRect{10, 600, 100, 40});
    edge->setTitle(std::string("Edge"), UIControlState::normal);
    edge->addAction([&](UIControl&, const UIEvent*) { ++edgeTaps; },
                    UIControlEvents::touchUpInside);
    root->addSubview(edge);
    // The sheet spans y 290 to 330 and is added after hiddenText, which spans y 300 to 320, so it
    // covers the text.
    auto sheet = std::make_shared<UIView>(CGRect{0, 290, 390, 40});
    sheet->setBackgroundColor(UIColor::white());
    root->addSubview(sheet);
    // Spans x 0 to 90 and y 590 to 650, over most of Edge (x 10 to 110, y 600 to 640). Only the
    // strip from x 90 to 110 stays reachable, and the tap must land there.
    auto partCover = std::make_shared<UIView>(CGRect{0, 590, 90, 60});
    root->addSubview(partCover);

    EXPECT_EQ(failureOf("tap \"Under the sheet\""), "\"Under the sheet\" is covered by UIView");
    EXPECT_EQ(failureOf("tap \"Far row\""), "\"Far row\" is out of view");
    EXPECT_EQ(failureOf("tap Edge"), "");
    EXPECT_EQ(edgeTaps, 1);
    // With offset 150 the visible content becomes 150 to 250, which holds farRow.
    list->setContentOffset({0, 150});
    EXPECT_EQ(failureOf("tap \"Far row\""), "") << "scrolled into view";
}

// Tab's offers: commands by their start, then what is on screen for the commands that take a
// name, the choices of those that list them, and nothing where nothing fits.
TEST_F(ConsoleCommands, CompletesCommandsAndTheNamesOnScreen) {
    using Lines = std::vector<std::string>;
    struct Case {
        const char* typed;
        Lines offered;
    };
    // The double space and the open quote are kept in what is offered, and an open quote is closed
    // around the name.
    const Case cases[] = {
        {"s", {"screen", "select", "slide", "swipe", "snapshot"}},
        {"wait", {"wait", "wait-for"}},
        {"tap P", {"tap Play"}},
        {"tap  pl", {"tap  playButton"}},
        {"tap \"Tw", {"tap \"Twice\""}},
        {"wait-for c", {"wait-for coveredButton"}},  // covered still shows
        {"tap hidden", {}},                          // hidden does not
        {"swipe ", {"swipe left", "swipe right"}},
        {"rotate landscape-", {"rotate landscape-left", "rotate landscape-right"}},
        {"alert ", {}},  // no alert is shown
        {"select ", {}},
        {"dance ", {}},
    };
    for (const auto& c : cases) {
        auto offered = Console::completions(c.typed);
        auto expected = c.offered;
        // Both sides are sorted, so the order of offers is not checked.
        std::sort(offered.begin(), offered.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(offered, expected) << c.typed;
    }
}

// Every command help lists is one the console runs.
TEST_F(ConsoleCommands, HelpListsEveryCommandItRuns) {
    std::string help;
    ASSERT_EQ(failureOf("help", &help), "");
    std::istringstream lines(help);
    std::vector<std::string> listed;
    // A command line starts with exactly two spaces. Its name runs up to the next space, so "  log
    // [N]" gives "log", and more deeply indented lines are skipped.
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("  ", 0) == 0 && line[2] != ' ') {
            listed.push_back(line.substr(2, line.find(' ', 2) - 2));
        }
    }
    auto offered = Console::completions("");
    // Compared in order, so help lists the commands in the order that completions offers them for
    // an empty prefix.
    EXPECT_EQ(listed, offered);
    EXPECT_GE(listed.size(), 15U);
    for (const auto& command : listed) {
        // Every command other than quit is run bare. It may fail for lack of arguments, but must
        // not be reported as unknown.
        if (command != "quit") {
            EXPECT_EQ(failureOf(command).find("unknown command"), std::string::npos) << command;
        }
    }
}

// Scripts as people write them: the first failing line ends the run with its number; a script
// written on another system has carriage returns before its line ends; a folder is no script.
TEST(ConsoleScript, RunsToTheFirstFailingLineAndReadsScriptsFromElsewhere) {
    TempContainer container;
    struct Case {
        const char* text;  // the script; none: the folder itself is given
        int status;
        std::vector<const char*> shown;
    };
    const Case cases[] = {
        {"# a comment\nwait 0.01\nscreen\nfly away\nquit\n",
         1,
         {"ok\nkey window\n", "error: line 4: unknown command: fly"}},
        {"# written elsewhere\r\nwait 0.01\r\nscreen\r\n\r\nquit\r\n", 0, {"ok\nkey window\n"}},
        {nullptr, 1, {"error: cannot read ", ": it is a folder"}},
    };
    for (const auto& c : cases) {
        std::string script = container.path().string();
        if (c.text) {
            script += "/script.txt";
            std::ofstream(script) << c.text;
        }
        // The 2>&1 merges standard error into the pipe, so error lines and ok replies are searched
        // in one text.
        const std::string command = std::string(LUMATRA_BINARY) + " --script " + script + " 2>&1";
        FILE* pipe = popen(command.c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        std::string output;
        char buffer[4096];
        while (std::fgets(buffer, sizeof buffer, pipe)) {
            output += buffer;
        }
        // pclose gives the shell's wait status, which the next lines decode.
        const int status = pclose(pipe);
        EXPECT_TRUE(WIFEXITED(status)) << script;
        EXPECT_EQ(WEXITSTATUS(status), c.status) << (c.text ? c.text : script) << "\n" << output;
        for (const char* shown : c.shown) {
            EXPECT_NE(output.find(shown), std::string::npos) << output;
        }
    }
}

}  // namespace
