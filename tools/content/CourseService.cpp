/*
 * Serves a course folder over HTTP: the constructor reads course.json into chapters, builds the
 * expected Basic authorisation value and registers the routes, after which bind() and then
 * listen() serve until stop(). BoundedServer replaces httplib's per-socket loop with a Connection
 * stream whose reads end at a per-request head deadline or when the listening socket is closed.
 * Any request announcing a body gets a 413 and its connection is drained briefly, then closed. The
 * JSON routes check the Authorization header before answering, and /files/ resolves paths inside
 * the course root and streams a whole file or one clamped byte range through a content provider.
 */
#include "CourseService.h"

#include <arpa/inet.h>
#include <httplib.h>
#include <openssl/crypto.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cmath>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <vector>

#include "Foundation/Base64.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// One quality of a chapter; filesAnswer turns `file` into a link by prefixing the base URL and
// "files/".
struct Rendition {
    std::string quality;
    std::string file;  // relative to the course folder
};

// load copies only five keys into `fields`, and itemsAnswer writes id, thumbnail and duration over
// the copy, so those three always come from the typed members.
struct Chapter {
    json fields;  // id, name, short_description, description, type, created_at
    std::int64_t id = 0;
    std::int64_t duration = 0;
    std::string thumbnail;
    std::vector<Rendition> files;
};

// The lookup is case-sensitive on the extension with its dot, so "a.MP4" or a file with no
// extension is sent as application/octet-stream.
std::string contentType(const fs::path& file) {
    static const std::map<std::string, std::string> types = {{".mp4", "video/mp4"},
                                                             {".jpg", "image/jpeg"},
                                                             {".jpeg", "image/jpeg"},
                                                             {".png", "image/png"},
                                                             {".json", "application/json"}};
    const auto found = types.find(file.extension().string());
    return found == types.end() ? "application/octet-stream" : found->second;
}

using Clock = std::chrono::steady_clock;

// Fractional seconds become steady_clock ticks, e.g. 2.5 gives 2.5 s; duration_cast truncates
// anything finer than a tick.
Clock::duration seconds(double value) {
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(value));
}

// Waits until the socket is ready for `events`, the deadline passes, or the server (when given)
// stops listening: a stopping server does not wait out its idle connections.
bool waitFor(int socket, short events, Clock::time_point deadline,
             const std::atomic<socket_t>* server = nullptr) {
    // The remaining time is recomputed each pass, and poll waits at most 100 ms, so a stop (the
    // server socket set to INVALID_SOCKET) is noticed within about 100 ms. Under 1 ms left counts
    // as expired.
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0 || (server != nullptr && *server == INVALID_SOCKET)) {
            return false;
        }
        pollfd descriptor{socket, events, 0};
        const int ready = ::poll(&descriptor, 1, static_cast<int>(std::min<long long>(left, 100)));
        if (ready > 0) {
            return true;
        }
        // A zero from poll is just the end of a 100 ms slice, and EINTR is retried; both loop back
        // to the deadline check.
        if (ready < 0 && errno != EINTR) {
            return false;
        }
    }
}

// One client connection, read through a buffer. Reads end at the deadline of the request under
// way, however the bytes trickle in; a request whose body is refused reads nothing more.
class Connection final : public httplib::Stream {
  public:
    // `server` refers to the listening socket held by BoundedServer, which outlives every
    // Connection it creates.
    Connection(int socket, Clock::duration writeTimeout, const std::atomic<socket_t>& server)
        : socket_(socket), writeTimeout_(writeTimeout), server_(server) {}

    void startRequest(Clock::time_point deadline) { deadline_ = deadline; }
    void refuseReads() { refused_ = true; }
    // Whether a request has begun to arrive before the deadline.
    bool awaitRequest() const {
        // Bytes already buffered count as a begun request even past the deadline (a pipelined
        // request), but a refusal stops reads even when bytes remain.
        return !refused_ && (start_ < end_ || waitFor(socket_, POLLIN, deadline_, &server_));
    }

