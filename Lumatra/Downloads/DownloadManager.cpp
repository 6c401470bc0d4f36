#include "Downloads/DownloadManager.h"

#include "Dispatch/Environment.h"
#include "Downloads/AppManager.h"
#include "Downloads/ConsoleText.h"
#include "Downloads/CoreDatabaseHelper.h"
#include "Downloads/DownloadsHost.h"
#include "Foundation/Bundle.h"
#include "Foundation/FileManager.h"

namespace {

float fraction(std::int64_t received, std::int64_t expected) {
    return static_cast<float>(received) / static_cast<float>(expected);
}

}  // namespace

DownloadManager& DownloadManager::shared() {
    // The session keeps the manager as its delegate: ending the session breaks that cycle. The
    // manager's own delegate (a screen) is let go first, here on the main thread.
    return Environment::current().object<DownloadManager>(
        [] { return make(Bundle::main().bundleIdentifier() + ".background"); },
        [](DownloadManager& manager) {
            manager.setDelegate(nullptr);
            manager.urlSession()->invalidateAndCancel();
        });
}

std::shared_ptr<DownloadManager> DownloadManager::make(const std::string& sessionIdentifier,
                                                       std::shared_ptr<AVMediaEngine> mediaEngine) {
    std::shared_ptr<DownloadManager> manager(new DownloadManager());
    // Chosen here, on the main thread; the check runs on the session's queue.
    manager->mediaEngine_ = mediaEngine ? std::move(mediaEngine) : AVMediaEngine::current();
    // No queue of our own: the session makes a serial one for the callbacks.
    manager->urlSession_ =
        URLSession::make(URLSessionConfiguration::background(sessionIdentifier), manager);
    return manager;
}

std::shared_ptr<DownloadManagerProtocol> DownloadManager::delegate() const {
    std::lock_guard lock(AppManager::shared().guard());
    return delegate_;
}

void DownloadManager::setDelegate(std::shared_ptr<DownloadManagerProtocol> delegate) {
    std::lock_guard lock(AppManager::shared().guard());
    std::swap(delegate_, delegate);  // the previous one is let go after the guard
}

void DownloadManager::startBackgroundTask() {
    // The handler learns its own task's identifier once begin has answered; it runs later,
    // on the main queue.
    auto identifier =
        std::make_shared<std::atomic<UIBackgroundTaskIdentifier>>(UIBackgroundTaskInvalid);
    std::weak_ptr<DownloadManager> weakSelf = weak_from_this();
    const UIBackgroundTaskIdentifier begun =
        UIApplication::shared().beginBackgroundTask([weakSelf, identifier] {
            const auto self = weakSelf.lock();
            if (!self) {
                return;
            }
            printLine("Background task ended.");
            UIApplication::shared().endBackgroundTask(identifier->load());
            self->backgroundTask_.store(UIBackgroundTaskInvalid);
        });
    identifier->store(begun);
    backgroundTask_.store(begun);
}

void DownloadManager::didWriteData(URLSession& session, URLSessionDownloadTask& downloadTask,
                                   std::int64_t /*bytesWritten*/, std::int64_t totalBytesWritten,
                                   std::int64_t totalBytesExpectedToWrite) {
    if (totalBytesExpectedToWrite < 1) {
        return;
    }
    session.getTasks(
        [self = shared_from_this()](auto /*dataTasks*/, auto /*uploadTasks*/, auto downloadTasks) {
            float sum = 0;
            for (const auto& task : downloadTasks) {
                const std::int64_t expected = task->countOfBytesExpectedToReceive();
                sum += expected >= 1 ? fraction(task->countOfBytesReceived(), expected) : 0.0F;
            }
            if (const auto delegate = self->delegate()) {
                delegate->downloadProgress(sum);
            }
        });
    debugPrint("Progress " + downloadTask.description() + " " +
               floatDescription(fraction(totalBytesWritten, totalBytesExpectedToWrite)));
}

void DownloadManager::didFinishDownloadingTo(URLSession& /*session*/,
                                             URLSessionDownloadTask& /*downloadTask*/,
                                             const URL& location) {
    debugPrint("Download finished: " + location.description());
    const auto current = AppManager::shared().currentTask();
    const auto destination = downloadedFileURL(current ? current->videoId : 0);
    if (!destination) {
        return;
    }
    if (const auto damaged = mediaEngine_->checkMediaFile(location.path())) {
        // Left where it is, the session removes it: the finish comes without a file.
        printLine(damaged->description());
        return;
    }
    if (const auto error = FileManager::defaultManager().moveItem(location, *destination)) {
        printLine(error->description());
    }
    // The finish is reported when the task completes, which follows at once.
}

void DownloadManager::didCompleteWithError(URLSession& /*session*/, URLSessionTask& task,
                                           const std::shared_ptr<const NSError>& error) {
    debugPrint("Task completed: " + task.description() +
               ", error: " + (error ? error->description() : std::string("nil")));
    // Every end of the current transfer is its finish: with its file moved into Documents or
    // without one (a transport failure, an error status, a short or failed write, a failed
    // move), so that the queue behind it moves on. A cancelled transfer is the application
    // ending, and a task that is not the current download's has nothing to finish.
    if (error && error->domain() == NSURLErrorDomain && error->code() == NSURLErrorCancelled) {
        return;
    }
    const auto current = AppManager::shared().currentTask();
    if (current && current->task.get() != &task) {
        return;
    }
    if (const auto delegate = this->delegate()) {
        delegate->downloadFinished(current);
    }
}

void DownloadManager::urlSessionDidFinishEvents(URLSession& /*session*/) {
    DispatchQueue::main().async([] {
        const auto host = DownloadsHost::ofApplication();
        if (host && host->backgroundCompletionHandler) {
            host->backgroundCompletionHandler();
        }
    });
}
