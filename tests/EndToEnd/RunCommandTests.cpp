#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "Programs.h"
#include "TempContainer.h"

// The README's run command as a person uses it: on a fresh checkout, typed at a terminal, fed on
// standard input or given a script, twice at once, and launched again. The programs come from
// this build (RUN_BUILD_DIR), so nothing is built again.
namespace {

namespace fs = std::filesystem;
using programs::Changes;

// The commands of the README's console session, in order.
std::vector<std::string> readmeSession() {
    std::ifstream readme(fs::path(LUMATRA_SOURCE_DIR) / "README.md");
    std::vector<std::string> commands;
    const std::string prompt = "    lumatra> ";
    for (std::string line; std::getline(readme, line);) {
        if (line.rfind(prompt, 0) == 0) {
            commands.push_back(line.substr(prompt.size()));
        }
    }
    return commands;
}

// A checkout as `git clone` leaves it for the run command: its scripts, no build folder.
struct Checkout {
    TempContainer folder;
    fs::path root = folder.path() / "lumatra";

    Checkout() {
        fs::create_directories(root / "scripts");
        fs::copy(fs::path(LUMATRA_SOURCE_DIR) / "scripts", root / "scripts",
                 fs::copy_options::recursive);
    }
    // The demo course already made, as a second run finds it.
    void withCourse() {
        fs::create_directories(root / "build" / "demo");
        fs::create_directory_symlink(DEMO_COURSE_DIR, root / "build" / "demo" / "course");
    }
    std::string runCommand() const { return (root / "scripts" / "run.sh").string(); }
    // A person's shell on a machine without a display.
    Changes environment() const {
        return {{"RUN_BUILD_DIR", LUMATRA_BUILD_DIR},
                {"LUMATRA_CONTAINER", std::nullopt},
                {"DISPLAY", std::nullopt},
                {"WAYLAND_DISPLAY", std::nullopt},
                {"XDG_STATE_HOME", (folder.path() / "state").string()},
                {"DEMO_SECONDS", "1"}};
    }
    std::string session(bool withQuit) const {
        std::string text;
        for (const auto& command : readmeSession()) {
            if (command != "quit" || withQuit) {
                text += command + "\n";
            }
        }
        return text;
    }
    int keptPort() const {
        std::ifstream file(root / "build" / "demo" / "service-port");
        int port = 0;
        file >> port;
        return port;
    }
};

bool acceptsConnections(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool connected =
        connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return connected;
}

int replies(const std::string& out, const std::string& kind) {
    int count = 0;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        count += line.rfind(kind, 0) == 0 ? 1 : 0;
    }
    return count;
}

TEST(RunCommand, TheReadmeSessionFedOnStandardInputOnAFreshCheckoutThenAgain) {
    const auto session = readmeSession();
    ASSERT_GE(session.size(), 5U);
    Checkout checkout;
    auto environment = checkout.environment();
    // A display named but not there: the run command asks for the window all the same.
    environment["WAYLAND_DISPLAY"] = (checkout.folder.path() / "no-display").string();
    environment["SDL_VIDEODRIVER"] = "wayland";

    // The whole session is waiting on standard input while the course is made.
    programs::Piped first({checkout.runCommand()}, environment);
    first.write(checkout.session(false));
    ASSERT_TRUE(first.waitForReplies(static_cast<int>(session.size()) - 1, 240))
        << first.out() << first.err();
    EXPECT_EQ(replies(first.out(), "ok"), static_cast<int>(session.size()) - 1) << first.out();
    EXPECT_NE(first.err().find("making the demo course"), std::string::npos) << first.err();
    EXPECT_NE(first.err().find("lumatra: no window"), std::string::npos) << first.err();

    // A second session in the same checkout is refused while the first one runs.
    const fs::path script = checkout.folder.path() / "session.txt";
    std::ofstream(script) << checkout.session(true);
    const auto second =
        programs::run({checkout.runCommand(), "--script", script.string()}, environment);
    EXPECT_EQ(second.status, 1) << second.out << second.err;
    EXPECT_NE(second.err.find("another session is using build/demo/container"), std::string::npos)
        << second.err;

    first.write("quit\n");
    EXPECT_EQ(first.finish(), 0) << first.err();
    const int port = checkout.keptPort();
    ASSERT_GT(port, 0);
    const std::string address = "content service: http://127.0.0.1:" + std::to_string(port) + "/";
    EXPECT_NE(first.err().find(address), std::string::npos) << first.err();

    // Launched again, as a script and headless: the service keeps its address, so what the
    // first session recorded still leads to it.
    const auto again = programs::run(
        {checkout.runCommand(), "--headless", "--script", script.string()}, environment);
    EXPECT_EQ(again.status, 0) << again.out << again.err;
    EXPECT_EQ(replies(again.out, "ok"), static_cast<int>(session.size())) << again.out;
    EXPECT_NE(again.err.find(address), std::string::npos) << again.err;
    EXPECT_EQ(again.err.find("no window"), std::string::npos) << again.err;
}

