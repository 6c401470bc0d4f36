/*
 * Runs the built content service and the application as child processes, each started with fork
 * and execve under the current environment plus a few added variables. ContentProgram sends the
 * service's output to an unlinked temporary file and reads its first line as the base URL; stop
 * sends SIGTERM and falls back to SIGKILL after ten seconds. AppSession talks to the application
 * over two pipes: send writes one command line, then collects lines through readLine until an "ok"
 * or "error: " line or a deadline. wait reaps the process and keeps its peak memory, and the
 * destructor closes stdin and then reaps or kills it.
 */
#include "AppSession.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

namespace {

// The current environment with `extra` ("NAME=value") added over it, ready for execve:
// built before fork, since the child of a threaded process may not allocate.
class Environment {
  public:
    // strings_ starts out holding the added entries, so they come first in the new environment and
    // each replaces any inherited entry of the same name.
    explicit Environment(const std::vector<std::string>& extra) : strings_(extra) {
        for (char** e = environ; *e; ++e) {
            const std::string entry(*e);
            // The name keeps its '=', so "PATH=" does not match an added "PATHX=...". An entry
            // with no '=' gets an empty name, which matches every added string, so such an entry
            // is dropped whenever `extra` is non-empty.
            const std::string name = entry.substr(0, entry.find('=') + 1);
            bool replaced = false;
            for (const auto& added : extra) {
                replaced = replaced || added.rfind(name, 0) == 0;
            }
            if (!replaced) {
                strings_.push_back(entry);
            }
        }
        // The pointers are taken only once strings_ has stopped growing, because growing the
        // vector can move the strings and their buffers.
        for (auto& s : strings_) {
            pointers_.push_back(s.data());
        }
        // execve expects the array to end with a null pointer.
        pointers_.push_back(nullptr);
    }
    char** get() { return pointers_.data(); }

