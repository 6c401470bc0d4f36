#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "AVFoundation/ScriptedMediaEngine.h"
#include "App/AppDelegate.h"
#include "ContentService.h"
#include "Screens/VideoPlayerVC.h"
#include "UIKit/UIAlertController.h"
#include "UIKit/UIWindow.h"

// One rendition as the content service lists it; an absent field is left out of the JSON.
struct Rendition {
    std::optional<std::string> quality;
    std::optional<std::string> href;
};
std::string renditionsJSON(const std::vector<Rendition>& renditions);

// A chapter of the course as the home screen hands it over.
Chapter chapter(std::int64_t id, const std::string& name, std::int64_t duration);

// The streaming screen in a key window, presented over a stand-in of the home screen the way
// the home screen presents it, with the content service on loopback and the application's
// container, store and resources in place. Media run on a scripted engine unless a test
// installs another one.
class StreamingFixture : public testing::Test {
  protected:
    void SetUp() override;

    // Lets every transition and animation end (one second of the main queue's clock).
    static void settle();
    // Runs the main queue until `condition` holds (real time, for the network).
    static bool waitFor(const std::function<bool()>& condition, double seconds = 20);

    // Serves the chapter's renditions.
    void serveRenditions(std::int64_t videoId, const std::vector<Rendition>& renditions,
                         double delay = 0);
    // Makes the screen from the storyboard, gives it the chapters and presents it.
    std::shared_ptr<VideoPlayerVC> open(std::vector<Chapter> chapters, std::int64_t index = 0);
    // Opens the screen and waits for its renditions answer to have built a player.
    std::shared_ptr<VideoPlayerVC> openPlaying(std::vector<Chapter> chapters,
                                               std::int64_t index = 0);

    // A finger's tap at the middle of the view, through hit-testing in the window; answers
    // the view that took it.
    std::shared_ptr<UIView> tap(const UIView& view);
    // The same at a point of the view.
    std::shared_ptr<UIView> tap(const UIView& view, CGPoint point);
    // The screen's view named by its accessibility identifier.
    template <class View>
    std::shared_ptr<View> find(const std::string& identifier) {
        return std::dynamic_pointer_cast<View>(window->viewWithAccessibilityIdentifier(identifier));
    }
    // The same, hidden or not: for what the screen hides and shows again.
    template <class View>
    std::shared_ptr<View> findAny(const std::string& identifier) {
        return std::dynamic_pointer_cast<View>(findAnyView(window, identifier));
    }
    static std::shared_ptr<UIView> findAnyView(const std::shared_ptr<UIView>& root,
                                               const std::string& identifier);
    // The alert on top of the screen, if there is one.
    std::shared_ptr<UIAlertController> alert() const;

    // The newest item of the scripted engine.
    std::shared_ptr<AVPlayerItem> lastItem() const;

    std::filesystem::path documents() const;

    ContentService service;
    std::shared_ptr<AppDelegate> appDelegate = std::make_shared<AppDelegate>();
    std::shared_ptr<ScriptedMediaEngine> engine;
    std::shared_ptr<UIWindow> window;
    std::shared_ptr<UIViewController> home;
};
