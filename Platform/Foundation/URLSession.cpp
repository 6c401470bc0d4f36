/*
 * Runs URL tasks on one shared worker thread that drives libcurl's multi interface, while events
 * for the caller go through the session's delegate queue. A task's resume, cancel and
 * continueReceiving post commands to the worker, which builds a Transfer per task, limits how many
 * run per host, and reads headers and bodies through libcurl callbacks. When a transfer ends,
 * finishTransfer records the outcome on the task and queues the completion or delegate calls, or
 * calls the receiver. The session drops a task after its last event, and checkInvalidation may
 * then announce finished background events or invalidation.
 */
#include "Foundation/URLSession.h"

#include "Dispatch/Environment.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <limits>
#include <map>
#include <new>
#include <random>
#include <stdexcept>
#include <thread>
#include <utility>

#include "Foundation/Bundle.h"
#include "Foundation/CurlErrors.h"

namespace fs = std::filesystem;

namespace {

// Certificate file for sessions whose configuration names none; guarded by testCAMutex because
// setUp reads it on the worker thread while setTestCABundle may set it from any thread.
std::mutex testCAMutex;
std::optional<fs::path> testCAFile;

// Background sessions by identifier, and how many "events done" announcements the
// application asked for per identifier.
std::mutex backgroundMutex;
// Weak references, so this map never keeps a session alive; handleEventsForBackgroundSession looks
// a live one up by identifier.
std::map<std::string, std::weak_ptr<URLSession>> backgroundSessions;
// Requests not yet answered: each call to handleEventsForBackgroundSession adds one, and each
// urlSessionDidFinishEvents announcement in checkInvalidation takes one away.
std::map<std::string, int> requestedBackgroundEvents;

// A download's body goes to tmp/download-<random>.tmp until it is handed over.
constexpr const char* kDownloadFilePrefix = "download-";
// With the prefix, this is the name pattern that openFile fills through mkostemps and
// removeLeftoverDownloadFiles matches.
constexpr const char* kDownloadFileSuffix = ".tmp";

// An exclusive lock (flock) on a download's file, held from its creation until its delegate
// has had it: whoever clears leftovers, in this process or another on the same container,
// leaves a held file alone. The system lets go of it when the process ends, however it ends.
class DownloadFileLock {
  public:
    // Takes ownership of the descriptor that holds the flock; closing that descriptor is what lets
    // the lock go.
    explicit DownloadFileLock(int descriptor) : descriptor_(descriptor) {}
    ~DownloadFileLock() { release(); }
    DownloadFileLock(const DownloadFileLock&) = delete;
    DownloadFileLock& operator=(const DownloadFileLock&) = delete;

    // Sets the descriptor to -1 after closing, so a later release or the destructor does nothing.
    void release() {
        if (descriptor_ >= 0) {
            ::close(descriptor_);
            descriptor_ = -1;
        }
    }