TEST(RunCommand, TheReadmeSessionTypedAtATerminalThenCtrlCEndsItCleanly) {
    Checkout checkout;
    checkout.withCourse();
    auto environment = checkout.environment();
    const fs::path temporary = checkout.folder.path() / "tmp";
    fs::create_directories(temporary);
    environment["TMPDIR"] = temporary.string();
    environment["TERM"] = "xterm";

    programs::Terminal terminal({checkout.runCommand()}, environment);
    ASSERT_TRUE(terminal.waitFor("lumatra> ", 120)) << terminal.shown();
    for (const auto& command : readmeSession()) {
        if (command == "quit") {
            break;
        }
        terminal.type(command + "\r");
        ASSERT_TRUE(terminal.waitFor("\r\nok\r\n")) << command << "\n" << terminal.shown();
    }
    const int port = checkout.keptPort();
    EXPECT_TRUE(acceptsConnections(port));

    terminal.type("\x03");
    EXPECT_EQ(terminal.finish(), 0) << terminal.shown();
    EXPECT_TRUE(fs::is_empty(temporary)) << "a temporary file is left";
    EXPECT_FALSE(acceptsConnections(port)) << "the content service still runs";
}

// Each program and script: --help on standard output with status 0, --version, and a bad
// option or value named on standard error with status 2, before anything is built or served.
TEST(ProgramOptions, HelpVersionAndMistakes) {
    const std::string scripts = std::string(LUMATRA_SOURCE_DIR) + "/scripts/";
    struct Case {
        std::vector<std::string> argv;
        int status;
        const char* out;  // expected in standard output
        const char* err;  // expected in standard error
    };
    const Case cases[] = {
        {{LUMATRA_BINARY, "--help"}, 0, "usage: lumatra", ""},
        {{LUMATRA_BINARY, "--version"}, 0, "lumatra 1.", ""},
        {{LUMATRA_BINARY, "--bogus"}, 2, "", "unknown option --bogus"},
        {{LUMATRA_BINARY, "--scale", "abc"}, 2, "", "--scale takes a number"},
        {{LUMATRA_BINARY, "--scale", "0"}, 2, "", "--scale takes a number"},
        {{LUMATRA_BINARY, "--script"}, 2, "", "--script needs a value"},
        {{LUMATRA_BINARY, "stray"}, 2, "", "unexpected argument \"stray\""},
        {{LUMATRA_CONTENT_BINARY, "--help"}, 0, "usage: lumatra-content", ""},
        {{LUMATRA_CONTENT_BINARY, "--version"}, 0, "lumatra-content 1.", ""},
        {{LUMATRA_CONTENT_BINARY, "--course", "x", "--port", "abc"}, 2, "", "--port takes"},
        {{LUMATRA_CONTENT_BINARY, "--course", "x", "--port", "70000"}, 2, "", "--port takes"},
        {{LUMATRA_CONTENT_BINARY, "--course", "x", "--key-file", "/nonexistent"},
         2,
         "",
         "cannot read the key file /nonexistent"},
        {{LUMATRA_CONTENT_BINARY, "--port", "80"}, 2, "", "--course DIR is needed"},
        {{scripts + "run.sh", "--help"}, 0, "usage: scripts/run.sh", ""},
        {{scripts + "test.sh", "--help"}, 0, "usage: scripts/test.sh", ""},
        {{scripts + "test.sh", "fast"}, 2, "", "unknown preset \"fast\""},
        {{scripts + "fuzz.sh", "--help"}, 0, "usage: scripts/fuzz.sh", ""},
        {{scripts + "fuzz.sh", "--help=1"}, 2, "", "SECONDS must be a whole number"},
        {{scripts + "make-demo-course.sh", "--help"}, 0, "usage: scripts/make-demo-course.sh", ""},
    };
    for (const auto& c : cases) {
        std::string shown;
        for (const auto& word : c.argv) {
            shown += word + " ";
        }
        SCOPED_TRACE(shown);
        const auto result = programs::run(c.argv, {}, "", 30);
        EXPECT_EQ(result.status, c.status) << result.out << result.err;
        EXPECT_NE(result.out.find(c.out), std::string::npos) << result.out;
        EXPECT_NE(result.err.find(c.err), std::string::npos) << result.err;
        if (c.status == 2) {
            EXPECT_TRUE(result.out.empty()) << result.out;
        }
    }

    // With nothing to drive it, the application says so and how to drive it, and runs on (it
    // is ended here when the time is up).
    const TempContainer container;
    const auto undriven = programs::run({LUMATRA_BINARY}, {}, "", 3);
    EXPECT_EQ(undriven.status, -1);
    EXPECT_NE(undriven.err.find("running headless with nothing to drive it"), std::string::npos)
        << undriven.err;
}

}  // namespace
