#include <gtest/gtest.h>

#include <SDL.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "Rendering/DesktopWindow.h"
#include "UIKit/UIApplication.h"
#include "UIKit/UIButton.h"
#include "UIKit/UIScreen.h"
#include "UIKit/UIWindow.h"

namespace {

// An X server of our own on a display number nobody uses; stopped with the fixture.
class Xvfb {
  public:
    Xvfb() {
        for (int n = 91; n < 160 && pid_ < 0; ++n) {
            const auto socket = "/tmp/.X11-unix/X" + std::to_string(n);
            const auto lock = "/tmp/.X" + std::to_string(n) + "-lock";
            if (std::filesystem::exists(socket) || std::filesystem::exists(lock)) {
                continue;
            }
            const std::string display = ":" + std::to_string(n);
            const char* argv[] = {"Xvfb",         display.c_str(), "-screen", "0",
                                  "1024x1024x24", "-nolisten",     "tcp",     nullptr};
            pid_t pid = -1;
            if (posix_spawnp(&pid, "Xvfb", nullptr, nullptr, const_cast<char**>(argv), environ) !=
                0) {
                error_ = "Xvfb cannot be started (is the xvfb package installed?)";
                return;
            }
            // The server is ready once its socket exists (or it died: taken number).
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (!std::filesystem::exists(socket) &&
                   std::chrono::steady_clock::now() < deadline) {
                int status = 0;
                if (::waitpid(pid, &status, WNOHANG) == pid) {
                    pid = -1;
                    break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            if (pid > 0 && std::filesystem::exists(socket)) {
                pid_ = pid;
                display_ = display;
            } else if (pid > 0) {
                ::kill(pid, SIGTERM);
                ::waitpid(pid, nullptr, 0);
            }
        }
        if (pid_ < 0 && error_.empty()) {
            error_ = "Xvfb did not start on any free display";
        }
    }
    ~Xvfb() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    Xvfb(const Xvfb&) = delete;
    Xvfb& operator=(const Xvfb&) = delete;

    bool running() const { return pid_ > 0; }
    const std::string& display() const { return display_; }
    const std::string& error() const { return error_; }

  private:
    pid_t pid_ = -1;
    std::string display_;
    std::string error_;
};

void pushButton(Uint32 type, int x, int y) {
    SDL_Event event{};
    event.type = type;
    event.button.button = SDL_BUTTON_LEFT;
    event.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
    event.button.x = x;
    event.button.y = y;
    SDL_PushEvent(&event);
}

TEST(DesktopWindowTest, OpensUnderXvfbTakesAClickAndCloses) {
    Xvfb server;
    if (!server.running()) {
        GTEST_SKIP() << server.error();
    }
    ::setenv("DISPLAY", server.display().c_str(), 1);
    UIApplication::shared().reset();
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
    UIApplication::shared().reset();
    UIScreen::main().setBounds(savedScreen);
}

}  // namespace
