// The application as a person meets it, run as built against the content service program on
// the demo course and driven through its console: the time from the start of the process to
// the splash on screen, from "Let’s Get Started" to the chapter list, from the tap on a
// chapter to playing, and the memory of a session while a 1080p chapter plays. Each beside its
// baseline, measured in the same run:
// - first screen: the same binary started with an option it refuses (process start and
//   library loading alone);
// - chapter list: the same answer fetched by a plain HTTP client;
// - playing: ffprobe reading the same rendition address, and the same session with SDL's dummy
//   sound driver (which probes for no device);
// - memory while playing: the peak resident (RSS) and proportional (PSS) memory over 10 s of
//   playback, beside `ffmpeg -re -threads N -i RENDITION -f null -` decoding the same rendition
//   in real time for as long, N being as many threads as our picture decoder takes.

#include <fcntl.h>
#include <httplib.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "AppSession.h"
#include "Foundation/Base64.h"
#include "TempContainer.h"
#include "support/Pairs.h"

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The arguments as a program's argv: pointers into `args`, then null.
std::vector<char*> argvOf(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    argv.reserve(args.size() + 1);
    for (const auto& a : args) {
        argv.push_back(const_cast<char*>(a.c_str()));
    }
    argv.push_back(nullptr);
    return argv;
}

// Runs a program to its end; its wall time in ms and its peak memory in KiB.
bool runProgram(const std::vector<std::string>& args, double& ms, long& peakKiB) {
    std::vector<char*> argv = argvOf(args);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    const auto start = Clock::now();
    pid_t pid = -1;
    const int failed = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0) {
        return false;
    }
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    ms = msSince(start);
    peakKiB = usage.ru_maxrss;
    return WIFEXITED(status);
}

// How long the memory of a playing session is watched.
constexpr double playingSeconds = 10;

// Resident and proportional memory of a process, in KiB, and how much of the resident memory
// is anonymous (heap, stacks, pages copied on write) rather than pages of mapped files.
struct Memory {
    long rssKiB = 0;
    long pssKiB = 0;
    long anonymousKiB = 0;  // at the peak of rssKiB
    void keepPeak(const Memory& other) {
        if (other.rssKiB > rssKiB) {
            rssKiB = other.rssKiB;
            anonymousKiB = other.anonymousKiB;
        }
        pssKiB = std::max(pssKiB, other.pssKiB);
    }
};

Memory memoryOf(pid_t pid) {
    Memory memory;
    std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
    for (std::string line; std::getline(rollup, line);) {
        if (line.starts_with("Rss:")) {
            memory.rssKiB = std::atol(line.c_str() + 4);
        } else if (line.starts_with("Pss:")) {
            memory.pssKiB = std::atol(line.c_str() + 4);
        } else if (line.starts_with("Anonymous:")) {
            memory.anonymousKiB = std::atol(line.c_str() + 10);
        }
    }
    return memory;
}

// The peak of a process's memory, sampled every 50 ms for `seconds`.
Memory watchMemory(pid_t pid, double seconds) {
    Memory peak;
    const auto end = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                        std::chrono::duration<double>(seconds));
    while (Clock::now() < end) {
        peak.keepPeak(memoryOf(pid));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return peak;
}

// As many threads as the engine's picture decoder takes for a 1080p picture.
int decoderThreads() {
    return static_cast<int>(std::min(4U, std::max(1U, std::thread::hardware_concurrency())));
}

// The baseline of memory: ffmpeg decoding the rendition in real time, watched as the session is.
bool ffmpegMemory(const std::vector<std::string>& args, Memory& peak) {
    std::vector<char*> argv = argvOf(args);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int failed = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0) {
        return false;
    }
    peak = watchMemory(pid, playingSeconds);
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 && peak.rssKiB > 0;
}

struct Session {
    double firstScreenMs = 0;
    double listMs = 0;
    double playingMs = 0;
    Memory playingMemory;
    std::string failure;
};

// The length the player's slider spans, once the item has read it from the media (the
// slider spans 0...1 until then; the demo's chapters are several seconds long).
double sliderLength(const std::string& screen) {
    const auto at = screen.find("#slider ");
    const auto range = at == std::string::npos ? at : screen.find("range=0...", at);
    return range == std::string::npos ? 0 : std::atof(screen.c_str() + range + 10);
}

