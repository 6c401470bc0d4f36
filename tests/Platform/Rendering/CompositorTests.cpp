#include <cairo-pdf.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "AVFoundation/AVPlayerLayer.h"
#include "App/Console.h"
#include "Dispatch/Dispatch.h"
#include "Facilities/ImageDecoding.h"
#include "Foundation/URL.h"
#include "PDFKit/PDFView.h"
#include "Rendering/Compositor.h"
#include "UIKit/UIApplication.h"
#include "UIKit/UIImageView.h"
#include "UIKit/UILabel.h"
#include "UIKit/UIScreen.h"
#include "UIKit/UIWindow.h"

namespace {

constexpr std::uint32_t white = 0xffffffff;
constexpr std::uint32_t red = 0xff0000ff;
constexpr std::uint32_t green = 0x00ff00ff;
constexpr std::uint32_t blue = 0x0000ffff;
constexpr std::uint32_t black = 0x000000ff;

std::shared_ptr<UIView> whiteRoot(CGFloat width, CGFloat height) {
    auto root = std::make_shared<UIView>(CGRect{0, 0, width, height});
    root->setBackgroundColor(UIColor::white());
    return root;
}

// Pixels of the rectangle that are clearly darker than white.
int inkIn(const Compositor& c, int x0, int y0, int x1, int y1) {
    int ink = 0;
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
            if (((c.pixelAt(x, y) >> 24) & 0xff) < 128) {
                ++ink;
            }
        }
    }
    return ink;
}

std::shared_ptr<UIImage> solidImage(int width, int height, std::uint8_t r, std::uint8_t g,
                                    std::uint8_t b) {
    std::vector<std::uint8_t> rgba;
    for (int i = 0; i < width * height; ++i) {
        rgba.insert(rgba.end(), {r, g, b, 255});
    }
    return UIImage::fromPixels(std::move(rgba), width, height);
}

TEST(CompositorTest, LabelTextInksOnlyItsFrameOnTheAlignedSide) {
    auto root = whiteRoot(200, 100);
    auto label = std::make_shared<UILabel>(CGRect{20, 30, 160, 40});
    label->setText("Chapter One");
    label->setFont(UIFont("OpenSans-SemiBold", 20));
    label->setTextColor(UIColor::black());
    label->setTextAlignment(NSTextAlignment::right);
    root->addSubview(label);
    Compositor compositor(2);
    compositor.compose(*root);
    ASSERT_EQ(compositor.pixelWidth(), 400);
    ASSERT_EQ(compositor.pixelHeight(), 200);

    const int inside = inkIn(compositor, 40, 60, 360, 140);
    EXPECT_GT(inside, 400);  // glyphs, at 2 pixels per point
    EXPECT_EQ(inkIn(compositor, 0, 0, 400, 60) + inkIn(compositor, 0, 140, 400, 200), 0);
    // Right-aligned: the right half of the label holds most of the text.
    EXPECT_GT(inkIn(compositor, 200, 60, 360, 140), inkIn(compositor, 40, 60, 200, 140));

    // A long text on one line is truncated inside the frame, never drawn past it.
    label->setText(std::string(200, 'W'));
    compositor.compose(*root);
    EXPECT_GT(inkIn(compositor, 40, 60, 360, 140), 400);
    EXPECT_EQ(inkIn(compositor, 360, 0, 400, 200) + inkIn(compositor, 0, 0, 40, 200), 0);
}

