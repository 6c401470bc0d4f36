/*
 * Tests ImageLoader against a local ContentService that serves canned responses. setImage shows
 * the placeholder at once and an activity indicator while it loads, then shows the decoded
 * download. It keeps the placeholder on an HTTP error or an undecodable body, and answers repeat
 * requests from its memory cache. The newest request for a view wins, and setting the address that
 * is already loading joins that load instead of starting another request. The shared loader
 * outlives each test, so its cache is emptied first.
 */
#include <gtest/gtest.h>

#include "ContentService.h"
#include "Dispatch/Dispatch.h"
#include "Facilities/ImageLoader.h"
#include "TestImages.h"
#include "UIKit/UIActivityIndicatorView.h"

namespace {

// Builds a canned reply, by default a successful PNG.
ContentService::Response answer(std::string body, const char* contentType = "image/png",
                                int status = 200) {
    ContentService::Response response;
    response.status = status;
    response.body = std::move(body);
    response.contentType = contentType;
    return response;
}

class ImageLoaderTest : public testing::Test {
  protected:
    // Keeps images cached by earlier tests from answering requests here without a download.
    void SetUp() override { ImageLoader::shared().cache().removeAll(); }

    // Finds the loading indicator among the view's subviews; null once it has been removed.
    static std::shared_ptr<UIActivityIndicatorView> indicatorOf(const UIImageView& view) {
        for (const auto& subview : view.subviews()) {
            if (auto indicator = std::dynamic_pointer_cast<UIActivityIndicatorView>(subview)) {
                return indicator;
            }
        }
        return nullptr;
    }

    // Runs the main queue until the view's load has ended.
    static bool waitForLoad(const UIImageView& view) {
        // Returns runUntil's result, which is false if it gave up before the load ended.
        return MainRunLoop::runUntil([&view] { return !ImageLoader::shared().isLoading(view); });
    }

    ContentService service_;
    // A single opaque black pixel, compared by pointer to tell the placeholder from a loaded
    // image.
    std::shared_ptr<UIImage> placeholder_ = UIImage::fromPixels({0, 0, 0, 255}, 1, 1);
};

TEST_F(ImageLoaderTest, DownloadsDecodesAndCaches) {
    service_.serve("thumb.png", answer(encodePNG(24, 12)));
    service_.serve("photo.jpg", answer(encodeJPEG(30, 20), "image/jpeg"));
    auto view = std::make_shared<UIImageView>(CGRect{0, 0, 100, 100});
    ImageLoader& loader = ImageLoader::shared();
    // The grayLarge choice shows as the large indicator style, checked below.
    loader.setIndicator(*view, ImageIndicator::grayLarge);

    loader.setImage(*view, URL::fromString(service_.url("thumb.png")), placeholder_,
                    ImageLoaderOptions::scaleDownLargeImages);
    EXPECT_EQ(view->image(), placeholder_);  // at once, until the image arrives
    const auto indicator = indicatorOf(*view);
    ASSERT_NE(indicator, nullptr);
    EXPECT_TRUE(indicator->isAnimating());
    EXPECT_EQ(indicator->style(), UIActivityIndicatorViewStyle::large);

    ASSERT_TRUE(waitForLoad(*view));
    ASSERT_NE(view->image(), placeholder_);
    EXPECT_EQ(view->image()->pixelSize(), (CGSize{24, 12}));
    EXPECT_EQ(view->image()->pixels(), testImagePixels(24, 12));
    // The indicator is removed once the load has ended.
    EXPECT_EQ(indicatorOf(*view), nullptr);

    loader.setImage(*view, URL::fromString(service_.url("photo.jpg")), placeholder_);
    ASSERT_TRUE(waitForLoad(*view));
    EXPECT_EQ(view->image()->pixelSize(), (CGSize{30, 20}));

    // A second view of the same address is served from memory, at once.
    auto other = std::make_shared<UIImageView>();
    // Served from the cache: nothing is loading, the image is set at once, and the request count
    // stays at one per address.
    loader.setImage(*other, URL::fromString(service_.url("thumb.png")), placeholder_,
                    ImageLoaderOptions::scaleDownLargeImages);
    EXPECT_FALSE(loader.isLoading(*other));
    EXPECT_EQ(other->image()->pixelSize(), (CGSize{24, 12}));
    EXPECT_EQ(service_.requestCount(), 2u);
}

TEST_F(ImageLoaderTest, AFailedDownloadLeavesThePlaceholder) {
    // The body is a valid PNG, so the 404 status alone must make the load fail.
    service_.serve("missing.png", answer(encodePNG(4, 4), "image/png", 404));  // an image, but 404
    service_.serve("text.png", answer("not an image"));
    auto view = std::make_shared<UIImageView>();
    ImageLoader::shared().setIndicator(*view, ImageIndicator::grayLarge);
    for (const char* target : {"missing.png", "text.png"}) {
        SCOPED_TRACE(target);
        ImageLoader::shared().setImage(*view, URL::fromString(service_.url(target)), placeholder_);
        ASSERT_TRUE(waitForLoad(*view));
        EXPECT_EQ(view->image(), placeholder_);
        EXPECT_EQ(indicatorOf(*view), nullptr);
    }
    // Failed loads leave nothing in the cache.
    EXPECT_EQ(ImageLoader::shared().cache().count(), 0u);
}

TEST_F(ImageLoaderTest, ANewerRequestForTheViewWins) {
    ContentService::Response slow = answer(encodePNG(8, 8));
    // The slow reply arrives 0.3 s late, after the fast one that was requested second.
    slow.delay = 0.3;
    service_.serve("slow.png", slow);
    service_.serve("fast.png", answer(encodePNG(4, 2)));
    auto view = std::make_shared<UIImageView>();
    ImageLoader::shared().setImage(*view, URL::fromString(service_.url("slow.png")), placeholder_);
    ImageLoader::shared().setImage(*view, URL::fromString(service_.url("fast.png")), placeholder_);
    ASSERT_TRUE(waitForLoad(*view));
    // Give the slow answer time to arrive; it must not replace the newer image.
    MainRunLoop::runUntil([] { return false; }, 0.6);
    EXPECT_EQ(view->image()->pixelSize(), (CGSize{4, 2}));
}

TEST_F(ImageLoaderTest, ReSettingTheAddressAlreadyLoadingKeepsThatLoad) {
    ContentService::Response slow = answer(encodePNG(8, 8));
    slow.delay = 0.3;
    service_.serve("slow.png", slow);
    auto view = std::make_shared<UIImageView>();
    auto& loader = ImageLoader::shared();
    std::vector<int> completions;
    // A screen configuring its row again and again while the thumbnail is on its way.
    for (int i = 0; i < 20; ++i) {
        // No options. Each call brings its own completion, tagged with its index.
        loader.setImage(*view, URL::fromString(service_.url("slow.png")), placeholder_, 0,
                        [&completions, i](const std::shared_ptr<UIImage>& image) {
                            if (image) {
                                completions.push_back(i);
                            }
                        });
        // Lets each call's main-queue work run before the next call comes.
        MainRunLoop::runUntilIdle();
    }
    ASSERT_TRUE(waitForLoad(*view));
    ASSERT_NE(view->image(), placeholder_);
    EXPECT_EQ(view->image()->pixelSize(), (CGSize{8, 8}));
    // Only the newest completion gets an image; earlier ones are dropped or get none. The single
    // request shows the load was joined, not restarted.
    EXPECT_EQ(completions, std::vector<int>{19}) << "the newest completion, once";
    EXPECT_EQ(service_.requestCount(), 1U);
}

}  // namespace
