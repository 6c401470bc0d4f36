#include "StreamingFixture.h"

#include "App/Edition.h"
#include "Dispatch/Dispatch.h"
#include "Downloads/AppManager.h"
#include "Downloads/CoreDatabaseHelper.h"
#include "Downloads/DownloadManager.h"
#include "Foundation/Bundle.h"
#include "Resources/ApplicationResources.h"
#include "TempContainer.h"
#include "UI/Services.h"
#include "UIKit/UIApplication.h"
#include "UIKit/UIDevice.h"
#include "UIKit/UIEvent.h"
#include "UIKit/UIStoryboard.h"

namespace {

// What lives for the whole test program, as it does for the application's process: the
// container (the shared download session and store are made over it once), the application
// delegate that owns the store, and the bundle's resources.
struct Environment {
    TempContainer container;
    std::shared_ptr<AppDelegate> appDelegate = std::make_shared<AppDelegate>();
    Environment() { registerApplicationResources(); }
};

Environment& environment() {
    static Environment instance;
    return instance;
}

std::string quoted(const std::string& text) {
    return "\"" + text + "\"";
}

void clearDownloadQueue() {
    AppManager::shared().withState([](AppManager::State& state) {
        if (state.currentTask) {
            state.currentTask->task->cancel();
        }
        for (const DownloadTask& waiting : state.taskQueue) {
            waiting.task->cancel();
        }
        state.currentTask.reset();
        state.taskQueue.clear();
    });
}

}  // namespace

std::string renditionsJSON(const std::vector<Rendition>& renditions) {
    std::string json = "[";
    for (const Rendition& rendition : renditions) {
        if (json.size() > 1) {
            json += ",";
        }
        json += "{";
        if (rendition.quality) {
            json += "\"quality\":" + quoted(*rendition.quality) + ",";
        }
        json += "\"_links\":{\"source\":{";
        if (rendition.href) {
            json += "\"href\":" + quoted(*rendition.href);
        }
        json += "}}}";
    }
    return json + "]";
}

Chapter chapter(std::int64_t id, const std::string& name, std::int64_t duration) {
    return {id, name, std::nullopt, duration};
}

void StreamingFixture::SetUp() {
    MainRunLoop::reset();
    Environment& env = environment();
    UIApplication::shared().reset();
    UIApplication::shared().setDelegate(env.appDelegate);
    env.appDelegate->orientationLock = UIInterfaceOrientationMask::all;
    UIDevice::current().setOrientation(UIDeviceOrientation::portrait);
    setCurrentEdition(Edition::Lumatra);
    engine = std::make_shared<ScriptedMediaEngine>();
    AVMediaEngine::install(engine);
    Bundle::main().setInfoDictionaryValue("TavrikBaseURL", service.url(""));
    clearDownloadQueue();
    for (const auto& video : CoreDatabaseHelper::shared().fetchVideos()) {
        CoreDatabaseHelper::shared().deleteVideo(*video);
    }
    std::filesystem::remove_all(documents());

    window = std::make_shared<UIWindow>();
    home = std::make_shared<UIViewController>();
    window->setRootViewController(home);
    window->makeKeyAndVisible();
    settle();
}

void StreamingFixture::TearDown() {
    Services::progressHUD().dismiss(false);
    DownloadManager::shared().setDelegate(nullptr);
    clearDownloadQueue();
    window.reset();
    home.reset();
    UIApplication::shared().reset();
    MainRunLoop::reset();
    AVMediaEngine::install(nullptr);
    Bundle::main().setInfoDictionaryValue("TavrikBaseURL", std::any());
    UIDevice::current().setOrientation(UIDeviceOrientation::portrait);
}

void StreamingFixture::settle() {
    MainRunLoop::runUntilIdle();
    MainRunLoop::advance(1);
    MainRunLoop::runUntilIdle();
}

bool StreamingFixture::waitFor(const std::function<bool()>& condition, double seconds) {
    return MainRunLoop::runUntil(condition, seconds);
}

void StreamingFixture::serveRenditions(std::int64_t videoId,
                                       const std::vector<Rendition>& renditions, double delay) {
    auto response = ContentService::Response::json(renditionsJSON(renditions));
    response.delay = delay;
    service.serve("/videos/" + std::to_string(videoId) + "/files", response);
}

std::shared_ptr<UIView> StreamingFixture::findAnyView(const std::shared_ptr<UIView>& root,
                                                      const std::string& identifier) {
    if (!root || root->accessibilityIdentifier() == identifier) {
        return root;
    }
    for (const auto& subview : root->subviews()) {
        if (auto found = findAnyView(subview, identifier)) {
            return found;
        }
    }
    return nullptr;
}

std::shared_ptr<VideoPlayerVC> StreamingFixture::open(std::vector<Chapter> chapters,
                                                      std::int64_t index) {
    auto screen =
        UIStoryboard::named("Main")->instantiateViewController<VideoPlayerVC>("VideoPlayerVC");
    EXPECT_NE(screen, nullptr);
    screen->chapters = std::move(chapters);
    screen->selectedIndex = index;
    screen->setModalPresentationStyle(UIModalPresentationStyle::fullScreen);
    screen->setModalTransitionStyle(UIModalTransitionStyle::crossDissolve);
    home->present(screen, true);
    settle();
    return screen;
}

std::shared_ptr<VideoPlayerVC> StreamingFixture::openPlaying(std::vector<Chapter> chapters,
                                                             std::int64_t index) {
    auto screen = open(std::move(chapters), index);
    EXPECT_TRUE(waitFor([&] { return screen->playerItem != nullptr; }));
    settle();
    return screen;
}

std::shared_ptr<UIView> StreamingFixture::tap(const UIView& view) {
    return tap(view, {view.bounds().midX(), view.bounds().midY()});
}

std::shared_ptr<UIView> StreamingFixture::tap(const UIView& view, CGPoint point) {
    return SimulatedTouch::tap(window, view.convertPointTo(point, window.get()));
}

std::shared_ptr<UIAlertController> StreamingFixture::alert() const {
    return std::dynamic_pointer_cast<UIAlertController>(Services::currentTopViewController());
}

std::shared_ptr<AVPlayerItem> StreamingFixture::lastItem() const {
    return engine->items().empty() ? nullptr : engine->items().back().lock();
}

std::filesystem::path StreamingFixture::documents() const {
    return environment().container.path() / "Documents";
}
