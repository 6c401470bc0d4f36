#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Dispatch/Dispatch.h"
#include "Foundation/HTTPURLResponse.h"
#include "Foundation/NSError.h"
#include "Foundation/URL.h"
#include "Foundation/URLRequest.h"

// URL loading over libcurl. All transfers of all sessions run on one worker thread (libcurl's
// multi interface); results and delegate callbacks reach the caller on the session's delegate
// queue, a serial queue. TLS peers are always verified.
//
// Transport failures are NSErrors in NSURLErrorDomain with the platform's codes:
// -999 cancelled, -1001 timed out, -1003 cannot find host, -1004 cannot connect to host,
// -1005 network connection lost, -1200 secure connection failed, and a few more (see below).
// A download whose answer is not a 2xx status fails (-1011, naming the status); so does one
// whose file could not be written whole (-3003). A redirect from https to http is refused
// (-1200).

class URLSession;
class URLSessionDelegate;
class URLSessionDataReceiver;

inline constexpr std::int64_t NSURLErrorUnknown = -1;
inline constexpr std::int64_t NSURLErrorCancelled = -999;
inline constexpr std::int64_t NSURLErrorBadURL = -1000;
inline constexpr std::int64_t NSURLErrorTimedOut = -1001;
inline constexpr std::int64_t NSURLErrorUnsupportedURL = -1002;
inline constexpr std::int64_t NSURLErrorCannotFindHost = -1003;
inline constexpr std::int64_t NSURLErrorCannotConnectToHost = -1004;
inline constexpr std::int64_t NSURLErrorNetworkConnectionLost = -1005;
inline constexpr std::int64_t NSURLErrorHTTPTooManyRedirects = -1007;
inline constexpr std::int64_t NSURLErrorBadServerResponse = -1011;
inline constexpr std::int64_t NSURLErrorFileDoesNotExist = -1100;
// The answer could not be held: memory ran out while it was received.
inline constexpr std::int64_t NSURLErrorDataLengthExceedsMaximum = -1103;
inline constexpr std::int64_t NSURLErrorSecureConnectionFailed = -1200;
inline constexpr std::int64_t NSURLErrorServerCertificateHasBadDate = -1201;
inline constexpr std::int64_t NSURLErrorServerCertificateUntrusted = -1202;
inline constexpr std::int64_t NSURLErrorServerCertificateHasUnknownRoot = -1203;
inline constexpr std::int64_t NSURLErrorServerCertificateNotYetValid = -1204;
inline constexpr std::int64_t NSURLErrorCannotCreateFile = -3000;
inline constexpr std::int64_t NSURLErrorCannotWriteToFile = -3003;

// Expected size of a transfer whose answer gave none.
inline constexpr std::int64_t NSURLSessionTransferSizeUnknown = -1;

struct URLSessionConfiguration {
    // The default configuration (the platform's `default`, a C++ keyword).
    static URLSessionConfiguration defaultConfiguration();
    // A configuration for transfers that the system carries on with in the background; its
    // events are announced by urlSessionDidFinishEvents once the application asked for them
    // (URLSession::handleEventsForBackgroundSession).
    static URLSessionConfiguration background(std::string identifier);

    std::optional<std::string> identifier;
    // Seconds without data before a request made from a bare URL times out.
    double timeoutIntervalForRequest = 60;
    // Transfers of this session that run at once to one host (scheme, name and port); the
    // others wait for one of them to end. Below 1 counts as 1.
    int httpMaximumConnectionsPerHost = 6;

    // Internal, for tests: the CA certificates (PEM file) that verify TLS servers. None uses
    // the process-wide test override if set (URLSession::setTestCABundle), else the system's.
    std::optional<std::filesystem::path> caBundle;
};

// One transfer. Created by a session, suspended; resume() starts it, cancel() stops it.
// Thread-safe.
class URLSessionTask : public std::enable_shared_from_this<URLSessionTask> {
  public:
    enum class State { running, suspended, canceling, completed };

