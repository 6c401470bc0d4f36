// lumatra-content: serves a course folder on loopback in the video platform's answer formats.
// The API key comes from --key-file or the environment variable LUMATRA_CONTENT_KEY; it is never
// printed. The first line on standard output is the base address; then one line per request.
#include <getopt.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "CourseService.h"

namespace {

// Lets the signal watcher thread reach the service; it is set only once binding has worked and is
// cleared again after listen returns.
CourseService* running = nullptr;

constexpr const char* usage =
    "usage: lumatra-content --course DIR [--port N | --port-file FILE] [--host ADDRESS]\n"
    "                       [--key-file FILE]\n"
    "Serves the course in DIR (its course.json and the files it names) over HTTP. The first\n"
    "line printed is the base address, then one line per request.\n"
    "  --course DIR      the course folder\n"
    "  --port N          the port to listen on (default: any free port)\n"
    "  --port-file FILE  the port kept in FILE when it is free, else any free port; the\n"
    "                    port used is written back, so addresses stay the same from run to run\n"
    "  --host ADDRESS    the address to listen on (default 127.0.0.1)\n"
    "  --key-file FILE   the API key clients must give, on FILE's first line (default: the\n"
    "                    environment variable LUMATRA_CONTENT_KEY)\n"
    "  --help            this text\n"
    "  --version         the program's version\n";

int badUsage(const std::string& why) {
    std::cerr << "lumatra-content: " << why << "\n(lumatra-content --help lists the options)\n";
    // Exit status 2 marks a usage error, while a failure during serving returns 1 from main.
    return 2;
}

// A port number, all digits, 1...65535 (0 when `zero` allows it).
std::optional<std::uint16_t> portNumber(const std::string& text, bool zero) {
    // At most five digits keeps the value within range for stol; "99999" passes here and is then
    // rejected by the range check below.
    if (text.empty() || text.size() > 5 ||
        text.find_first_not_of("0123456789") != std::string::npos) {
        return std::nullopt;
    }
    const long port = std::stol(text);
    if (port > 65535 || (port == 0 && !zero)) {
        return std::nullopt;
    }
    return static_cast<std::uint16_t>(port);
}

}  // namespace

int main(int argc, char** argv) {
    CourseService::Options options;
    std::string keyFile;
    std::string portFile;
    bool portGiven = false;
    const option longOptions[] = {
        {"course", required_argument, nullptr, 'c'},    {"port", required_argument, nullptr, 'p'},
        {"port-file", required_argument, nullptr, 'P'}, {"host", required_argument, nullptr, 'H'},
        {"key-file", required_argument, nullptr, 'k'},  {"help", no_argument, nullptr, 'h'},
        {"version", no_argument, nullptr, 'v'},         {nullptr, 0, nullptr, 0},
    };
    // With opterr cleared and a leading ':' in the option string, getopt_long prints nothing
    // itself: a missing value gives ':' and an unknown option gives '?', so both are reported
    // through badUsage.
    opterr = 0;
    int option = 0;
    while ((option = getopt_long(argc, argv, ":", longOptions, nullptr)) != -1) {
        switch (option) {
            case 'c':
                options.course = optarg;
                break;
            case 'p': {
                const auto port = portNumber(optarg, true);
                if (!port) {
                    return badUsage(std::string("--port takes a number from 0 to 65535, not \"") +
                                    optarg + "\"");
                }
                options.port = *port;
                portGiven = true;
                break;
            }
            case 'P':
                portFile = optarg;
                break;
            case 'H':
                options.host = optarg;
                break;
            case 'k':
                keyFile = optarg;
                break;
            case 'h':
                std::cout << usage;
                return 0;
            case 'v':
                std::cout << "lumatra-content " << LUMATRA_VERSION << "\n";
                return 0;
            case ':':
                // After getopt_long returns, argv[optind - 1] is taken to be the option it just
                // handled, and it is quoted in the message.
                return badUsage(std::string(argv[optind - 1]) + " needs a value");
            default:
                return badUsage("unknown option " + std::string(argv[optind - 1]));
        }
    }
    if (optind < argc) {
        return badUsage("unexpected argument \"" + std::string(argv[optind]) + "\"");
    }
    if (options.course.empty()) {
        return badUsage("--course DIR is needed");
    }
    // Only a value given through --port counts here, so --port 0 also conflicts with --port-file.
    if (portGiven && !portFile.empty()) {
        return badUsage("--port and --port-file do not go together");
    }
    // A key file that is given but cannot be read, or whose first line is empty, stops the
    // program; the environment variable is read only when no --key-file is given.
    if (!keyFile.empty()) {
        std::ifstream in(keyFile);
        if (!in) {
            return badUsage("cannot read the key file " + keyFile + ": " + std::strerror(errno));
        }
        std::getline(in, options.key);
        if (options.key.empty()) {
            return badUsage("the key file " + keyFile + " holds no key on its first line");
        }
    } else if (const char* key = std::getenv("LUMATRA_CONTENT_KEY")) {
        options.key = key;
    }
    std::optional<std::uint16_t> keptPort;
    if (!portFile.empty()) {
        std::string text;
        // A missing or unreadable port file leaves the text empty, so keptPort stays empty and
        // port 0 (any free port) is used.
        std::getline(std::ifstream(portFile), text);
        keptPort = portNumber(text, false);
        options.port = keptPort.value_or(0);
    }
    // std::endl flushes each log line, so a reader of standard output sees every request as it
    // happens.
    options.log = [](const std::string& line) { std::cout << line << std::endl; };
    try {
        auto service = std::make_unique<CourseService>(options);
        try {
            service->bind();
        } catch (const std::runtime_error&) {
            // Without a kept port, a bind failure is rethrown to the outer handler and ends the
            // program with status 1.
            if (!keptPort) {
                throw;
            }
            // The kept port is taken: any free one, written back below.
            options.port = 0;
            // A new service is built from the changed options, because port 0 must reach the
            // constructor before bind is tried again.
            service = std::make_unique<CourseService>(options);
            service->bind();
        }
        const std::string base = service->baseURL();
        if (!portFile.empty()) {
            const auto colon = base.rfind(':');
            // Writes the text between the last colon and the final character; for a base ending in
            // ":8080/", this writes 8080.
            std::ofstream(portFile) << base.substr(colon + 1, base.size() - colon - 2) << "\n";
        }
        // The base address is printed only after the port file is written, as the first line of
        // output.
        std::cout << base << std::endl;
        running = service.get();
        // Stopping the server from a signal handler is not safe; a watcher thread does it.
        sigset_t signals;
        sigemptyset(&signals);
        sigaddset(&signals, SIGINT);
        sigaddset(&signals, SIGTERM);
        // SIGINT and SIGTERM are blocked before the watcher is started, so the thread inherits the
        // mask; the signals then wait for sigwait instead of ending the process through their
        // default action.
        pthread_sigmask(SIG_BLOCK, &signals, nullptr);
        std::thread watcher([&signals] {
            int received = 0;
            // Waits for the first SIGINT or SIGTERM, then asks the service to stop, which lets
            // listen return in the main thread.
            sigwait(&signals, &received);
            running->stop();
        });
        // Blocks here while requests are served.
        service->listen();
        // Once listen returns, the watcher is detached instead of joined, and main carries on.
        watcher.detach();
        running = nullptr;
    } catch (const std::exception& error) {
        std::cerr << "lumatra-content: " << error.what() << "\n";
        return 1;
    }
    return 0;
}