  private:
    int descriptor_;
};

// Draws 32 random hex digits, one per call to random_device; the result names a session in task
// descriptions, its delegate queue and its host keys.
std::string makeUUID() {
    std::random_device device;
    std::uniform_int_distribution<int> digit(0, 15);
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string uuid;
    for (int i = 0; i < 32; ++i) {
        // A dash goes in before digits 8, 12, 16 and 20, giving groups of 8-4-4-4-12.
        if (i == 8 || i == 12 || i == 16 || i == 20) {
            uuid += '-';
        }
        uuid += digits[digit(device)];
    }
    return uuid;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// The worker: one thread that runs every transfer through libcurl's multi interface.

namespace {

// Monotonic time for idle deadlines, so changes to the wall clock neither expire nor extend a
// transfer.
std::int64_t steadyNanoseconds() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Bytes a body held in memory may reach before memory counts as exhausted (tests only).
std::atomic<std::size_t> testMemoryLimit{std::numeric_limits<std::size_t>::max()};

// Statuses treated as followed redirects: with a Location header, such an answer is not reported
// to delegates or receivers and does not fail a download.
bool isFollowedRedirect(int status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

bool startsWithNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() &&
           strncasecmp(text.data(), prefix.data(), prefix.size()) == 0;
}

// The per-host limit counts transfers by session and origin.
std::string hostKey(const std::string& sessionID, const std::string& address) {
    // Starts from the session's id, so two sessions never share a host's count.
    std::string key = sessionID;
    CURLU* url = curl_url();
    // An address libcurl cannot parse gets the session id alone as its key, sharing one count with
    // any other such address of the session.
    if (url != nullptr && curl_url_set(url, CURLUPART_URL, address.c_str(), 0) == CURLUE_OK) {
        for (CURLUPart part : {CURLUPART_SCHEME, CURLUPART_HOST, CURLUPART_PORT}) {
            char* value = nullptr;
            if (curl_url_get(url, part, &value, CURLU_DEFAULT_PORT) == CURLUE_OK) {
                key += ' ';
                key += value;
                curl_free(value);
            }
        }
    }
    // curl_url_cleanup accepts a null handle, so this also runs when curl_url failed.
    curl_url_cleanup(url);
    return key;
}

}  // namespace

// Everything the worker thread needs to run tasks: per-transfer state, the worker itself, and
// static helpers that libcurl's callbacks and the worker call; as a nested type of the task, all
// of them reach its private fields.
struct URLSessionTask::Internal {
    // What went wrong inside a libcurl callback, which can only stop the transfer; the error
    // is made once it has ended.
    enum class Fault { none, outOfMemory, writeFailed, badStatus, insecureRedirect };

    // One task's libcurl handle and everything read for it; owned by the worker's map while it
    // runs, and destroyed once taken out and finished.
    struct Transfer {
        std::shared_ptr<URLSessionTask> task;
        std::shared_ptr<URLSession> session;  // a session lives while its transfers run
        // Also set as CURLOPT_PRIVATE pointing at this Transfer, so finish can get back from the
        // handle to it.
        CURL* easy = nullptr;
        // The request's header lines as libcurl wants them; kept here because the handle uses them
        // for as long as it lives.
        curl_slist* headerList = nullptr;
        // The whole answer, for a data task that neither streams nor has a receiver; downloads
        // write to the file instead.
        std::string body;
        FILE* file = nullptr;
        fs::path filePath;
        std::shared_ptr<DownloadFileLock> fileLock;
        // Status of the latest answer, reset by each status line; 0 until one arrives and for a
        // file address.
        int status = 0;
        HTTPHeaderFields headers;
        // Set when a final answer's headers are complete, or in finish for a transfer that had no
        // HTTP answer.
        std::shared_ptr<const URLResponse> response;
        // libcurl writes its error text here; it becomes part of the error when the transfer
        // fails.
        std::array<char, CURL_ERROR_SIZE> errorBuffer{};
        Fault fault = Fault::none;
        // errno saved at the failing write, flush or close, for the message of a write failure.
        int faultErrno = 0;
        std::string refusedRedirect;
        // Transfers to one host beyond the session's limit wait, not yet handed to libcurl.
        std::string hostKey;
        // At least 1, taken from the configuration in setUp.
        int hostLimit = 1;
        // True while the handle is in the multi handle; false while it waits for room at its host.
        bool active = false;
        // Held back for the commands that came meanwhile (Worker::yieldsToCommands), or by its
        // receiver until it asks for more (URLSessionDataTask::continueReceiving).
        bool pausedForCommands = false;
        bool heldByReceiver = false;
        // The time-out counts time without data: connecting, waiting for the answer, or a
        // body that stops flowing. Nanoseconds, saturated: a huge interval is "never".
        std::int64_t idleLimit = 0;
        // Reset by every header line and body piece, by activation and by continueReceiving.
        std::int64_t lastActivity = 0;

        // Frees whatever setUp and openFile made; curl_slist_free_all accepts a null list.
        ~Transfer() {
            if (easy != nullptr) {
                curl_easy_cleanup(easy);
            }
            curl_slist_free_all(headerList);
            if (file != nullptr) {
                std::fclose(file);
            }
        }
        // Closes the download's file; false when any of it (the buffered tail among it) could
        // not be written.
        bool closeFile() {
            if (file == nullptr) {
                return true;
            }
            // fflush pushes out the buffered tail first, so an error such as a full disk is caught
            // before fclose.
            bool written = std::fflush(file) == 0 && std::ferror(file) == 0;
            if (!written) {
                faultErrno = errno;
            }
            // A close error is recorded only when nothing failed before, so the first errno is the
            // one kept.
            if (std::fclose(file) != 0 && written) {
                written = false;
                faultErrno = errno;
            }
            file = nullptr;
            return written;
        }
        // Closes and deletes a partial file, ignoring removal errors, then lets its lock go.
        void removeFile() {
            if (file != nullptr) {
                std::fclose(file);
                file = nullptr;
            }
            if (!filePath.empty()) {
                std::error_code ignored;
                fs::remove(filePath, ignored);
            }
            fileLock.reset();
        }
    };

    // The single thread that owns every libcurl handle. Other threads only post commands; each
    // turn the thread runs them, lets libcurl work, finishes ended transfers, fails idle ones and
    // admits waiting ones, then sleeps in curl_multi_poll until woken or the next deadline.
    class Worker {
      public:
        static Worker& shared() {
            // A function-local static: made with its thread on first use and destroyed at process
            // exit.
            static Worker worker;
            return worker;
        }

        void post(std::function<void()> command) {
            {
                std::lock_guard lock(mutex_);
                commands_.push_back(std::move(command));
                // Set under the lock together with the push, so the loop never clears the flag
                // without also taking this command.
                commandsWaiting_.store(true, std::memory_order_relaxed);
            }
            // Wakes the poll after the lock is released, so the command runs without waiting out
            // the poll's time.
            curl_multi_wakeup(multi_);
        }

        // In a body callback: whether the transfer pauses so that the commands that came
        // meanwhile run first. libcurl reads a fast answer in bursts of up to a hundred reads
        // per turn (megabytes on a near link); a new transfer or a cancellation would wait for
        // the whole burst. The piece refused stays with libcurl and comes again on resuming.
        bool yieldsToCommands(Transfer& transfer) {
            // Read without the lock as a hint; the commands themselves are taken under the mutex
            // by the loop.
            if (!commandsWaiting_.load(std::memory_order_relaxed)) {
                return false;
            }
            // Listed once per pause, however many pieces are refused before the loop comes round.
            if (!transfer.pausedForCommands) {
                transfer.pausedForCommands = true;
                paused_.push_back(transfer.task.get());
            }
            return true;
        }

        void start(const std::shared_ptr<URLSessionTask>& task);
        void stop(URLSessionTask* task);

        // A transfer held back by its receiver goes on; its idle time counts from now.
        void continueReceiving(URLSessionTask* task) {
            // A task that already finished or never started is not in the map, so nothing happens
            // for it.
            const auto found = transfers_.find(task);
            if (found != transfers_.end() && found->second->heldByReceiver) {
                found->second->heldByReceiver = false;
                // Resets the idle clock so the time held by the receiver does not count toward its
                // time-out.
                found->second->lastActivity = steadyNanoseconds();
                curl_easy_pause(found->second->easy, CURLPAUSE_CONT);
            }
        }

      private:
        Worker() {
            // libcurl's global set-up runs before the first handle is made, because the worker is
            // built on first use.
            curl_global_init(CURL_GLOBAL_DEFAULT);
            multi_ = curl_multi_init();
            thread_ = std::thread([this] { loop(); });
        }

        // Stops the thread first; then, with nothing else touching them, removes the remaining
        // handles and their files without telling anybody.
        ~Worker() {
            {
                std::lock_guard lock(mutex_);
                stopping_ = true;
            }
            curl_multi_wakeup(multi_);
            thread_.join();
            for (auto& [task, transfer] : transfers_) {
                // Only active transfers are in the multi handle; waiting ones are just destroyed.
                if (transfer->active) {
                    curl_multi_remove_handle(multi_, transfer->easy);
                }
                transfer->removeFile();
            }
            transfers_.clear();
            commands_.clear();
            curl_multi_cleanup(multi_);
        }

        void loop() {
            for (;;) {
                std::deque<std::function<void()>> commands;
                {
                    std::lock_guard lock(mutex_);
                    // Checked under the same lock the destructor sets it under.
                    if (stopping_) {
                        return;
                    }
                    // Takes all posted commands at once and runs them outside the lock, so posting
                    // never waits for a command to run.
                    commands.swap(commands_);
                    // Cleared before the commands run: one posted during them sets it again and
                    // makes the next body callback pause.
                    commandsWaiting_.store(false, std::memory_order_relaxed);
                }
                for (auto& command : commands) {
                    command();
                }
                // Commands go first, so a transfer a command stopped is gone from the map and is
                // not resumed.
                resumePaused();
                int running = 0;
                curl_multi_perform(multi_, &running);
                int left = 0;
                while (CURLMsg* message = curl_multi_info_read(multi_, &left)) {
                    if (message->msg == CURLMSG_DONE) {
                        // Each ended transfer is taken out and finished before the next message is
                        // read.
                        finish(message->easy_handle, message->data.result);
                    }
                }
                // Idle checks come after finishing, so a transfer that just completed is not also
                // timed out.
                int wait = expireIdle();
                if (admitWaiting()) {
                    // A newly admitted transfer gets libcurl's attention at once instead of after
                    // the poll's wait.
                    wait = 0;
                }
                // Sleeps until socket activity, a wakeup from post, or the wait in milliseconds.
                curl_multi_poll(multi_, nullptr, 0, wait, nullptr);
            }
        }

        // Resumes the transfers held back for commands (those the commands did not end); a piece
        // libcurl kept comes out right here, and may pause its transfer again.
        void resumePaused() {
            // exchange empties the list before resuming, since a resumed transfer may pause again
            // at once and append itself anew.
            for (URLSessionTask* task : std::exchange(paused_, {})) {
                const auto found = transfers_.find(task);
                // A task that a command ended is no longer in the map and is skipped.
                if (found != transfers_.end() && found->second->pausedForCommands) {
                    found->second->pausedForCommands = false;
                    curl_easy_pause(found->second->easy, CURLPAUSE_CONT);
                }
            }
        }

        // Hands a transfer to libcurl, within its host's limit; its idle time counts from now.
        bool activate(Transfer& transfer) {
            // A handle libcurl refuses stays inactive and counts against no host.
            if (curl_multi_add_handle(multi_, transfer.easy) != CURLM_OK) {
                return false;
            }
            transfer.active = true;
            transfer.lastActivity = steadyNanoseconds();
            // The first active transfer for a key creates its count at 1.
            ++runningPerHost_[transfer.hostKey];
            return true;
        }

        bool hasRoom(const Transfer& transfer) const {
            auto found = runningPerHost_.find(transfer.hostKey);
            // With a limit of 2, two active transfers to one host make a third wait.
            return found == runningPerHost_.end() || found->second < transfer.hostLimit;
        }

        // Starts the waiting transfers whose host has room again, in the order they came;
        // true when one started.
        bool admitWaiting() {
            bool started = false;
            // Scans the whole line, so a full host does not hold back transfers to other hosts,
            // while transfers to one host still start in the order they came.
            for (auto waiting = waiting_.begin(); waiting != waiting_.end();) {
                Transfer& transfer = *transfers_.at(*waiting);
                if (!hasRoom(transfer)) {
                    ++waiting;
                    continue;
                }
                URLSessionTask* task = *waiting;
                // Erased before activating, so if activation fails, the erase inside take finds
                // nothing and this loop's iterator stays valid.
                waiting = waiting_.erase(waiting);
                if (activate(transfer)) {
                    started = true;
                } else {
                    // A handle libcurl refuses ends its task with an unknown error.
                    fail(task, NSURLErrorUnknown);
                }
            }
            return started;
        }

        // Takes a transfer out of the worker's hands (libcurl's, or the waiting line).
        std::unique_ptr<Transfer> take(URLSessionTask* task) {
            // Null for a task the worker no longer has, such as one already finished.
            auto found = transfers_.find(task);
            if (found == transfers_.end()) {
                return nullptr;
            }
            std::unique_ptr<Transfer> transfer = std::move(found->second);
            transfers_.erase(found);
            if (transfer->active) {
                // Never waits for a pending name lookup (the handle asks for a quick exit).
                curl_multi_remove_handle(multi_, transfer->easy);
                auto count = runningPerHost_.find(transfer->hostKey);
                // The key's entry goes with its last active transfer, and hasRoom treats a missing
                // key as having room.
                if (--count->second == 0) {
                    runningPerHost_.erase(count);
                }
            } else {
                // A waiting transfer is only in the line and was never counted for its host.
                std::erase(waiting_, task);
            }
            return transfer;
        }

        void fail(URLSessionTask* task, std::int64_t code) {
            std::unique_ptr<Transfer> transfer = take(task);
            // The error names the request's address as given, not any redirect target.
            const std::string& url = transfer->task->request_.url.absoluteString();
            finishTransfer(std::move(transfer), urlError(code, url));
        }

        // Fails the transfers that went without data for their interval; returns how long
        // (milliseconds) the loop may wait before the next one could expire.
        int expireIdle() {
            const std::int64_t now = steadyNanoseconds();
            // At most one second, so the loop checks again on its own even when no deadline is
            // near.
            std::int64_t wait = 1'000'000'000;
            std::vector<URLSessionTask*> expired;
            for (const auto& [task, transfer] : transfers_) {
                // A transfer not yet active, or held by its receiver, has no deadline.
                if (!transfer->active || transfer->heldByReceiver) {
                    continue;
                }
                const std::int64_t deadline =
                    saturatingAdd(transfer->lastActivity, transfer->idleLimit);
                // Collected first and failed after the scan, since fail erases from the map being
                // walked.
                if (deadline <= now) {
                    expired.push_back(task);
                } else {
                    wait = std::min(wait, deadline - now);
                }
            }
            for (URLSessionTask* task : expired) {
                fail(task, NSURLErrorTimedOut);
            }
            // Rounds up to whole milliseconds, so the wait does not end before the deadline:
            // 1,500,001 ns left gives 2 ms. With any expired, 0 makes the loop turn again at once.
            return expired.empty() ? static_cast<int>((wait + 999'999) / 1'000'000) : 0;
        }

        void finish(CURL* easy, CURLcode result);

        // Used by the worker thread and the destructor; the only call made on it from other
        // threads is curl_multi_wakeup in post.
        CURLM* multi_ = nullptr;
        std::thread thread_;
        std::mutex mutex_;
        std::deque<std::function<void()>> commands_;
        // Lets body callbacks check for commands without taking the mutex.
        std::atomic<bool> commandsWaiting_{false};
        bool stopping_ = false;
        // Worker thread only.
        std::map<URLSessionTask*, std::unique_ptr<Transfer>> transfers_;
        std::deque<URLSessionTask*> waiting_;        // held back by their host's limit
        std::vector<URLSessionTask*> paused_;        // held back for commands
        std::map<std::string, int> runningPerHost_;  // transfers handed to libcurl
    };

    static void finishTransfer(std::unique_ptr<Transfer> transfer,
                               std::shared_ptr<const NSError> error);
    static void queueProgress(const std::shared_ptr<URLSession>& session,
                              const std::shared_ptr<URLSessionTask>& task, std::int64_t bytes);
    static void queueData(const std::shared_ptr<URLSession>& session,
                          const std::shared_ptr<URLSessionTask>& task, const char* data,
                          size_t length);
    static void queueResponse(const std::shared_ptr<URLSession>& session,
                              const std::shared_ptr<URLSessionTask>& task,
                              std::shared_ptr<const URLResponse> response);
    // onHeader and onBody are the functions handed to libcurl; header and body hold the logic, and
    // faultError turns what they recorded into the reported error.
    static size_t onHeader(char* data, size_t size, size_t count, void* context);
    static size_t onBody(char* data, size_t size, size_t count, void* context);
    static size_t header(Transfer& transfer, std::string_view line);
    static size_t body(Transfer& transfer, const char* data, size_t length);
    static std::shared_ptr<const NSError> faultError(const Transfer& transfer);
    static bool openFile(Transfer& transfer);
    static bool setUp(Transfer& transfer);
};

using Internal = URLSessionTask::Internal;

// libcurl's callbacks must not throw: memory that runs out while an answer comes in ends
// that transfer alone.
size_t Internal::onHeader(char* data, size_t size, size_t count, void* context) {
    // The context is the Transfer given as CURLOPT_HEADERDATA.
    auto& transfer = *static_cast<Transfer*>(context);
    try {
        return header(transfer, std::string_view(data, size * count));
    } catch (const std::bad_alloc&) {
        transfer.fault = Fault::outOfMemory;
    } catch (const std::length_error&) {
        transfer.fault = Fault::outOfMemory;
    }
    // Returning 0 instead of the length given makes libcurl stop the transfer with a write error;
    // finish then reports the recorded fault instead.
    return 0;
}

size_t Internal::onBody(char* data, size_t size, size_t count, void* context) {
    auto& transfer = *static_cast<Transfer*>(context);
    if (Worker::shared().yieldsToCommands(transfer)) {
        // Pausing here refuses the whole piece; libcurl keeps it and passes it again on resume,
        // before any newer data.
        return CURL_WRITEFUNC_PAUSE;
    }
    try {
        return body(transfer, data, size * count);
    } catch (const std::bad_alloc&) {
        transfer.fault = Fault::outOfMemory;
    } catch (const std::length_error&) {
        transfer.fault = Fault::outOfMemory;
    }
    transfer.body = std::string();  // gives back what the answer held so far
    return 0;
}

size_t Internal::header(Transfer& transfer, std::string_view line) {
    // The full length, taken before the line ending is trimmed, is what libcurl must get back to
    // go on.
    const size_t length = line.size();
    // Any header line counts as activity for the idle time-out.
    transfer.lastActivity = steadyNanoseconds();
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
        line.remove_suffix(1);
    }
    if (line.starts_with("HTTP/")) {
        // A new answer (after an interim one or a redirect) replaces what came before.
        transfer.headers.clear();
        transfer.status = 0;
        auto space = line.find(' ');
        if (space != std::string_view::npos) {
            // Reads the three characters after the first space: "HTTP/1.1 404 Not Found" gives 404
            // and "HTTP/2 200" gives 200; text that is no number gives 0.
            transfer.status = std::atoi(std::string(line.substr(space + 1, 3)).c_str());
        }
    } else if (line.empty()) {
        // The blank line ends a header block; interim answers below 200, such as 100 Continue,
        // produce no response.
        if (transfer.status >= 200) {
            auto url = URL::fromString(transfer.task->request_.url.absoluteString());
            char* effective = nullptr;
            // After redirects the effective address is the last one fetched, so the response says
            // where the body came from; the request's address stays when none is given or it does
            // not parse.
            curl_easy_getinfo(transfer.easy, CURLINFO_EFFECTIVE_URL, &effective);
            if (effective != nullptr) {
                if (auto parsed = URL::fromString(effective)) {
                    url = parsed;
                }
            }
            // The header map compares names without case, so a "location:" line is found as well.
            auto location = transfer.headers.find("Location");
            const bool redirected =
                isFollowedRedirect(transfer.status) && location != transfer.headers.end();
            if (redirected && startsWithNoCase(url->absoluteString(), "https:") &&
                startsWithNoCase(location->second, "http:")) {
                // Following it would hand what the request carries to anyone on the way.
                transfer.refusedRedirect = location->second;
                transfer.fault = Fault::insecureRedirect;
                return 0;
            }
            // A response is made for every final-status block, redirects included, so the task's
            // response shows the latest headers; only delegates and receivers skip the redirect
            // ones.
            auto response =
                std::make_shared<HTTPURLResponse>(*url, transfer.status, transfer.headers);
            transfer.response = response;
            {
                std::lock_guard lock(transfer.task->mutex_);
                transfer.task->response_ = response;
                transfer.task->expected_.store(response->expectedContentLength());
            }
            if (transfer.task->streams_ && !redirected) {
                queueResponse(transfer.session, transfer.task, response);
            }
            if (transfer.task->receives_ && !redirected) {
                if (auto receiver = transfer.task->receiver_.lock()) {
                    // A receiver is called right here on the worker thread, not on the delegate
                    // queue.
                    receiver->didReceiveResponse(static_cast<URLSessionDataTask&>(*transfer.task),
                                                 response);
                }
            }
            // Only the final answer's status counts; 1xx blocks never reach here, so a 404 or 500
            // stops the download before its body.
            if (transfer.task->kind_ == Kind::download && !redirected &&
                (transfer.status < 200 || transfer.status > 299)) {
                // An error page is no download: its body is not fetched at all.
                transfer.fault = Fault::badStatus;
                return 0;
            }
        }
    } else {
        auto colon = line.find(':');
        if (colon != std::string_view::npos) {
            std::string name(line.substr(0, colon));
            std::string_view value = line.substr(colon + 1);
            // Only leading blanks are stripped; trailing ones before the trimmed line ending stay.
            while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) {
                value.remove_prefix(1);
            }
            // A repeated field is joined to the first with ", ": two "Vary" lines with a and b
            // give "a, b".
            auto [entry, inserted] = transfer.headers.emplace(name, std::string(value));
            if (!inserted) {
                entry->second += ", " + std::string(value);
            }
        }
    }
    return length;
}

size_t Internal::body(Transfer& transfer, const char* data, size_t length) {
    transfer.lastActivity = steadyNanoseconds();
    if (transfer.file != nullptr) {
        // A short write stops the transfer; errno is saved at once, before another call can change
        // it.
        if (std::fwrite(data, 1, length, transfer.file) != length) {
            transfer.fault = Fault::writeFailed;
            transfer.faultErrno = errno;
            return 0;
        }
    } else if (transfer.task->streams_) {
        queueData(transfer.session, transfer.task, data, length);
    } else if (transfer.task->receives_) {
        auto receiver = transfer.task->receiver_.lock();
        // A receiver that answers false refuses the piece: libcurl keeps it and passes it again
        // after continueReceiving, and it is not counted as received until accepted.
        if (receiver && !receiver->didReceiveData(static_cast<URLSessionDataTask&>(*transfer.task),
                                                  std::string_view(data, length))) {
            transfer.heldByReceiver = true;
            return CURL_WRITEFUNC_PAUSE;
        }
    } else {
        const std::size_t limit = testMemoryLimit.load();
        // Compares the room left with length instead of adding them, so the check cannot overflow.
        if (transfer.body.size() > limit || length > limit - transfer.body.size()) {
            // Caught in onBody like a real allocation failure, so a test limit gives the same
            // out-of-memory error.
            throw std::bad_alloc();
        }
        transfer.body.append(data, length);
    }
    // Counted only for pieces taken; a download's file size is checked against this total at the
    // end.
    transfer.task->received_.fetch_add(static_cast<std::int64_t>(length));
    if (transfer.task->kind_ == Kind::download) {
        // Only downloads report progress.
        queueProgress(transfer.session, transfer.task, static_cast<std::int64_t>(length));
    }
    return length;
}

std::shared_ptr<const NSError> Internal::faultError(const Transfer& transfer) {
    const std::string& url = transfer.task->request_.url.absoluteString();
    switch (transfer.fault) {
        case Fault::none:
            break;
        case Fault::outOfMemory:
            return urlError(NSURLErrorDataLengthExceedsMaximum, url);
        case Fault::writeFailed:
            return urlError(NSURLErrorCannotWriteToFile, url, std::strerror(transfer.faultErrno));
        case Fault::badStatus:
            return urlError(NSURLErrorBadServerResponse, url, {},
                            "The server answered with status " + std::to_string(transfer.status) +
                                " instead of the file; nothing was downloaded.");
        case Fault::insecureRedirect:
            return urlError(NSURLErrorSecureConnectionFailed, url,
                            "A redirect to an address without encryption was refused: " +
                                transfer.refusedRedirect);
    }
    return nullptr;
}

void Internal::queueProgress(const std::shared_ptr<URLSession>& session,
                             const std::shared_ptr<URLSessionTask>& task, std::int64_t bytes) {
    {
        // Bytes accumulate under the lock; only the first of them schedules a block, so many
        // pieces cost one queued report.
        std::lock_guard lock(task->mutex_);
        task->unreportedBytes_ += bytes;
        if (task->progressQueued_) {
            return;  // the report already waiting on the queue takes these bytes too
        }
        task->progressQueued_ = true;
    }
    session->delegateQueue_->async([session, task] {
        std::int64_t written = 0;
        std::int64_t total = 0;
        {
            std::lock_guard lock(task->mutex_);
            task->progressQueued_ = false;
            // Takes and zeroes the pending count and adds it to the running total: pieces of 10
            // and 20 bytes before the block runs report 30 written and 30 total, and a later 5
            // reports 5 and 35.
            written = std::exchange(task->unreportedBytes_, 0);
            task->reportedBytes_ += written;
            total = task->reportedBytes_;
            // Bytes that arrived after cancel() are not reported: the cancellation's
            // didCompleteWithError may already have been delivered.
            if (task->cancelled_ || written == 0) {
                return;
            }
        }
        // Reported only when the delegate is a download delegate.
        auto delegate = std::dynamic_pointer_cast<URLSessionDownloadDelegate>(session->delegate());
        if (delegate) {
            delegate->didWriteData(*session, static_cast<URLSessionDownloadTask&>(*task), written,
                                   total, task->expected_.load());
        }
    });
}

void Internal::queueData(const std::shared_ptr<URLSession>& session,
                         const std::shared_ptr<URLSessionTask>& task, const char* data,
                         size_t length) {
    {
        std::lock_guard lock(task->mutex_);
        // Pieces append to one pending buffer; the block already queued hands them all over in one
        // call, in order.
        task->unreportedData_.append(data, length);
        if (task->dataQueued_) {
            return;  // the hand-over already waiting on the queue takes these bytes too
        }
        task->dataQueued_ = true;
    }
    session->delegateQueue_->async([session, task] {
        std::string data;
        {
            std::lock_guard lock(task->mutex_);
            task->dataQueued_ = false;
            // Swapping under the lock leaves an empty buffer for pieces that arrive while the
            // delegate runs.
            data.swap(task->unreportedData_);
            if (task->cancelled_ || data.empty()) {
                return;
            }
        }
        if (auto delegate =
                std::dynamic_pointer_cast<URLSessionDataDelegate>(session->delegate())) {
            delegate->didReceiveData(*session, static_cast<URLSessionDataTask&>(*task), data);
        }
    });
}

void Internal::queueResponse(const std::shared_ptr<URLSession>& session,
                             const std::shared_ptr<URLSessionTask>& task,
                             std::shared_ptr<const URLResponse> response) {
    // Queued when the header block ends, before any of that answer's body is queued.
    session->delegateQueue_->async([session, task, response = std::move(response)] {
        {
            std::lock_guard lock(task->mutex_);
            // A cancelled task sends nothing more; cancel delivers its own completion.
            if (task->cancelled_) {
                return;
            }
        }
        if (auto delegate =
                std::dynamic_pointer_cast<URLSessionDataDelegate>(session->delegate())) {
            delegate->didReceiveResponse(*session, static_cast<URLSessionDataTask&>(*task),
                                         response);
        }
    });
}

bool Internal::openFile(Transfer& transfer) {
    std::error_code error;
    // Downloads go under the container's tmp folder, made when missing; a failure to make it shows
    // up as mkostemps failing below.
    fs::path folder = Bundle::main().containerDirectory() / "tmp";
    fs::create_directories(folder, error);
    // Between its creation and its lock, someone clearing leftovers may take the new file for
    // one and remove it: then it is made again.
    for (int attempt = 0; attempt < 8; ++attempt) {
        std::string pattern =
            (folder / (std::string(kDownloadFilePrefix) + "XXXXXX" + kDownloadFileSuffix)).string();
        // mkostemps replaces the six X's, keeps the suffix of the given length, and creates the
        // file anew.
        const int descriptor = mkostemps(
            pattern.data(), static_cast<int>(std::strlen(kDownloadFileSuffix)), O_CLOEXEC);
        if (descriptor < 0) {
            return false;
        }
        auto lock = std::make_shared<DownloadFileLock>(descriptor);
        struct stat info {};
        // A failed non-blocking lock means someone else holds the file, and a link count of 0
        // means it was removed after creation; either way the descriptor closes with its lock and
        // a new name is tried.
        if (flock(descriptor, LOCK_EX | LOCK_NB) != 0 || fstat(descriptor, &info) != 0 ||
            info.st_nlink == 0) {
            continue;
        }
        // The stream writes through a descriptor of its own; closing it keeps the lock.
        const int writer = fcntl(descriptor, F_DUPFD_CLOEXEC, 0);
        transfer.file = writer >= 0 ? fdopen(writer, "wb") : nullptr;
        if (transfer.file == nullptr) {
            if (writer >= 0) {
                close(writer);
            }
            // The file made under the lock is deleted before failing; its lock goes with the local
            // pointer.
            fs::remove(pattern, error);
            return false;
        }
        transfer.filePath = pattern;
        transfer.fileLock = std::move(lock);
        return true;
    }
    // Eight attempts that each lost their file end in failure.
    return false;
}

bool Internal::setUp(Transfer& transfer) {
    const URLRequest& request = transfer.task->request_;
    const URLSessionConfiguration& configuration = transfer.session->configuration_;
    CURL* easy = curl_easy_init();
    if (easy == nullptr) {
        return false;
    }
    transfer.easy = easy;
    const std::string& address = request.url.absoluteString();
    // Computed once here; the worker's counts and waiting line use it until the transfer is taken.
    transfer.hostKey = hostKey(transfer.session->uuid_, address);
    transfer.hostLimit = std::max(configuration.httpMaximumConnectionsPerHost, 1);
    // Lets finish map the handle in libcurl's done message back to this Transfer.
    curl_easy_setopt(easy, CURLOPT_PRIVATE, &transfer);
    curl_easy_setopt(easy, CURLOPT_URL, address.c_str());
    // Only these schemes can be fetched; an address with any other fails inside libcurl.
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https,file");
    // A secure request stays secure through its redirects (see header() for the error).
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR,
                     startsWithNoCase(address, "https:") ? "https" : "http,https");
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 16L);
    // NOSIGNAL keeps libcurl from installing or raising signals on this worker thread.
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    // Removing a transfer whose name lookup still runs leaves the lookup thread behind
    // instead of waiting for it: one unanswered lookup must not hold every other transfer.
    curl_easy_setopt(easy, CURLOPT_QUICK_EXIT, 1L);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, transfer.errorBuffer.data());
    // At most 128 KiB reaches the write callback per call.
    curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, 128L * 1024);

    // Not above 0 (or not a number): the default interval.
    const double interval = request.timeoutInterval > 0 ? request.timeoutInterval : 60;
    // The same interval is the worker's idle limit and libcurl's connect limit, the latter in
    // milliseconds capped to an int and at least 1: 0.0005 s gives 1 ms, and 1e12 s gives the int
    // maximum.
    transfer.idleLimit = saturatingNanoseconds(interval);
    const double connectMilliseconds =
        std::min(interval * 1000, static_cast<double>(std::numeric_limits<int>::max()));
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS,
                     static_cast<long>(std::max(connectMilliseconds, 1.0)));

    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    // The configuration's file wins; the test file is only a fallback.
    std::optional<fs::path> caFile = transfer.session->configuration_.caBundle;
    if (!caFile) {
        std::lock_guard lock(testCAMutex);
        caFile = testCAFile;
    }
    if (caFile) {
        curl_easy_setopt(easy, CURLOPT_CAINFO, caFile->c_str());
        // With a given file, the default folder of certificates is not consulted.
        curl_easy_setopt(easy, CURLOPT_CAPATH, nullptr);
    }

    const std::string& method = request.httpMethod;
    // HEAD asks for no body at all.
    if (method == "HEAD") {
        curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
    } else if (method != "GET" || request.httpBody) {
        // A GET without body needs nothing set; any other method, or a GET with a body, comes
        // here. POST follows from the post fields set below, while other methods name themselves.
        if (method != "POST") {
            curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
        }
        if (request.httpBody) {
            curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE,
                             static_cast<curl_off_t>(request.httpBody->size()));
            // The size set first lets a body holding NUL bytes go whole, and COPYPOSTFIELDS copies
            // it, so the request's string need not outlive set-up.
            curl_easy_setopt(easy, CURLOPT_COPYPOSTFIELDS, request.httpBody->c_str());
        } else if (method == "POST") {
            // A POST without a body still sends an empty one.
            curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(0));
            curl_easy_setopt(easy, CURLOPT_COPYPOSTFIELDS, "");
        }
    }
    for (const auto& [name, value] : request.allHTTPHeaderFields) {
        std::string line = name;
        // libcurl sends "Name;" as a header with an empty value, while "Name:" with nothing after
        // it would remove the header instead.
        line += value.empty() ? ";" : ": ";
        line += value;
        transfer.headerList = curl_slist_append(transfer.headerList, line.c_str());
    }
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, transfer.headerList);

    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Internal::onHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Internal::onBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &transfer);
    return true;
}

