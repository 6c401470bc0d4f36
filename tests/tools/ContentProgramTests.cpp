#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "CourseService.h"

#include "AppSession.h"
#include "TempContainer.h"

namespace {

namespace fs = std::filesystem;

// A client on a socket of its own, that sends what the test says when it says it.
class RawClient {
  public:
    explicit RawClient(int port) : socket_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = ::connect(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~RawClient() { ::close(socket_); }
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    bool connected() const { return connected_; }
    bool send(const std::string& text) const {
        return ::send(socket_, text.data(), text.size(), MSG_NOSIGNAL) ==
               static_cast<ssize_t>(text.size());
    }
    // What arrives until the server closes or `seconds` pass.
    std::string receive(double seconds) const {
        std::string text;
        const auto deadline = std::chrono::steady_clock::now() +
                              std::chrono::milliseconds(static_cast<int>(seconds * 1000));
        while (std::chrono::steady_clock::now() < deadline) {
            pollfd descriptor{socket_, POLLIN, 0};
            if (::poll(&descriptor, 1, 50) <= 0) {
                continue;
            }
            char buffer[4096];
            const ssize_t n = ::recv(socket_, buffer, sizeof buffer, 0);
            if (n <= 0) {
                break;
            }
            text.append(buffer, static_cast<std::size_t>(n));
        }
        return text;
    }
    // Whether the server has closed the connection (nothing waits to be read but its end).
    bool closedByServer() const {
        char byte = 0;
        const ssize_t n = ::recv(socket_, &byte, 1, MSG_DONTWAIT | MSG_PEEK);
        return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
    }

  private:
    int socket_;
    bool connected_ = false;
};

// Clients that send a request's head one byte at a time, slowly, on threads of their own, for
// as long as they live or until the server closes on them.
class SlowClients {
  public:
    SlowClients(int port, int count) {
        for (int i = 0; i < count; ++i) {
            clients_.push_back(std::make_unique<RawClient>(port));
        }
        thread_ = std::thread([this] {
            const std::string head = "GET /files/media/7-360p.mp4 HTTP/1.1\r\nHost: a\r\nX-Pad: ";
            for (std::size_t sent = 0; !stop_; ++sent) {
                for (auto& client : clients_) {
                    client->send(std::string(1, sent < head.size() ? head[sent] : 'x'));
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
        });
    }
    ~SlowClients() {
        stop_ = true;
        thread_.join();
    }
    SlowClients(const SlowClients&) = delete;
    SlowClients& operator=(const SlowClients&) = delete;

    int closedByServer() const {
        int closed = 0;
        for (const auto& client : clients_) {
            closed += client->closedByServer() ? 1 : 0;
        }
        return closed;
    }

  private:
    std::vector<std::unique_ptr<RawClient>> clients_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// The status of an authorised request for the chapters once it is answered; 0 when it is not.
int chaptersStatus(int port) {
    httplib::Client client("127.0.0.1", port);
    client.set_basic_auth("k3y", "");
    client.set_read_timeout(60);
    auto items = client.Get("/collections/55/items");
    return items ? items->status : 0;
}

// The stand-in media file: 1000 bytes that differ from one offset to the next.
std::string media() {
    std::string bytes(1000, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<char>('a' + (i * 7 + i / 26) % 26);
    }
    return bytes;
}

// A course of two chapters with small stand-in files, and the program serving it.
struct ContentProgramTest : testing::Test {
    TempContainer folder;
    std::unique_ptr<ContentProgram> program;
    std::string base;
    int port = 0;

    void SetUp() override {
        const fs::path course = folder.path() / "course";
        fs::create_directories(course / "media");
        std::ofstream(course / "media" / "7-360p.mp4") << media();
        std::ofstream(folder.path() / "secret.txt") << "outside";
        std::ofstream(course / "course.json") << R"({"collection": "55", "chapters": [
            {"id": 7, "name": "Stance", "duration": 4, "thumbnail": "media/7.jpg",
             "files": [{"quality": "360p", "file": "media/7-360p.mp4"}]},
            {"id": 8, "name": "Guard", "files": []}]})";
        program = std::make_unique<ContentProgram>(LUMATRA_CONTENT_BINARY, course, "k3y");
        base = program->baseURL();
        ASSERT_EQ(base.rfind("http://127.0.0.1:", 0), 0U) << base;
        port = std::stoi(base.substr(17));
    }

