#include "Foundation/URLSession.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <random>
#include <thread>
#include <utility>

#include "Foundation/Bundle.h"
#include "Foundation/CurlErrors.h"

namespace fs = std::filesystem;

namespace {

std::mutex testCAMutex;
std::optional<fs::path> testCAFile;

// Background sessions by identifier, and how many "events done" announcements the
// application asked for per identifier.
std::mutex backgroundMutex;
std::map<std::string, std::weak_ptr<URLSession>> backgroundSessions;
std::map<std::string, int> requestedBackgroundEvents;

std::string makeUUID() {
    std::random_device device;
    std::uniform_int_distribution<int> digit(0, 15);
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string uuid;
    for (int i = 0; i < 32; ++i) {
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

struct URLSessionTask::Internal {
    struct Transfer {
        std::shared_ptr<URLSessionTask> task;
        std::shared_ptr<URLSession> session;  // a session lives while its transfers run
        CURL* easy = nullptr;
        curl_slist* headerList = nullptr;
        std::string body;
        FILE* file = nullptr;
        fs::path filePath;
        int status = 0;
        HTTPHeaderFields headers;
        std::shared_ptr<const URLResponse> response;
        std::array<char, CURL_ERROR_SIZE> errorBuffer{};
        // The time-out counts time without data: connecting, waiting for the answer, or a
        // body that stops flowing.
        std::chrono::steady_clock::duration idleLimit{};
        std::chrono::steady_clock::time_point lastActivity = std::chrono::steady_clock::now();

        ~Transfer() {
            if (easy != nullptr) {
                curl_easy_cleanup(easy);
            }
            curl_slist_free_all(headerList);
            closeFile();
        }
        void closeFile() {
            if (file != nullptr) {
                std::fclose(file);
                file = nullptr;
            }
        }
        void removeFile() {
            closeFile();
            if (!filePath.empty()) {
                std::error_code ignored;
                fs::remove(filePath, ignored);
            }
        }
    };

    class Worker {
      public:
        static Worker& shared() {
            static Worker worker;
            return worker;
        }

        void post(std::function<void()> command) {
            {
                std::lock_guard lock(mutex_);
                commands_.push_back(std::move(command));
            }
            curl_multi_wakeup(multi_);
        }

        void start(const std::shared_ptr<URLSessionTask>& task);
        void stop(URLSessionTask* task);

      private:
        Worker() {
            curl_global_init(CURL_GLOBAL_DEFAULT);
            multi_ = curl_multi_init();
            thread_ = std::thread([this] { loop(); });
        }

        ~Worker() {
            {
                std::lock_guard lock(mutex_);
                stopping_ = true;
            }
            curl_multi_wakeup(multi_);
            thread_.join();
            for (auto& [task, transfer] : transfers_) {
                curl_multi_remove_handle(multi_, transfer->easy);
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
                    if (stopping_) {
                        return;
                    }
                    commands.swap(commands_);
                }
                for (auto& command : commands) {
                    command();
                }
                int running = 0;
                curl_multi_perform(multi_, &running);
                int left = 0;
                while (CURLMsg* message = curl_multi_info_read(multi_, &left)) {
                    if (message->msg == CURLMSG_DONE) {
                        finish(message->easy_handle, message->data.result);
                    }
                }
                curl_multi_poll(multi_, nullptr, 0, expireIdle(), nullptr);
            }
        }

        // Fails the transfers that went without data for their interval; returns how long
        // (milliseconds) the loop may wait before the next one could expire.
        int expireIdle() {
            const auto now = std::chrono::steady_clock::now();
            auto wait = std::chrono::milliseconds(1000);
            std::vector<URLSessionTask*> expired;
            for (const auto& [task, transfer] : transfers_) {
                const auto deadline = transfer->lastActivity + transfer->idleLimit;
                if (deadline <= now) {
                    expired.push_back(task);
                } else {
                    wait = std::min(wait,
                                    std::chrono::ceil<std::chrono::milliseconds>(deadline - now));
                }
            }
            for (URLSessionTask* task : expired) {
                auto found = transfers_.find(task);
                std::unique_ptr<Transfer> transfer = std::move(found->second);
                transfers_.erase(found);
                curl_multi_remove_handle(multi_, transfer->easy);
                const std::string& url = transfer->task->request_.url.absoluteString();
                finishTransfer(std::move(transfer), urlError(NSURLErrorTimedOut, url));
            }
            return expired.empty() ? static_cast<int>(wait.count()) : 0;
        }

        void finish(CURL* easy, CURLcode result);

        CURLM* multi_ = nullptr;
        std::thread thread_;
        std::mutex mutex_;
        std::deque<std::function<void()>> commands_;
        bool stopping_ = false;
        std::map<URLSessionTask*, std::unique_ptr<Transfer>> transfers_;  // worker thread only
    };

    static void finishTransfer(std::unique_ptr<Transfer> transfer,
                               const std::shared_ptr<const NSError>& error);
    static void queueProgress(const std::shared_ptr<URLSession>& session,
                              const std::shared_ptr<URLSessionTask>& task, std::int64_t bytes);
    static size_t onHeader(char* data, size_t size, size_t count, void* context);
    static size_t onBody(char* data, size_t size, size_t count, void* context);
    static bool openFile(Transfer& transfer);
    static bool setUp(Transfer& transfer);
};

using Internal = URLSessionTask::Internal;

size_t Internal::onHeader(char* data, size_t size, size_t count, void* context) {
    auto& transfer = *static_cast<Transfer*>(context);
    transfer.lastActivity = std::chrono::steady_clock::now();
    std::string_view line(data, size * count);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
        line.remove_suffix(1);
    }
    if (line.starts_with("HTTP/")) {
        // A new answer (after an interim one or a redirect) replaces what came before.
        transfer.headers.clear();
        transfer.status = 0;
        auto space = line.find(' ');
        if (space != std::string_view::npos) {
            transfer.status = std::atoi(std::string(line.substr(space + 1, 3)).c_str());
        }
    } else if (line.empty()) {
        if (transfer.status >= 200) {
            auto url = URL::fromString(transfer.task->request_.url.absoluteString());
            char* effective = nullptr;
            curl_easy_getinfo(transfer.easy, CURLINFO_EFFECTIVE_URL, &effective);
            if (effective != nullptr) {
                if (auto parsed = URL::fromString(effective)) {
                    url = parsed;
                }
            }
            auto response =
                std::make_shared<HTTPURLResponse>(*url, transfer.status, transfer.headers);
            transfer.response = response;
            std::lock_guard lock(transfer.task->mutex_);
            transfer.task->response_ = response;
            transfer.task->expected_.store(response->expectedContentLength());
        }
    } else {
        auto colon = line.find(':');
        if (colon != std::string_view::npos) {
            std::string name(line.substr(0, colon));
            std::string_view value = line.substr(colon + 1);
            while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) {
                value.remove_prefix(1);
            }
            auto [entry, inserted] = transfer.headers.emplace(name, std::string(value));
            if (!inserted) {
                entry->second += ", " + std::string(value);
            }
        }
    }
    return size * count;
}