void Internal::Worker::start(const std::shared_ptr<URLSessionTask>& task) {
    auto session = task->session_.lock();
    if (!session) {
        // Nobody is left to tell; the task just ends.
        std::lock_guard lock(task->mutex_);
        task->state_ = State::completed;
        task->error_ = urlError(NSURLErrorCancelled, task->request_.url.absoluteString());
        // The completion is dropped without being called.
        task->completion_ = nullptr;
        return;
    }
    auto transfer = std::make_unique<Transfer>();
    transfer->task = task;
    transfer->session = session;
    {
        std::lock_guard lock(task->mutex_);
        // A cancel may have run after resume posted this; then nothing starts and cancel reports
        // the end.
        if (task->state_ != State::running) {
            return;  // cancelled before it got here
        }
    }
    const std::string& url = task->request_.url.absoluteString();
    // A download's file is made before libcurl gets the handle, so every received byte has
    // somewhere to go.
    if (task->kind_ == Kind::download && !openFile(*transfer)) {
        finishTransfer(std::move(transfer), urlError(NSURLErrorCannotCreateFile, url));
        return;
    }
    if (!setUp(*transfer)) {
        finishTransfer(std::move(transfer), urlError(NSURLErrorUnknown, url));
        return;
    }
    Transfer& added = *transfer;
    // Owned by the map from here; added still refers to the same object.
    transfers_[task.get()] = std::move(transfer);
    // Over the host's limit the transfer waits in line until admitWaiting finds room for it.
    if (!hasRoom(added)) {
        waiting_.push_back(task.get());
    } else if (!activate(added)) {
        fail(task.get(), NSURLErrorUnknown);
    }
}