    bool is_readable() const override { return awaitRequest(); }
    bool is_writable() const override {
        return waitFor(socket_, POLLOUT, Clock::now() + writeTimeout_);
    }
    // Buffered bytes are handed out first; only an empty buffer triggers a wait and one recv of up
    // to 4096 bytes. A peer close (0) or an error gives -1.
    ssize_t read(char* data, size_t size) override {
        if (start_ == end_) {
            if (!awaitRequest()) {
                return -1;
            }
            const ssize_t received = ::recv(socket_, buffer_.data(), buffer_.size(), 0);
            if (received <= 0) {
                return -1;
            }
            start_ = 0;
            end_ = static_cast<std::size_t>(received);
        }
        // E.g. 4096 bytes buffered and httplib asking for 1: one byte is copied and start_ becomes
        // 1, so the next 4095 calls need no recv.
        const std::size_t count = std::min(size, end_ - start_);
        std::copy_n(buffer_.data() + start_, count, data);
        start_ += count;
        return static_cast<ssize_t>(count);
    }
    // The write timeout applies to each call, so a client gets writeTimeout per piece of the
    // answer rather than for the whole answer; MSG_NOSIGNAL keeps a closed peer from raising
    // SIGPIPE.
    ssize_t write(const char* data, size_t size) override {
        if (!is_writable()) {
            return -1;
        }
        return ::send(socket_, data, size, MSG_NOSIGNAL);
    }
    void get_remote_ip_and_port(std::string& ip, int& port) const override {
        address(::getpeername, ip, port);
    }
    void get_local_ip_and_port(std::string& ip, int& port) const override {
        address(::getsockname, ip, port);
    }
    socket_t socket() const override { return socket_; }

  private:
    // If the lookup fails, ip and port are left as they were; for a family other than IPv4 or
    // IPv6, ip becomes empty and port is untouched.
    void address(int (*get)(int, sockaddr*, socklen_t*), std::string& ip, int& port) const {
        sockaddr_storage storage{};
        socklen_t length = sizeof storage;
        if (get(socket_, reinterpret_cast<sockaddr*>(&storage), &length) != 0) {
            return;
        }
        std::array<char, INET6_ADDRSTRLEN> text{};
        if (storage.ss_family == AF_INET) {
            const auto& in = reinterpret_cast<const sockaddr_in&>(storage);
            ::inet_ntop(AF_INET, &in.sin_addr, text.data(), text.size());
            port = ntohs(in.sin_port);
        } else if (storage.ss_family == AF_INET6) {
            const auto& in6 = reinterpret_cast<const sockaddr_in6&>(storage);
            ::inet_ntop(AF_INET6, &in6.sin6_addr, text.data(), text.size());
            port = ntohs(in6.sin6_port);
        }
        ip = text.data();
    }

    int socket_;
    Clock::duration writeTimeout_;
    const std::atomic<socket_t>& server_;
    Clock::time_point deadline_;
    bool refused_ = false;
    std::array<char, 4096> buffer_{};
    // start_ and end_ bound the unread part of buffer_; equal values mean the buffer is empty.
    std::size_t start_ = 0;
    std::size_t end_ = 0;
};

// Whether a request says that a body follows it.
bool announcesBody(const httplib::Request& request) {
    // Any Transfer-Encoding value counts as announcing a body.
    if (request.has_header("Transfer-Encoding")) {
        return true;
    }
    const std::string length = request.get_header_value("Content-Length");
    // Only all-zero lengths such as "0" or "000" mean no body; any other non-empty value, even a
    // non-numeric one like "abc", counts as a body.
    return !length.empty() && length.find_first_not_of('0') != std::string::npos;
}

