#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// The local content service: a real HTTP(S) server on a loopback port, in the test's own
// process. It answers what the test tells it to (any status, a delay, a stall, a dropped
// connection, a body without a size, large generated bodies streamed without holding them
// in memory) and records every request it gets.
class ContentService {
  public:
    enum class Scheme { http, https };

    // The certificate an HTTPS service presents: signed by caFile() and valid for
    // "localhost" and 127.0.0.1, or one that fails verification.
    enum class Certificate {
        valid,
        expired,
        notYetValid,
        otherHost,   // signed by caFile(), valid only for another name
        selfSigned,  // signed by nobody the client trusts
    };

    // How the body's size is told to the client.
    enum class Framing {
        contentLength,   // "Content-Length"
        chunked,         // "Transfer-Encoding: chunked", no size
        closeDelimited,  // no size at all: the body ends when the connection closes
    };

    struct Response {
        int status = 200;
        std::string body;
        std::string contentType = "application/json";
        std::vector<std::pair<std::string, std::string>> headers;
        Framing framing = Framing::contentLength;

        // Instead of `body`: `generatedLength` bytes of the deterministic pattern
        // (see patternByte), or the contents of a file; both are streamed.
        std::optional<std::uint64_t> generatedLength;
        std::optional<std::filesystem::path> file;

        // Seconds to wait before the status line is sent (cut short when the service stops).
        double delay = 0;
        // After this many body bytes, stop sending and hold the connection open until
        // releaseStalls() or the service stops.
        std::optional<std::uint64_t> stallAfter;
        // Seconds to wait before each block (64 KiB) of the body: a slow but steady body.
        double pause = 0;
        // After this many body bytes, close the connection.
        std::optional<std::uint64_t> dropAfter;

        static Response json(std::string body, int status = 200);
        static Response html(std::string body, int status = 200);  // UTF-8 text/html
        static Response generated(std::uint64_t length, Framing framing = Framing::contentLength);
    };

    struct Request {
        std::string method;
        std::string target;  // path with query, as sent
        std::string path;    // decoded path without query
        std::vector<std::pair<std::string, std::string>> headers;
        std::string body;

        // Values of a header (case-insensitive name), in the order they came.
        std::vector<std::string> headerValues(const std::string& name) const;
        std::optional<std::string> header(const std::string& name) const;
    };

    using Handler = std::function<std::optional<Response>(const Request&)>;

    explicit ContentService(Scheme scheme = Scheme::http);
    ContentService(Scheme scheme, Certificate certificate);
    ~ContentService();
    ContentService(const ContentService&) = delete;
    ContentService& operator=(const ContentService&) = delete;

    std::uint16_t port() const;
    // "http://127.0.0.1:<port>/" or "https://localhost:<port>/" (the certificate names
    // both "localhost" and 127.0.0.1).
    std::string baseURL() const;
    std::string url(const std::string& target) const;  // baseURL() + target without a leading /

    // Answers requests for `target`: matched first on the exact path with query, then on
    // the path alone. Unmatched requests go to the handler, else get 404.
    void serve(const std::string& target, Response response);
    void setHandler(Handler handler);

    std::vector<Request> requests() const;
    std::size_t requestCount() const;
    // Waits (real time) until at least `count` requests arrived; false on time-out.
    bool waitForRequests(std::size_t count, double timeoutSeconds = 10) const;

    // The most requests that were being answered at once so far (from arrival until the
    // answer's head is ready, its delay included).
    std::size_t mostConcurrentRequests() const;

    // Body bytes sent so far of the answers streamed in blocks (files, generated bodies, and any
    // answer with a stall, drop, pause or other framing).
    std::uint64_t bodyBytesSent() const;

    // Lets every stalled body of the requests received so far go on.
    void releaseStalls();

    // A loopback port that nothing listens on (connections to it are refused).
    static std::uint16_t unusedPort();

    // The CA that signed the HTTPS server's certificate, and one that signed nothing.
    static std::filesystem::path caFile();
    static std::filesystem::path untrustedCAFile();

    // The generated body's byte at `offset`; it changes within every 256 bytes and from one
    // KiB to the next, so shifted or repeated blocks show.
    static std::uint8_t patternByte(std::uint64_t offset);
    static void fillPattern(std::uint64_t offset, char* data, std::size_t size);
    // Whether the file holds exactly `length` bytes of the pattern (read in blocks).
    static bool fileMatchesPattern(const std::filesystem::path& file, std::uint64_t length);

    struct State;

  private:
    std::shared_ptr<State> state_;
};
