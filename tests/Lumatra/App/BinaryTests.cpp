#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "TempContainer.h"

namespace {

// Whether the process has a handler for `signal` (the SigCgt mask of /proc/<pid>/status).
bool catchesSignal(pid_t pid, int signal) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("SigCgt:", 0) == 0) {
            const unsigned long long mask = std::stoull(line.substr(7), nullptr, 16);
            return (mask >> (signal - 1) & 1ULL) != 0;
        }
    }
    return false;
}

// Each thread of the process with the kernel function it waits in: what a process that does
// not end is stuck on.
std::string threadsOf(pid_t pid) {
    std::string text;
    const std::filesystem::path tasks = "/proc/" + std::to_string(pid) + "/task";
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
        std::string name;
        std::string wchan;
        std::getline(std::ifstream(task.path() / "comm"), name);
        std::getline(std::ifstream(task.path() / "wchan"), wchan);
        text.append("  ").append(task.path().filename().string()).append(" ").append(name);
        text.append(" in ").append(wchan).append("\n");
    }
    return text;
}

TEST(ApplicationBinary, RunsUntilATerminationRequestAndExitsCleanly) {
    TempContainer container;
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        execl(LUMATRA_BINARY, LUMATRA_BINARY, static_cast<char*>(nullptr));
        _exit(127);
    }
    // Launched once the main loop listens for termination requests (bounded wait).
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!catchesSignal(pid, SIGTERM) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(catchesSignal(pid, SIGTERM));
    EXPECT_EQ(waitpid(pid, nullptr, WNOHANG), 0);  // still running

    kill(pid, SIGTERM);
    int status = 0;
    const auto exitDeadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > exitDeadline) {
            ADD_FAILURE() << "no exit within 60 s of SIGTERM; its threads:\n" << threadsOf(pid);
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
