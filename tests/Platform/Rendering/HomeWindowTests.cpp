#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "HomeFixture.h"
#include "Rendering/DesktopWindow.h"
#include "Screens/VideoPlayerVC.h"
#include "Xvfb.h"

namespace {

using HomeWindow = HomeFixture;

// The application's road as a person takes it on a desktop: the home screen in a window lists
// the chapters; a click on a row opens the streaming screen, and the window shows it.
TEST_F(HomeWindow, AClickOnAChapterRowOpensTheStreamingScreen) {
    Xvfb server;
    if (!server.running()) {
        GTEST_SKIP() << server.error();
    }
    ::setenv("DISPLAY", server.display().c_str(), 1);
    launchWithChapters();
    auto opened = DesktopWindow::open(1);
    ASSERT_TRUE(opened) << opened.error()->localizedDescription();
    auto desktop = std::move(opened).value();
    desktop->pump();
    const auto& shown = desktop->compositor();
    ASSERT_EQ(shown.pixelWidth(), static_cast<int>(window->bounds().width()));

    // The middle of the second row, in window pixels (one per point).
    auto row = cell(1);
    ASSERT_NE(row, nullptr);
    const CGPoint centre =
        row->convertPointTo({row->bounds().midX(), row->bounds().midY()}, window.get());
    const int x = static_cast<int>(centre.x);
    const int y = static_cast<int>(centre.y);
    const auto picture = [&shown] {
        return std::vector<std::uint8_t>(
            shown.pixels(),
            shown.pixels() + static_cast<std::ptrdiff_t>(shown.stride()) * shown.pixelHeight());
    };
    const auto homePicture = picture();
    pushButton(SDL_MOUSEBUTTONDOWN, x, y);
    pushButton(SDL_MOUSEBUTTONUP, x, y);
    desktop->pump();
    settle();

    auto player = home->presentedViewController();
    ASSERT_NE(player, nullptr) << "the click opened nothing";
    EXPECT_EQ(player->storyboard()->name(), "Main");
    EXPECT_EQ(player->view()->accessibilityIdentifier(), "VideoPlayerVC");
    auto streaming = std::dynamic_pointer_cast<VideoPlayerVC>(player);
    ASSERT_NE(streaming, nullptr) << "the click opened another screen";
    EXPECT_EQ(streaming->selectedIndex, 1) << "the clicked row's chapter";
    EXPECT_EQ(streaming->chapters.size(), 3U);
    ASSERT_TRUE(player->view()->window() == window);

    // The service has no renditions for the chapter: the screen's error alert comes when the
    // answer does, which would otherwise change the picture between the checks below.
    ASSERT_TRUE(
        MainRunLoop::runUntil([&] { return player->presentedViewController() != nullptr; }, 30));
    settle();

    // The screen's own layout pass has run by now; the window still sees that it changed.
    const auto before = shown.compositions();
    desktop->pump();
    EXPECT_EQ(shown.compositions(), before + 1);
    EXPECT_NE(picture(), homePicture) << "the window still shows the home screen";
    desktop->pump();
    EXPECT_EQ(shown.compositions(), before + 1) << "nothing changed: nothing drawn";

    desktop.reset();
    ::unsetenv("DISPLAY");
}

}  // namespace