size_t Internal::onBody(char* data, size_t size, size_t count, void* context) {
    auto& transfer = *static_cast<Transfer*>(context);
    transfer.lastActivity = std::chrono::steady_clock::now();
    const size_t length = size * count;
    if (transfer.file != nullptr) {
        if (std::fwrite(data, 1, length, transfer.file) != length) {
            return 0;  // the transfer fails with a write error
        }
    } else {
        transfer.body.append(data, length);
    }
    transfer.task->received_.fetch_add(static_cast<std::int64_t>(length));
    if (transfer.task->kind_ == Kind::download) {
        queueProgress(transfer.session, transfer.task, static_cast<std::int64_t>(length));
    }
    return length;
}

void Internal::queueProgress(const std::shared_ptr<URLSession>& session,
                             const std::shared_ptr<URLSessionTask>& task, std::int64_t bytes) {
    {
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
            written = std::exchange(task->unreportedBytes_, 0);
            task->reportedBytes_ += written;
            total = task->reportedBytes_;
            // Bytes that arrived after cancel() are not reported: the cancellation's
            // didCompleteWithError may already have been delivered.
            if (task->cancelled_ || written == 0) {
                return;
            }
        }
        auto delegate = std::dynamic_pointer_cast<URLSessionDownloadDelegate>(session->delegate());
        if (delegate) {
            delegate->didWriteData(*session, static_cast<URLSessionDownloadTask&>(*task), written,
                                   total, task->expected_.load());
        }
    });
}

