/*
 * Runs an HTTP or HTTPS test server on a loopback port in a background thread, answering each
 * request from a route registered with serve, then a fallback handler, then a 404 JSON answer.
 * Mutable state lives in a shared State guarded by one mutex and condition variable, which also
 * wakes waiters on readiness, new requests, stall releases and shutdown. Answers are plain bodies
 * or are streamed in 64 KiB blocks from a string, a file or a generated byte pattern, with an
 * optional delay, per-block pause, stall, early drop and choice of framing. HTTPS uses
 * certificates made once per process, including server certificates that fail verification.
 */
#include "ContentService.h"

#include <httplib.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <sys/socket.h>
#include <unistd.h>

#include <strings.h>
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <thread>

namespace fs = std::filesystem;

// ---------------------------------------------------------------------------------------------
// Test certificates: one CA that signs the server's certificate, and one that signs nothing.
// Made once per process into a temporary folder that is removed at exit.

namespace {

// The deleters let unique_ptr free OpenSSL objects with their own free functions, so keys and
// certificates are released even when check throws partway through.
struct KeyDeleter {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertDeleter {
    void operator()(X509* cert) const { X509_free(cert); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyDeleter>;
using Cert = std::unique_ptr<X509, CertDeleter>;

// Every OpenSSL failure becomes an exception, which surfaces from the first HTTPS ContentService
// or the first caFile or untrustedCAFile call, where the certificates get made.
void check(bool ok, const char* what) {
    if (!ok) {
        throw std::runtime_error(std::string("test certificate: ") + what);
    }
}

void addExtension(X509* cert, X509* issuer, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    // Issuer and subject are set in the context so the "hash" and "keyid" values can be computed
    // from their keys; for a self-signed certificate both are the certificate itself.
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    check(ext != nullptr, "extension");
    // X509_add_ext adds a copy, so the local extension is freed right after.
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

// When a certificate is valid, in seconds from now, and the names it is valid for.
struct Validity {
    long notBefore = -3600;
    long notAfter = 60L * 60 * 24 * 30;
    const char* names = "DNS:localhost,IP:127.0.0.1";
};

// Signs with `issuerKey` as `issuer`; a null issuer makes a self-signed certificate.
Cert makeCertificate(EVP_PKEY* key, const char* commonName, bool isCA, X509* issuer,
                     EVP_PKEY* issuerKey, long serial, const Validity& validity = {}) {
    Cert cert(X509_new());
    check(cert != nullptr, "X509_new");
    // The value 2 means an X.509 v3 certificate, the version that can carry the extensions added
    // below.
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), validity.notBefore);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), validity.notAfter);
    X509_set_pubkey(cert.get(), key);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("Lumatra tests"), -1, -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
    // With no issuer the certificate names itself as issuer and is signed with its own key at the
    // end.
    X509* signer = issuer != nullptr ? issuer : cert.get();
    X509_set_issuer_name(cert.get(), X509_get_subject_name(signer));
    addExtension(cert.get(), signer, NID_subject_key_identifier, "hash");
    // CA certificates may sign other certificates. Server certificates are limited to TLS server
    // use, carry the names from `validity`, and point to their signer's key through the authority
    // key identifier.
    if (isCA) {
        addExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE");
        addExtension(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        addExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:FALSE");
        addExtension(cert.get(), signer, NID_key_usage, "critical,digitalSignature");
        addExtension(cert.get(), signer, NID_ext_key_usage, "serverAuth");
        addExtension(cert.get(), signer, NID_subject_alt_name, validity.names);
        addExtension(cert.get(), signer, NID_authority_key_identifier, "keyid");
    }
    check(X509_sign(cert.get(), issuerKey != nullptr ? issuerKey : key, EVP_sha256()) > 0, "sign");
    return cert;
}

Key makeKey() {
    // Each certificate gets a fresh P-256 EC key.
    Key key(EVP_EC_gen("P-256"));
    check(key != nullptr, "key");
    return key;
}

void writeCertificate(const fs::path& path, X509* cert) {
    FILE* file = std::fopen(path.c_str(), "w");
    check(file != nullptr, "open");
    bool ok = PEM_write_X509(file, cert) == 1;
    // The file is closed before the result is checked, so a failed write still releases the FILE.
    std::fclose(file);
    check(ok, "write certificate");
}

void writeKey(const fs::path& path, EVP_PKEY* key) {
    FILE* file = std::fopen(path.c_str(), "w");
    check(file != nullptr, "open");
    // The key is written without encryption (no cipher or passphrase), so the server loads it
    // without a password.
    bool ok = PEM_write_PrivateKey(file, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
    std::fclose(file);
    check(ok, "write key");
}

struct TestCertificates {
    fs::path directory;
    fs::path ca, untrustedCA, serverCertificate, serverKey;
    // Server certificates that fail verification, by kind, all for `serverKey`.
    std::map<ContentService::Certificate, fs::path> faulty;

    TestCertificates() {
        std::string pattern = (fs::temp_directory_path() / "lumatra-tls-XXXXXX").string();
        // mkdtemp fills in the XXXXXX in place, which is why the pattern is a writable string read
        // back afterwards.
        check(mkdtemp(pattern.data()) != nullptr, "mkdtemp");
        directory = pattern;
        ca = directory / "ca.pem";
        untrustedCA = directory / "untrusted-ca.pem";
        serverCertificate = directory / "server.pem";
        serverKey = directory / "server-key.pem";

        Key caKey = makeKey();
        // Serial numbers 1, 2 and 3 go to the two CAs and the valid server certificate; the faulty
        // ones continue from 4.
        Cert caCert = makeCertificate(caKey.get(), "Lumatra test CA", true, nullptr, nullptr, 1);
        Key otherKey = makeKey();
        // This CA signs nothing; untrustedCAFile hands it to clients that should then reject the
        // server.
        Cert otherCert =
            makeCertificate(otherKey.get(), "Lumatra untrusted CA", true, nullptr, nullptr, 2);
        Key serverKeyPair = makeKey();
        Cert serverCert =
            makeCertificate(serverKeyPair.get(), "localhost", false, caCert.get(), caKey.get(), 3);

        writeCertificate(ca, caCert.get());
        writeCertificate(untrustedCA, otherCert.get());
        writeCertificate(serverCertificate, serverCert.get());
        writeKey(serverKey, serverKeyPair.get());

        using Certificate = ContentService::Certificate;
        constexpr long day = 60L * 60 * 24;
        // Each faulty certificate uses the same key and trusted signer as the valid one, so only
        // its named fault fails it: expired ended a day ago, notYetValid starts tomorrow,
        // otherHost names only elsewhere.test.
        const std::pair<Certificate, Validity> kinds[] = {
            {Certificate::expired, {-2 * day, -day}},
            {Certificate::notYetValid, {day, 2 * day}},
            {Certificate::otherHost, {-3600, 30 * day, "DNS:elsewhere.test"}},
        };
        long serial = 4;
        for (const auto& [kind, validity] : kinds) {
            Cert cert = makeCertificate(serverKeyPair.get(), "localhost", false, caCert.get(),
                                        caKey.get(), serial++, validity);
            // serial has already been incremented, so serials 4, 5 and 6 are written as
            // server-5.pem, server-6.pem and server-7.pem.
            faulty[kind] = directory / ("server-" + std::to_string(serial) + ".pem");
            writeCertificate(faulty[kind], cert.get());
        }
        // The self-signed certificate takes serial 7, the value the loop leaves behind.
        Cert selfSigned =
            makeCertificate(serverKeyPair.get(), "localhost", false, nullptr, nullptr, serial);
        faulty[Certificate::selfSigned] = directory / "server-self-signed.pem";
        writeCertificate(faulty[Certificate::selfSigned], selfSigned.get());
    }

    ~TestCertificates() {
        std::error_code ignored;
        // Errors are ignored, since this runs during process exit.
        fs::remove_all(directory, ignored);
    }

    static const TestCertificates& shared() {
        // A function-local static is built once, on first use, even with several threads racing to
        // it, and is destroyed at exit.
        static const TestCertificates certificates;
        return certificates;
    }
};

// The block size for streamed bodies and for fileMatchesPattern.
constexpr std::size_t kBlockSize = std::size_t{64} * 1024;

}  // namespace

// ---------------------------------------------------------------------------------------------

struct ContentService::State {
    Scheme scheme = Scheme::http;
    std::unique_ptr<httplib::Server> server;
    std::thread thread;
    int port = 0;

    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    // Set only by the destructor; it makes sleep and stall return false, so workers abandon their
    // bodies and the server can stop.
    bool stopping = false;
    bool ready = false;  // listening, with its workers
    // Incremented by releaseStalls. A stalled body resumes once this differs from the value
    // recorded when its request arrived.
    std::uint64_t stallGeneration = 0;
    // Keyed by a target or path that starts with '/', as serve stores them.
    std::map<std::string, Response> routes;
    Handler handler;
    std::vector<Request> requests;
    std::size_t handling = 0;      // requests being answered now
    std::size_t mostHandling = 0;  // the most at once so far
    // Atomic because workers add to it outside the mutex.
    std::atomic<std::uint64_t> bodyBytesSent{0};