    virtual ~URLSessionTask();
    URLSessionTask(const URLSessionTask&) = delete;
    URLSessionTask& operator=(const URLSessionTask&) = delete;

    std::uint64_t taskIdentifier() const { return identifier_; }
    const URLRequest& originalRequest() const { return request_; }
    State state() const;
    // The answer once its headers arrived, else none.
    std::shared_ptr<const URLResponse> response() const;
    std::shared_ptr<const NSError> error() const;

    // Body bytes received so far.
    std::int64_t countOfBytesReceived() const { return received_.load(); }
    // The answer's size: 0 before the answer, NSURLSessionTransferSizeUnknown (-1) when it
    // gave none.
    std::int64_t countOfBytesExpectedToReceive() const { return expected_.load(); }

    // Starts a suspended task; does nothing otherwise.
    void resume();
    // Stops the transfer. A data task with a completion calls nothing afterwards; a task of a
    // session delegate completes with NSURLErrorCancelled (didCompleteWithError). Does nothing
    // once the task has completed.
    void cancel();

    // e.g. "LocalDataTask <5F1C...>.<3>" or "BackgroundDownloadTask <...>.<1>".
    std::string description() const;

    // Internal, for tests: how many tasks exist (a task lives while anyone holds it; its
    // session lets go of it once it has delivered its last event).
    static std::int64_t instanceCount();

    struct Internal;  // the worker's side

  protected:
    enum class Kind { data, download };
    URLSessionTask(Kind kind, const std::shared_ptr<URLSession>& session, URLRequest request,
                   std::uint64_t identifier);

  private:
    friend class URLSession;
    friend struct Internal;

    const Kind kind_;
    const std::weak_ptr<URLSession> session_;
    const URLRequest request_;
    const std::uint64_t identifier_;
    std::atomic<std::int64_t> received_{0};
    std::atomic<std::int64_t> expected_{0};

    mutable std::mutex mutex_;
    State state_ = State::suspended;
    bool cancelled_ = false;  // cancel() took effect: no progress is reported any more
    std::shared_ptr<const URLResponse> response_;
    std::shared_ptr<const NSError> error_;
    std::function<void(std::optional<std::string>, std::shared_ptr<const URLResponse>,
                       std::shared_ptr<const NSError>)>
        completion_;
    // Progress not yet reported to the delegate (coalesced while a report waits on the queue).
    std::int64_t unreportedBytes_ = 0;
    std::int64_t reportedBytes_ = 0;
    bool progressQueued_ = false;
    // A data task that hands its answer to a URLSessionDataDelegate as it arrives, and the
    // body bytes not yet handed over (coalesced while a hand-over waits on the queue).
    bool streams_ = false;
    std::string unreportedData_;
    bool dataQueued_ = false;
    // A data task that hands its answer to a receiver on the worker (URLSessionDataReceiver).
    bool receives_ = false;
    std::weak_ptr<URLSessionDataReceiver> receiver_;
};

class URLSessionDataTask final : public URLSessionTask {
  public:
    URLSessionDataTask(const std::shared_ptr<URLSession>& session, URLRequest request,
                       std::uint64_t identifier)
        : URLSessionTask(Kind::data, session, std::move(request), identifier) {}

    // Internal: a transfer whose receiver held a piece back goes on, from that piece. Does
    // nothing otherwise. Any thread.
    void continueReceiving();
};

// Streams the body into a temporary file under the container's tmp/ folder.
class URLSessionDownloadTask final : public URLSessionTask {
  public:
    URLSessionDownloadTask(const std::shared_ptr<URLSession>& session, URLRequest request,
                           std::uint64_t identifier)
        : URLSessionTask(Kind::download, session, std::move(request), identifier) {}
};