void Internal::Worker::stop(URLSessionTask* task) {
    // A stopped transfer is dropped without any report; cancel queues its own completion.
    if (std::unique_ptr<Transfer> transfer = take(task)) {
        transfer->removeFile();
    }
}

void Internal::Worker::finish(CURL* easy, CURLcode result) {
    Transfer* raw = nullptr;
    // CURLINFO_PRIVATE returns the Transfer set in setUp.
    curl_easy_getinfo(easy, CURLINFO_PRIVATE, &raw);
    std::unique_ptr<Transfer> transfer = take(raw->task.get());

    // Checked first: a fault recorded by a callback outranks libcurl's result code.
    std::shared_ptr<const NSError> error = faultError(*transfer);
    const std::string& url = transfer->task->request_.url.absoluteString();
    if (error) {
        // Decided by a callback, which stopped the transfer with a write error.
    } else if (result != CURLE_OK) {
        long verifyResult = 0;
        // The certificate check result goes to urlErrorCode along with libcurl's code, and
        // libcurl's own message rides along in the error.
        curl_easy_getinfo(easy, CURLINFO_SSL_VERIFYRESULT, &verifyResult);
        error = urlError(urlErrorCode(result, verifyResult), url, transfer->errorBuffer.data());
    } else if (!transfer->response) {
        // No HTTP answer (a file address): a plain response with the size received.
        char* type = nullptr;
        curl_easy_getinfo(easy, CURLINFO_CONTENT_TYPE, &type);
        // The expected length is the byte count received, and the type is libcurl's content type
        // when it has one.
        auto response = std::make_shared<URLResponse>(
            transfer->task->request_.url, transfer->task->received_.load(),
            type != nullptr ? std::optional<std::string>(type) : std::nullopt);
        transfer->response = response;
        std::lock_guard lock(transfer->task->mutex_);
        transfer->task->response_ = response;
    }
    finishTransfer(std::move(transfer), error);
}

