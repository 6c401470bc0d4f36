#pragma once

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <SDL.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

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
            const std::string display = ':' + std::to_string(n);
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

// The left mouse button going down or up at (x, y) in window pixels, as SDL delivers it from
// the display.
inline void pushButton(Uint32 type, int x, int y) {
    SDL_Event event{};
    event.type = type;
    event.button.button = SDL_BUTTON_LEFT;
    event.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
    event.button.x = x;
    event.button.y = y;
    SDL_PushEvent(&event);
}
