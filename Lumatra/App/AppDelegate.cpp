#include "App/AppDelegate.h"

#include "AVFoundation/AVAudioSession.h"
#include "App/Edition.h"
#include "Downloads/AppManager.h"
#include "Facilities/Analytics.h"
#include "Facilities/SocialNetworkSDK.h"

#include "Downloads/ConsoleText.h"
#include "Downloads/CoreDatabaseHelper.h"
#include "Downloads/Video.h"
#include "Foundation/FileManager.h"
#include "Foundation/URLSession.h"

const std::shared_ptr<NSPersistentContainer>& AppDelegate::persistentContainer() {
    if (persistentContainer_) {
        return persistentContainer_;
    }
    const auto documents = NSSearchPathForDirectoriesInDomains(
        FileManager::SearchPathDirectory::documentDirectory,
        FileManager::SearchPathDomainMask::userDomainMask, true);
    if (!documents.empty()) {
        printLine(documents.front());
    }
    // The model ships with the downloads library; it is registered before the container
    // looks it up by name.
    registerDataModel();
    auto container = std::make_shared<NSPersistentContainer>(kDataModelName);
    container->loadPersistentStores([](const NSPersistentStoreDescription& /*description*/,
                                       const std::shared_ptr<const NSError>& error) {
        // The application goes on without a store: every store operation then fails
        // with an error that is printed.
        if (error) {
            printLine("Unresolved error " + error->description() + ", " +
                      error->userInfoDescription());
        }
    });
    persistentContainer_ = std::move(container);
    return persistentContainer_;
}

void AppDelegate::handleEventsForBackgroundURLSession(UIApplication& /*application*/,
                                                      const std::string& /*identifier*/,
                                                      std::function<void()> completionHandler) {
    backgroundCompletionHandler = std::move(completionHandler);
}

bool AppDelegate::didFinishLaunchingWithOptions(
    UIApplication& application, const std::optional<UIApplicationLaunchOptions>& launchOptions) {
    // A process killed in the middle of a download leaves its file in tmp/; nobody else will.
    URLSession::removeLeftoverDownloadFiles();
    // A process ended between moving a download into Documents and recording it leaves a file
    // that nothing lists and that makes its chapter look downloaded.
    CoreDatabaseHelper::removeUnrecordedFiles(*this);
    Analytics::configure();
    std::shared_ptr<const NSError> error;
    if (!AVAudioSession::sharedInstance().setCategory(AVAudioSessionCategoryPlayback, &error) &&
        error) {
        printLine(error->localizedDescription());
    }
    SocialNetworkSDK::shared().launch(application, launchOptions);
    setCurrentEdition(Edition::Lumatra);
    return true;
}

UISceneConfiguration AppDelegate::configurationForConnecting(
    UIApplication& /*application*/, const std::shared_ptr<UISceneSession>& connectingSceneSession,
    const UISceneConnectionOptions& /*options*/) {
    return {"Default Configuration", connectingSceneSession->role()};
}

void AppDelegate::didDiscardSceneSessions(
    UIApplication& /*application*/,
    const std::vector<std::shared_ptr<UISceneSession>>& /*sessions*/) {}

UIInterfaceOrientationMask AppDelegate::supportedInterfaceOrientationsFor(
    UIApplication& /*application*/, const std::shared_ptr<UIWindow>& /*window*/) {
    return orientationLock;
}

bool AppDelegate::open(UIApplication& application, const std::string& url,
                       const UIApplicationOpenURLOptions& options) {
    std::optional<std::string> sourceApplication;
    if (const auto found = options.find(UIApplicationOpenURLOptionsSourceApplicationKey);
        found != options.end()) {
        if (const auto* text = std::any_cast<std::string>(&found->second)) {
            sourceApplication = *text;
        }
    }
    std::any annotation;
    if (const auto found = options.find(UIApplicationOpenURLOptionsAnnotationKey);
        found != options.end()) {
        annotation = found->second;
    }
    return SocialNetworkSDK::shared().open(application, url, sourceApplication, annotation);
}

void AppDelegate::applicationWillTerminate(UIApplication& /*application*/) {
    if (const auto current = AppManager::shared().currentTask(); current && current->task) {
        current->task->cancel();
    }
}
