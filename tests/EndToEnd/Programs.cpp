/*
 * Starts programs for end-to-end tests, either on pipes (standard output read into memory,
 * standard error sent to a scratch file) or on a pseudo-terminal, and collects what they show and
 * their exit status. Both build argv and environment in Exec before forking, so the child only
 * redirects descriptors and calls execve. Every read goes through poll with a short limit, so each
 * wait is bounded by a deadline. finish closes input, drains output until its end or the deadline,
 * then reaps the child, killing it with SIGKILL once the deadline passes.
 */
#include "Programs.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <thread>

namespace programs {
namespace {

using Clock = std::chrono::steady_clock;

// Fractional seconds become a steady-clock deadline, e.g. 0.5 gives now plus 500 ms.
Clock::time_point after(double seconds) {
    return Clock::now() +
           std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

// Arguments and environment ready for execve, built before fork (a threaded process's child may
// not allocate).
struct Exec {
    std::vector<std::string> strings;
    std::vector<char*> argv;
    std::vector<std::string> environment;
    std::vector<char*> envp;

    // Inherited entries whose name is a key of changes are dropped first, then only the keys with
    // a value are added back; {"HOME": nullopt, "X": "1"} removes HOME and sets X=1.
    Exec(const std::vector<std::string>& arguments, const Changes& changes) : strings(arguments) {
        for (char** e = environ; *e; ++e) {
            const std::string entry(*e);
            if (!changes.contains(entry.substr(0, entry.find('=')))) {
                environment.push_back(entry);
            }
        }
        for (const auto& [name, value] : changes) {
            if (value) {
                environment.push_back(name + "=" + *value);
            }
        }
        // The pointers point into strings and environment, so neither may change after this.
        for (auto& s : strings) {
            argv.push_back(s.data());
        }
        argv.push_back(nullptr);
        for (auto& s : environment) {
            envp.push_back(s.data());
        }
        envp.push_back(nullptr);
    }
    // execve does not search PATH, so argv[0] must be a path; _exit(127) reports failure without
    // running the parent's exit handlers in the child.
    [[noreturn]] void exec() {
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
};

// Polls every 10 ms; pid becomes -1 in every outcome, so a later call (as from a destructor)
// returns -1 at once; death by signal also gives -1.
int waitUntil(pid_t& pid, Clock::time_point deadline) {
    if (pid <= 0) {
        return -1;
    }
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (Clock::now() >= deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            pid = -1;
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    pid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Appends what `fd` has to `text` within `limit`; false at its end.
bool readSome(int fd, std::string& text, std::chrono::milliseconds limit) {
    // A poll timeout or error counts as still open with nothing read; only a read of zero or an
    // error means the end.
    pollfd descriptor{fd, POLLIN, 0};
    if (poll(&descriptor, 1, static_cast<int>(limit.count())) <= 0) {
        return true;
    }
    char buffer[4096];
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) {
        return false;
    }
    text.append(buffer, static_cast<std::size_t>(n));
    return true;
}

// mkstemp creates the file and it is closed at once; only the path is kept and reopened for the
// child's standard error.
std::filesystem::path scratchFile() {
    std::string pattern = (std::filesystem::temp_directory_path() / "lumatra-err-XXXXXX").string();
    const int fd = mkstemp(pattern.data());
    if (fd >= 0) {
        close(fd);
    }
    return pattern;
}

// Reads the whole file on each call, so err() shows what was written so far.
std::string contents(const std::filesystem::path& file) {
    std::ostringstream text;
    text << std::ifstream(file).rdbuf();
    return text.str();
}

}  // namespace

Finished run(const std::vector<std::string>& argv, const Changes& changes, const std::string& input,
             double timeoutSeconds) {
    Piped program(argv, changes);
    program.write(input);
    Finished finished;
    finished.status = program.finish(timeoutSeconds);
    finished.out = program.out();
    finished.err = program.err();
    return finished;
}

Piped::Piped(const std::vector<std::string>& argv, const Changes& changes)
    : errFile_(scratchFile()) {
    int in[2];
    int out[2];
    // If a pipe fails, pid_ and the descriptors stay -1: write does nothing and finish returns -1.
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) {
        return;
    }
    // Standard error goes to a file so only standard output needs draining while the child runs.
    const int err = open(errFile_.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    Exec exec(argv, changes);
    pid_ = fork();
    if (pid_ == 0) {
        dup2(in[0], STDIN_FILENO);
        dup2(out[1], STDOUT_FILENO);
        dup2(err, STDERR_FILENO);
        exec.exec();
    }
    // Closing the parent's copy of the write end lets a read see the end once the child exits.
    close(err);
    close(in[0]);
    close(out[1]);
    input_ = in[1];
    output_ = out[0];
    // Ignoring SIGPIPE process-wide turns a write to a closed pipe into an error that write()
    // stops on.
    signal(SIGPIPE, SIG_IGN);  // a program that ended early must not end the test
}

Piped::~Piped() {
    finish(10);
    std::error_code ignored;
    std::filesystem::remove(errFile_, ignored);
}

// Loops over partial writes and stops silently at the first failure.
void Piped::write(const std::string& text) {
    std::size_t done = 0;
    while (input_ >= 0 && done < text.size()) {
        const ssize_t n = ::write(input_, text.data() + done, text.size() - done);
        if (n <= 0) {
            return;
        }
        done += static_cast<std::size_t>(n);
    }
}

// Counts replies in all of out_ from its start, so count is cumulative: after two answered
// commands, waiting for 3 needs one more reply.
bool Piped::waitForReplies(int count, double timeoutSeconds) {
    const auto deadline = after(timeoutSeconds);
    while (true) {
        int replies = 0;
        std::istringstream lines(out_);
        for (std::string line; std::getline(lines, line);) {
            replies += line == "ok" || line.rfind("error:", 0) == 0 ? 1 : 0;
        }
        if (replies >= count) {
            return true;
        }
        if (Clock::now() >= deadline || !readSome(output_, out_, std::chrono::milliseconds(100))) {
            return false;
        }
    }
}

std::string Piped::err() const {
    return contents(errFile_);
}

// Standard input is closed first so a program reading to its end can finish; output is drained
// before reaping, and both share one deadline.
int Piped::finish(double timeoutSeconds) {
    if (input_ >= 0) {
        close(input_);
        input_ = -1;
    }
    const auto deadline = after(timeoutSeconds);
    while (output_ >= 0 && Clock::now() < deadline &&
           readSome(output_, out_, std::chrono::milliseconds(100))) {
    }
    const int status = waitUntil(pid_, deadline);
    if (output_ >= 0) {
        close(output_);
        output_ = -1;
    }
    return status;
}

// The child gets a 40 by 120 terminal as its standard input, output and error.
Terminal::Terminal(const std::vector<std::string>& argv, const Changes& changes) {
    Exec exec(argv, changes);
    winsize size{};
    size.ws_row = 40;
    size.ws_col = 120;
    pid_ = forkpty(&master_, nullptr, nullptr, &size);
    if (pid_ == 0) {
        exec.exec();
    }
}

Terminal::~Terminal() {
    finish(10);
}

void Terminal::type(const std::string& keys) {
    if (master_ >= 0) {
        // A single write; a short or failed write is ignored.
        [[maybe_unused]] const auto written = ::write(master_, keys.data(), keys.size());
    }
}

// Once every slave end is closed, reading the master fails (EIO on Linux), which readSome treats
// as the end.
void Terminal::readFor(std::chrono::milliseconds limit) {
    if (master_ >= 0 && !readSome(master_, shown_, limit)) {
        close(master_);
        master_ = -1;
    }
}

// Searches from mark_ and moves it past the match: with "a> b> " shown, two waitFor(">") calls
// match at 1 and then 4.
bool Terminal::waitFor(const std::string& text, double timeoutSeconds) {
    const auto deadline = after(timeoutSeconds);
    while (true) {
        if (const auto at = shown_.find(text, mark_); at != std::string::npos) {
            mark_ = at + text.size();
            return true;
        }
        if (master_ < 0 || Clock::now() >= deadline) {
            return false;
        }
        readFor(std::chrono::milliseconds(100));
    }
}

int Terminal::finish(double timeoutSeconds) {
    const auto deadline = after(timeoutSeconds);
    // The terminal is read to its end, so a program writing to it is never blocked.
    while (master_ >= 0 && Clock::now() < deadline) {
        readFor(std::chrono::milliseconds(100));
        int status = 0;
        if (pid_ > 0 && waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            // A last read with no wait collects output written just before the exit.
            readFor(std::chrono::milliseconds(0));
            if (master_ >= 0) {
                close(master_);
                master_ = -1;
            }
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
    }
    // Reached when the terminal ended or the deadline passed before the child was reaped;
    // waitUntil then waits out what remains of the deadline.
    if (master_ >= 0) {
        close(master_);
        master_ = -1;
    }
    return waitUntil(pid_, deadline);
}

}  // namespace programs