    void TearDown() override {
        if (program) {
            EXPECT_TRUE(program->stop()) << "the program did not exit cleanly on SIGTERM";
        }
    }

    httplib::Result get(const std::string& path, bool authorised = true,
                        const httplib::Headers& headers = {}) {
        httplib::Client client("127.0.0.1", port);
        if (authorised) {
            client.set_basic_auth("k3y", "");
        }
        return client.Get(path, headers);
    }
};

TEST_F(ContentProgramTest, AnswersInThePlatformsFormatsBehindTheKey) {
    auto items = get("/collections/55/items");
    ASSERT_TRUE(items);
    EXPECT_EQ(items->status, 200);
    EXPECT_NE(items->body.find(R"("_embedded":{"items":[)"), std::string::npos);
    EXPECT_NE(items->body.find(R"("duration":{"seconds":4})"), std::string::npos);
    EXPECT_NE(items->body.find(R"("medium":")" + base + "files/media/7.jpg"), std::string::npos);

    auto files = get("/videos/7/files?format=mp4");
    ASSERT_TRUE(files);
    EXPECT_EQ(files->status, 200);
    EXPECT_EQ(files->body, R"([{"_links":{"source":{"href":")" + base +
                               R"(files/media/7-360p.mp4"}},"quality":"360p"}])");

    struct Case {
        const char* path;
        bool authorised;
        int status;
    };
    for (const Case& c :
         {Case{"/collections/55/items", false, 401}, Case{"/videos/7/files?format=mp4", false, 401},
          Case{"/collections/56/items", true, 404}, Case{"/videos/9/files?format=mp4", true, 404},
          Case{"/elsewhere", true, 404}}) {
        auto answer = get(c.path, c.authorised);
        ASSERT_TRUE(answer) << c.path;
        EXPECT_EQ(answer->status, c.status) << c.path;
    }
    auto wrongKey = httplib::Client("127.0.0.1", port);
    wrongKey.set_basic_auth("other", "");
    EXPECT_EQ(wrongKey.Get("/collections/55/items")->status, 401);
}

TEST_F(ContentProgramTest, ServesMediaWithRangesAndNothingOutsideTheCourse) {
    auto whole = get("/files/media/7-360p.mp4", false);
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->status, 200);
    EXPECT_EQ(whole->body.size(), 1000U);
    EXPECT_EQ(whole->get_header_value("Content-Type"), "video/mp4");

    auto part = get("/files/media/7-360p.mp4", false, {{"Range", "bytes=100-199"}});
    ASSERT_TRUE(part);
    EXPECT_EQ(part->status, 206);
    EXPECT_EQ(part->body.size(), 100U);

    for (const char* path : {"/files/../secret.txt", "/files/%2e%2e/secret.txt",
                             "/files/media/../../secret.txt", "/files/media"}) {
        auto answer = get(path, false);
        ASSERT_TRUE(answer) << path;
        EXPECT_EQ(answer->status, 404) << path;
    }
}

TEST_F(ContentProgramTest, RangesPastTheEndAreClampedOrRefused) {
    const std::string file = media();
    struct Case {
        const char* range;
        int status;
        std::string contentRange;
        std::size_t first = 0;
        std::size_t length = 0;
    };
    const std::vector<Case> cases = {
        {"bytes=100-199", 206, "bytes 100-199/1000", 100, 100},
        {"bytes=900-5000", 206, "bytes 900-999/1000", 900, 100},
        {"bytes=0-", 206, "bytes 0-999/1000", 0, 1000},
        {"bytes=-50", 206, "bytes 950-999/1000", 950, 50},
        {"bytes=-5000", 206, "bytes 0-999/1000", 0, 1000},
        {"bytes=1000-", 416, "bytes */1000"},
        {"bytes=5000-6000", 416, "bytes */1000"},
        {"bytes=-0", 416, "bytes */1000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.range);
        auto answer = get("/files/media/7-360p.mp4", false, {{"Range", c.range}});
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, c.status);
        EXPECT_EQ(answer->get_header_value("Content-Range"), c.contentRange);
        EXPECT_EQ(answer->get_header_value("Content-Length"), std::to_string(c.length));
        EXPECT_EQ(answer->body, file.substr(c.first, c.length));
    }
}

