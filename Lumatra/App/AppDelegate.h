#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CoreData/NSPersistentContainer.h"
#include "Downloads/DownloadsHost.h"
#include "UI/OrientationLockHolder.h"
#include "UIKit/UIApplication.h"
#include "UIKit/UIResponder.h"

// The application's delegate: the object through which the other parts reach
// application-wide state (the orientation lock, the store's container, the background
// session's completion handler), each through the interface its users know. Lives on the
// main thread.
class AppDelegate : public UIResponder,
                    public UIApplicationDelegate,
                    public DownloadsHost,
                    public OrientationLockHolder {
  public:
    const std::shared_ptr<NSPersistentContainer>& persistentContainer() override;

    // Launch: analytics, the audio session's playback category, the social-network SDK,
    // then the edition; answers true.
    bool didFinishLaunchingWithOptions(
        UIApplication& application,
        const std::optional<UIApplicationLaunchOptions>& launchOptions) override;
    // "Default Configuration", with the connecting session's role.
    UISceneConfiguration configurationForConnecting(
        UIApplication& application, const std::shared_ptr<UISceneSession>& connectingSceneSession,
        const UISceneConnectionOptions& options) override;
    void didDiscardSceneSessions(
        UIApplication& application,
        const std::vector<std::shared_ptr<UISceneSession>>& sessions) override;
    UIInterfaceOrientationMask supportedInterfaceOrientationsFor(
        UIApplication& application, const std::shared_ptr<UIWindow>& window) override;
    // Passes the URL to the social-network SDK and answers what it answers.
    bool open(UIApplication& application, const std::string& url,
              const UIApplicationOpenURLOptions& options) override;
    void handleEventsForBackgroundURLSession(UIApplication& application,
                                             const std::string& identifier,
                                             std::function<void()> completionHandler) override;
    // Cancels the current download's transfer; the waiting ones stay as they are.
    void applicationWillTerminate(UIApplication& application) override;

  private:
    std::shared_ptr<NSPersistentContainer> persistentContainer_;
};
