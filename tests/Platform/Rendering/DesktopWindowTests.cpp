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

TEST(DesktopWindowTest, OpensUnderXvfbTakesAClickAndCloses) {
    Xvfb server;
    if (!server.running()) {
        GTEST_SKIP() << server.error();
    }
    ::setenv("DISPLAY", server.display().c_str(), 1);
    const CGRect savedScreen = UIScreen::main().bounds();
    UIScreen::main().setBounds({0, 0, 320, 480});

    std::string error;
    auto desktop = DesktopWindow::open(2, error);
    ASSERT_NE(desktop, nullptr) << error;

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
    UIScreen::main().setBounds(savedScreen);
}

}  // namespace
