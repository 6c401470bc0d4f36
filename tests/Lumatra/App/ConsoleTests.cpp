#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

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
    std::shared_ptr<UIWindow> window = std::make_shared<UIWindow>(CGRect{0, 0, 390, 844});
    std::shared_ptr<UIButton> play = std::make_shared<UIButton>();
    int plays = 0;

    void SetUp() override {
        auto controller = std::make_shared<UIViewController>();
        auto root = std::make_shared<UIView>();
        controller->setViewBuilder([root](UIViewController&) { return root; });
        play->setFrame({10, 10, 100, 40});
        play->setTitle(std::string("Play"), UIControlState::normal);
        play->setAccessibilityIdentifier("playButton");
        play->addAction([this](UIControl&, const UIEvent*) { ++plays; },
                        UIControlEvents::touchUpInside);
        root->addSubview(play);
        for (const char* text : {"Twice", "Twice"}) {
            auto label = std::make_shared<UILabel>();
            label->setText(text);
            label->setFrame({10, 100, 100, 20});
            root->addSubview(label);
        }
        auto hidden = std::make_shared<UIButton>();
        hidden->setAccessibilityIdentifier("hiddenButton");
        hidden->setHidden(true);
        root->addSubview(hidden);
        auto covered = std::make_shared<UIButton>();
        covered->setFrame({10, 200, 100, 40});
        covered->setAccessibilityIdentifier("coveredButton");
        root->addSubview(covered);
        auto cover = std::make_shared<UIView>();
        cover->setFrame({0, 180, 390, 100});
        root->addSubview(cover);
        window->setRootViewController(controller);
        window->makeKeyAndVisible();
        MainRunLoop::runUntilIdle();
    }
    void TearDown() override { UIApplication::shared().removeWindow(window.get()); }

    // The command's failure ("" when it succeeded), after it has finished.
    std::string failureOf(const std::string& line, std::string* output = nullptr) {
        bool finished = false;
        std::string failure;
        Console::run(line, [&](const std::string& out, const std::string& why) {
            finished = true;
            failure = why;
            if (output) {
                *output = out;
            }
        });
        MainRunLoop::advance(20);
        EXPECT_TRUE(finished) << line;
        return failure;
    }
};

TEST_F(ConsoleCommands, TapsThroughHitTestingByIdentifierOrTitle) {
    EXPECT_EQ(failureOf("tap playButton"), "");
    EXPECT_EQ(failureOf("tap Play"), "");
    EXPECT_EQ(plays, 2);
    std::string dump;
    EXPECT_EQ(failureOf("screen", &dump), "");
    EXPECT_NE(dump.find("#playButton"), std::string::npos);
}

TEST_F(ConsoleCommands, BadInputIsRefusedAndChangesNothing) {
    struct Case {
        const char* line;
        const char* failure;
    };
    const Case cases[] = {
        {"dance", "unknown command: dance"},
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
    EXPECT_EQ(plays, 0);
}

// Only what a finger could reach is on screen: not a text under another view, nor a row
// scrolled out of its list; a button with only its edge showing is pressed there.
TEST_F(ConsoleCommands, ViewsUnderOthersOrScrolledAwayAreNotOnScreen) {
    const auto root = window->rootViewController()->view();
    auto hiddenText = std::make_shared<UILabel>(CGRect{10, 300, 100, 20});
    hiddenText->setText("Under the sheet");
    root->addSubview(hiddenText);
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
    auto sheet = std::make_shared<UIView>(CGRect{0, 290, 390, 40});
    sheet->setBackgroundColor(UIColor::white());
    root->addSubview(sheet);
    auto partCover = std::make_shared<UIView>(CGRect{0, 590, 90, 60});
    root->addSubview(partCover);

    EXPECT_EQ(failureOf("tap \"Under the sheet\""), "\"Under the sheet\" is covered by UIView");
    EXPECT_EQ(failureOf("tap \"Far row\""), "\"Far row\" is out of view");
    EXPECT_EQ(failureOf("tap Edge"), "");
    EXPECT_EQ(edgeTaps, 1);
    list->setContentOffset({0, 150});
    EXPECT_EQ(failureOf("tap \"Far row\""), "") << "scrolled into view";
}

TEST(ConsoleScript, TheFirstFailingLineEndsTheRunWithItsNumber) {
    TempContainer container;
    const std::string script = (container.path() / "script.txt").string();
    std::ofstream(script) << "# a comment\nwait 0.01\nscreen\nfly away\nquit\n";
    const std::string command = std::string(LUMATRA_BINARY) + " --script " + script + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char buffer[4096];
    while (std::fgets(buffer, sizeof buffer, pipe)) {
        output += buffer;
    }
    const int status = pclose(pipe);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_NE(output.find("ok\nkey window\n"), std::string::npos) << output;
    EXPECT_NE(output.find("error: line 4: unknown command: fly"), std::string::npos) << output;
}

}  // namespace