// The one byte range a "Range" header asks of `size` bytes, clamped to them; none when the
// header asks for none of them (416), and the whole when it is not one range of bytes, which a
// server may answer in full.
struct ByteRange {
    std::uint64_t first = 0;
    std::uint64_t last = 0;  // inclusive
};
// The outer nullopt means "ignore the header, send all"; an empty inner optional means 416. With
// size 1000: "bytes=-200" gives 800-999, "bytes=500-" gives 500-999, "bytes=900-2000" gives
// 900-999, "bytes=1000-" and "bytes=-0" give 416, and "bytes=5-3" or "bytes=0-1,5-6" give the
// whole file.
std::optional<std::optional<ByteRange>> requestedRange(const std::string& header,
                                                       std::uint64_t size) {
    const std::string_view prefix = "bytes=";
    // A header without the "bytes=" prefix leaves an empty spec and is answered in full.
    const std::string_view spec =
        std::string_view(header).substr(header.starts_with(prefix) ? prefix.size() : header.size());
    const auto dash = spec.find('-');
    if (spec.empty() || dash == std::string_view::npos ||
        spec.find(',') != std::string_view::npos) {
        return std::nullopt;
    }
    const auto number = [](std::string_view text) -> std::optional<std::uint64_t> {
        std::uint64_t value = 0;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
        // from_chars rejects signs, spaces and values past 64 bits, and the end check rejects
        // trailing text, so "5x" or an overflowing number means the whole file.
        if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
            return std::nullopt;
        }
        return value;
    };
    const std::string_view from = spec.substr(0, dash);
    const std::string_view to = spec.substr(dash + 1);
    if (from.empty()) {  // the last N bytes
        const auto suffix = number(to);
        if (!suffix) {
            return std::nullopt;
        }
        if (*suffix == 0 || size == 0) {
            return std::optional<ByteRange>();
        }
        // A suffix longer than the file clamps to all of it: size 100 and "-500" gives 0-99.
        return ByteRange{size - std::min(*suffix, size), size - 1};
    }
    const auto first = number(from);
    // An open end is read as UINT64_MAX and then clamped to size - 1 below.
    const auto last = to.empty() ? std::optional<std::uint64_t>(UINT64_MAX) : number(to);
    if (!first || !last || *last < *first) {
        return std::nullopt;
    }
    if (*first >= size) {
        return std::optional<ByteRange>();
    }
    return ByteRange{*first, std::min(*last, size - 1)};
}

// The server with its connections handled here: each request's head within its deadline, bodies
// refused unread, ranges left to the handlers.
class BoundedServer final : public httplib::Server {
  public:
    // The constructor overwrites both defaults from Options before any connection is served.
    Clock::duration headTime = seconds(10);
    Clock::duration writeTime = seconds(10);

  private:
    // Runs once per accepted socket on a worker thread. It serves up to keep_alive_max_count_
    // requests, and passing left == 1 marks the last one so httplib answers it with a close. Each
    // turn also checks svr_sock_, so stop() ends keep-alive loops.
    bool process_and_close_socket(socket_t socket) override {
        Connection connection(socket, writeTime, svr_sock_);
        bool ok = true;
        for (std::size_t left = keep_alive_max_count_; left > 0 && svr_sock_ != INVALID_SOCKET;
             --left) {
            // The deadline starts before waiting, so idle time between requests counts against the
            // head time.
            connection.startRequest(Clock::now() + headTime);
            if (!connection.awaitRequest()) {
                break;
            }
            bool closed = false;
            bool refused = false;
            // Clearing the parsed ranges keeps httplib from slicing a body that the /files handler
            // has already cut to the range and marked 206.
            ok = process_request(connection, left == 1, closed, [&](httplib::Request& request) {
                // The file handler answers ranges itself, clamped to the file.
                request.ranges.clear();
                if (announcesBody(request)) {
                    refused = true;
                    connection.refuseReads();
                }
            });
            // A refused connection is never reused: lingerThenClose closes the socket itself, and
            // returning here skips the second shutdown and close below.
            if (refused) {
                lingerThenClose(socket);
                return ok;
            }
            if (!ok || closed) {
                break;
            }
        }
        ::shutdown(socket, SHUT_RDWR);
        ::close(socket);
        return ok;
    }