bool Internal::openFile(Transfer& transfer) {
    std::error_code error;
    fs::path folder = Bundle::main().containerDirectory() / "tmp";
    fs::create_directories(folder, error);
    std::string pattern = (folder / "download-XXXXXX.tmp").string();
    int descriptor = mkstemps(pattern.data(), 4);
    if (descriptor < 0) {
        return false;
    }
    transfer.filePath = pattern;
    transfer.file = fdopen(descriptor, "wb");
    if (transfer.file == nullptr) {
        close(descriptor);
        return false;
    }
    return true;
}

bool Internal::setUp(Transfer& transfer) {
    const URLRequest& request = transfer.task->request_;
    CURL* easy = curl_easy_init();
    if (easy == nullptr) {
        return false;
    }
    transfer.easy = easy;
    curl_easy_setopt(easy, CURLOPT_PRIVATE, &transfer);
    curl_easy_setopt(easy, CURLOPT_URL, request.url.absoluteString().c_str());
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https,file");
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 16L);
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, transfer.errorBuffer.data());
    curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, 128L * 1024);

    const double interval = request.timeoutInterval > 0 ? request.timeoutInterval : 60;
    transfer.idleLimit = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(interval));
    transfer.lastActivity = std::chrono::steady_clock::now();
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(interval * 1000));

    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    std::optional<fs::path> caFile = transfer.session->configuration_.caBundle;
    if (!caFile) {
        std::lock_guard lock(testCAMutex);
        caFile = testCAFile;
    }
    if (caFile) {
        curl_easy_setopt(easy, CURLOPT_CAINFO, caFile->c_str());
        curl_easy_setopt(easy, CURLOPT_CAPATH, nullptr);
    }

    const std::string& method = request.httpMethod;
    if (method == "HEAD") {
        curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
    } else if (method != "GET" || request.httpBody) {
        if (method != "POST") {
            curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
        }
        if (request.httpBody) {
            curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE,
                             static_cast<curl_off_t>(request.httpBody->size()));
            curl_easy_setopt(easy, CURLOPT_COPYPOSTFIELDS, request.httpBody->c_str());
        } else if (method == "POST") {
            curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(0));
            curl_easy_setopt(easy, CURLOPT_COPYPOSTFIELDS, "");
        }
    }
    for (const auto& [name, value] : request.allHTTPHeaderFields) {
        std::string line = name;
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
        task->completion_ = nullptr;
        return;
    }
    auto transfer = std::make_unique<Transfer>();
    transfer->task = task;
    transfer->session = session;
    {
        std::lock_guard lock(task->mutex_);
        if (task->state_ != State::running) {
            return;  // cancelled before it got here
        }
    }
    const std::string& url = task->request_.url.absoluteString();
    if (task->kind_ == Kind::download && !openFile(*transfer)) {
        finishTransfer(std::move(transfer), urlError(NSURLErrorCannotCreateFile, url));
        return;
    }
    if (!setUp(*transfer) || curl_multi_add_handle(multi_, transfer->easy) != CURLM_OK) {
        finishTransfer(std::move(transfer), urlError(NSURLErrorUnknown, url));
        return;
    }
    transfers_[task.get()] = std::move(transfer);
}

