/*
 * Builds the environment for the streaming-screen tests and the helpers they drive it with. SetUp
 * registers resources, installs the app delegate, puts the device in portrait, selects the Lumatra
 * edition, installs a scripted media engine, sets the bundle's base-URL entry to the loopback
 * content service, and shows a bare home controller in a key window. A test then stubs rendition
 * lists with serveRenditions, presents the player with open or openPlaying, and acts through tap,
 * find and alert. settle and waitFor pump the main run loop between these steps.
 */
#include "StreamingFixture.h"

#include "App/Edition.h"
#include "Dispatch/Dispatch.h"
#include "Downloads/AppManager.h"
#include "Downloads/CoreDatabaseHelper.h"
#include "Downloads/DownloadManager.h"
#include "Foundation/Bundle.h"
#include "Resources/ApplicationResources.h"
#include "UI/Services.h"
#include "UIKit/UIApplication.h"
#include "UIKit/UIDevice.h"
#include "UIKit/UIEvent.h"
#include "UIKit/UIStoryboard.h"

namespace {

// Wraps the text in double quotes as it stands; no character inside is escaped.
std::string quoted(const std::string& text) {
    return "\"" + text + "\"";
}

}  // namespace

// Builds the service's rendition list by hand. For example, {quality "720p", href "u"} gives
// [{"quality":"720p","_links":{"source":{"href":"u"}}}], a rendition with neither field gives
// {"_links":{"source":{}}}, and an empty vector gives [].
std::string renditionsJSON(const std::vector<Rendition>& renditions) {
    std::string json = "[";
    for (const Rendition& rendition : renditions) {
        // A size above 1 means an element already follows the opening bracket, so commas go only
        // between elements.
        if (json.size() > 1) {
            json += ",";
        }
        json += "{";
        if (rendition.quality) {
            // The quality entry carries its own trailing comma because "_links" always follows it.
            json += "\"quality\":" + quoted(*rendition.quality) + ",";
        }
        json += "\"_links\":{\"source\":{";
        if (rendition.href) {
            json += "\"href\":" + quoted(*rendition.href);
        }
        // Closes the source object, the _links object and the rendition object, in that order.
        json += "}}}";
    }
    return json + "]";
}

// Leaves the Chapter's third field, the one after the name, empty.
Chapter chapter(std::int64_t id, const std::string& name, std::int64_t duration) {
    return {id, name, std::nullopt, duration};
}

// Each case runs in an environment of its own (the test main makes it): its own container,
// store, download session and queue, application and media engine.
void StreamingFixture::SetUp() {
    registerApplicationResources();
    UIApplication::shared().setDelegate(appDelegate);
    UIDevice::current().setOrientation(UIDeviceOrientation::portrait);
    setCurrentEdition(Edition::Lumatra);
    engine = std::make_shared<ScriptedMediaEngine>();
    AVMediaEngine::install(engine);
    // Sets the main bundle's base-URL entry to the address of this case's loopback content
    // service.
    Bundle::main().setInfoDictionaryValue("TavrikBaseURL", service.url(""));

    window = std::make_shared<UIWindow>();
    home = std::make_shared<UIViewController>();
    window->setRootViewController(home);
    window->makeKeyAndVisible();
    // Lets the window and its root controller finish appearing before the test presents anything
    // over home.
    settle();
}

// Drains queued work, advances the main queue's clock so timed transitions fire, then drains
// whatever those firings queued.
void StreamingFixture::settle() {
    MainRunLoop::runUntilIdle();
    MainRunLoop::advance(1);
    MainRunLoop::runUntilIdle();
}

// Uses real time; the result is whatever MainRunLoop::runUntil answers, and callers wrap it in
// EXPECT_TRUE to report a timeout.
bool StreamingFixture::waitFor(const std::function<bool()>& condition, double seconds) {
    return MainRunLoop::runUntil(condition, seconds);
}

void StreamingFixture::serveRenditions(std::int64_t videoId,
                                       const std::vector<Rendition>& renditions, double delay) {
    // A nonzero delay holds the answer back, so a test can look at the screen while the request is
    // still outstanding.
    auto response = ContentService::Response::json(renditionsJSON(renditions));
    response.delay = delay;
    // The route is built from the id; for example, videoId 7 serves "/videos/7/files".
    service.serve("/videos/" + std::to_string(videoId) + "/files", response);
}

std::shared_ptr<UIView> StreamingFixture::findAnyView(const std::shared_ptr<UIView>& root,
                                                      const std::string& identifier) {
    // Searches depth first in pre-order, so a parent wins over its subviews and an earlier subview
    // over a later one; a null root returns null.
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
    // Lets the presentation transition finish before the screen is handed back.
    settle();
    return screen;
}

std::shared_ptr<VideoPlayerVC> StreamingFixture::openPlaying(std::vector<Chapter> chapters,
                                                             std::int64_t index) {
    auto screen = open(std::move(chapters), index);
    // Waits up to the default 20 seconds for the player item; the second settle then lets the
    // screen's follow-up transitions end.
    EXPECT_TRUE(waitFor([&] { return screen->playerItem != nullptr; }));
    settle();
    return screen;
}

std::shared_ptr<UIView> StreamingFixture::tap(const UIView& view) {
    // Takes the centre in the view's own coordinates; the other overload converts it.
    return tap(view, {view.bounds().midX(), view.bounds().midY()});
}

std::shared_ptr<UIView> StreamingFixture::tap(const UIView& view, CGPoint point) {
    // Hit-testing works in window coordinates, so the point is converted first; the view returned
    // can differ from `view` when another view covers that point.
    return SimulatedTouch::tap(window, view.convertPointTo(point, window.get()));
}

std::shared_ptr<UIAlertController> StreamingFixture::alert() const {
    // Returns null when the top view controller is not an alert.
    return std::dynamic_pointer_cast<UIAlertController>(Services::currentTopViewController());
}

std::shared_ptr<AVPlayerItem> StreamingFixture::lastItem() const {
    // The engine keeps its items weakly, so this returns null both when no item was made and when
    // the newest one has been released.
    return engine->items().empty() ? nullptr : engine->items().back().lock();
}

std::filesystem::path StreamingFixture::documents() const {
    return Bundle::main().containerDirectory() / "Documents";
}
