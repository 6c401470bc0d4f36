#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <SDL.h>

#include <string>

// An X server of our own on a display number nobody uses; stopped with the fixture. The server
// picks the number itself (-displayfd) and writes it once it accepts connections, so test
// processes starting servers side by side never share one.
class Xvfb {
  public:
    Xvfb() {
        int ready[2];
        if (::pipe2(ready, O_CLOEXEC) != 0) {
            error_ = "no pipe for Xvfb";
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, ready[1], kDisplayFd);
        const std::string fd = std::to_string(kDisplayFd);
        const char* argv[] = {"Xvfb",         "-displayfd", fd.c_str(), "-screen", "0",
                              "1024x1024x24", "-nolisten",  "tcp",      nullptr};
        pid_t pid = -1;
        const int failed =
            posix_spawnp(&pid, "Xvfb", &actions, nullptr, const_cast<char**>(argv), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(ready[1]);
        if (failed != 0) {
            ::close(ready[0]);
            error_ = "Xvfb cannot be started (is the xvfb package installed?)";
            return;
        }
        pid_ = pid;
        // The number arrives as a line; end of file means the server died first.
        std::string number;
        pollfd wait{ready[0], POLLIN, 0};
        char c = 0;
        while (::poll(&wait, 1, 10'000) == 1 && ::read(ready[0], &c, 1) == 1 && c != '\n') {
            number += c;
        }
        ::close(ready[0]);
        if (c != '\n' || number.empty()) {
            error_ = "Xvfb did not start";
            return;
        }
        display_ = ':' + number;
    }
    ~Xvfb() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    Xvfb(const Xvfb&) = delete;
    Xvfb& operator=(const Xvfb&) = delete;

    bool running() const { return !display_.empty(); }
    const std::string& display() const { return display_; }
    const std::string& error() const { return error_; }

  private:
    static constexpr int kDisplayFd = 3;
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
