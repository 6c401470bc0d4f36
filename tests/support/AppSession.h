#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>

// The programs as built, run as separate processes: the content service serving a course
// folder, and the application driven through its console. Nothing of either is linked in.

// `lumatra-content --course FOLDER`, with the key it checks; stopped when destroyed.
class ContentProgram {
  public:
    ContentProgram(const std::filesystem::path& binary, const std::filesystem::path& course,
                   const std::string& key);
    ~ContentProgram();
    ContentProgram(const ContentProgram&) = delete;
    ContentProgram& operator=(const ContentProgram&) = delete;

    // "http://127.0.0.1:PORT/", empty when the program did not start.
    const std::string& baseURL() const { return baseURL_; }
    // Stops the program (it exits on SIGTERM); answers whether it exited cleanly.
    bool stop();

  private:
    pid_t pid_ = -1;
    std::string baseURL_;
};

// `lumatra --console`, pointed at a content service and a container folder.
class AppSession {
  public:
    using Clock = std::chrono::steady_clock;

    AppSession(const std::filesystem::path& binary, const std::string& baseURL,
               const std::filesystem::path& container);
    ~AppSession();
    AppSession(const AppSession&) = delete;
    AppSession& operator=(const AppSession&) = delete;

    struct Reply {
        std::string output;  // every line printed since the command was sent
        std::string status;  // "ok", "error: ...", or why no status came
        bool ok() const { return status == "ok"; }
    };
    // Sends one command and reads until its "ok" or "error: ..." line.
    Reply send(const std::string& command, double timeoutSeconds = 120);

    // Waits for the process to end (after "quit"); its exit status, or -1 when it was
    // killed or did not end within the time.
    int wait(double timeoutSeconds = 60);
    // The process's peak resident memory, known once it has ended.
    long peakRSSKiB() const { return peakRSSKiB_; }
    Clock::time_point started() const { return started_; }
    // The running process, for reading its figures in /proc; -1 once it has ended.
    pid_t pid() const { return pid_; }

  private:
    bool readLine(std::string& line, Clock::time_point deadline);

    pid_t pid_ = -1;
    int input_ = -1;
    int output_ = -1;
    std::string pending_;
    long peakRSSKiB_ = 0;
    Clock::time_point started_;
};