  private:
    std::vector<std::string> strings_;
    std::vector<char*> pointers_;
};

// Waits for `pid` until the deadline; answers whether it ended, with its status and usage.
bool waitUntil(pid_t pid, AppSession::Clock::time_point deadline, int& status, rusage& usage) {
    while (true) {
        // With WNOHANG, wait4 returns 0 while the child still runs; the usage figures are filled
        // in only when it reaps the child.
        const pid_t done = wait4(pid, &status, WNOHANG, &usage);
        if (done == pid) {
            return true;
        }
        // A negative result, for example for a pid that has already been reaped, ends the wait as
        // "not ended", the same as a missed deadline.
        if (done < 0 || AppSession::Clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// Converts fractional seconds to the steady clock's tick, so after(0.3) is 300 ms from now.
AppSession::Clock::time_point after(double seconds) {
    return AppSession::Clock::now() + std::chrono::duration_cast<AppSession::Clock::duration>(
                                          std::chrono::duration<double>(seconds));
}

}  // namespace

using Clock = AppSession::Clock;

// MARK: The content service

ContentProgram::ContentProgram(const std::filesystem::path& binary,
                               const std::filesystem::path& course, const std::string& key) {
    char logPath[] = "/tmp/lumatra-content-XXXXXX";
    const int log = mkstemp(logPath);
    if (log < 0) {
        return;
    }
    unlink(logPath);  // read through a second descriptor; gone with the last one
    // The copies made by dup2 onto stdout and stderr do not carry FD_CLOEXEC, so only those copies
    // survive execve in the child.
    fcntl(log, F_SETFD, FD_CLOEXEC);
    // Opening the file again through /proc gives the reader its own offset, so it reads from the
    // start while the child appends through its copies.
    const int reader = open(("/proc/self/fd/" + std::to_string(log)).c_str(), O_RDONLY | O_CLOEXEC);
    Environment environment({"LUMATRA_CONTENT_KEY=" + key});
    const std::string program = binary.string();
    const std::string folder = course.string();
    pid_ = fork();
    if (pid_ == 0) {
        dup2(log, STDOUT_FILENO);
        dup2(log, STDERR_FILENO);
        const char* argv[] = {program.c_str(), "--course", folder.c_str(), nullptr};
        execve(program.c_str(), const_cast<char**>(argv), environment.get());
        // Exit code 127 reports a failed execve; _exit skips the parent's atexit handlers and
        // static destructors inside the child.
        _exit(127);
    }
    // The parent only reads, through `reader`; the file stays alive through that descriptor and
    // the child's copies.
    close(log);
    // Its first line is the address it listens on.
    const auto deadline = after(30);
    std::string text;
    // Reads until a newline, the 30 s deadline, or a failed fork (pid_ -1). A read of 0 only means
    // the child has not written more yet, so the loop sleeps and tries again.
    while (pid_ > 0 && Clock::now() < deadline && text.find('\n') == std::string::npos) {
        char buffer[256];
        const ssize_t n = reader >= 0 ? read(reader, buffer, sizeof buffer) : -1;
        if (n > 0) {
            text.append(buffer, static_cast<std::size_t>(n));
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    if (reader >= 0) {
        close(reader);
    }
    const std::string first = text.substr(0, text.find('\n'));
    if (first.rfind("http://", 0) == 0) {
        baseURL_ = first;
    }
}

ContentProgram::~ContentProgram() {
    stop();
}

bool ContentProgram::stop() {
    if (pid_ <= 0) {
        return false;
    }
    kill(pid_, SIGTERM);
    int status = 0;
    rusage usage{};
    // The program gets ten seconds to exit after SIGTERM; after that it is killed and reaped with
    // a blocking waitpid.
    if (!waitUntil(pid_, after(10), status, usage)) {
        kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
    }
    // Setting pid_ to -1 makes a later stop, including the one in the destructor, return false at
    // once.
    pid_ = -1;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// MARK: The application

AppSession::AppSession(const std::filesystem::path& binary, const std::string& baseURL,
                       const std::filesystem::path& container) {
    int in[2];
    int out[2];
    // Both pipes are close-on-exec; dup2 in the child makes stdin and stdout copies without that
    // flag, so only they reach the application.
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) {
        return;
    }
    Environment environment(
        {"LUMATRA_API_BASE_URL=" + baseURL, "LUMATRA_CONTAINER=" + container.string()});
    const std::string program = binary.string();
    started_ = Clock::now();
    pid_ = fork();
    if (pid_ == 0) {
        dup2(in[0], STDIN_FILENO);
        dup2(out[1], STDOUT_FILENO);
        const char* argv[] = {program.c_str(), "--console", nullptr};
        execve(program.c_str(), const_cast<char**>(argv), environment.get());
        _exit(127);
    }
    // The parent closes the child's ends, so reading output_ sees end of file once the application
    // exits, and the application sees end of input once input_ is closed.
    close(in[0]);
    close(out[1]);
    input_ = in[1];
    output_ = out[0];
}

AppSession::~AppSession() {
    // Closing stdin first ends the application's input before the ten-second wait; SIGKILL follows
    // if it has not ended by then.
    if (input_ >= 0) {
        close(input_);
    }
    if (pid_ > 0) {
        int status = 0;
        rusage usage{};
        if (!waitUntil(pid_, after(10), status, usage)) {
            kill(pid_, SIGKILL);
            waitpid(pid_, &status, 0);
        }
    }
    if (output_ >= 0) {
        close(output_);
    }
}

bool AppSession::readLine(std::string& line, Clock::time_point deadline) {
    while (true) {
        // Lines already buffered from an earlier read are returned before any new read, so one
        // read that brings several lines serves several calls.
        if (const auto end = pending_.find('\n'); end != std::string::npos) {
            line = pending_.substr(0, end);
            pending_.erase(0, end + 1);
            return true;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (output_ < 0 || left.count() <= 0) {
            return false;
        }
        pollfd descriptor{output_, POLLIN, 0};
        // A poll that times out or is interrupted loops back, and the deadline check above then
        // decides whether to give up.
        if (poll(&descriptor, 1, static_cast<int>(left.count())) <= 0) {
            continue;
        }
        char buffer[4096];
        const ssize_t n = read(output_, buffer, sizeof buffer);
        if (n <= 0) {
            return false;  // the application has closed its output
        }
        pending_.append(buffer, static_cast<std::size_t>(n));
    }
}

AppSession::Reply AppSession::send(const std::string& command, double timeoutSeconds) {
    Reply reply;
    const std::string line = command + "\n";
    // A short or failed write counts as the application no longer reading commands.
    if (input_ < 0 ||
        write(input_, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
        reply.status = "the application takes no more commands";
        return reply;
    }
    const auto deadline = after(timeoutSeconds);
    std::string printed;
    while (readLine(printed, deadline)) {
        // Lines before the status line go into output; for example "a", "b", "ok" gives output
        // "a\nb\n" and status "ok".
        if (printed == "ok" || printed.rfind("error: ", 0) == 0) {
            reply.status = printed;
            return reply;
        }
        reply.output += printed + "\n";
    }
    // readLine failed either through the deadline or through end of file, and the clock tells
    // which.
    reply.status = Clock::now() >= deadline ? "no answer within the time" : "the application ended";
    return reply;
}

int AppSession::wait(double timeoutSeconds) {
    if (pid_ <= 0) {
        return -1;
    }
    int status = 0;
    rusage usage{};
    const bool ended = waitUntil(pid_, after(timeoutSeconds), status, usage);
    if (!ended) {
        kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
    }
    pid_ = -1;
    // On Linux ru_maxrss is in KiB.
    peakRSSKiB_ = usage.ru_maxrss;
    // A process that ended through a signal, or was killed here, reports -1.
    return ended && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