// Delegate roles. Every callback runs on the session's delegate queue, one at a time.
class URLSessionDelegate {
  public:
    virtual ~URLSessionDelegate() = default;
    // The session was invalidated; it lets go of its delegate right after.
    virtual void didBecomeInvalidWithError(URLSession& /*session*/,
                                           const std::shared_ptr<const NSError>& /*error*/) {}
    // All events the application asked for (URLSession::handleEventsForBackgroundSession) have
    // been delivered.
    virtual void urlSessionDidFinishEvents(URLSession& /*session*/) {}
};

class URLSessionTaskDelegate : public URLSessionDelegate {
  public:
    // The task finished: error none on success, also for any HTTP status.
    virtual void didCompleteWithError(URLSession& /*session*/, URLSessionTask& /*task*/,
                                      const std::shared_ptr<const NSError>& /*error*/) {}
};

// A data task made without a completion, in a session whose delegate is one of these, hands its
// answer over as it arrives: the answer's head, then its body in pieces, in order, then
// didCompleteWithError. Nothing is held in memory beyond what waits on the delegate queue.
class URLSessionDataDelegate : public URLSessionTaskDelegate {
  public:
    virtual void didReceiveResponse(URLSession& /*session*/, URLSessionDataTask& /*dataTask*/,
                                    const std::shared_ptr<const URLResponse>& /*response*/) {}
    virtual void didReceiveData(URLSession& session, URLSessionDataTask& dataTask,
                                const std::string& data) = 0;
};

// Internal, for the platform's own readers of a stream: hears a data task's answer on the URL
// loading worker itself as it arrives, without the hop through a delegate queue, so that bytes
// reach whoever waits for them as soon as they come. Every transfer waits while one of these
// runs: they must be quick, and must never wait for anything. In order: the answer's head (HTTP
// only), its body in pieces, then the end, also with an error. A cancelled task hears nothing
// more once the worker has dropped it; until then, a piece may still come while cancel() runs
// on another thread.
//
// A receiver that has all it wants for now holds a piece back (didReceiveData answers false):
// the transfer stops reading, so that the sender waits as it would for a slow reader, and its
// time without data does not count; continueReceiving() brings the same piece again.
class URLSessionDataReceiver {
  public:
    virtual ~URLSessionDataReceiver() = default;
    virtual void didReceiveResponse(URLSessionDataTask& task,
                                    const std::shared_ptr<const URLResponse>& response) = 0;
    // True when the piece was taken, false to hold it back.
    virtual bool didReceiveData(URLSessionDataTask& task, std::string_view data) = 0;
    virtual void didComplete(URLSessionDataTask& task,
                             const std::shared_ptr<const NSError>& error) = 0;
};

class URLSessionDownloadDelegate : public URLSessionTaskDelegate {
  public:
    // Body bytes written since the last call, in total, and the total expected
    // (NSURLSessionTransferSizeUnknown when the answer gave no size).
    virtual void didWriteData(URLSession& /*session*/, URLSessionDownloadTask& /*downloadTask*/,
                              std::int64_t /*bytesWritten*/, std::int64_t /*totalBytesWritten*/,
                              std::int64_t /*totalBytesExpectedToWrite*/) {}
    // The whole body is in the file at `location`; the file is removed after this returns,
    // so move it before. Followed by didCompleteWithError with no error.
    virtual void didFinishDownloadingTo(URLSession& session, URLSessionDownloadTask& downloadTask,
                                        const URL& location) = 0;
};

class URLSession : public std::enable_shared_from_this<URLSession> {
  public:
    using DataCompletion = std::function<void(std::optional<std::string> data,
                                              std::shared_ptr<const URLResponse> response,
                                              std::shared_ptr<const NSError> error)>;
    using TaskListCompletion =
        std::function<void(std::vector<std::shared_ptr<URLSessionDataTask>> dataTasks,
                           std::vector<std::shared_ptr<URLSessionTask>> uploadTasks,
                           std::vector<std::shared_ptr<URLSessionDownloadTask>> downloadTasks)>;

