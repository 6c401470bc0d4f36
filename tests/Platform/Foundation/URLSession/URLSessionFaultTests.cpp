// Faults of the machine around the transfers: a name server that never answers and a disk
// that fills up. The process enters private mount and network namespaces of its own before any
// test runs, so that its name server and its small filesystem touch nothing outside it.

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <thread>

#include "URLSessionTestSupport.h"

namespace {

using namespace urlsessiontests;

// A name server on 127.0.0.1:53 of the private network that reads every query and never
// answers one.
class SilentNameServer {
  public:
    bool start() {
        socket_ = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(53);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (socket_ < 0 ||
            bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            return false;
        }
        thread_ = std::thread([this] { run(); });
        return true;
    }

    ~SilentNameServer() {
        stopping_ = true;
        if (thread_.joinable()) {
            thread_.join();
        }
        if (socket_ >= 0) {
            close(socket_);
        }
    }

    // Waits (real time) until a query came in.
    bool waitForQuery() {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(10), [this] { return queries_ > 0; });
    }

  private:
    void run() {
        while (!stopping_) {
            pollfd ready{socket_, POLLIN, 0};
            if (poll(&ready, 1, 100) > 0) {
                char query[512];
                if (recv(socket_, query, sizeof query, 0) > 0) {
                    std::lock_guard lock(mutex_);
                    ++queries_;
                    changed_.notify_all();
                }
            }
        }
    }

    int socket_ = -1;
    std::thread thread_;
    std::atomic<bool> stopping_{false};
    std::mutex mutex_;
    std::condition_variable changed_;
    int queries_ = 0;
};

// The namespaces, entered once by the main thread before any other thread of the tests starts,
// so that every later thread (the transfers' worker, its lookup threads) is inside them too.
class PrivateMachine : public testing::Environment {
  public:
    static PrivateMachine* instance;

    void SetUp() override {
        if (unshare(CLONE_NEWNS | CLONE_NEWNET) != 0) {
            reason = std::string("cannot enter private namespaces: ") + std::strerror(errno);
            return;
        }
        isPrivate = true;
        // Nothing mounted here reaches the machine's own mounts.
        if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 || !loopbackUp()) {
            reason = std::string("cannot set up the private machine: ") + std::strerror(errno);
            return;
        }
        // The lookup of a name that is in no hosts file waits 30 s for the silent server.
        char resolver[] = "/tmp/lumatra-resolv-XXXXXX";
        const int descriptor = mkstemp(resolver);
        if (descriptor < 0) {
            reason = "no resolver file";
            return;
        }
        close(descriptor);
        resolverFile = resolver;
        std::ofstream(resolverFile) << "nameserver 127.0.0.1\noptions timeout:30 attempts:1\n";
        if (mount(resolverFile.c_str(), "/etc/resolv.conf", nullptr, MS_BIND, nullptr) != 0) {
            reason = std::string("cannot replace the resolver settings: ") + std::strerror(errno);
            return;
        }
        if (!nameServer.start()) {
            reason = "cannot bind the name server's port";
            return;
        }
        lookupsStall = true;
    }

    void TearDown() override {
        if (!resolverFile.empty()) {
            std::filesystem::remove(resolverFile);
        }
    }

    static bool loopbackUp() {
        const int socket = ::socket(AF_INET, SOCK_DGRAM, 0);
        ifreq request{};
        std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
        bool up = socket >= 0 && ioctl(socket, SIOCGIFFLAGS, &request) == 0;
        request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP);
        up = up && ioctl(socket, SIOCSIFFLAGS, &request) == 0;
        if (socket >= 0) {
            close(socket);
        }
        return up;
    }

    bool isPrivate = false;
    bool lookupsStall = false;
    std::string reason;
    std::filesystem::path resolverFile;
    SilentNameServer nameServer;
};

PrivateMachine* PrivateMachine::instance = [] {
    auto* machine = new PrivateMachine();
    testing::AddGlobalTestEnvironment(machine);
    return machine;
}();

constexpr const char* kUnansweredHost = "http://lookup-never-answers.test/";

// Waits (real time) for a data task's end; well below the 30 s that the lookup stays pending.
std::optional<DataResult> await(std::future<DataResult>& future) {
    if (future.wait_for(std::chrono::seconds(15)) != std::future_status::ready) {
        return std::nullopt;
    }
    return future.get();
}

std::future<DataResult> start(const std::shared_ptr<URLSession>& session, const URLRequest& request,
                              std::shared_ptr<URLSessionDataTask>* task = nullptr) {
    auto promise = std::make_shared<std::promise<DataResult>>();
    auto future = promise->get_future();
    auto made = session->dataTask(request, [promise](auto data, auto response, auto error) {
        promise->set_value({std::move(data), std::move(response), std::move(error)});
    });
    made->resume();
    if (task != nullptr) {
        *task = made;
    }
    return future;
}

