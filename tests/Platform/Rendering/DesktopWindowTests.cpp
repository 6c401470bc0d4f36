#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "Rendering/DesktopWindow.h"
#include "UIKit/UIApplication.h"
#include "UIKit/UIButton.h"
#include "UIKit/UIScreen.h"
#include "UIKit/UIWindow.h"
#include "Xvfb.h"

namespace {

// A display server (one for the process: SDL stays connected to the first one it used); each
// case has a fresh application and screen of its own, which it sizes.
struct DesktopWindowTest : testing::Test {
    void SetUp() override {
        static Xvfb server;
        if (!server.running()) {
            GTEST_SKIP() << server.error();
        }
        ::setenv("DISPLAY", server.display().c_str(), 1);
    }
};

TEST_F(DesktopWindowTest, OpensUnderXvfbTakesAClickAndCloses) {
    UIScreen::main().setBounds({0, 0, 320, 480});

    auto opened = DesktopWindow::open(2);
    ASSERT_TRUE(opened) << opened.error()->localizedDescription();
    auto desktop = std::move(opened).value();

    auto window = std::make_shared<UIWindow>(CGRect{0, 0, 320, 480});
    window->setBackgroundColor(UIColor::white());
    auto button = std::make_shared<UIButton>(CGRect{100, 200, 120, 44});
    button->setTitle("Play", UIControlState::normal);
    button->setBackgroundColor(UIColor::blue());
    int taps = 0;
    button->addAction([&taps](UIControl&, const UIEvent*) { ++taps; },
                      UIControlEvents::touchUpInside);
    window->addSubview(button);
    window->makeKeyAndVisible();

    desktop->pump();
    ASSERT_EQ(desktop->compositor().pixelWidth(), 640);               // points at the chosen scale
    EXPECT_EQ(desktop->compositor().pixelAt(220, 420), 0x0000ffffU);  // the button is shown

    // A click in window pixels lands on the button at half those points.
    pushButton(SDL_MOUSEBUTTONDOWN, 320, 444);
    pushButton(SDL_MOUSEBUTTONUP, 322, 446);
    desktop->pump();
    EXPECT_EQ(taps, 1);

    // A click beside it does nothing.
    pushButton(SDL_MOUSEBUTTONDOWN, 20, 20);
    pushButton(SDL_MOUSEBUTTONUP, 20, 20);
    desktop->pump();
    EXPECT_EQ(taps, 1);

    SDL_Event quit{};
    quit.type = SDL_QUIT;
    SDL_PushEvent(&quit);
    desktop->pump();
    EXPECT_TRUE(UIApplication::shared().isTerminationRequested());

    desktop.reset();
}

// A screen too tall for the display at the scale asked for is shown as large as fits, inside the
// display's usable area, and stays inside when the device turns.
TEST_F(DesktopWindowTest, FitsTheDisplayAndStaysOnItWhenTurned) {
    UIScreen::main().setBounds({0, 0, 390, 844});

    auto opened = DesktopWindow::open(2);
    ASSERT_TRUE(opened) << opened.error()->localizedDescription();
    auto desktop = std::move(opened).value();
    auto window = std::make_shared<UIWindow>(CGRect{0, 0, 390, 844});
    window->setBackgroundColor(UIColor::white());
    window->makeKeyAndVisible();

    const DesktopRect area = desktop->usableArea();
    ASSERT_GT(area.height, 0);
    const auto inside = [&area](const DesktopRect& frame) {
        return frame.x >= area.x && frame.y >= area.y &&
               frame.x + frame.width <= area.x + area.width &&
               frame.y + frame.height <= area.y + area.height;
    };
    desktop->pump();
    const DesktopRect portrait = desktop->frame();
    EXPECT_TRUE(inside(portrait)) << portrait.x << "," << portrait.y << " " << portrait.width << "x"
                                  << portrait.height;
    EXPECT_GT(portrait.height, 844);  // larger than one pixel a point: as large as fits
    EXPECT_EQ(desktop->compositor().pixelHeight(), portrait.height);

    window->setFrame({0, 0, 844, 390});  // turned to landscape
    desktop->pump();
    const DesktopRect landscape = desktop->frame();
    EXPECT_GT(landscape.width, landscape.height);
    EXPECT_TRUE(inside(landscape))
        << landscape.x << "," << landscape.y << " " << landscape.width << "x" << landscape.height;

    desktop.reset();
    UIApplication::shared().removeWindow(window.get());
}

}  // namespace