// Hands the end of a transfer to the delegate queue (worker thread).
void Internal::finishTransfer(std::unique_ptr<Transfer> transfer,
                              std::shared_ptr<const NSError> error) {
    // Closed even on error, so the buffered tail is written, or its failure recorded, before the
    // size check.
    const bool written = transfer->closeFile();
    auto task = transfer->task;
    auto session = transfer->session;
    if (!error && task->kind_ == Kind::download) {
        // Never a silently short file: every byte received must be in it.
        std::error_code sizeError;
        // Compares the file on disk with the bytes body() took: 1000 received but 900 on disk
        // becomes a write failure.
        const auto size = fs::file_size(transfer->filePath, sizeError);
        if (!written || sizeError || size != static_cast<std::uintmax_t>(task->received_.load())) {
            transfer->fault = Fault::writeFailed;
            error = faultError(*transfer);
        }
    }
    if (error) {
        // A failed transfer hands over no partial body, and its memory goes back now.
        transfer->body = std::string();
    }
    {
        std::lock_guard lock(task->mutex_);
        // A cancel that got in first owns the end: this transfer reports nothing, and its file
        // goes.
        if (task->state_ != State::running) {
            transfer->removeFile();  // cancelled meanwhile; the cancellation reports itself
            return;
        }
        task->state_ = State::completed;
        task->error_ = error;
    }
    // A receiver hears the end here on the worker thread; the session still drops the task on its
    // delegate queue.
    if (task->receives_) {
        if (auto receiver = task->receiver_.lock()) {
            receiver->didComplete(static_cast<URLSessionDataTask&>(*task), error);
        }
        session->delegateQueue_->async([session, task] { session->taskEnded(task); });
        return;
    }
    if (task->streams_) {
        // After the body: its last piece was queued before this.
        session->delegateQueue_->async([session, task, error] {
            if (auto delegate =
                    std::dynamic_pointer_cast<URLSessionTaskDelegate>(session->delegate())) {
                delegate->didCompleteWithError(*session, *task, error);
            }
            session->taskEnded(task);
        });
        return;
    }
    if (task->kind_ == Kind::data) {
        auto body = std::make_shared<std::string>(std::move(transfer->body));
        auto response = transfer->response;
        session->delegateQueue_->async([session, task, body, response, error] {
            decltype(task->completion_) completion;
            {
                std::lock_guard lock(task->mutex_);
                // Taken out under the lock, so a later cancel finds nothing to drop; if a cancel
                // came first it already took the completion and nothing is called.
                completion = std::move(task->completion_);
                task->completion_ = nullptr;
            }
            if (completion) {
                if (error) {
                    completion(std::nullopt, nullptr, error);
                } else {
                    // On success the body is moved out; a failure gets no data and no response.
                    completion(std::move(*body), response, nullptr);
                }
            }
            // Destroyed here on the delegate queue, before the task leaves the session's list.
            completion = nullptr;
            session->taskEnded(task);
        });
        return;
    }
    fs::path file = transfer->filePath;
    // The lock travels with the block, so leftover clean-up keeps off the file until the delegate
    // has had it.
    session->delegateQueue_->async([session, task, file, lock = transfer->fileLock, error] {
        auto delegate = session->delegate();
        if (!error) {
            // Only a successful download is offered; the file is removed right after the call.
            if (auto download = std::dynamic_pointer_cast<URLSessionDownloadDelegate>(delegate)) {
                download->didFinishDownloadingTo(*session,
                                                 static_cast<URLSessionDownloadTask&>(*task),
                                                 URL::fileURLWithPath(file));
            }
        }
        std::error_code ignored;
        fs::remove(file, ignored);  // still there when the delegate did not move it
        // Let go after removal, so no clean-up sees an unlocked file that is still needed.
        lock->release();
        if (auto taskDelegate = std::dynamic_pointer_cast<URLSessionTaskDelegate>(delegate)) {
            // Comes after didFinishDownloadingTo, with the error or none.
            taskDelegate->didCompleteWithError(*session, *task, error);
        }
        session->taskEnded(task);
    });
}