    // After refusing a body: stops sending, and takes in what the client has already sent for
    // a moment before closing, so that the refusal reaches it rather than a reset.
    static void lingerThenClose(int socket) {
        ::shutdown(socket, SHUT_WR);
        // The drain ends after 1 s, after 1 MiB, or at end of stream or an error, whichever comes
        // first, so a client streaming a large body cannot hold the worker.
        const auto deadline = Clock::now() + std::chrono::seconds(1);
        std::array<char, 16 * 1024> discard{};
        std::size_t drained = 0;
        while (drained < 1024 * 1024 && waitFor(socket, POLLIN, deadline)) {
            const ssize_t received = ::recv(socket, discard.data(), discard.size(), 0);
            if (received <= 0) {
                break;
            }
            drained += static_cast<std::size_t>(received);
        }
        ::close(socket);
    }
};

}  // namespace

// Owns everything the service uses; `server` lives here, so its routes' captured `this` stays
// valid as long as the server does, and `port` stays 0 until bind().
struct CourseService::State {
    Options options;
    fs::path root;
    std::string collection;
    std::vector<Chapter> chapters;
    std::string expectedAuthorization;
    BoundedServer server;
    std::uint16_t port = 0;

    // Before bind() this yields port 0.
    std::string base() const { return "http://" + options.host + ":" + std::to_string(port) + "/"; }

    // The file under the course folder, or none when the path leads outside it or names nothing.
    std::optional<fs::path> resolve(const std::string& relative) const {
        std::error_code error;
        const fs::path candidate = fs::weakly_canonical(root / relative, error);
        if (error) {
            return std::nullopt;
        }
        const auto [rootEnd, unused] =
            std::mismatch(root.begin(), root.end(), candidate.begin(), candidate.end());
        if (rootEnd != root.end() || !fs::is_regular_file(candidate, error)) {
            return std::nullopt;
        }
        return candidate;
    }

    // The length check comes first because CRYPTO_memcmp compares a fixed count; for equal
    // lengths, its time does not depend on where the bytes differ.
    bool authorised(const httplib::Request& request) const {
        const std::string given = request.get_header_value("Authorization");
        return given.size() == expectedAuthorization.size() &&
               CRYPTO_memcmp(given.data(), expectedAuthorization.data(), given.size()) == 0;
    }

    // Gives {"_embedded":{"items":[...]},"total":N}, where N is the chapter count; a chapter
    // without a thumbnail gets an empty thumbnail object, not a missing key.
    json itemsAnswer() const {
        json items = json::array();
        for (const auto& chapter : chapters) {
            json item = chapter.fields;
            item["id"] = chapter.id;
            item["thumbnail"] = json::object();
            if (!chapter.thumbnail.empty()) {
                item["thumbnail"]["medium"] = base() + "files/" + chapter.thumbnail;
            }
            item["duration"] = {{"seconds", chapter.duration}};
            items.push_back(std::move(item));
        }
        return {{"_embedded", {{"items", std::move(items)}}}, {"total", chapters.size()}};
    }

    // Returns the first chapter with this id, so a duplicated id hides later chapters; a chapter
    // with no renditions answers [] rather than none.
    std::optional<json> filesAnswer(std::int64_t id) const {
        for (const auto& chapter : chapters) {
            if (chapter.id == id) {
                json files = json::array();
                for (const auto& rendition : chapter.files) {
                    files.push_back(
                        {{"quality", rendition.quality},
                         {"_links", {{"source", {{"href", base() + "files/" + rendition.file}}}}}});
                }
                return files;
            }
        }
        return std::nullopt;
    }