    // The process-wide session: default configuration, no delegate, its own delegate queue.
    static std::shared_ptr<URLSession> shared();
    // A session with the given configuration and delegate, held strongly until the session is
    // invalidated. Without a queue the session makes its own serial queue.
    static std::shared_ptr<URLSession> make(URLSessionConfiguration configuration,
                                            std::shared_ptr<URLSessionDelegate> delegate = nullptr,
                                            std::shared_ptr<DispatchQueue> delegateQueue = nullptr);

    ~URLSession();
    URLSession(const URLSession&) = delete;
    URLSession& operator=(const URLSession&) = delete;

    const URLSessionConfiguration& configuration() const { return configuration_; }
    std::shared_ptr<URLSessionDelegate> delegate() const;
    DispatchQueue& delegateQueue() const { return *delegateQueue_; }

    // A suspended data task. The completion runs once on the delegate queue with the body and
    // answer (any HTTP status) or with the transport error; never after cancel().
    std::shared_ptr<URLSessionDataTask> dataTask(const URLRequest& request,
                                                 DataCompletion completion);
    std::shared_ptr<URLSessionDataTask> dataTask(const URL& url, DataCompletion completion);
    // A suspended data task reporting to the session's data delegate (URLSessionDataDelegate).
    std::shared_ptr<URLSessionDataTask> dataTask(const URLRequest& request);
    // Internal: a suspended data task whose answer goes to `receiver` on the worker, while the
    // receiver lives (URLSessionDataReceiver); the session's delegate hears nothing of it.
    std::shared_ptr<URLSessionDataTask> dataTask(const URLRequest& request,
                                                 std::weak_ptr<URLSessionDataReceiver> receiver);
    // A suspended download task reporting to the session's download delegate.
    std::shared_ptr<URLSessionDownloadTask> downloadTask(const URL& url);
    std::shared_ptr<URLSessionDownloadTask> downloadTask(const URLRequest& request);

    // Later, on the delegate queue: the tasks that have not completed (running or suspended),
    // in the order they were made.
    void getTasks(TaskListCompletion completion);

    // Cancels every task, then tells the delegate and lets it go.
    void invalidateAndCancel();
    // Lets running tasks finish, then tells the delegate and lets it go.
    void finishTasksAndInvalidate();

    // The application was asked to handle the events of the background session with this
    // identifier: once that session has no running task left, its delegate gets
    // urlSessionDidFinishEvents (once per call).
    static void handleEventsForBackgroundSession(const std::string& identifier);

    // Removes from the container's tmp/ the files of downloads that a process killed in the
    // middle of a transfer left behind. A download holds its file (an flock) from its creation
    // until its delegate has had it, so the files of transfers still running, in this process
    // or another on the same container, stay.
    static void removeLeftoverDownloadFiles();

    // Internal, for tests: a CA file used by every session that sets no caBundle of its own.
    static void setTestCABundle(std::optional<std::filesystem::path> caFile);
    // Internal, for tests: memory for a body held in memory runs out once the body would pass
    // this many bytes, as it does for an answer larger than the memory left. None: no limit.
    static void setTestMemoryLimit(std::optional<std::size_t> bytes);

    struct Internal;  // the worker's side

  private:
    URLSession(URLSessionConfiguration configuration, std::shared_ptr<URLSessionDelegate> delegate,
               std::shared_ptr<DispatchQueue> delegateQueue);

    friend class URLSessionTask;
    friend struct URLSessionTask::Internal;

    template <class Task>
    std::shared_ptr<Task> makeTask(URLRequest request, DataCompletion&& completion);
    void taskEnded(const std::shared_ptr<URLSessionTask>& task);
    void checkInvalidation();

    const URLSessionConfiguration configuration_;
    std::shared_ptr<DispatchQueue> delegateQueue_;
    const std::string uuid_;

    mutable std::mutex mutex_;
    std::shared_ptr<URLSessionDelegate> delegate_;
    std::vector<std::shared_ptr<URLSessionTask>> tasks_;  // not yet completed, in order made
    std::uint64_t nextIdentifier_ = 1;
    bool invalidating_ = false;
    bool invalidated_ = false;
};
