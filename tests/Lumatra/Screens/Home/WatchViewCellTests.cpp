/*
 * Tests WatchViewCell as loaded from its nib. They check that every outlet is connected inside the
 * cell and that configure() fills the title and watch-time labels from the cell's chapter. They
 * also check that the shadow is shown or hidden according to the current edition, and that
 * configuring a new chapter drops the previous thumbnail. SetUp registers the application's
 * resources and sets the Lumatra edition, because both the nib and configure() depend on them.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "App/Edition.h"
#include "ContentService.h"
#include "Dispatch/Dispatch.h"
#include "Facilities/ImageLoader.h"
#include "HomeTestSupport.h"
#include "Resources/ApplicationResources.h"
#include "Screens/WatchViewCell.h"
#include "TestImages.h"
#include "UIKit/UINib.h"

namespace {

class WatchViewCellTest : public testing::Test {
  protected:
    void SetUp() override {
        registerApplicationResources();
        setCurrentEdition(Edition::Lumatra);
    }
    static std::shared_ptr<WatchViewCell> fromNib() {
        // The nib must hold exactly one top-level view; the cast gives null if that view is not a
        // WatchViewCell, and callers check for this before using the cell.
        auto views = UINib(WatchViewCell::nibName).instantiate();
        EXPECT_EQ(views.size(), 1u);
        return std::dynamic_pointer_cast<WatchViewCell>(views.at(0));
    }
};

TEST_F(WatchViewCellTest, TheNibConnectsEveryOutlet) {
    auto cell = fromNib();
    ASSERT_NE(cell, nullptr);
    EXPECT_FALSE(cell->chapter.has_value());
    // The outlets are weak, so lock() gives null for any outlet the nib left unconnected.
    for (const auto& outlet :
         std::vector<std::shared_ptr<UIView>>{cell->thumbnailImage.lock(), cell->titleLabel.lock(),
                                              cell->timeLabel.lock(), cell->shadowView.lock()}) {
        ASSERT_NE(outlet, nullptr);
        EXPECT_TRUE(outlet->isDescendant(cell.get()));
    }
    EXPECT_EQ(cell->reuseIdentifier(), WatchViewCell::nibName);
}

TEST_F(WatchViewCellTest, ConfigureShowsNameWatchTimeAndTheEditionsShadow) {
    auto cell = fromNib();
    struct Case {
        Chapter chapter;
        Edition edition;
        std::string title;
        std::string time;
        bool shadowHidden;
    };
    // Only the id is set, so this chapter has no name and no duration, and it shows an empty title
    // and 00:00.
    Chapter unnamed;
    unnamed.id = 3;
    // Worked examples: 245 s is 4 min 5 s, shown as "04:05"; 3725 s is 1 h 2 min 5 s, shown as
    // "01:02:05"; 59 s is shown as "00:59". The shadow shows for Lumatra and Avrel and is hidden
    // for Dunvar and Efrin.
    const std::vector<Case> cases = {
        {Chapter(1, "Stance", std::nullopt, 245), Edition::Lumatra, "Stance", "Watch Time: 04:05",
         false},
        {unnamed, Edition::Dunvar, "", "Watch Time: 00:00", true},
        {Chapter(2, "Guard", std::nullopt, 3725), Edition::Efrin, "Guard", "Watch Time: 01:02:05",
         true},
        {Chapter(4, "Footwork", std::nullopt, 59), Edition::Avrel, "Footwork", "Watch Time: 00:59",
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        // The edition is global, so each case sets it before configure() reads it.
        setCurrentEdition(c.edition);
        cell->chapter = c.chapter;
        cell->configure();
        EXPECT_EQ(cell->titleLabel.lock()->text(), c.title);
        EXPECT_EQ(cell->timeLabel.lock()->text(), c.time);
        EXPECT_EQ(cell->shadowView.lock()->isHidden(), c.shadowHidden);
    }
}

TEST_F(WatchViewCellTest, AReusedCellKeepsNoImageOfItsLastChapter) {
    // A local content service serves an 8 by 6 PNG, so the thumbnail load has a real image to
    // fetch.
    ContentService service;
    ContentService::Response image;
    image.body = encodePNG(8, 6);
    image.contentType = "image/png";
    service.serve("/thumbs/1.png", image);
    auto cell = fromNib();
    auto thumbnail = cell->thumbnailImage.lock();
    cell->chapter = Chapter(1, "Stance", service.url("thumbs/1.png"), 10);
    cell->configure();
    // The image arrives asynchronously, so the main loop runs until it appears, with 30 as the
    // limit.
    ASSERT_TRUE(MainRunLoop::runUntil([&] { return thumbnail->image() != nullptr; }, 30));
    EXPECT_EQ(thumbnail->image()->pixelSize(), (CGSize{8, 6}));

    cell->chapter = Chapter(2, "Guard", std::nullopt, 10);
    cell->configure();
    // configure() clears the image at once when the new chapter has no address; running the loop
    // until idle then shows that no late load brings the old image back.
    EXPECT_EQ(thumbnail->image(), nullptr);
    MainRunLoop::runUntilIdle();
    EXPECT_EQ(thumbnail->image(), nullptr);
}

}  // namespace