    void load() {
        std::error_code error;
        root = fs::canonical(options.course, error);
        if (error) {
            throw std::runtime_error("no course folder at " + options.course.string());
        }
        std::ifstream in(root / "course.json");
        if (!in) {
            throw std::runtime_error("no course.json in " + root.string());
        }
        // Parsing without exceptions turns malformed JSON into a discarded value, which the check
        // below reports as a runtime_error.
        const json course = json::parse(in, nullptr, false);
        if (course.is_discarded() || !course.is_object() || !course.contains("chapters") ||
            !course["chapters"].is_array()) {
            throw std::runtime_error("course.json is not a course: it needs a list of chapters");
        }
        // The collection is kept as text and compared with the URL segment as text, and it
        // defaults to "0" when absent.
        collection = course.value("collection", std::string("0"));
        for (const auto& entry : course["chapters"]) {
            Chapter chapter;
            chapter.id = entry.at("id").get<std::int64_t>();
            chapter.duration = entry.value("duration", std::int64_t{0});
            chapter.thumbnail = entry.value("thumbnail", std::string());
            // Only these five keys are carried into the items answer; other chapter keys are
            // ignored.
            for (const char* key :
                 {"name", "short_description", "description", "type", "created_at"}) {
                if (entry.contains(key)) {
                    chapter.fields[key] = entry[key];
                }
            }
            for (const auto& file : entry.value("files", json::array())) {
                chapter.files.push_back(
                    {file.at("quality").get<std::string>(), file.at("file").get<std::string>()});
            }
            chapters.push_back(std::move(chapter));
        }
    }

    void routes() {
        // Wraps a handler so every API route first checks authorisation and answers 401 with a
        // Basic challenge without calling it.
        const auto api = [this](auto handler) {
            return [this, handler](const httplib::Request& request, httplib::Response& response) {
                if (!authorised(request)) {
                    response.status = 401;
                    response.set_header("WWW-Authenticate", "Basic realm=\"content\"");
                    response.set_content(R"({"error":"unauthorized"})", "application/json");
                    return;
                }
                handler(request, response);
            };
        };
        server.Get(R"(/collections/([^/]+)/items)",
                   api([this](const httplib::Request& request, httplib::Response& response) {
                       // The collection check runs after authorisation, so an unauthorised caller
                       // gets 401 for any collection.
                       if (request.matches[1] != collection) {
                           response.status = 404;
                           return;
                       }
                       response.set_content(itemsAnswer().dump(), "application/json");
                   }));
        // The pattern allows at most 18 digits, so stoll cannot overflow: 999999999999999999 is
        // below the int64 maximum.
        server.Get(R"(/videos/(-?[0-9]{1,18})/files)",
                   api([this](const httplib::Request& request, httplib::Response& response) {
                       const auto files = filesAnswer(std::stoll(request.matches[1].str()));
                       if (!files) {
                           response.status = 404;
                           return;
                       }
                       response.set_content(files->dump(), "application/json");
                   }));
        // Media and thumbnails, like a content network's links: no authorisation, ranges served.
        server.Get(R"(/files/(.+))", [this](const httplib::Request& request,
                                            httplib::Response& response) {
            const auto file = resolve(request.matches[1].str());
            if (!file) {
                response.status = 404;
                return;
            }
            const std::uint64_t size = fs::file_size(*file);
            response.set_header("Accept-Ranges", "bytes");
            std::uint64_t first = 0;
            std::uint64_t length = size;
            if (request.has_header("Range")) {
                const auto range = requestedRange(request.get_header_value("Range"), size);
                if (range && !*range) {
                    response.status = 416;
                    response.set_header("Content-Range", "bytes */" + std::to_string(size));
                    return;
                }
                if (range) {
                    first = (*range)->first;
                    // E.g. range 900-999 gives length 100 and "Content-Range: bytes 900-999/1000".
                    length = (*range)->last - first + 1;
                    response.status = 206;
                    response.set_header("Content-Range", "bytes " + std::to_string(first) + "-" +
                                                             std::to_string((*range)->last) + "/" +
                                                             std::to_string(size));
                }
            }
            // Reached only for an empty file without a usable range, since any range on an empty
            // file has already returned 416.
            if (length == 0) {
                response.set_content("", contentType(*file));
                return;
            }
            // The shared_ptr keeps the file open across provider calls, which happen after this
            // handler returns.
            auto stream = std::make_shared<std::ifstream>(*file, std::ios::binary);
            response.set_content_provider(
                static_cast<std::size_t>(length), contentType(*file),
                [stream, first](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                    // httplib gives offsets from the start of the content, so each call seeks to
                    // first + offset and reads at most 256 KiB; reading nothing ends the answer.
                    std::vector<char> block(std::min<std::size_t>(length, 256 * 1024));
                    stream->seekg(static_cast<std::streamoff>(first + offset));
                    stream->read(block.data(), static_cast<std::streamsize>(block.size()));
                    const auto read = static_cast<std::size_t>(stream->gcount());
                    if (read == 0) {
                        return false;
                    }
                    sink.write(block.data(), read);
                    return true;
                });
        });
        // Nothing here reads a request's body: one that announces a body is refused before it
        // is sent (when the client waits for leave) or read.
        server.set_expect_100_continue_handler(
            [](const httplib::Request& request, httplib::Response& response) {
                if (!announcesBody(request)) {
                    return 100;
                }
                response.status = 413;
                response.set_header("Connection", "close");
                return 413;
            });
        // A client that sends without waiting is answered 413 before any route runs; the setup
        // callback has already stopped further reads.
        server.set_pre_routing_handler(
            [](const httplib::Request& request, httplib::Response& response) {
                if (!announcesBody(request)) {
                    return httplib::Server::HandlerResponse::Unhandled;
                }
                response.status = 413;
                response.set_header("Connection", "close");
                return httplib::Server::HandlerResponse::Handled;
            });
        server.set_logger(
            [this](const httplib::Request& request, const httplib::Response& response) {
                if (options.log) {
                    options.log(request.method + " " + request.path + " " +
                                std::to_string(response.status));
                }
            });
    }
};