void Internal::Worker::stop(URLSessionTask* task) {
    auto found = transfers_.find(task);
    if (found == transfers_.end()) {
        return;
    }
    curl_multi_remove_handle(multi_, found->second->easy);
    found->second->removeFile();
    transfers_.erase(found);
}

void Internal::Worker::finish(CURL* easy, CURLcode result) {
    Transfer* raw = nullptr;
    curl_easy_getinfo(easy, CURLINFO_PRIVATE, &raw);
    curl_multi_remove_handle(multi_, easy);
    auto found = transfers_.find(raw->task.get());
    std::unique_ptr<Transfer> transfer = std::move(found->second);
    transfers_.erase(found);

    std::shared_ptr<const NSError> error;
    const std::string& url = transfer->task->request_.url.absoluteString();
    if (result != CURLE_OK) {
        error = urlError(urlErrorCode(result), url, transfer->errorBuffer.data());
    } else if (!transfer->response) {
        // No HTTP answer (a file address): a plain response with the size received.
        char* type = nullptr;
        curl_easy_getinfo(easy, CURLINFO_CONTENT_TYPE, &type);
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
                              const std::shared_ptr<const NSError>& error) {
    transfer->closeFile();
    auto task = transfer->task;
    auto session = transfer->session;
    {
        std::lock_guard lock(task->mutex_);
        if (task->state_ != State::running) {
            transfer->removeFile();  // cancelled meanwhile; the cancellation reports itself
            return;
        }
        task->state_ = State::completed;
        task->error_ = error;
    }
    if (task->kind_ == Kind::data) {
        auto body = std::make_shared<std::string>(std::move(transfer->body));
        auto response = transfer->response;
        session->delegateQueue_->async([session, task, body, response, error] {
            decltype(task->completion_) completion;
            {
                std::lock_guard lock(task->mutex_);
                completion = std::move(task->completion_);
                task->completion_ = nullptr;
            }
            if (completion) {
                if (error) {
                    completion(std::nullopt, nullptr, error);
                } else {
                    completion(std::move(*body), response, nullptr);
                }
            }
            completion = nullptr;
            session->taskEnded(task);
        });
        return;
    }
    fs::path file = transfer->filePath;
    session->delegateQueue_->async([session, task, file, error] {
        auto delegate = session->delegate();
        if (!error) {
            if (auto download = std::dynamic_pointer_cast<URLSessionDownloadDelegate>(delegate)) {
                download->didFinishDownloadingTo(*session,
                                                 static_cast<URLSessionDownloadTask&>(*task),
                                                 URL::fileURLWithPath(file));
            }
        }
        std::error_code ignored;
        fs::remove(file, ignored);  // still there when the delegate did not move it
        if (auto taskDelegate = std::dynamic_pointer_cast<URLSessionTaskDelegate>(delegate)) {
            taskDelegate->didCompleteWithError(*session, *task, error);
        }
        session->taskEnded(task);
    });
}

// ---------------------------------------------------------------------------------------------

URLSessionConfiguration URLSessionConfiguration::defaultConfiguration() {
    return {};
}

URLSessionConfiguration URLSessionConfiguration::background(std::string identifier) {
    URLSessionConfiguration configuration;
    configuration.identifier = std::move(identifier);
    return configuration;
}

URLSessionTask::URLSessionTask(Kind kind, const std::shared_ptr<URLSession>& session,
                               URLRequest request, std::uint64_t identifier)
    : kind_(kind), session_(session), request_(std::move(request)), identifier_(identifier) {}

URLSessionTask::~URLSessionTask() = default;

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

void URLSessionTask::resume() {
    {
        std::lock_guard lock(mutex_);
        if (state_ != State::suspended) {
            return;
        }
        state_ = State::running;
    }
    Internal::Worker::shared().post(
        [task = shared_from_this()] { Internal::Worker::shared().start(task); });
}

void URLSessionTask::cancel() {
    auto session = session_.lock();
    decltype(completion_) dropped;
    bool wasRunning = false;
    {
        std::lock_guard lock(mutex_);
        if (state_ == State::canceling) {
            return;
        }
        // A data task's completion may still wait on the queue after the transfer ended.
        dropped = std::move(completion_);
        completion_ = nullptr;
        if (state_ == State::completed) {
            return;
        }
        wasRunning = state_ == State::running;
        state_ = State::canceling;
        cancelled_ = true;
        error_ = urlError(NSURLErrorCancelled, request_.url.absoluteString());
    }
    dropped = nullptr;
    auto self = shared_from_this();
    if (wasRunning) {
        Internal::Worker::shared().post([self] { Internal::Worker::shared().stop(self.get()); });
    }
    if (!session) {
        return;
    }
    session->delegateQueue_->async([session, self] {
        std::shared_ptr<const NSError> error;
        {
            std::lock_guard lock(self->mutex_);
            self->state_ = State::completed;
            error = self->error_;
        }
        if (self->kind_ == Kind::download) {
            if (auto delegate =
                    std::dynamic_pointer_cast<URLSessionTaskDelegate>(session->delegate())) {
                delegate->didCompleteWithError(*session, *self, error);
            }
        }
        session->taskEnded(self);
    });
}

std::string URLSessionTask::description() const {
    auto session = session_.lock();
    const bool background = session && session->configuration_.identifier.has_value();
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
    if (!delegateQueue_) {
        delegateQueue_ = DispatchQueue::serial("URLSession " + uuid_ + " delegate queue");
    }
}

// A serial delegate queue may go with the session from inside one of its own blocks; it
// finishes what is queued on its own.
URLSession::~URLSession() = default;

std::shared_ptr<URLSession> URLSession::shared() {
    static const std::shared_ptr<URLSession> session =
        make(URLSessionConfiguration::defaultConfiguration());
    return session;
}

std::shared_ptr<URLSession> URLSession::make(URLSessionConfiguration configuration,
                                             std::shared_ptr<URLSessionDelegate> delegate,
                                             std::shared_ptr<DispatchQueue> delegateQueue) {
    std::shared_ptr<URLSession> session(
        new URLSession(std::move(configuration), std::move(delegate), std::move(delegateQueue)));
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
    return dataTask(URLRequest(url, URLRequest::CachePolicy::useProtocolCachePolicy,
                               configuration_.timeoutIntervalForRequest),
                    std::move(completion));
}

std::shared_ptr<URLSessionDownloadTask> URLSession::downloadTask(const URLRequest& request) {
    return makeTask<URLSessionDownloadTask>(request, nullptr);
}

std::shared_ptr<URLSessionDownloadTask> URLSession::downloadTask(const URL& url) {
    return downloadTask(URLRequest(url, URLRequest::CachePolicy::useProtocolCachePolicy,
                                   configuration_.timeoutIntervalForRequest));
}

void URLSession::getTasks(TaskListCompletion completion) {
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
        completion(std::move(dataTasks), {}, std::move(downloadTasks));
    });
}

void URLSession::invalidateAndCancel() {
    std::vector<std::shared_ptr<URLSessionTask>> tasks;
    {
        std::lock_guard lock(mutex_);
        invalidating_ = true;
        tasks = tasks_;
    }
    for (const auto& task : tasks) {
        task->cancel();
    }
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

// Delegate queue: a task has delivered its last event.
void URLSession::taskEnded(const std::shared_ptr<URLSessionTask>& task) {
    {
        std::lock_guard lock(mutex_);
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
            auto found = requestedBackgroundEvents.find(*configuration_.identifier);
            if (found != requestedBackgroundEvents.end() && found->second > 0) {
                --found->second;
                announce = true;
            }
        }
        if (announce && delegate) {
            delegate->urlSessionDidFinishEvents(*this);
        }
    }
    if (invalidate && delegate) {
        delegate->didBecomeInvalidWithError(*this, nullptr);
    }
}