// Nothing the program serves reads a body: one is refused before it is sent or read, so a
// client announcing a gigabyte gets its answer at once instead of filling the program's memory.
TEST_F(ContentProgramTest, RequestBodiesAreRefusedUnread) {
    const std::vector<std::string> heads = {
        "POST /files/media/7-360p.mp4 HTTP/1.1\r\nHost: a\r\nContent-Length: 1073741824\r\n\r\n",
        "POST /collections/55/items HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: chunked\r\n\r\n",
        "PUT /files/media/7-360p.mp4 HTTP/1.1\r\nHost: a\r\nContent-Length: 1073741824\r\n"
        "Expect: 100-continue\r\n\r\n",
        "GET /files/media/7-360p.mp4 HTTP/1.1\r\nHost: a\r\nContent-Length: 10\r\n\r\n",
    };
    for (const auto& head : heads) {
        SCOPED_TRACE(head);
        RawClient client(port);
        ASSERT_TRUE(client.connected());
        ASSERT_TRUE(client.send(head));
        const std::string answer = client.receive(30);
        EXPECT_EQ(answer.rfind("HTTP/1.1 413", 0), 0U) << answer;
        EXPECT_TRUE(client.closedByServer());
    }
    // Still answering.
    auto items = get("/collections/55/items");
    ASSERT_TRUE(items);
    EXPECT_EQ(items->status, 200);
}

// More slow clients than the program once had workers: a request that comes after them is
// answered while they are all still sending.
TEST_F(ContentProgramTest, SlowClientsDoNotHoldUpOthers) {
    SlowClients slow(port, 12);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // let them all connect
    EXPECT_EQ(chaptersStatus(port), 200);
    EXPECT_EQ(slow.closedByServer(), 0);
}

// A client that stays connected without asking anything does not keep the program from
// ending when it is told to.
TEST_F(ContentProgramTest, StopsCleanlyWhileClientsWaitIdle) {
    RawClient idle(port);
    ASSERT_TRUE(idle.connected());
    RawClient kept(port);
    ASSERT_TRUE(kept.send("GET /files/media/7-360p.mp4 HTTP/1.1\r\nHost: a\r\n\r\n"));
    EXPECT_EQ(kept.receive(1).rfind("HTTP/1.1 200", 0), 0U);  // then kept alive, idle
    EXPECT_TRUE(program->stop());
    program.reset();
}

// With few workers and a short time for a request's head, clients that send theirs too slowly,
// or stay idle, are cut off so that the others are answered.
TEST(CourseServiceLimits, ClientsTooSlowWithTheirRequestAreCutOff) {
    TempContainer folder;
    const fs::path course = folder.path() / "course";
    fs::create_directories(course);
    std::ofstream(course / "course.json") << R"({"collection": "55", "chapters": []})";
    CourseService::Options options;
    options.course = course;
    options.key = "k3y";
    options.workers = 2;
    options.requestHeadSeconds = 0.5;
    CourseService service(options);
    const int port = service.bind();
    std::thread serving([&service] { service.listen(); });

    {
        SlowClients slow(port, 3);
        RawClient idle(port);
        EXPECT_TRUE(idle.connected());
        EXPECT_EQ(chaptersStatus(port), 200);
        EXPECT_EQ(idle.receive(30), "");  // cut off without an answer
        EXPECT_TRUE(idle.closedByServer());
        for (int tries = 0; tries < 300 && slow.closedByServer() < 3; ++tries) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        EXPECT_EQ(slow.closedByServer(), 3);
    }
    service.stop();
    serving.join();
}

TEST(ContentProgramOptions, RefusesToStartWithoutACourseOrKey) {
    const std::string binary = LUMATRA_CONTENT_BINARY;
    EXPECT_NE(std::system((binary + " >/dev/null 2>&1").c_str()), 0);
    EXPECT_NE(std::system(("env -u LUMATRA_CONTENT_KEY " + binary +
                           " --course /nonexistent >/dev/null 2>&1")
                              .c_str()),
              0);
}

}  // namespace
