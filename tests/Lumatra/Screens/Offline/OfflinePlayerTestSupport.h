#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "AVFoundation/AVMediaEngine.h"
#include "App/AppDelegate.h"
#include "Downloads/Video.h"
#include "Screens/DownloadedVideoPlayerVC.h"
#include "TempContainer.h"
#include "UIKit/UIWindow.h"

// A fresh application in a temporary container: an AppDelegate, a key window whose root
// screen presents the offline player the way the home screen does, and records in the
// delegate's store. No content service runs.
class OfflinePlayerTest : public testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    // A record of the store (not saved; the screen only reads it).
    std::shared_ptr<Video> record(std::int32_t id, std::optional<std::string> name,
                                  std::int16_t duration, std::optional<std::string> sourceUrl,
                                  std::optional<std::string> quality = "720p");
    std::filesystem::path documents() const { return container.path() / "Documents"; }

    // Presents the screen from storyboard "Main" as the home screen does, and lets the
    // presentation and the first record's delivery run.
    std::shared_ptr<DownloadedVideoPlayerVC> present(std::vector<std::shared_ptr<Video>> list,
                                                     std::shared_ptr<Video> selected);

    // A finger's tap on the middle of the view with that identifier, through hit-testing
    // of the window; answers the view that was hit.
    std::shared_ptr<UIView> tap(const std::string& identifier);
    // The point of the window at the middle of the view.
    CGPoint centreInWindow(const UIView& view) const;
    std::shared_ptr<UIView> find(const std::string& identifier) const;

    TempContainer container;
    std::shared_ptr<AppDelegate> appDelegate;
    std::shared_ptr<UIWindow> window;
    std::shared_ptr<UIViewController> home;
};
