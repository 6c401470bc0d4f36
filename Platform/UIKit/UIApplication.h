#pragma once

#include <any>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "UIKit/UIResponder.h"
#include "UIKit/UISceneConfiguration.h"

class UIApplication;
class UIScene;
class UIWindow;

enum class UIInterfaceOrientation : int {
    unknown = 0,
    portrait = 1,
    portraitUpsideDown = 2,
    landscapeRight = 3,
    landscapeLeft = 4,
};

enum class UIInterfaceOrientationMask : unsigned {
    portrait = 1U << 1U,
    portraitUpsideDown = 1U << 2U,
    landscapeRight = 1U << 3U,
    landscapeLeft = 1U << 4U,
    landscape = (1U << 3U) | (1U << 4U),
    all = (1U << 1U) | (1U << 2U) | (1U << 3U) | (1U << 4U),
    allButUpsideDown = (1U << 1U) | (1U << 3U) | (1U << 4U),
};

constexpr UIInterfaceOrientationMask operator|(UIInterfaceOrientationMask a,
                                               UIInterfaceOrientationMask b) {
    return static_cast<UIInterfaceOrientationMask>(static_cast<unsigned>(a) |
                                                   static_cast<unsigned>(b));
}
constexpr UIInterfaceOrientationMask operator&(UIInterfaceOrientationMask a,
                                               UIInterfaceOrientationMask b) {
    return static_cast<UIInterfaceOrientationMask>(static_cast<unsigned>(a) &
                                                   static_cast<unsigned>(b));
}
// Whether `mask` allows `orientation`.
bool UIInterfaceOrientationMaskContains(UIInterfaceOrientationMask mask,
                                        UIInterfaceOrientation orientation);

// Launch options and URL-open options: values keyed by the platform's option keys.
// A value may be of any type; readers check the type they expect.
using UIApplicationLaunchOptions = std::map<std::string, std::any>;
using UIApplicationOpenURLOptions = std::map<std::string, std::any>;

inline const std::string UIApplicationLaunchOptionsURLKey = "UIApplicationLaunchOptionsURLKey";
inline const std::string UIApplicationLaunchOptionsSourceApplicationKey =
    "UIApplicationLaunchOptionsSourceApplicationKey";
inline const std::string UIApplicationOpenURLOptionsSourceApplicationKey =
    "UIApplicationOpenURLOptionsSourceApplicationKey";
inline const std::string UIApplicationOpenURLOptionsAnnotationKey =
    "UIApplicationOpenURLOptionsAnnotationKey";
inline const std::string UIApplicationOpenURLOptionsOpenInPlaceKey =
    "UIApplicationOpenURLOptionsOpenInPlaceKey";

// The application's delegate: every method has the platform's default answer, so a
// delegate overrides only what it handles. Called on the main thread.
class UIApplicationDelegate {
  public:
    virtual ~UIApplicationDelegate() = default;

    // `launchOptions` is absent when the platform gave none.
    virtual bool didFinishLaunchingWithOptions(
        UIApplication& application, const std::optional<UIApplicationLaunchOptions>& launchOptions);
    virtual UISceneConfiguration configurationForConnecting(
        UIApplication& application, const std::shared_ptr<UISceneSession>& connectingSceneSession,
        const UISceneConnectionOptions& options);
    virtual void didDiscardSceneSessions(
        UIApplication& application, const std::vector<std::shared_ptr<UISceneSession>>& sessions);
    virtual UIInterfaceOrientationMask supportedInterfaceOrientationsFor(
        UIApplication& application, const std::shared_ptr<UIWindow>& window);
    virtual bool open(UIApplication& application, const std::string& url,
                      const UIApplicationOpenURLOptions& options);
    virtual void handleEventsForBackgroundURLSession(UIApplication& application,
                                                     const std::string& identifier,
                                                     std::function<void()> completionHandler);
    virtual void applicationWillTerminate(UIApplication& application);
};

using UIApplicationDelegateFactory = std::function<std::shared_ptr<UIApplicationDelegate>()>;

using UIBackgroundTaskIdentifier = std::uint64_t;
inline constexpr UIBackgroundTaskIdentifier UIBackgroundTaskInvalid = 0;

enum class UIApplicationState { active, inactive, background };