// `measureMemory`: also watch the memory while the chapter plays.
Session runSession(const std::string& baseURL, bool measureMemory = true) {
    Session result;
    TempContainer container;
    AppSession app(LUMATRA_BINARY, baseURL, container.path());
    const auto expect = [&](const std::string& command) {
        const auto reply = app.send(command);
        if (!reply.ok() && result.failure.empty()) {
            result.failure = command + " -> " + reply.status;
        }
        return reply.output;
    };
    // The first command waits in the main queue until the application has launched.
    if (expect("screen").find("SplashVC") == std::string::npos) {
        result.failure = "the first screen is not the splash";
    }
    result.firstScreenMs = msSince(app.started());
    expect("wait-for \"Lumatra page 1\" 30");
    expect("swipe left");
    expect("wait-for \"Let’s Get Started\" 30");
    auto start = Clock::now();
    expect("tap \"Let’s Get Started\"");
    expect("wait-for \"1. Stance and Balance\" 30");
    result.listMs = msSince(start);

    // Playing: the item is ready and the periodic tick has shown its length.
    start = Clock::now();
    expect("select 0");
    for (int tries = 0; tries < 20000 && sliderLength(expect("screen")) <= 1.5; ++tries) {
    }
    result.playingMs = msSince(start);
    if (measureMemory) {
        result.playingMemory = watchMemory(app.pid(), playingSeconds);
    }
    if (expect("screen").find("#slider ") == std::string::npos && result.failure.empty()) {
        result.failure = "the player is not on screen after playing";
    }
    expect("quit");
    if (app.wait() != 0 && result.failure.empty()) {
        result.failure = "the application did not end cleanly";
    }
    return result;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1) {
        const bool help = std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0;
        std::fprintf(help ? stdout : stderr,
                     "usage: AppBench\n"
                     "Runs the application as built on the demo course, five sessions, and prints "
                     "the time to the splash, to the chapter list and to playing, and the memory "
                     "while a 1080p chapter plays for %.0f s, each beside its baseline.\n",
                     playingSeconds);
        return help ? 0 : 2;
    }
    ContentProgram service(LUMATRA_CONTENT_BINARY, DEMO_COURSE_DIR, DEMO_KEY);
    if (service.baseURL().empty()) {
        std::fprintf(stderr, "the content service did not start\n");
        return 1;
    }
    constexpr int runs = 5;
    std::vector<double> firstScreen, list, playing, startOnly, fetch, probe, playingSilent;
    Memory peak;
    Memory ffmpegPeak;
    const std::string port = service.baseURL().substr(17, service.baseURL().size() - 18);
    const std::string rendition = service.baseURL() + "files/media/2001-1080p.mp4";
    const std::string authorization =
        "Authorization: Basic " + base64EncodedString(std::string(DEMO_KEY) + ":") + "\r\n";
    for (int run = 0; run < runs; ++run) {
        const Session session = runSession(service.baseURL());
        if (!session.failure.empty()) {
            std::fprintf(stderr, "session failed: %s\n", session.failure.c_str());
            return 1;
        }
        firstScreen.push_back(session.firstScreenMs);
        list.push_back(session.listMs);
        playing.push_back(session.playingMs);
        peak.keepPeak(session.playingMemory);

        // The same session with a sound driver that probes for nothing: what finding a sound
        // device adds on the way to playing.
        const char* driver = std::getenv("SDL_AUDIODRIVER");
        const std::string previousDriver = driver != nullptr ? driver : "";
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        const Session silent = runSession(service.baseURL(), false);
        if (driver != nullptr) {
            setenv("SDL_AUDIODRIVER", previousDriver.c_str(), 1);
        } else {
            unsetenv("SDL_AUDIODRIVER");
        }
        if (!silent.failure.empty()) {
            std::fprintf(stderr, "session with the dummy sound driver failed: %s\n",
                         silent.failure.c_str());
            return 1;
        }
        playingSilent.push_back(silent.playingMs);

        double ms = 0;
        long kib = 0;
        runProgram({LUMATRA_BINARY, "--refused-option"}, ms, kib);
        startOnly.push_back(ms);

        const auto fetchStart = Clock::now();
        httplib::Client client("127.0.0.1", std::stoi(port));
        client.set_basic_auth(DEMO_KEY, "");
        const auto answer = client.Get("/collections/" DEMO_COLLECTION "/items");
        if (!answer || answer->status != 200) {
            std::fprintf(stderr, "the plain fetch failed\n");
            return 1;
        }
        fetch.push_back(msSince(fetchStart));

        if (!runProgram({"ffprobe", "-v", "error", "-headers", authorization, "-show_entries",
                         "format=duration", "-of", "csv=p=0", rendition},
                        ms, kib)) {
            std::fprintf(stderr, "ffprobe failed\n");
            return 1;
        }
        probe.push_back(ms);

        Memory decoding;
        if (!ffmpegMemory({"ffmpeg", "-v", "error", "-re", "-threads",
                           std::to_string(decoderThreads()), "-headers", authorization, "-t",
                           std::to_string(playingSeconds), "-i", rendition, "-f", "null", "-"},
                          decoding)) {
            std::fprintf(stderr, "ffmpeg's decode failed\n");
            return 1;
        }
        ffmpegPeak.keepPeak(decoding);
    }
    std::printf("%-38s %12s %12s %8s %s\n", "figure (median of 5 sessions)", "lumatra", "baseline",
                "ratio", "goal");
    const auto row = [](const char* name, double ours, double base, const char* goal) {
        std::printf("%-38s %9.1f ms %9.1f ms %7.2fx %s\n", name, ours, base, ours / base, goal);
    };
    row("start to the splash on screen", median(firstScreen), median(startOnly), "at most 60 ms");
    row("Let’s Get Started to the chapter list", median(list), median(fetch), "");
    row("tap on a chapter to playing", median(playing), median(probe), "at most 1.5x ffprobe");
    row("  beside SDL_AUDIODRIVER=dummy", median(playing), median(playingSilent), "at most 1.2x");
    const auto memoryRow = [](const char* name, long ours, long base, const char* goal) {
        std::printf("%-38s %8.1f MiB %8.1f MiB %7.2fx %s\n", name, static_cast<double>(ours) / 1024,
                    static_cast<double>(base) / 1024,
                    static_cast<double>(ours) / static_cast<double>(base), goal);
    };
    std::printf(
        "memory while a 1080p chapter plays %.0f s (peak of 5; baseline ffmpeg -re "
        "-threads %d -f null):\n",
        playingSeconds, decoderThreads());
    memoryRow("  resident (RSS)", peak.rssKiB, ffmpegPeak.rssKiB, "at most 1.0x");
    memoryRow("    of it anonymous", peak.anonymousKiB, ffmpegPeak.anonymousKiB, "");
    memoryRow("    of it file pages", peak.rssKiB - peak.anonymousKiB,
              ffmpegPeak.rssKiB - ffmpegPeak.anonymousKiB, "");
    memoryRow("  proportional (PSS)", peak.pssKiB, ffmpegPeak.pssKiB, "at most 1.0x");
    return 0;
}