TEST(CompositorTest, BackgroundCornersBordersAlphaAndHiddenViews) {
    auto root = whiteRoot(240, 120);
    auto card = std::make_shared<UIView>(CGRect{10, 10, 100, 100});
    card->setBackgroundColor(UIColor::red());
    card->layer()->cornerRadius = 30;
    card->setClipsToBounds(true);
    auto fill = std::make_shared<UIView>(CGRect{0, 50, 100, 50});  // lower half, square
    fill->setBackgroundColor(UIColor::green());
    card->addSubview(fill);
    root->addSubview(card);

    auto bordered = std::make_shared<UIView>(CGRect{120, 10, 50, 50});
    bordered->layer()->borderWidth = 6;
    bordered->layer()->borderColor = UIColor::blue();
    root->addSubview(bordered);

    auto faint = std::make_shared<UIView>(CGRect{180, 10, 50, 50});
    faint->setBackgroundColor(UIColor::black());
    faint->setAlpha(0.5);
    root->addSubview(faint);

    auto hidden = std::make_shared<UIView>(CGRect{120, 70, 50, 40});
    hidden->setBackgroundColor(UIColor::black());
    hidden->setHidden(true);
    root->addSubview(hidden);

    Compositor compositor(1);
    compositor.compose(*root);
    EXPECT_EQ(compositor.pixelAt(60, 30), red);
    EXPECT_EQ(compositor.pixelAt(12, 12), white);   // rounded away
    EXPECT_EQ(compositor.pixelAt(60, 90), green);   // subview inside the card
    EXPECT_EQ(compositor.pixelAt(12, 107), white);  // the subview is clipped to the corner
    EXPECT_EQ(compositor.pixelAt(122, 35), blue);   // border
    EXPECT_EQ(compositor.pixelAt(145, 35), white);  // no fill inside the border
    const auto half = compositor.pixelAt(205, 35);  // black at half alpha over white
    EXPECT_NEAR(static_cast<int>(half >> 24), 128, 2);
    EXPECT_EQ(compositor.pixelAt(145, 90), white);  // hidden view
}

TEST(CompositorTest, ImageViewPlacesDecodedImageByContentMode) {
    struct Case {
        UIViewContentMode mode;
        std::uint32_t top;     // at (50, 10)
        std::uint32_t left;    // at (5, 50)
        std::uint32_t middle;  // at (50, 50)
    };
    const Case cases[] = {
        {UIViewContentMode::scaleAspectFit, white, red, red},
        {UIViewContentMode::scaleAspectFill, red, red, red},
        {UIViewContentMode::scaleToFill, red, red, red},
        {UIViewContentMode::center, white, white, red},
        {UIViewContentMode::top, red, white, white},
    };
    for (const auto& c : cases) {
        auto root = whiteRoot(100, 100);
        auto imageView = std::make_shared<UIImageView>(solidImage(40, 20, 255, 0, 0));
        imageView->setFrame({0, 0, 100, 100});
        imageView->setContentMode(c.mode);
        root->addSubview(imageView);
        Compositor compositor(1);
        compositor.compose(*root);
        EXPECT_EQ(compositor.pixelAt(50, 10), c.top) << static_cast<int>(c.mode);
        EXPECT_EQ(compositor.pixelAt(5, 50), c.left) << static_cast<int>(c.mode);
        EXPECT_EQ(compositor.pixelAt(50, 50), c.middle) << static_cast<int>(c.mode);
    }
}

TEST(CompositorTest, PlayerLayerLetterboxesItsFrameAndIsBlackWithout) {
    auto root = whiteRoot(160, 160);
    auto host = std::make_shared<UIView>(CGRect{0, 0, 160, 160});
    auto layer = AVPlayerLayer::make();
    layer->frame = {0, 0, 160, 160};
    host->layer()->addSublayer(layer);
    root->addSubview(host);

    Compositor compositor(1);
    compositor.compose(*root);
    EXPECT_EQ(compositor.pixelAt(80, 80), black);
    EXPECT_EQ(compositor.pixelAt(80, 10), black);

    auto frame = std::make_shared<VideoFrame>();
    frame->width = 32;
    frame->height = 18;
    for (int i = 0; i < 32 * 18; ++i) {
        frame->rgba.insert(frame->rgba.end(), {0, 0, 255, 255});
    }
    VideoFrames::setCurrentFrame(layer, frame);
    EXPECT_TRUE(compositor.composeIfNeeded(*root));  // a new frame is something to show
    // 16:9 in a square: 90 points of picture, bars of 35 above and below.
    EXPECT_EQ(compositor.pixelAt(80, 80), blue);
    EXPECT_EQ(compositor.pixelAt(80, 30), black);
    EXPECT_EQ(compositor.pixelAt(80, 130), black);
    EXPECT_EQ(compositor.pixelAt(2, 80), blue);

    layer->setVideoGravity(AVLayerVideoGravityResizeAspectFill);
    compositor.compose(*root);
    EXPECT_EQ(compositor.pixelAt(80, 5), blue);
    VideoFrames::setCurrentFrame(layer, nullptr);
}

