#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

// Programs and scripts run as a person runs them: from a shell's environment, on pipes or on a
// terminal of their own.
namespace programs {

// The test's environment with `changes` over it: a name mapped to nothing is removed.
using Changes = std::map<std::string, std::optional<std::string>>;

struct Finished {
    int status = -1;  // the exit status; -1 when killed or still running at the time limit
    std::string out;
    std::string err;
};

// Runs `argv` to its end with `input` on its standard input.
Finished run(const std::vector<std::string>& argv, const Changes& changes = {},
             const std::string& input = "", double timeoutSeconds = 60);

// A program started on pipes: its standard input stays open for more lines until closed.
class Piped {
  public:
    Piped(const std::vector<std::string>& argv, const Changes& changes);
    ~Piped();
    Piped(const Piped&) = delete;
    Piped& operator=(const Piped&) = delete;

    void write(const std::string& text);
    // Reads standard output until it holds `count` lines that are "ok" or start with "error:";
    // answers whether they came within the time.
    bool waitForReplies(int count, double timeoutSeconds);
    const std::string& out() const { return out_; }
    std::string err() const;
    // Closes standard input and waits for the end: the exit status, or -1.
    int finish(double timeoutSeconds = 60);

  private:
    pid_t pid_ = -1;
    int input_ = -1;
    int output_ = -1;
    std::filesystem::path errFile_;
    std::string out_;
};

// A program on a pseudo-terminal of its own, as typed at by a person.
class Terminal {
  public:
    Terminal(const std::vector<std::string>& argv, const Changes& changes);
    ~Terminal();
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;

    void type(const std::string& keys);
    // Reads what the terminal shows until `text` appears after the last call's position;
    // answers whether it did within the time.
    bool waitFor(const std::string& text, double timeoutSeconds = 30);
    // Everything shown since the last waitFor that found its text.
    std::string shownSince() const { return shown_.substr(mark_); }
    const std::string& shown() const { return shown_; }
    int finish(double timeoutSeconds = 60);

  private:
    void readFor(std::chrono::milliseconds limit);

    pid_t pid_ = -1;
    int master_ = -1;
    std::string shown_;
    std::size_t mark_ = 0;
};

}  // namespace programs
