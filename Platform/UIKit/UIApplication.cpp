/*
 * Implements the application object and the delegate's default answers. Windows are held weakly
 * and skipped or pruned once freed, while connected scenes are held strongly until removed; the
 * key window is a weak reference cleared when its window leaves. Background tasks live in a
 * mutex-guarded map keyed by rising identifiers, and expireBackgroundTasks queues each live task's
 * handler on the main queue, then ends and counts as overdue any task the handler left running.
 * Opening a URL only records it when its scheme is openable, and endRun puts every field back to
 * its starting value.
 */
#include "UIKit/UIApplication.h"

#include "Dispatch/Environment.h"

#include <algorithm>

#include "Dispatch/Dispatch.h"

// Orientation values double as bit positions in the mask: landscapeLeft is 4, tested as 1U << 4,
// which is the landscapeLeft mask. unknown would test bit 0, which no named mask sets, but it
// answers false up front.
bool UIInterfaceOrientationMaskContains(UIInterfaceOrientationMask mask,
                                        UIInterfaceOrientation orientation) {
    if (orientation == UIInterfaceOrientation::unknown) {
        return false;
    }
    const unsigned bit = 1U << static_cast<unsigned>(orientation);
    return (static_cast<unsigned>(mask) & bit) != 0;
}

// The platform's default answers.

bool UIApplicationDelegate::didFinishLaunchingWithOptions(
    UIApplication& /*application*/, const std::optional<UIApplicationLaunchOptions>& /*options*/) {
    return true;
}

UISceneConfiguration UIApplicationDelegate::configurationForConnecting(
    UIApplication& /*application*/, const std::shared_ptr<UISceneSession>& connectingSceneSession,
    const UISceneConnectionOptions& /*options*/) {
    // Without an answer of its own, the platform uses the manifest's default entry.
    return UISceneConfiguration("Default Configuration", connectingSceneSession
                                                             ? connectingSceneSession->role()
                                                             : UIWindowSceneSessionRoleApplication);
}

void UIApplicationDelegate::didDiscardSceneSessions(
    UIApplication& /*application*/,
    const std::vector<std::shared_ptr<UISceneSession>>& /*sessions*/) {}

UIInterfaceOrientationMask UIApplicationDelegate::supportedInterfaceOrientationsFor(
    UIApplication& /*application*/, const std::shared_ptr<UIWindow>& /*window*/) {
    return UIInterfaceOrientationMask::all;
}

bool UIApplicationDelegate::open(UIApplication& /*application*/, const std::string& /*url*/,
                                 const UIApplicationOpenURLOptions& /*options*/) {
    return false;
}

void UIApplicationDelegate::handleEventsForBackgroundURLSession(
    UIApplication& /*application*/, const std::string& /*identifier*/,
    std::function<void()> /*completionHandler*/) {}  // NOLINT(performance-unnecessary-value-param)

void UIApplicationDelegate::applicationWillTerminate(UIApplication& /*application*/) {}

UIApplication& UIApplication::shared() {
    // The object is fetched from the current Environment, given a factory for when it has none
    // yet; new is used because make_shared cannot reach the private constructor.
    return Environment::current().object<UIApplication>(
        [] { return std::shared_ptr<UIApplication>(new UIApplication()); });
}

// Freed windows are skipped; the rest come back as strong references in join order.
std::vector<std::shared_ptr<UIWindow>> UIApplication::windows() const {
    std::vector<std::shared_ptr<UIWindow>> result;
    for (const auto& weak : windows_) {
        if (auto window = weak.lock()) {
            result.push_back(std::move(window));
        }
    }
    return result;
}

std::shared_ptr<UIWindow> UIApplication::keyWindow() const {
    return keyWindow_.lock();
}

void UIApplication::addWindow(const std::shared_ptr<UIWindow>& window) {
    if (!window) {
        return;
    }
    // Freed entries are pruned first; a window already listed is not added again, so the order is
    // that of first joining.
    std::erase_if(windows_, [](const std::weak_ptr<UIWindow>& weak) { return weak.expired(); });
    const bool known = std::any_of(windows_.begin(), windows_.end(),
                                   [&](const auto& weak) { return weak.lock() == window; });
    if (!known) {
        windows_.push_back(window);
    }
}

void UIApplication::removeWindow(const UIWindow* window) {
    // Drops this window and every freed entry; the key window is cleared when it is this window or
    // already freed.
    std::erase_if(windows_, [window](const std::weak_ptr<UIWindow>& weak) {
        auto strong = weak.lock();
        return !strong || strong.get() == window;
    });
    auto key = keyWindow_.lock();
    if (!key || key.get() == window) {
        keyWindow_.reset();
    }
}

void UIApplication::setKeyWindow(const std::shared_ptr<UIWindow>& window) {
    addWindow(window);
    // addWindow runs first, so the key window is also in windows_; a null window clears the key
    // window.
    keyWindow_ = window;
}

void UIApplication::addConnectedScene(std::shared_ptr<UIScene> scene) {
    // Null and duplicate scenes are ignored.
    if (scene && std::find(connectedScenes_.begin(), connectedScenes_.end(), scene) ==
                     connectedScenes_.end()) {
        connectedScenes_.push_back(std::move(scene));
    }
}