TEST(CompositorTest, PDFViewDrawsItsPage) {
    const std::string path = ::testing::TempDir() + "/render-page.pdf";
    auto* surface = cairo_pdf_surface_create(path.c_str(), 200, 200);
    auto* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 1, 0, 0);
    cairo_rectangle(cr, 50, 50, 100, 100);
    cairo_fill(cr);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    auto document = PDFDocument::open(URL::fileURLWithPath(path));
    ASSERT_NE(document, nullptr);

    auto root = whiteRoot(200, 200);
    auto pdf = std::make_shared<PDFView>(CGRect{0, 0, 200, 200});
    pdf->setDocument(document);
    root->addSubview(pdf);
    Compositor compositor(1);
    compositor.compose(*root);
    const auto page = pdf->placedPages().at(0).frame;
    const auto centre =
        compositor.pixelAt(static_cast<int>(page.midX()), static_cast<int>(page.midY()));
    EXPECT_EQ(centre >> 8, 0xff0000U);  // the page's red square
    std::remove(path.c_str());
}

TEST(CompositorTest, RedrawsOnlyWhenSomethingIsMarked) {
    auto root = whiteRoot(50, 50);
    auto box = std::make_shared<UIView>(CGRect{0, 0, 20, 20});
    box->setBackgroundColor(UIColor::red());
    root->addSubview(box);
    Compositor compositor(1);
    EXPECT_TRUE(compositor.composeIfNeeded(*root));
    EXPECT_FALSE(compositor.composeIfNeeded(*root));
    EXPECT_EQ(compositor.compositions(), 1U);
    box->setBackgroundColor(UIColor::blue());
    box->setNeedsDisplay();
    EXPECT_TRUE(compositor.composeIfNeeded(*root));
    EXPECT_EQ(compositor.pixelAt(10, 10), blue);
}

TEST(CompositorTest, ConsoleSnapshotWritesTheKeyWindowAsPNG) {
    UIApplication::shared().reset();
    auto window = std::make_shared<UIWindow>(CGRect{0, 0, 120, 80});
    window->setBackgroundColor(UIColor::green());
    window->makeKeyAndVisible();
    const std::string path = ::testing::TempDir() + "/snapshot-test.png";
    std::string output = "unset";
    std::string failure = "unset";
    Console::run("snapshot " + path, [&](const std::string& out, const std::string& fail) {
        output = out;
        failure = fail;
    });
    EXPECT_EQ(failure, "");
    std::ifstream file(path, std::ios::binary);
    std::stringstream bytes;
    bytes << file.rdbuf();
    auto image = decodeImage(bytes.str());
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->pixelSize().width, 120 * UIScreen::main().scale());
    ASSERT_FALSE(image->pixels().empty());
    EXPECT_EQ(image->pixels()[0], 0);
    EXPECT_EQ(image->pixels()[1], 255);
    EXPECT_EQ(image->pixels()[2], 0);

    Console::run("snapshot /nonexistent-folder/x.png",
                 [&](const std::string& /*out*/, const std::string& fail) { failure = fail; });
    EXPECT_NE(failure.find("cannot write"), std::string::npos);
    std::remove(path.c_str());
    UIApplication::shared().reset();
}

}  // namespace
