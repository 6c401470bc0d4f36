#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "AVFoundation/AVMediaEngine.h"
#include "Downloads/AppManager.h"
#include "Foundation/URLSession.h"
#include "UIKit/UIApplication.h"

// The downloads' delegate. Both reports arrive on the download session's delegate queue,
// never on the main queue.
class DownloadManagerProtocol {
  public:
    virtual ~DownloadManagerProtocol() = default;
    // The summed progress of the session's download tasks (can exceed 1).
    virtual void downloadProgress(float progress) = 0;
    // A transfer has ended while `download` was current (none: nothing was): its file is in
    // Documents, or the transfer or the move failed and there is none. Not reported for a
    // cancelled transfer, nor for one that is not the current download's.
    virtual void downloadFinished(const std::optional<DownloadTask>& download) = 0;
};

// Owns the background session that downloads chapter videos, moves each finished file into
// Documents under the current download's id, and reports to its delegate. A finished file goes
// into Documents only when it is whole media: a body whose size was never given can end early
// the way the protocol ends it, and only the media tells.
class DownloadManager final : public URLSessionDownloadDelegate,
                              public std::enable_shared_from_this<DownloadManager> {
  public:
    // The application's manager and session (identifier: bundle identifier + ".background"),
    // made on first use and kept for the process.
    static DownloadManager& shared();
    // A manager with a background session of the given identifier, checking finished files
    // with the given media engine (the current one when none is given).
    static std::shared_ptr<DownloadManager> make(
        const std::string& sessionIdentifier, std::shared_ptr<AVMediaEngine> mediaEngine = nullptr);

    // The delegate, held strongly, behind the download state's guard (AppManager).
    std::shared_ptr<DownloadManagerProtocol> delegate() const;
    void setDelegate(std::shared_ptr<DownloadManagerProtocol> delegate);

    UIBackgroundTaskIdentifier backgroundTask() const { return backgroundTask_.load(); }
    const std::shared_ptr<URLSession>& urlSession() const { return urlSession_; }

    // Begins an application background task, ended by its own expiry handler, and keeps
    // its identifier in backgroundTask.
    void startBackgroundTask();

    void didWriteData(URLSession& session, URLSessionDownloadTask& downloadTask,
                      std::int64_t bytesWritten, std::int64_t totalBytesWritten,
                      std::int64_t totalBytesExpectedToWrite) override;
    void didFinishDownloadingTo(URLSession& session, URLSessionDownloadTask& downloadTask,
                                const URL& location) override;
    void didCompleteWithError(URLSession& session, URLSessionTask& task,
                              const std::shared_ptr<const NSError>& error) override;
    void urlSessionDidFinishEvents(URLSession& session) override;

  private:
    DownloadManager() = default;

    std::shared_ptr<DownloadManagerProtocol> delegate_;
    std::atomic<UIBackgroundTaskIdentifier> backgroundTask_{UIBackgroundTaskInvalid};
    std::shared_ptr<URLSession> urlSession_;
    std::shared_ptr<AVMediaEngine> mediaEngine_;
};