    // Waits for `seconds` of real time; false when the service stops first.
    bool sleep(double seconds) {
        std::unique_lock lock(mutex);
        // wait_for with a predicate returns true when stopping became true, so the negation is
        // true only when the full time passed.
        return !changed.wait_for(lock, std::chrono::duration<double>(seconds),
                                 [&] { return stopping; });
    }

    // Holds a stalled body until released (by a release after its request arrived); false when
    // the service stops first.
    bool stall(std::uint64_t generation) {
        std::unique_lock lock(mutex);
        // A release that came before this request arrived is already counted in `generation`, so
        // it does not free this body.
        changed.wait(lock, [&] { return stopping || stallGeneration != generation; });
        return !stopping;
    }

    void handle(const httplib::Request& req, httplib::Response& res);
};

namespace {

// Where the body's bytes come from, read in blocks.
struct BodySource {
    std::uint64_t length = 0;
    // Fills `size` bytes starting at `offset`; false when they could not all be read.
    std::function<bool(std::uint64_t offset, char* data, std::size_t size)> read;
};

BodySource makeSource(const ContentService::Response& answer) {
    // A generated length takes precedence over a file, and a file over the body string.
    if (answer.generatedLength) {
        return {*answer.generatedLength, [](std::uint64_t offset, char* data, std::size_t size) {
                    ContentService::fillPattern(offset, data, size);
                    return true;
                }};
    }
    if (answer.file) {
        // The stream is shared with the reader lambda, which outlives this call inside the content
        // provider. Each read seeks first, so blocks can be read at any offset.
        auto stream = std::make_shared<std::ifstream>(*answer.file, std::ios::binary);
        std::error_code error;
        std::uint64_t length = fs::file_size(*answer.file, error);
        if (!*stream || error) {
            throw std::runtime_error("content service: cannot read " + answer.file->string());
        }
        return {length, [stream](std::uint64_t offset, char* data, std::size_t size) {
                    stream->seekg(static_cast<std::streamoff>(offset));
                    stream->read(data, static_cast<std::streamsize>(size));
                    return stream->gcount() == static_cast<std::streamsize>(size);
                }};
    }
    // The body is copied into a shared string so the reader does not depend on `answer` after
    // handle returns.
    auto body = std::make_shared<std::string>(answer.body);
    return {body->size(), [body](std::uint64_t offset, char* data, std::size_t size) {
                // produce caps each block at source->length, so this copy stays inside the string.
                std::memcpy(data, body->data() + offset, size);
                return true;
            }};
}

}  // namespace

void ContentService::State::handle(const httplib::Request& req, httplib::Response& res) {
    // The copy is recorded in requests and passed to the fallback handler, so neither depends on
    // httplib's objects.
    Request request;
    request.method = req.method;
    request.target = req.target;
    request.path = req.path;
    request.body = req.body;
    for (const auto& [name, value] : req.headers) {
        // Bookkeeping headers of the test server itself are not what the client sent.
        if (name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" ||
            name == "LOCAL_PORT") {
            continue;
        }
        request.headers.emplace_back(name, value);
    }

    std::optional<Response> answer;
    Handler fallback;
    std::uint64_t generation = 0;
    // Decrements the in-flight count on every way out of handle, including the 503 return and
    // exceptions.
    struct Handling {
        State& state;
        ~Handling() {
            std::lock_guard lock(state.mutex);
            --state.handling;
        }
    } counted{*this};
    {
        // Counting, recording the request and choosing an answer happen under one lock; the
        // fallback handler is copied so it can run after the lock is released.
        std::lock_guard lock(mutex);
        mostHandling = std::max(mostHandling, ++handling);
        generation = stallGeneration;
        requests.push_back(request);
        // The full target, query included, is tried before the path;
        // "/api/videos/5/files?format=mp4" matches its own route first, and a route for
        // "/api/videos/5/files" also catches any other query.
        auto route = routes.find(request.target);
        if (route == routes.end()) {
            route = routes.find(request.path);
        }
        if (route != routes.end()) {
            answer = route->second;
        } else {
            fallback = handler;
        }
    }
    // Wakes waitForRequests, which waits on the count of recorded requests.
    changed.notify_all();
    if (!answer && fallback) {
        // The fallback runs without the lock, so it may itself call the service's locked methods
        // such as serve.
        answer = fallback(request);
    }
    if (!answer) {
        answer = Response::json(R"({"message":"not found"})", 404);
    }

    // The delay comes before any headers; if the service stops during it, the request gets a bare
    // 503.
    if (answer->delay > 0 && !sleep(answer->delay)) {
        res.status = 503;
        return;
    }
    // A whole answer of known size to a request for part of it is sent as that part (httplib
    // cuts it), so it goes out as one: 206, with its Content-Range.
    const bool cut =
        answer->status == 200 && !req.ranges.empty() && answer->framing == Framing::contentLength;
    // For example, a GET carrying "Range: bytes=0-99" against a 200 answer with Content-Length
    // framing gets status 206.
    res.status = cut ? 206 : answer->status;
    for (const auto& [name, value] : answer->headers) {
        res.set_header(name, value);
    }

    // Anything that needs streaming (a generated or file body, a stall, a drop, a pause, or
    // framing other than Content-Length) goes through the block producer below.
    bool plain = !answer->generatedLength && !answer->file && !answer->stallAfter &&
                 !answer->dropAfter && answer->pause <= 0 &&
                 answer->framing == Framing::contentLength;
    if (plain) {
        res.set_content(answer->body, answer->contentType);
        return;
    }

    auto source = std::make_shared<BodySource>(makeSource(*answer));
    std::optional<std::uint64_t> stallAfter = answer->stallAfter;
    std::optional<std::uint64_t> dropAfter = answer->dropAfter;
    // The flag is shared by every copy of produce, so the stall happens only once per response.
    auto stalled = std::make_shared<bool>(false);
    double pause = answer->pause;
    bool sized = answer->framing == Framing::contentLength;

    // httplib calls this with the offset of the next byte to send; returning false abandons the
    // response.
    auto produce = [this, source, stallAfter, dropAfter, stalled, sized, generation, pause](
                       std::uint64_t offset, httplib::DataSink& sink) {
        if (dropAfter && offset >= *dropAfter) {
            return false;
        }
        // Before the stall, `end` is capped at stallAfter. With stallAfter 100000, blocks of 65536
        // and 34464 bytes go out, then the call at offset 100000 waits for a release.
        if (stallAfter && !*stalled && offset >= *stallAfter) {
            *stalled = true;
            if (!stall(generation)) {
                return false;
            }
        }
        std::uint64_t end = source->length;
        if (dropAfter) {
            end = std::min(end, *dropAfter);
        }
        if (stallAfter && !*stalled) {
            end = std::min(end, *stallAfter);
        }
        std::size_t size =
            static_cast<std::size_t>(std::min<std::uint64_t>(end - offset, kBlockSize));
        // Nothing is left: a chunked or close-delimited body ends with done(), while a sized body
        // ends once httplib has sent its length.
        if (size == 0) {
            if (!sized) {
                sink.done();
            }
            return true;
        }
        // The pause comes before each block and ends early, failing the body, when the service
        // stops.
        if (pause > 0 && !sleep(pause)) {
            return false;
        }
        std::vector<char> block(size);
        if (!source->read(offset, block.data(), size)) {
            return false;
        }
        if (!sink.write(block.data(), size)) {
            return false;
        }
        // Counts only bytes that the sink accepted.
        bodyBytesSent += size;
        return true;
    };

    switch (answer->framing) {
        case Framing::contentLength:
            // An empty sized body is sent as empty content rather than through a provider of
            // length 0.
            if (source->length == 0) {
                res.set_content("", answer->contentType);
                break;
            }
            // The length hint httplib passes is ignored; produce picks its own block size.
            res.set_content_provider(
                static_cast<std::size_t>(source->length), answer->contentType,
                [produce](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                    return produce(offset, sink);
                });
            break;
        case Framing::chunked:
            res.set_chunked_content_provider(
                answer->contentType, [produce](std::size_t offset, httplib::DataSink& sink) {
                    return produce(offset, sink);
                });
            break;
        case Framing::closeDelimited:
            // Every answer closes its connection (see the keep-alive setting), which is
            // what ends a body sent without a size.
            res.set_content_provider(answer->contentType,
                                     [produce](std::size_t offset, httplib::DataSink& sink) {
                                         return produce(offset, sink);
                                     });
            break;
    }
}

ContentService::Response ContentService::Response::json(std::string body, int status) {
    Response response;
    response.status = status;
    response.body = std::move(body);
    return response;
}

ContentService::Response ContentService::Response::html(std::string body, int status) {
    // Same as json apart from the content type.
    Response response = json(std::move(body), status);
    response.contentType = "text/html; charset=utf-8";
    return response;
}

ContentService::Response ContentService::Response::generated(std::uint64_t length,
                                                             Framing framing) {
    Response response;
    response.contentType = "video/mp4";
    response.generatedLength = length;
    response.framing = framing;
    return response;
}

std::vector<std::string> ContentService::Request::headerValues(const std::string& name) const {
    std::vector<std::string> values;
    for (const auto& [key, value] : headers) {
        // Names compare without regard to case, and every matching value is kept in the order
        // sent; header("authorization") finds a sent "Authorization".
        if (strcasecmp(key.c_str(), name.c_str()) == 0) {
            values.push_back(value);
        }
    }
    return values;
}

std::optional<std::string> ContentService::Request::header(const std::string& name) const {
    auto values = headerValues(name);
    if (values.empty()) {
        return std::nullopt;
    }
    return values.front();
}

ContentService::ContentService(Scheme scheme) : ContentService(scheme, Certificate::valid) {}

ContentService::ContentService(Scheme scheme, Certificate certificate)
    : state_(std::make_shared<State>()) {
    state_->scheme = scheme;
    if (scheme == Scheme::https) {
        const auto& certificates = TestCertificates::shared();
        // faulty.at throws for any certificate kind other than the generated ones.
        const fs::path& presented = certificate == Certificate::valid
                                        ? certificates.serverCertificate
                                        : certificates.faulty.at(certificate);
        state_->server =
            std::make_unique<httplib::SSLServer>(presented.c_str(), certificates.serverKey.c_str());
    } else {
        state_->server = std::make_unique<httplib::Server>();
    }
    httplib::Server& server = *state_->server;
    // For HTTPS this also fails when the certificate or key file cannot be loaded.
    if (!server.is_valid()) {
        throw std::runtime_error("content service: server could not be set up");
    }
    // Stalled bodies hold a worker each; keep enough for the others. The service is ready once
    // its workers exist (making them can take a while under the sanitizers).
    State* state = state_.get();
    // httplib calls this when it starts listening; ready is set only once the 16 workers exist,
    // which is what the constructor waits for.
    server.new_task_queue = [state] {
        auto* pool = new httplib::ThreadPool(16);
        {
            std::lock_guard lock(state->mutex);
            state->ready = true;
        }
        state->changed.notify_all();
        return pool;
    };
    // One request per connection, so stopping never waits for an idle kept-alive one.
    server.set_keep_alive_max_count(1);
    // Request bodies are accepted up to 64 MiB.
    server.set_payload_max_length(std::size_t{64} * 1024 * 1024);

    auto handler = [state](const httplib::Request& req, httplib::Response& res) {
        state->handle(req, res);
    };
    // The ".*" pattern sends every path, for each of these methods, through handle.
    server.Get(".*", handler);
    server.Post(".*", handler);
    server.Put(".*", handler);
    server.Patch(".*", handler);
    server.Delete(".*", handler);
    server.Options(".*", handler);

    state_->port = server.bind_to_any_port("127.0.0.1");
    if (state_->port <= 0) {
        throw std::runtime_error("content service: cannot bind a loopback port");
    }
    // listen_after_bind blocks until stop, so it runs on its own thread, joined in the destructor.
    state_->thread = std::thread([state] { state->server->listen_after_bind(); });
    std::unique_lock lock(state_->mutex);
    // The constructor returns only when the server has its workers, so requests made right after
    // construction are answered.
    state_->changed.wait(lock, [state] { return state->ready; });
}

ContentService::~ContentService() {
    {
        std::lock_guard lock(state_->mutex);
        // stopping is set, and its waiters woken, before the server is stopped, so stalled,
        // pausing or delayed workers give up and stop() and join can finish.
        state_->stopping = true;
    }
    state_->changed.notify_all();
    state_->server->stop();
    state_->thread.join();
}

std::uint16_t ContentService::port() const {
    return static_cast<std::uint16_t>(state_->port);
}

std::string ContentService::baseURL() const {
    return std::string(state_->scheme == Scheme::https ? "https" : "http") +
           "://127.0.0.1:" + std::to_string(state_->port) + "/";
}

std::string ContentService::url(const std::string& target) const {
    // url("/api/x") and url("api/x") both give baseURL() + "api/x", since the base already ends
    // with '/'.
    std::string_view rest = target;
    if (!rest.empty() && rest.front() == '/') {
        rest.remove_prefix(1);
    }
    return baseURL() + std::string(rest);
}

void ContentService::serve(const std::string& target, Response response) {
    // A target without a leading slash gets one, so serve("api/x") and serve("/api/x") set the
    // same route; a later serve for the same key replaces the answer.
    std::string key = target.empty() || target.front() != '/' ? "/" + target : target;
    std::lock_guard lock(state_->mutex);
    state_->routes[key] = std::move(response);
}

void ContentService::setHandler(Handler handler) {
    std::lock_guard lock(state_->mutex);
    state_->handler = std::move(handler);
}

std::vector<ContentService::Request> ContentService::requests() const {
    std::lock_guard lock(state_->mutex);
    // Returns a copy, so callers can inspect it without holding the lock.
    return state_->requests;
}

std::size_t ContentService::requestCount() const {
    std::lock_guard lock(state_->mutex);
    return state_->requests.size();
}

bool ContentService::waitForRequests(std::size_t count, double timeoutSeconds) const {
    std::unique_lock lock(state_->mutex);
    // handle notifies after each recorded request; false means fewer than `count` had arrived by
    // the timeout.
    return state_->changed.wait_for(lock, std::chrono::duration<double>(timeoutSeconds),
                                    [&] { return state_->requests.size() >= count; });
}

std::size_t ContentService::mostConcurrentRequests() const {
    std::lock_guard lock(state_->mutex);
    return state_->mostHandling;
}

std::uint64_t ContentService::bodyBytesSent() const {
    return state_->bodyBytesSent.load();
}

void ContentService::releaseStalls() {
    {
        std::lock_guard lock(state_->mutex);
        // One increment releases every body stalled so far; bodies whose requests arrive later
        // record the new value and wait for the next release.
        ++state_->stallGeneration;
    }
    state_->changed.notify_all();
}

std::uint16_t ContentService::unusedPort() {
    // Bound to an ephemeral port and closed again: the port stays free for a good while.
    int socket = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    // The zeroed port in `address` lets the kernel choose one; getsockname then reads back which.
    if (socket < 0 || bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        getsockname(socket, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        throw std::runtime_error("content service: no free port");
    }
    ::close(socket);
    return ntohs(address.sin_port);
}

fs::path ContentService::caFile() {
    return TestCertificates::shared().ca;
}

fs::path ContentService::untrustedCAFile() {
    return TestCertificates::shared().untrustedCA;
}

std::uint8_t ContentService::patternByte(std::uint64_t offset) {
    // A byte of the test body depends only on its offset. For offset 2051: 2051 * 7 = 14357, whose
    // low byte is 21; 2051 >> 10 = 2 and 2051 >> 20 = 0, so the byte is 21 ^ 2 = 23.
    return static_cast<std::uint8_t>((offset * 7) ^ (offset >> 10) ^ (offset >> 20));
}

// Within an aligned KiB the pattern is one ramp (offset * 7, which repeats every 256 bytes)
// xored with a constant: copying the ramp, a word at a time, keeps the server well ahead of any
// client it serves.
void ContentService::fillPattern(std::uint64_t offset, char* data, std::size_t size) {
    constexpr std::size_t block = 1024;
    // patternByte for offsets 0 to 1023, computed once. Within that range both shifts give 0, so
    // each entry is just the ramp value.
    static const auto ramp = [] {
        std::array<std::uint8_t, block> bytes{};
        for (std::size_t i = 0; i < block; ++i) {
            bytes[i] = patternByte(i);
        }
        return bytes;
    }();
    while (size > 0) {
        const std::size_t at = offset % block;
        // Each run stays inside one aligned KiB, where the shifted terms are constant.
        const std::size_t run = std::min(size, block - at);
        // The mask is the xor of the two shifted terms. For offset 2051, at is 3:
        // patternByte(2051) is 23 and patternByte(3) is 21, so the mask is 2, and ramp[3] ^ 2
        // gives back 23.
        const auto mask = static_cast<std::uint8_t>(patternByte(offset) ^ patternByte(at));
        for (std::size_t i = 0; i < run; ++i) {
            data[i] = static_cast<char>(ramp[at + i] ^ mask);
        }
        offset += run;
        data += run;
        size -= run;
    }
}

bool ContentService::fileMatchesPattern(const fs::path& file, std::uint64_t length) {
    std::error_code error;
    // A size mismatch fails at once, without reading the file.
    if (fs::file_size(file, error) != length || error) {
        return false;
    }
    std::ifstream stream(file, std::ios::binary);
    std::vector<char> actual(kBlockSize);
    std::vector<char> expected(kBlockSize);
    for (std::uint64_t offset = 0; offset < length; offset += kBlockSize) {
        auto size = static_cast<std::size_t>(std::min<std::uint64_t>(kBlockSize, length - offset));
        stream.read(actual.data(), static_cast<std::streamsize>(size));
        // A short read means the file ended early or could not be read.
        if (stream.gcount() != static_cast<std::streamsize>(size)) {
            return false;
        }
        fillPattern(offset, expected.data(), size);
        if (std::memcmp(actual.data(), expected.data(), size) != 0) {
            return false;
        }
    }
    return true;
}