// ---------------------------------------------------------------------------------------------

URLSessionConfiguration URLSessionConfiguration::defaultConfiguration() {
    return {};
}

// An identifier makes the session a background one: make registers it, and descriptions call its
// tasks Background.
URLSessionConfiguration URLSessionConfiguration::background(std::string identifier) {
    URLSessionConfiguration configuration;
    configuration.identifier = std::move(identifier);
    return configuration;
}

namespace {
// Live task objects for instanceCount: each constructor adds one and each destructor takes it
// away.
std::atomic<std::int64_t> taskInstances{0};
}  // namespace

URLSessionTask::URLSessionTask(Kind kind, const std::shared_ptr<URLSession>& session,
                               URLRequest request, std::uint64_t identifier)
    : kind_(kind), session_(session), request_(std::move(request)), identifier_(identifier) {
    ++taskInstances;
}

URLSessionTask::~URLSessionTask() {
    --taskInstances;
}

std::int64_t URLSessionTask::instanceCount() {
    return taskInstances.load();
}

URLSessionTask::State URLSessionTask::state() const {
    std::lock_guard lock(mutex_);
    return state_;
}

std::shared_ptr<const URLResponse> URLSessionTask::response() const {
    std::lock_guard lock(mutex_);
    return response_;
}

std::shared_ptr<const NSError> URLSessionTask::error() const {
    std::lock_guard lock(mutex_);
    return error_;
}