// The process's one application object. Touched on the main thread, except the
// background-task calls, which any thread may make.
class UIApplication : public UIResponder {
  public:
    static UIApplication& shared();

    std::shared_ptr<UIApplicationDelegate> delegate() const { return delegate_; }
    void setDelegate(std::shared_ptr<UIApplicationDelegate> delegate) {
        delegate_ = std::move(delegate);
    }

    UIApplicationState applicationState() const { return state_; }
    void setApplicationState(UIApplicationState state) { state_ = state; }

    // Windows in the order they joined the application (made key or visible, or
    // given a scene); released windows drop out.
    std::vector<std::shared_ptr<UIWindow>> windows() const;
    std::shared_ptr<UIWindow> keyWindow() const;
    // Called by UIWindow.
    void addWindow(const std::shared_ptr<UIWindow>& window);
    void removeWindow(const UIWindow* window);
    void setKeyWindow(const std::shared_ptr<UIWindow>& window);

    // Scenes connected by UIApplicationMain (or a test), kept alive while connected.
    const std::vector<std::shared_ptr<UIScene>>& connectedScenes() const {
        return connectedScenes_;
    }
    void addConnectedScene(std::shared_ptr<UIScene> scene);
    void removeConnectedScene(const std::shared_ptr<UIScene>& scene);

    // Background tasks. The expiration handler runs on the main queue when the
    // platform takes the background time back; it should end its task.
    UIBackgroundTaskIdentifier beginBackgroundTask(std::function<void()> expirationHandler);
    UIBackgroundTaskIdentifier beginBackgroundTask(std::string taskName,
                                                   std::function<void()> expirationHandler);
    // Ending an unknown, ended or invalid identifier does nothing.
    void endBackgroundTask(UIBackgroundTaskIdentifier identifier);

    // Stand-ins for the platform's side, driven by tests and drivers.
    // Queues each live task's expiration handler on the main queue, one block per
    // task. A task whose handler does not end it is ended by the platform afterwards
    // and counted in overdueBackgroundTaskCount().
    void expireBackgroundTasks();
    // With tasks unavailable, beginBackgroundTask answers UIBackgroundTaskInvalid.
    void setBackgroundTasksAvailable(bool available);
    std::size_t backgroundTaskCount() const;
    bool isBackgroundTaskLive(UIBackgroundTaskIdentifier identifier) const;
    std::size_t overdueBackgroundTaskCount() const;

    // Opening URLs in other applications: recorded, never really opened. Schemes
    // that can be opened are set by the stand-in; http and https by default.
    bool canOpenURL(const std::string& url) const;
    void open(const std::string& url, const UIApplicationOpenURLOptions& options = {},
              std::function<void(bool)> completionHandler = nullptr);
    const std::vector<std::string>& openedURLs() const { return openedURLs_; }
    void setOpenableSchemes(std::set<std::string> schemes) {
        openableSchemes_ = std::move(schemes);
    }

    // Asks UIApplicationMain to end its run loop; it then tells the delegate that
    // the application will terminate and returns. Safe from any thread.
    void requestTermination();
    bool isTerminationRequested() const;

    // The end of UIApplicationMain's run: lets go of the delegate, windows, scenes, tasks and
    // recorded URLs, while every library is still whole.
    void endRun();

  private:
    UIApplication() = default;

    struct BackgroundTask {
        std::string name;
        std::function<void()> expirationHandler;
    };

    std::shared_ptr<UIApplicationDelegate> delegate_;
    UIApplicationState state_ = UIApplicationState::active;
    std::vector<std::weak_ptr<UIWindow>> windows_;
    std::weak_ptr<UIWindow> keyWindow_;
    std::vector<std::shared_ptr<UIScene>> connectedScenes_;
    std::vector<std::string> openedURLs_;
    std::set<std::string> openableSchemes_{"http", "https"};

    mutable std::mutex tasksMutex_;
    std::map<UIBackgroundTaskIdentifier, BackgroundTask> tasks_;
    UIBackgroundTaskIdentifier nextTaskIdentifier_ = 1;
    bool tasksAvailable_ = true;
    std::size_t overdueTasks_ = 0;

    std::atomic<bool> terminationRequested_{false};
};