struct UnansweredLookup : testing::Test {
    void SetUp() override {
        machine = PrivateMachine::instance;
        if (!machine->lookupsStall) {
            GTEST_SKIP() << machine->reason;
        }
        service.serve("fast", Response::json("fast"));
    }

    // A fetch from the local service, by address, while the lookup is still pending.
    void expectOtherTransfersGoOn() {
        auto fast = start(URLSession::shared(), request(service.url("fast")));
        auto result = await(fast);
        ASSERT_TRUE(result) << "a transfer waited for another one's name lookup";
        EXPECT_EQ(result->error, nullptr);
        EXPECT_EQ(result->data, "fast");
    }

    PrivateMachine* machine = nullptr;
    ContentService service;
};

TEST_F(UnansweredLookup, CancellingItHoldsNoOtherTransfer) {
    std::atomic<int> calls{0};
    auto task = URLSession::shared()->dataTask(request(kUnansweredHost),
                                               [&calls](auto, auto, auto) { ++calls; });
    task->resume();
    ASSERT_TRUE(machine->nameServer.waitForQuery());
    task->cancel();
    expectOtherTransfersGoOn();
    EXPECT_EQ(calls.load(), 0);
}

TEST_F(UnansweredLookup, ItsTimeOutArrivesInTimeAndHoldsNoOtherTransfer) {
    auto stuck = start(URLSession::shared(), request(kUnansweredHost, 1));
    auto result = await(stuck);
    ASSERT_TRUE(result) << "the time-out waited for the name lookup";
    ASSERT_NE(result->error, nullptr);
    EXPECT_EQ(result->error->code(), NSURLErrorTimedOut);
    expectOtherTransfersGoOn();
}

TEST_F(UnansweredLookup, ReleasingItsSessionHoldsNoOtherTransfer) {
    std::shared_ptr<URLSessionDataTask> task;
    auto session = URLSession::make(URLSessionConfiguration::defaultConfiguration());
    auto stuck = start(session, request(kUnansweredHost), &task);
    ASSERT_TRUE(machine->nameServer.waitForQuery());
    session->invalidateAndCancel();
    session.reset();
    task.reset();
    expectOtherTransfersGoOn();
}

// The download's temporary files go to a filesystem of 1 MiB; where no filesystem can be
// mounted, the process may write no file beyond 1 MiB instead (writes fail alike).
struct FullDisk : DownloadFixture {
    static constexpr std::uint64_t kCapacity = std::uint64_t{1024} * 1024;

    void SetUp() override {
        const auto folder = container.path() / "tmp";
        std::filesystem::create_directories(folder);
        if (PrivateMachine::instance->isPrivate &&
            mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=1m") == 0) {
            mounted = folder;
            return;
        }
        getrlimit(RLIMIT_FSIZE, &previousLimit);
        rlimit limit = previousLimit;
        limit.rlim_cur = kCapacity;
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
        previousSignal = signal(SIGXFSZ, SIG_IGN);
        limited = true;
    }

    void TearDown() override {
        if (mounted) {
            umount2(mounted->c_str(), MNT_DETACH);
        }
        if (limited) {
            setrlimit(RLIMIT_FSIZE, &previousLimit);
            signal(SIGXFSZ, previousSignal);
        }
    }

    std::optional<std::filesystem::path> mounted;
    bool limited = false;
    rlimit previousLimit{};
    sighandler_t previousSignal = SIG_DFL;
};

TEST_F(FullDisk, ADownloadThatDoesNotFitFailsAndLeavesNoFile) {
    // Just past the capacity: the tail that does not fit waits in the file's buffer until the
    // file is closed.
    constexpr std::uint64_t size = kCapacity + 100;
    service.serve("video.mp4", Response::generated(size));
    session->downloadTask(url(service.url("video.mp4")))->resume();
    ASSERT_TRUE(delegate->waitForEvents(1));
    std::lock_guard lock(delegate->mutex);
    EXPECT_EQ(delegate->events,
              (std::vector<std::string>{"error " + std::to_string(NSURLErrorCannotWriteToFile)}));
    EXPECT_FALSE(delegate->finishedFile);
    EXPECT_TRUE(temporaryFiles().empty());
}

TEST_F(FullDisk, ADownloadThatFitsIsWhole) {
    constexpr std::uint64_t size = kCapacity / 2;
    service.serve("video.mp4", Response::generated(size));
    delegate->expectedLength = size;
    session->downloadTask(url(service.url("video.mp4")))->resume();
    ASSERT_TRUE(delegate->waitForEvents(2));
    std::lock_guard lock(delegate->mutex);
    EXPECT_EQ(delegate->events, (std::vector<std::string>{"finish", "complete"}));
    EXPECT_TRUE(delegate->fileWasComplete);
}

}  // namespace
