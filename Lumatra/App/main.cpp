/*
 * Parses the command line, prepares the process (heap, character locale, launch settings,
 * container claim, resources, text metrics), optionally opens a desktop window on the main queue
 * and starts the console, then runs the application loop. The exit status is 2 for bad usage and 1
 * when the container is already claimed. Otherwise it is the loop's status, or the console's when
 * the console ran and the loop returned 0.
 */
#include <getopt.h>
#include <langinfo.h>
#include <unistd.h>

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>

#include "App/AppDelegate.h"
#include "App/Console.h"
#include "App/LaunchSettings.h"
#include "App/MemorySettings.h"
#include "Dispatch/Dispatch.h"
#include "Dispatch/Environment.h"
#include "Foundation/FileManager.h"
#include "Rendering/Compositor.h"
#include "Rendering/DesktopWindow.h"
#include "Resources/ApplicationResources.h"
#include "UIKit/UIApplicationMain.h"

namespace {

constexpr const char* usage =
    "usage: lumatra [--console | --script FILE] [--log FILE] [--window [--scale S] | --headless]\n"
    "Runs the application. Without --console or --script nothing drives it: it runs headless\n"
    "until SIGINT or SIGTERM ends it.\n"
    "  --console       take commands from standard input (type help at the prompt)\n"
    "  --script FILE   take commands from FILE; the first failing one ends the run with\n"
    "                  status 1\n"
    "  --log FILE      with the console, where the application's printed lines go (default\n"
    "                  $XDG_STATE_HOME/<bundle identifier>/output.log; - for standard output)\n"
    "  --window        show the screen in a desktop window when a display is available\n"
    "  --scale S       the window's pixels per point at most (default 1); smaller when the\n"
    "                  screen is too small for it\n"
    "  --headless      no window (the default)\n"
    "  --help          this text\n"
    "  --version       the application's version\n";

// Every usage error exits with 2, distinct from the 1 of a failed script or a claimed container.
int badUsage(const std::string& why) {
    std::cerr << "lumatra: " << why << "\n(lumatra --help lists the options)\n";
    return 2;
}

// Line editing reads what is typed in the terminal's encoding: the environment's, when that is
// UTF-8, else UTF-8 all the same, as the application's texts are. Only the character type
// changes: numbers are read and written as in the C locale.
void useUTF8Characters() {
    // setlocale yields null when the locale the environment names is not installed; that case and
    // a non-UTF-8 codeset both fall back to C.UTF-8.
    const char* chosen = std::setlocale(LC_CTYPE, "");
    if (chosen == nullptr || std::strcmp(nl_langinfo(CODESET), "UTF-8") != 0) {
        std::setlocale(LC_CTYPE, "C.UTF-8");
    }
}

}  // namespace

int main(int argc, char** argv) {
    useCompactHeap();
    useUTF8Characters();
    bool console = false;
    bool window = false;
    double scale = 1;
    std::string script;
    std::string log;
    const option options[] = {
        {"console", no_argument, nullptr, 'c'},
        {"script", required_argument, nullptr, 's'},
        {"log", required_argument, nullptr, 'l'},
        {"window", no_argument, nullptr, 'w'},
        {"headless", no_argument, nullptr, 'H'},
        {"scale", required_argument, nullptr, 'S'},
        {"help", no_argument, nullptr, 'h'},
        {"version", no_argument, nullptr, 'v'},
        {nullptr, 0, nullptr, 0},
    };
    opterr = 0;  // the messages below name the program and the way to its help
    int option = 0;
    // The leading ':' makes getopt_long return ':' for a missing value instead of '?', so the two
    // cases get different messages; there are no short options.
    while ((option = getopt_long(argc, argv, ":", options, nullptr)) != -1) {
        switch (option) {
            case 'c':
                console = true;
                break;
            case 's':
                // --script implies the console, reading the file instead of standard input.
                console = true;
                script = optarg;
                break;
            case 'l':
                log = optarg;
                break;
            case 'w':
                window = true;
                break;
            // Options apply in order, so the last of --window and --headless wins.
            case 'H':
                window = false;
                break;
            case 'S': {
                char* end = nullptr;
                scale = std::strtod(optarg, &end);
                // Rejects an empty value, trailing characters (as in "2x") and values outside (0,
                // 16]; NaN fails the comparison too.
                if (*optarg == '\0' || *end != '\0' || !(scale > 0 && scale <= 16)) {
                    return badUsage(
                        std::string("--scale takes a number above 0 and up to 16, not \"") +
                        optarg + "\"");
                }
                break;
            }
            case 'h':
                std::cout << usage;
                return 0;
            case 'v':
                std::cout << "lumatra " << LUMATRA_VERSION << "\n";
                return 0;
            case ':':
                // For long options optind has already moved past the word, so argv[optind - 1]
                // names it as typed.
                return badUsage(std::string(argv[optind - 1]) + " needs a value");
            default:
                return badUsage("unknown option " + std::string(argv[optind - 1]));
        }
    }
    // GNU getopt_long moves non-option words behind the options, so any word left at optind is a
    // stray argument.
    if (optind < argc) {
        return badUsage("unexpected argument \"" + std::string(argv[optind]) + "\"");
    }
    if (!console && !window) {
        std::cerr << "lumatra: running headless with nothing to drive it; SIGINT or SIGTERM ends "
                     "it (--console or --script FILE drive it, --window shows it; see --help)\n";
    }
    // What is process-wide for this run; it goes at the end of main, before the process's
    // statics and the libraries loaded on first use.
    Environment environment;
    // Settings reach the bundle and device before anything reads them, and before the container is
    // claimed.
    applyLaunchSettings();
    // Two instances on one container would remove each other's downloads and records.
    if (const auto error = FileManager::defaultManager().claimContainer()) {
        // Exits before any resource or window is set up.
        std::cerr << "lumatra: " << error->localizedDescription()
                  << " Quit the other instance first, or give this one a container of its own "
                     "(LUMATRA_CONTAINER).\n";
        return 1;
    }
    registerApplicationResources();
    useGlyphTextMetrics();  // the application draws its labels: lay them out to their glyphs
    std::unique_ptr<DesktopWindow> desktop;
    if (window) {
        // The window opens on the first main-queue turn, once the loop runs; desktop lives in
        // main's frame, which outlasts the loop.
        DispatchQueue::main().async([&desktop, scale] {
            auto opened = DesktopWindow::open(scale);
            if (opened) {
                desktop = std::move(opened).value();
                desktop->runOnMainQueue();
            } else {
                // A failed open leaves desktop null and the run continues headless.
                std::cerr << "lumatra: no window (" << opened.error()->localizedDescription()
                          << "); running headless\n";
            }
        });
    }
    if (console) {
        Console::start({script, nullptr, log});
    }
    const int status =
        UIApplicationMain(argc, argv, [] { return std::make_shared<AppDelegate>(); });
    // finish runs only after a clean loop exit, so a nonzero loop status wins over the script's
    // outcome.
    return console && status == 0 ? Console::finish() : status;
}
