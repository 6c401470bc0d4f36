// lumatra-content: serves a course folder on loopback in the video platform's answer formats.
//   lumatra-content --course DIR [--port N] [--host ADDRESS] [--key-file FILE]
// The API key comes from --key-file or the environment variable LUMATRA_CONTENT_KEY; it is never
// printed. The first line on standard output is the base address; then one line per request.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>

#include "CourseService.h"

namespace {

CourseService* running = nullptr;

void usage() {
    std::cerr
        << "usage: lumatra-content --course DIR [--port N] [--host ADDRESS] [--key-file FILE]\n"
           "       the key comes from --key-file or LUMATRA_CONTENT_KEY\n";
}

}  // namespace

int main(int argc, char** argv) {
    CourseService::Options options;
    std::string keyFile;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--course" && hasValue) {
            options.course = argv[++i];
        } else if (arg == "--port" && hasValue) {
            const long port = std::strtol(argv[++i], nullptr, 10);
            if (port < 0 || port > 65535) {
                std::cerr << "lumatra-content: bad port " << argv[i] << "\n";
                return 2;
            }
            options.port = static_cast<std::uint16_t>(port);
        } else if (arg == "--host" && hasValue) {
            options.host = argv[++i];
        } else if (arg == "--key-file" && hasValue) {
            keyFile = argv[++i];
        } else {
            usage();
            return 2;
        }
    }
    if (options.course.empty()) {
        usage();
        return 2;
    }
    if (!keyFile.empty()) {
        std::ifstream in(keyFile);
        std::getline(in, options.key);
    } else if (const char* key = std::getenv("LUMATRA_CONTENT_KEY")) {
        options.key = key;
    }
    options.log = [](const std::string& line) { std::cout << line << std::endl; };
    try {
        CourseService service(std::move(options));
        service.bind();
        std::cout << service.baseURL() << std::endl;
        running = &service;
        // Stopping the server from a signal handler is not safe; a watcher thread does it.
        sigset_t signals;
        sigemptyset(&signals);
        sigaddset(&signals, SIGINT);
        sigaddset(&signals, SIGTERM);
        pthread_sigmask(SIG_BLOCK, &signals, nullptr);
        std::thread watcher([&signals] {
            int received = 0;
            sigwait(&signals, &received);
            running->stop();
        });
        service.listen();
        watcher.detach();
        running = nullptr;
    } catch (const std::exception& error) {
        std::cerr << "lumatra-content: " << error.what() << "\n";
        return 1;
    }
    return 0;
}
