/*
 * Builds a new home screen for each test. SetUp points the bundle's base address at a local
 * content service, loads a persistent store and hands its context to the shared database helper. A
 * test then serves a chapters answer, starts Main's initial screen in a key window and waits for
 * its spinner to stop, in that order; launchWithChapters does all three in one call. Helpers find
 * views by accessibility identifier, tap segments and store downloads. TearDown waits for a
 * pending request before releasing the window and the screen.
 */
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "App/AppDelegate.h"
#include "App/Edition.h"
#include "ContentService.h"
#include "Downloads/CoreDatabaseHelper.h"
#include "Foundation/Bundle.h"
#include "HomeTestSupport.h"
#include "Resources/ApplicationResources.h"
#include "Screens/HomeVC.h"
#include "Screens/WatchViewCell.h"
#include "TempContainer.h"
#include "UIKit/UIAlertController.h"
#include "UIKit/UIApplication.h"
#include "UIKit/UIStoryboard.h"
#include "UIKit/UIWindow.h"

// The application's resources and edition, its own content service on loopback, a fresh
// store and container, and the home screen as "Main" starts it, in a key window.
class HomeFixture : public testing::Test {
  protected:
    using Response = ContentService::Response;

    // Mixes complete and incomplete items: 11 has a name and 245 seconds, 12 has a thumbnail that
    // is not a URL, and 13 has neither a name nor a duration.
    static constexpr const char* threeChapters = R"({"_embedded":{"items":[
        {"id":11,"name":"Stance","thumbnail":{},"duration":{"seconds":245}},
        {"id":12,"name":"Guard","thumbnail":{"medium":"not a url"},"duration":{"seconds":61}},
        {"id":13,"thumbnail":{},"duration":{}}]}})";

    void SetUp() override {
        UIApplication::shared().setDelegate(appDelegate);
        registerApplicationResources();
        setCurrentEdition(Edition::Lumatra);
        // Set before any screen loads, so the home screen's requests go to the local service under
        // api/.
        Bundle::main().setInfoDictionaryValue("TavrikBaseURL", service.url("api/"));
        registerDataModel();
        // registerDataModel comes first so the container can find the model by kDataModelName; the
        // loading callback fails the test on any error.
        store = std::make_shared<NSPersistentContainer>(kDataModelName);
        store->loadPersistentStores([](const auto&, const auto& error) { ASSERT_FALSE(error); });
        // Screens and storeDownload alike now read and write this test's store through the shared
        // helper.
        CoreDatabaseHelper::shared().context = store->viewContext();
    }

    void TearDown() override {
        // Every request calls back; the screen waits for its own.
        if (home && home->isViewLoaded()) {
            // The spinner is read only when a view was loaded; the result is not asserted, so a
            // timeout still lets teardown finish.
            MainRunLoop::runUntil([this] { return !home->activityIndicator.lock()->isAnimating(); },
                                  30);
        }
        settle();
        window.reset();
        home.reset();
        // An empty std::any clears the base address set in SetUp.
        Bundle::main().setInfoDictionaryValue("TavrikBaseURL", std::any());
    }

    std::string chaptersPath() const {
        return "/api/collections/" + collectionIdentifier(Edition::Lumatra) + "/items";
    }
    void serveChapters(const std::string& json = threeChapters) {
        service.serve(chaptersPath(), Response::json(json));
    }

    // The initial screen of "Main" in a key window, shown and laid out.
    std::shared_ptr<HomeVC> launchHome() {
        // Null if Main's initial screen is not a HomeVC; the EXPECT reports this, but the method
        // still goes on and returns.
        home = std::dynamic_pointer_cast<HomeVC>(
            UIStoryboard::named("Main")->instantiateInitialViewController());
        EXPECT_NE(home, nullptr) << "the initial screen of Main is not the home screen";
        window = std::make_shared<UIWindow>();
        window->setRootViewController(home);
        window->makeKeyAndVisible();
        settle();
        return home;
    }
    // Runs the main queue until the chapters answer has been handled.
    void waitForChapters() {
        // Waits up to 30 for the spinner to stop, then settles so the reload and layout that
        // follow can finish.
        ASSERT_TRUE(MainRunLoop::runUntil(
            [this] { return !home->activityIndicator.lock()->isAnimating(); }, 30));
        settle();
    }
    std::shared_ptr<HomeVC> launchWithChapters(const std::string& json = threeChapters) {
        // The answer is served before launch, since the screen requests chapters as it starts.
        serveChapters(json);
        launchHome();
        waitForChapters();
        return home;
    }

    std::shared_ptr<UITableView> table() const { return home->tableView.lock(); }
    long rows() const { return table()->numberOfRows(0); }
    std::shared_ptr<WatchViewCell> cell(long row) const {
        return std::dynamic_pointer_cast<WatchViewCell>(table()->cellForRow({row, 0}));
    }
    std::shared_ptr<UIView> find(const std::string& identifier) const {
        return window->viewWithAccessibilityIdentifier(identifier);
    }
    void tapSegment(long index) const {
        // buttons.at throws std::out_of_range for an index past the segments; a negative index
        // cast to size_t is past them too.
        ASSERT_TRUE(
            tapOn(home->segmentControl.lock()->buttons.at(static_cast<std::size_t>(index))));
        settle();
    }
    std::shared_ptr<UIAlertController> alert() const {
        return std::dynamic_pointer_cast<UIAlertController>(home->presentedViewController());
    }

    // A downloaded chapter: its record in the store and its file in Documents.
    void storeDownload(std::int64_t id, const std::string& name, std::int64_t duration) {
        // The thumbnail sits under the reserved .invalid domain; the file name comes from
        // videoFileName, so the record and the file on disk match.
        Chapter chapter(id, name, "https://images.invalid/" + std::to_string(id) + ".jpg",
                        duration);
        CoreDatabaseHelper::shared().save(chapter, VideoModel(videoFileName(id), "720p"));
        // Does nothing when Documents already exists, so several downloads can be stored.
        std::filesystem::create_directories(documents());
        std::ofstream(documents() / videoFileName(id)) << "video";
    }
    std::filesystem::path documents() const { return temp.path() / "Documents"; }

    // Declared first, so it is destroyed last, after the service, the store and the screens.
    TempContainer temp;
    ContentService service;
    std::shared_ptr<AppDelegate> appDelegate = std::make_shared<AppDelegate>();
    std::shared_ptr<NSPersistentContainer> store;
    // home and window are reset in TearDown, window first.
    std::shared_ptr<HomeVC> home;
    std::shared_ptr<UIWindow> window;
};