// An empty key is refused, and at least one worker is kept even when Options asks for 0. Key "k"
// yields "Basic " plus the Base64 of "k:". load runs before routes, so a course that fails to read
// throws before any handler is registered.
CourseService::CourseService(Options options) : state_(std::make_unique<State>()) {
    if (options.key.empty()) {
        throw std::runtime_error("no API key given");
    }
    state_->options = std::move(options);
    const auto workers = std::max<std::size_t>(state_->options.workers, 1);
    state_->server.new_task_queue = [workers] { return new httplib::ThreadPool(workers); };
    state_->server.headTime = seconds(state_->options.requestHeadSeconds);
    state_->server.writeTime = seconds(state_->options.writeSeconds);
    state_->expectedAuthorization = "Basic " + base64EncodedString(state_->options.key + ":");
    state_->load();
    state_->routes();
}

CourseService::~CourseService() {
    stop();
}

// Port 0 lets bind_to_any_port choose and return it, or return -1; a fixed port maps a failed bind
// to -1. bind must succeed before listen, and baseURL reports the port only after it.
std::uint16_t CourseService::bind() {
    const auto& options = state_->options;
    const int port =
        options.port == 0
            ? state_->server.bind_to_any_port(options.host)
            : (state_->server.bind_to_port(options.host, options.port) ? options.port : -1);
    if (port <= 0) {
        throw std::runtime_error("cannot listen on " + options.host + ":" +
                                 std::to_string(options.port));
    }
    state_->port = static_cast<std::uint16_t>(port);
    return state_->port;
}

void CourseService::listen() {
    // Blocks this thread, accepting connections until stop() closes the listening socket.
    state_->server.listen_after_bind();
}

void CourseService::stop() {
    state_->server.stop();
}

std::string CourseService::baseURL() const {
    return state_->base();
}