void UIApplication::removeConnectedScene(const std::shared_ptr<UIScene>& scene) {
    std::erase(connectedScenes_, scene);
}

UIBackgroundTaskIdentifier UIApplication::beginBackgroundTask(
    std::function<void()> expirationHandler) {
    // The unnamed form passes an empty name.
    return beginBackgroundTask(std::string(), std::move(expirationHandler));
}

UIBackgroundTaskIdentifier UIApplication::beginBackgroundTask(
    std::string taskName, std::function<void()> expirationHandler) {
    std::lock_guard lock(tasksMutex_);
    // While tasks are unavailable no identifier is used up; identifiers start at 1, so a granted
    // one differs from UIBackgroundTaskInvalid (0).
    if (!tasksAvailable_) {
        return UIBackgroundTaskInvalid;
    }
    const UIBackgroundTaskIdentifier identifier = nextTaskIdentifier_++;
    tasks_.emplace(identifier, BackgroundTask{std::move(taskName), std::move(expirationHandler)});
    return identifier;
}

void UIApplication::endBackgroundTask(UIBackgroundTaskIdentifier identifier) {
    std::lock_guard lock(tasksMutex_);
    tasks_.erase(identifier);
}

void UIApplication::expireBackgroundTasks() {
    // Snapshots identifiers under the lock, then queues one block per task; each block looks its
    // task up again, so a task ended in between, even by an earlier block's handler, is skipped.
    std::vector<UIBackgroundTaskIdentifier> live;
    {
        std::lock_guard lock(tasksMutex_);
        for (const auto& [identifier, task] : tasks_) {
            live.push_back(identifier);
        }
    }
    for (const UIBackgroundTaskIdentifier identifier : live) {
        DispatchQueue::main().async([this, identifier] {
            std::function<void()> handler;
            {
                std::lock_guard lock(tasksMutex_);
                const auto found = tasks_.find(identifier);
                if (found == tasks_.end()) {
                    return;  // ended before its turn came
                }
                // The handler is copied out and run without the lock, so it can call
                // endBackgroundTask, which takes the same mutex.
                handler = found->second.expirationHandler;
            }
            if (handler) {
                handler();
            }
            std::lock_guard lock(tasksMutex_);
            // Only a task still present after its handler ran is ended here and counted as
            // overdue.
            if (tasks_.erase(identifier) > 0) {
                ++overdueTasks_;
            }
        });
    }
}

void UIApplication::setBackgroundTasksAvailable(bool available) {
    std::lock_guard lock(tasksMutex_);
    tasksAvailable_ = available;
}

std::size_t UIApplication::backgroundTaskCount() const {
    std::lock_guard lock(tasksMutex_);
    return tasks_.size();
}

bool UIApplication::isBackgroundTaskLive(UIBackgroundTaskIdentifier identifier) const {
    std::lock_guard lock(tasksMutex_);
    return tasks_.contains(identifier);
}

std::size_t UIApplication::overdueBackgroundTaskCount() const {
    std::lock_guard lock(tasksMutex_);
    return overdueTasks_;
}

namespace {

std::string schemeOf(const std::string& url) {
    const auto colon = url.find(':');
    if (colon == std::string::npos || colon == 0) {
        return {};
    }
    std::string scheme = url.substr(0, colon);
    // Passing unsigned char keeps std::tolower's argument in range for bytes above 127.
    std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return scheme;
}

}  // namespace

bool UIApplication::canOpenURL(const std::string& url) const {
    const std::string scheme = schemeOf(url);
    return !scheme.empty() && openableSchemes_.contains(scheme);
}

// A URL counts as opened only when its scheme is openable, and only then is it recorded; the
// completion handler is queued on the main queue rather than called inside this call.
void UIApplication::open(const std::string& url, const UIApplicationOpenURLOptions& /*options*/,
                         std::function<void(bool)> completionHandler) {
    const bool opened = canOpenURL(url);
    if (opened) {
        openedURLs_.push_back(url);
    }
    if (completionHandler) {
        DispatchQueue::main().async(
            [handler = std::move(completionHandler), opened] { handler(opened); });
    }
}

void UIApplication::requestTermination() {
    // The flag is atomic so any thread may set and read it.
    terminationRequested_.store(true);
    // Stopped from inside the loop, so a request made before the loop runs is not lost.
    DispatchQueue::main().async([] { MainRunLoop::stop(); });
}

bool UIApplication::isTerminationRequested() const {
    return terminationRequested_.load();
}

// Restores each field to its declared initial value; the task fields are reset under the lock,
// since other threads may touch them.
void UIApplication::endRun() {
    delegate_.reset();
    state_ = UIApplicationState::active;
    windows_.clear();
    keyWindow_.reset();
    connectedScenes_.clear();
    openedURLs_.clear();
    openableSchemes_ = {"http", "https"};
    {
        std::lock_guard lock(tasksMutex_);
        tasks_.clear();
        nextTaskIdentifier_ = 1;
        tasksAvailable_ = true;
        overdueTasks_ = 0;
    }
    terminationRequested_.store(false);
}