// Only a suspended task starts, so a second resume or one after cancel does nothing; the state
// turns running on the caller's thread, so cancel sees it at once.
void URLSessionTask::resume() {
    {
        std::lock_guard lock(mutex_);
        if (state_ != State::suspended) {
            return;
        }
        state_ = State::running;
    }
    // The captured pointer keeps the task alive until the worker has started or dropped it.
    Internal::Worker::shared().post(
        [task = shared_from_this()] { Internal::Worker::shared().start(task); });
}

void URLSessionTask::cancel() {
    auto session = session_.lock();
    decltype(completion_) dropped;
    bool wasRunning = false;
    {
        std::lock_guard lock(mutex_);
        // Only the first cancel acts; later ones return.
        if (state_ == State::canceling) {
            return;
        }
        // A data task's completion may still wait on the queue after the transfer ended.
        dropped = std::move(completion_);
        completion_ = nullptr;
        // A completed task keeps its result; only a completion still waiting on the queue is
        // dropped.
        if (state_ == State::completed) {
            return;
        }
        wasRunning = state_ == State::running;
        state_ = State::canceling;
        cancelled_ = true;
        error_ = urlError(NSURLErrorCancelled, request_.url.absoluteString());
    }
    // Destroyed outside the lock, so whatever the completion captured is released without holding
    // the task's mutex.
    dropped = nullptr;
    auto self = shared_from_this();
    // A suspended task never reached the worker, so only a running one needs stopping there.
    if (wasRunning) {
        Internal::Worker::shared().post([self] { Internal::Worker::shared().stop(self.get()); });
    }
    if (!session) {
        return;
    }
    // The cancellation completes on the delegate queue: the state becomes completed, and only
    // download and streaming tasks tell the delegate; a data task with a completion or a receiver
    // hears nothing.
    session->delegateQueue_->async([session, self] {
        std::shared_ptr<const NSError> error;
        {
            std::lock_guard lock(self->mutex_);
            self->state_ = State::completed;
            error = self->error_;
        }
        if (self->kind_ == Kind::download || self->streams_) {
            if (auto delegate =
                    std::dynamic_pointer_cast<URLSessionTaskDelegate>(session->delegate())) {
                delegate->didCompleteWithError(*session, *self, error);
            }
        }
        session->taskEnded(self);
    });
}

void URLSessionDataTask::continueReceiving() {
    // Posted to the worker, the only thread that touches the handle.
    Internal::Worker::shared().post(
        [task = shared_from_this()] { Internal::Worker::shared().continueReceiving(task.get()); });
}

std::string URLSessionTask::description() const {
    auto session = session_.lock();
    const bool background = session && session->configuration_.identifier.has_value();
    // A data task numbered 3 in a session without identifier reads "LocalDataTask <session
    // uuid>.<3>".
    std::string name = std::string(background ? "Background" : "Local") +
                       (kind_ == Kind::data ? "DataTask" : "DownloadTask");
    return name + " <" + (session ? session->uuid_ : std::string()) + ">.<" +
           std::to_string(identifier_) + ">";
}

// ---------------------------------------------------------------------------------------------

URLSession::URLSession(URLSessionConfiguration configuration,
                       std::shared_ptr<URLSessionDelegate> delegate,
                       std::shared_ptr<DispatchQueue> delegateQueue)
    : configuration_(std::move(configuration)),
      delegateQueue_(std::move(delegateQueue)),
      uuid_(makeUUID()),
      delegate_(std::move(delegate)) {
    // Without a given queue the session makes its own serial one, named after its uuid.
    if (!delegateQueue_) {
        delegateQueue_ = DispatchQueue::serial("URLSession " + uuid_ + " delegate queue");
    }
}

// A serial delegate queue may go with the session from inside one of its own blocks; it
// finishes what is queued on its own.
URLSession::~URLSession() = default;

std::shared_ptr<URLSession> URLSession::shared() {
    return Environment::current().object<std::shared_ptr<URLSession>>([] {
        return std::make_shared<std::shared_ptr<URLSession>>(
            make(URLSessionConfiguration::defaultConfiguration()));
    });
}

std::shared_ptr<URLSession> URLSession::make(URLSessionConfiguration configuration,
                                             std::shared_ptr<URLSessionDelegate> delegate,
                                             std::shared_ptr<DispatchQueue> delegateQueue) {
    std::shared_ptr<URLSession> session(
        new URLSession(std::move(configuration), std::move(delegate), std::move(delegateQueue)));
    // A background session is listed by identifier, replacing any earlier one of that name, and
    // checks at once on its queue whether background events wait for it.
    if (session->configuration_.identifier) {
        {
            std::lock_guard lock(backgroundMutex);
            backgroundSessions[*session->configuration_.identifier] = session;
        }
        session->delegateQueue_->async([session] { session->checkInvalidation(); });
    }
    return session;
}

std::shared_ptr<URLSessionDelegate> URLSession::delegate() const {
    std::lock_guard lock(mutex_);
    return delegate_;
}

