#pragma once

// The home screen as the application starts it, in a key window, with its chapters listed by
// the local content service (with the test support's temporary container).
#include <cstdint>
#include <memory>
#include <string>

#include "App/AppDelegate.h"
#include "App/Edition.h"
#include "ContentService.h"
#include "Dispatch/Dispatch.h"
#include "Dispatch/Environment.h"
#include "Foundation/Bundle.h"
#include "Resources/ApplicationResources.h"
#include "Screens/HomeVC.h"
#include "TempContainer.h"
#include "UIKit/UIApplication.h"
#include "UIKit/UIStoryboard.h"
#include "UIKit/UITableView.h"
#include "UIKit/UIWindow.h"

// A chapter list of `count` chapters; each has `thumbnailURL` as its picture when one is given.
inline std::string chaptersJSON(std::int64_t count, const std::string& thumbnailURL = "") {
    const std::string thumbnail =
        thumbnailURL.empty() ? "{}" : R"({"medium":")" + thumbnailURL + R"("})";
    std::string json = R"({"_embedded":{"items":[)";
    for (std::int64_t id = 1; id <= count; ++id) {
        if (id > 1) {
            json += ',';
        }
        json += R"({"id":)" + std::to_string(id) + R"(,"name":"Chapter )" + std::to_string(id) +
                R"(","thumbnail":)" + thumbnail + R"(,"duration":{"seconds":)" +
                std::to_string(60 + id % 600) + "}}";
    }
    return json + "]}}";
}

struct HomeWithChapters {
    // With `thumbnailPNG`, every chapter's picture is that PNG, served by the content service.
    explicit HomeWithChapters(std::int64_t chapters, const std::string& thumbnailPNG = "") {
        UIApplication::shared().setDelegate(std::make_shared<AppDelegate>());
        registerApplicationResources();
        setCurrentEdition(Edition::Lumatra);
        std::string thumbnailURL;
        if (!thumbnailPNG.empty()) {
            ContentService::Response picture;
            picture.body = thumbnailPNG;
            picture.contentType = "image/png";
            service.serve("/thumbnail.png", picture);
            thumbnailURL = service.url("thumbnail.png");
        }
        service.serve("/api/collections/" + collectionIdentifier(Edition::Lumatra) + "/items",
                      ContentService::Response::json(chaptersJSON(chapters, thumbnailURL)));
        Bundle::main().setInfoDictionaryValue("TavrikBaseURL", service.url("api/"));
        home = std::dynamic_pointer_cast<HomeVC>(
            UIStoryboard::named("Main")->instantiateInitialViewController());
        window = std::make_shared<UIWindow>();
        window->setRootViewController(home);
        window->makeKeyAndVisible();
        MainRunLoop::runUntil(
            [this, chapters] {
                return static_cast<std::int64_t>(home->chapters.size()) == chapters;
            },
            60);
        MainRunLoop::runUntilIdle();
        table = home->tableView.lock();
    }
    ~HomeWithChapters() {
        window.reset();
        home.reset();
    }
    HomeWithChapters(const HomeWithChapters&) = delete;
    HomeWithChapters& operator=(const HomeWithChapters&) = delete;

    bool ready(std::int64_t chapters) const { return table && table->numberOfRows(0) == chapters; }

    // What the run makes (the application, its store over the container...) goes with it.
    Environment environment;
    TempContainer temp;
    ContentService service;
    std::shared_ptr<HomeVC> home;
    std::shared_ptr<UIWindow> window;
    std::shared_ptr<UITableView> table;
};