template <class Task>
std::shared_ptr<Task> URLSession::makeTask(URLRequest request, DataCompletion&& completion) {
    // Under the session's lock, so identifiers rise by one per task without repeats and the list
    // matches them.
    std::lock_guard lock(mutex_);
    auto task = std::make_shared<Task>(shared_from_this(), std::move(request), nextIdentifier_++);
    task->completion_ = std::move(completion);
    tasks_.push_back(task);
    return task;
}

std::shared_ptr<URLSessionDataTask> URLSession::dataTask(const URLRequest& request,
                                                         DataCompletion completion) {
    return makeTask<URLSessionDataTask>(request, std::move(completion));
}

std::shared_ptr<URLSessionDataTask> URLSession::dataTask(const URL& url,
                                                         DataCompletion completion) {
    // A bare address takes the configuration's request time-out.
    return dataTask(URLRequest(url, URLRequest::CachePolicy::useProtocolCachePolicy,
                               configuration_.timeoutIntervalForRequest),
                    std::move(completion));
}

std::shared_ptr<URLSessionDataTask> URLSession::dataTask(const URLRequest& request) {
    auto task = makeTask<URLSessionDataTask>(request, nullptr);
    // Streams only when the delegate is a data delegate at creation; otherwise the result shows
    // only in the task's state, response and error.
    task->streams_ = std::dynamic_pointer_cast<URLSessionDataDelegate>(delegate()) != nullptr;
    return task;
}

std::shared_ptr<URLSessionDataTask> URLSession::dataTask(
    const URLRequest& request, std::weak_ptr<URLSessionDataReceiver> receiver) {
    auto task = makeTask<URLSessionDataTask>(request, nullptr);
    // The receiver is called on the worker thread; the weak reference lets it go away first.
    task->receives_ = true;
    task->receiver_ = std::move(receiver);
    return task;
}

std::shared_ptr<URLSessionDownloadTask> URLSession::downloadTask(const URLRequest& request) {
    return makeTask<URLSessionDownloadTask>(request, nullptr);
}

std::shared_ptr<URLSessionDownloadTask> URLSession::downloadTask(const URL& url) {
    return downloadTask(URLRequest(url, URLRequest::CachePolicy::useProtocolCachePolicy,
                                   configuration_.timeoutIntervalForRequest));
}

void URLSession::getTasks(TaskListCompletion completion) {
    // Collected on the delegate queue, after whatever was queued there before.
    delegateQueue_->async([self = shared_from_this(), completion = std::move(completion)] {
        std::vector<std::shared_ptr<URLSessionDataTask>> dataTasks;
        std::vector<std::shared_ptr<URLSessionDownloadTask>> downloadTasks;
        {
            std::lock_guard lock(self->mutex_);
            for (const auto& task : self->tasks_) {
                if (auto data = std::dynamic_pointer_cast<URLSessionDataTask>(task)) {
                    dataTasks.push_back(data);
                } else if (auto download =
                               std::dynamic_pointer_cast<URLSessionDownloadTask>(task)) {
                    downloadTasks.push_back(download);
                }
            }
        }
        // The middle list, for another kind of task, is always empty.
        completion(std::move(dataTasks), {}, std::move(downloadTasks));
    });
}

void URLSession::invalidateAndCancel() {
    std::vector<std::shared_ptr<URLSessionTask>> tasks;
    {
        std::lock_guard lock(mutex_);
        // Set before cancelling, so checkInvalidation invalidates once the last task has ended.
        invalidating_ = true;
        tasks = tasks_;
    }
    for (const auto& task : tasks) {
        task->cancel();
    }
    // With no tasks at all this check invalidates right away.
    delegateQueue_->async([self = shared_from_this()] { self->checkInvalidation(); });
}

void URLSession::finishTasksAndInvalidate() {
    {
        std::lock_guard lock(mutex_);
        invalidating_ = true;
    }
    delegateQueue_->async([self = shared_from_this()] { self->checkInvalidation(); });
}

void URLSession::handleEventsForBackgroundSession(const std::string& identifier) {
    std::shared_ptr<URLSession> session;
    {
        std::lock_guard lock(backgroundMutex);
        // Counted even when no such session exists yet; make checks as soon as it is created.
        ++requestedBackgroundEvents[identifier];
        auto found = backgroundSessions.find(identifier);
        if (found != backgroundSessions.end()) {
            session = found->second.lock();
        }
    }
    if (session) {
        session->delegateQueue_->async([session] { session->checkInvalidation(); });
    }
}

void URLSession::setTestCABundle(std::optional<std::filesystem::path> caFile) {
    std::lock_guard lock(testCAMutex);
    testCAFile = std::move(caFile);
}

void URLSession::setTestMemoryLimit(std::optional<std::size_t> bytes) {
    testMemoryLimit.store(bytes ? *bytes : std::numeric_limits<std::size_t>::max());
}

void URLSession::removeLeftoverDownloadFiles() {
    std::error_code error;
    const fs::path folder = Bundle::main().containerDirectory() / "tmp";
    // A missing folder gives an error code and no entries.
    for (const auto& entry : fs::directory_iterator(folder, error)) {
        const std::string name = entry.path().filename().string();
        if (!name.starts_with(kDownloadFilePrefix) || !name.ends_with(kDownloadFileSuffix) ||
            !entry.is_regular_file(error)) {
            continue;
        }
        // O_NOFOLLOW makes a link with a matching name fail to open, so it is skipped.
        const int descriptor = open(entry.path().c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (descriptor < 0) {
            continue;
        }
        // A file that its download still holds is being written, here or by another process.
        if (flock(descriptor, LOCK_EX | LOCK_NB) == 0) {
            // Removed only when nobody holds its lock; the lock taken here goes with the close
            // below.
            fs::remove(entry.path(), error);
        }
        close(descriptor);
    }
}

// Delegate queue: a task has delivered its last event.
void URLSession::taskEnded(const std::shared_ptr<URLSessionTask>& task) {
    {
        std::lock_guard lock(mutex_);
        // Every copy of this pointer is removed from the list.
        std::erase(tasks_, task);
    }
    checkInvalidation();
}

// Delegate queue: announces finished background events and completes an invalidation once
// nothing runs any more.
void URLSession::checkInvalidation() {
    std::shared_ptr<URLSessionDelegate> delegate;
    bool idle = false;
    bool invalidate = false;
    {
        std::lock_guard lock(mutex_);
        // A task stays listed until its last event was delivered; only suspended ones wait.
        idle = std::all_of(tasks_.begin(), tasks_.end(), [](const auto& task) {
            return task->state() == URLSessionTask::State::suspended;
        });
        delegate = delegate_;
        // Invalidation waits for an empty list and happens once; dropping the delegate here ends
        // further calls to it.
        if (invalidating_ && !invalidated_ && tasks_.empty()) {
            invalidated_ = true;
            invalidate = true;
            delegate_ = nullptr;
        }
    }
    if (idle && configuration_.identifier) {
        bool announce = false;
        {
            std::lock_guard lock(backgroundMutex);
            // Each idle check answers at most one request for this identifier.
            auto found = requestedBackgroundEvents.find(*configuration_.identifier);
            if (found != requestedBackgroundEvents.end() && found->second > 0) {
                --found->second;
                announce = true;
            }
        }
        if (announce && delegate) {
            // Called with neither lock held, so the delegate may call back into the session.
            delegate->urlSessionDidFinishEvents(*this);
        }
    }
    if (invalidate && delegate) {
        delegate->didBecomeInvalidWithError(*this, nullptr);
    }
}
