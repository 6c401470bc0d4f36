/*
 * Tests the compositor that flattens a view tree into a pixel buffer. Each case builds a root view
 * with subviews and composes it at a scale. It then reads pixels back through pixelAt as 32-bit
 * values with red in the high byte and alpha in the low byte. The helpers count dark pixels in a
 * rectangle or sort a pixel into red, green, blue or black, so the checks hold despite
 * anti-aliasing and colour conversion. The cases cover labels, corner clipping, borders, alpha,
 * hidden views, image content modes, a player layer, a web view's text, a PDF page, redraw
 * avoidance through composeIfNeeded and the console snapshot command.
 */
#include <cairo-pdf.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>

#include "AVFoundation/AVPlayer.h"
#include "AVFoundation/AVPlayerItem.h"
#include "AVFoundation/AVPlayerLayer.h"
#include "App/Console.h"
#include "ContentService.h"
#include "Dispatch/Dispatch.h"
#include "Facilities/ImageDecoding.h"
#include "Foundation/URL.h"
#include "MediaFixtures.h"
#include "PDFKit/PDFView.h"
#include "Rendering/Compositor.h"
#include "UIKit/UIApplication.h"
#include "UIKit/UIImageView.h"
#include "UIKit/UILabel.h"
#include "UIKit/UIScreen.h"
#include "UIKit/UIScrollView.h"
#include "UIKit/UIWindow.h"
#include "WebKit/WKWebView.h"

namespace {

// Expected pixelAt values, laid out as RRGGBBAA: 0xff0000ff is opaque red and 0xffffffff is opaque
// white.
constexpr std::uint32_t white = 0xffffffff;
constexpr std::uint32_t red = 0xff0000ff;
constexpr std::uint32_t green = 0x00ff00ff;
constexpr std::uint32_t blue = 0x0000ffff;

// The opaque white background makes every pixel no subview draws read back as exactly `white`.
std::shared_ptr<UIView> whiteRoot(CGFloat width, CGFloat height) {
    auto root = std::make_shared<UIView>(CGRect{0, 0, width, height});
    root->setBackgroundColor(UIColor::white());
    return root;
}

// Pixels of the rectangle that are clearly darker than white.
int inkIn(const Compositor& c, int x0, int y0, int x1, int y1) {
    int ink = 0;
    // The rectangle is half-open and in pixels, not points: x runs from x0 to x1 - 1 and y from y0
    // to y1 - 1.
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
            // Only the red byte is tested. Black text and blue or green fills count as ink; red
            // and white pixels do not.
            if (((c.pixelAt(x, y) >> 24) & 0xff) < 128) {
                ++ink;
            }
        }
    }
    return ink;
}

// Four bytes per pixel in R, G, B, A order with alpha always 255, e.g. 40×20 pixels gives 3200
// bytes.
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

    // At scale 2 the label frame {20, 30, 160, 40} covers pixels x 40..360 and y 60..140. The
    // strips above row 60 and below row 140 must stay ink-free.
    const int inside = inkIn(compositor, 40, 60, 360, 140);
    EXPECT_GT(inside, 400);  // glyphs, at 2 pixels per point
    EXPECT_EQ(inkIn(compositor, 0, 0, 400, 60) + inkIn(compositor, 0, 140, 400, 200), 0);
    // Right-aligned: the right half of the label holds most of the text.
    EXPECT_GT(inkIn(compositor, 200, 60, 360, 140), inkIn(compositor, 40, 60, 200, 140));

    // A long text on one line is truncated inside the frame, never drawn past it.
    label->setText(std::string(200, 'W'));
    // The same compositor is reused, so this recomposition replaces the previous frame's pixels.
    compositor.compose(*root);
    EXPECT_GT(inkIn(compositor, 40, 60, 360, 140), 400);
    // The 40-pixel strips left and right of the frame (points 0..20 and 180..200) stay blank, so
    // the 200 Ws end inside the label.
    EXPECT_EQ(inkIn(compositor, 360, 0, 400, 200) + inkIn(compositor, 0, 0, 40, 200), 0);
}

TEST(CompositorTest, WithGlyphMetricsALabelSizedToItsTextShowsItWhole) {
    useGlyphTextMetrics();
    // The destructor runs on any exit from the test, including a failed ASSERT, so later tests go
    // back to the default width measure.
    struct Restore {
        ~Restore() { TextMetrics::setWidthMeasure(nullptr); }
    } restore;
    for (const char* text : {"Back", "Download", "Watch Online", "1080p", "Ba"}) {
        auto root = whiteRoot(300, 40);
        auto label = std::make_shared<UILabel>();
        label->setText(text);
        label->setFont(UIFont("OpenSans-SemiBold", 15));
        label->setTextColor(UIColor::black());
        root->addSubview(label);
        const CGSize fitted = label->intrinsicContentSize();
        // The frame is exactly the measured width; a label that needs more room would truncate
        // here and differ from the wide rendering.
        label->setFrame({0, 0, fitted.width, 40});
        Compositor sized(3);
        sized.compose(*root);
        label->setFrame({0, 0, 300, 40});
        Compositor wide(3);
        wide.compose(*root);
        // Example: a fitted width of 33.4 points at scale 3 gives edge ceil(100.2) = 101. Right of
        // it the wide label must be blank; left of it both compositions must match pixel for
        // pixel. 900 and 120 are the root's 300×40 points at scale 3.
        const int edge = static_cast<int>(std::ceil(fitted.width * 3));
        EXPECT_EQ(inkIn(wide, edge, 0, 900, 120), 0) << text << ": wider than measured";
        bool same = true;
        for (int y = 0; y < 120 && same; ++y) {
            for (int x = 0; x < edge && same; ++x) {
                same = sized.pixelAt(x, y) == wide.pixelAt(x, y);
            }
        }
        EXPECT_TRUE(same) << text << ": not drawn whole in its measured width";
    }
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
    // The card spans 10..110. Its corner arcs have radius 30 and centres such as (40, 40) and (40,
    // 80). (12, 12) is about 39.6 points from (40, 40) and (12, 107) about 38.9 from (40, 80), so
    // both fall outside the rounded shape.
    EXPECT_EQ(compositor.pixelAt(60, 30), red);
    EXPECT_EQ(compositor.pixelAt(12, 12), white);   // rounded away
    EXPECT_EQ(compositor.pixelAt(60, 90), green);   // subview inside the card
    EXPECT_EQ(compositor.pixelAt(12, 107), white);  // the subview is clipped to the corner
    // The bordered view spans x 120..170, so its 6-point border covers 120..126 and 164..170. x
    // 145 lies in the unfilled interior.
    EXPECT_EQ(compositor.pixelAt(122, 35), blue);   // border
    EXPECT_EQ(compositor.pixelAt(145, 35), white);  // no fill inside the border
    const auto half = compositor.pixelAt(205, 35);  // black at half alpha over white
    // Black at alpha 0.5 over white gives a red byte of about 127.5; the tolerance of 2 allows for
    // rounding.
    EXPECT_NEAR(static_cast<int>(half >> 24), 128, 2);
    EXPECT_EQ(compositor.pixelAt(145, 90), white);  // hidden view

    // Without an opaque background, black lies behind, never the last frame's pixels.
    root->setBackgroundColor(UIColor(1, 1, 1, 0.5));
    compositor.compose(*root);
    // Shifting off the alpha byte compares only red, green and blue. White at alpha 0.5 over black
    // gives 0x80 in each channel.
    EXPECT_EQ(compositor.pixelAt(12, 12) >> 8, 0x808080U);
    root->setBackgroundColor(std::nullopt);
    compositor.compose(*root);
    EXPECT_EQ(compositor.pixelAt(12, 12), 0x000000ffU);
}

TEST(CompositorTest, ImageViewPlacesDecodedImageByContentMode) {
    struct Case {
        UIViewContentMode mode;
        std::uint32_t top;     // at (50, 10)
        std::uint32_t left;    // at (5, 50)
        std::uint32_t middle;  // at (50, 50)
    };
    // The 40×20 image is placed in a 100×100 view. Aspect-fit scales it by 2.5 to 100×50 at y
    // 25..75, so the top probe is white. Aspect-fill scales by 5 to 200×100 and covers everything.
    // Center puts it at x 30..70, y 40..60, so only the middle is red. Top puts it at x 30..70, y
    // 0..20, so only the top probe is red.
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

// Red, green or blue as decoded from the test pattern (not exact after colour conversion).
char colourAt(const Compositor& c, int x, int y) {
    // The pixel bytes run from high to low as red, green, blue, alpha; alpha is ignored here.
    const auto pixel = c.pixelAt(x, y);
    const int r = static_cast<int>(pixel >> 24);
    const int g = static_cast<int>((pixel >> 16) & 0xff);
    const int b = static_cast<int>((pixel >> 8) & 0xff);
    // Above 200 counts as a strong channel and below 60 as a weak one; these wide margins absorb
    // decoding and colour-conversion error.
    auto strong = [](int v) { return v > 200; };
    auto weak = [](int v) { return v < 60; };
    if (strong(r) && weak(g) && weak(b)) {
        return 'r';
    }
    if (weak(r) && strong(g) && weak(b)) {
        return 'g';
    }
    if (weak(r) && weak(g) && strong(b)) {
        return 'b';
    }
    // 'k' means all three channels are weak (near black); '?' covers anything mixed or mid-range.
    return weak(r) && weak(g) && weak(b) ? 'k' : '?';
}

MediaFixtures& media() {
    // A function-local static is built on first use and then shared by every test that calls
    // media().
    static MediaFixtures fixtures;
    return fixtures;
}

using PlayerLayerPicture = FFmpegEngineTest;

TEST_F(PlayerLayerPicture, ShowsTheEnginesPictureAtTheClockByVideoGravity) {
    const CGRect screen = UIScreen::main().bounds();  // portrait: the 4:3 picture is letterboxed
    auto root = whiteRoot(screen.width(), screen.height());
    auto host = std::make_shared<UIView>(screen);
    auto layer = AVPlayerLayer::make();
    layer->frame = screen;
    host->layer()->addSublayer(layer);
    root->addSubview(host);
    Compositor compositor(1);
    compositor.compose(*root);
    const int midX = static_cast<int>(screen.midX());
    const int midY = static_cast<int>(screen.midY());
    // With no player attached, the layer fills its frame with black.
    EXPECT_EQ(colourAt(compositor, midX, midY), 'k') << "black without a player";

    auto item = AVPlayerItem::make(URL::fileURLWithPath(media().colourThirds()));
    auto player = AVPlayer::make(item);
    layer->setPlayer(player);
    // Returns false if the item is not ready within the limit of 30, which fails the test instead
    // of composing with no picture.
    ASSERT_TRUE(MainRunLoop::runUntil(
        [&] { return item->status() == AVPlayerItemStatus::readyToPlay; }, 30));
    bool sought = false;
    player->seek(CMTimeMakeWithSeconds(1.5, 1000), [&](bool done) { sought = done; });
    ASSERT_TRUE(MainRunLoop::runUntil([&] { return sought; }, 30));

    // The first compose above drew no picture; a seek that delivers a frame marks the layer as
    // changed, so composeIfNeeded draws and returns true.
    EXPECT_TRUE(compositor.composeIfNeeded(*root)) << "a new picture is something to show";
    EXPECT_EQ(colourAt(compositor, midX, midY), 'g');
    // 4:3 across the width: the picture's height is 3/4 of it, with black bars above and below.
    const double top = (screen.height() - screen.width() * 3 / 4) / 2;
    EXPECT_EQ(colourAt(compositor, midX, static_cast<int>(top) + 3), 'g');
    EXPECT_EQ(colourAt(compositor, midX, static_cast<int>(top) - 3), 'k');
    EXPECT_EQ(colourAt(compositor, midX, 5), 'k');
    EXPECT_EQ(colourAt(compositor, midX, static_cast<int>(screen.height()) - 5), 'k');
    // Nothing changed since the last draw, so composeIfNeeded skips drawing and returns false.
    EXPECT_FALSE(compositor.composeIfNeeded(*root)) << "the same picture is not drawn again";

    sought = false;
    player->seek(CMTimeMakeWithSeconds(2.5, 1000), [&](bool done) { sought = done; });
    ASSERT_TRUE(MainRunLoop::runUntil([&] { return sought; }, 30));
    EXPECT_TRUE(compositor.composeIfNeeded(*root));
    EXPECT_EQ(colourAt(compositor, midX, midY), 'b');

    // Changing only the gravity still counts as a change to what is shown, so the next call
    // redraws.
    layer->setVideoGravity(AVLayerVideoGravityResizeAspectFill);
    EXPECT_TRUE(compositor.composeIfNeeded(*root));
    EXPECT_EQ(colourAt(compositor, midX, 5), 'b') << "aspect-fill leaves no bars";
}

TEST(CompositorTest, WebViewShowsItsPageTextWrappedAndScrolled) {
    ContentService service;
    std::string paragraph;
    for (int i = 0; i < 60; ++i) {
        paragraph += "Breathe in, step forward and keep the guard high. ";
    }
    service.serve("about",
                  ContentService::Response::html("<title>About</title><p>" + paragraph + "</p>"));
    auto root = whiteRoot(240, 300);
    root->setBackgroundColor(UIColor(0.6, 0.6, 1));  // light, but not the page's white
    auto web = std::make_shared<WKWebView>(CGRect{20, 40, 200, 220});
    root->addSubview(web);
    web->load(URLRequest(*URL::fromString(service.url("about"))));
    // The page must have finished loading before compose, or the web view would have no text to
    // draw.
    ASSERT_TRUE(MainRunLoop::runUntil([&] { return !web->isLoading(); }, 30));
    ASSERT_FALSE(web->text().empty());

    Compositor compositor(1);
    compositor.compose(*root);
    // At scale 1 the web view's frame {20, 40, 200, 220} is pixels x 20..220, y 40..260. The
    // root's light blue has a red byte of about 153, so it does not count as ink.
    EXPECT_GT(inkIn(compositor, 20, 40, 220, 260), 1000) << "the page's text";
    EXPECT_EQ(inkIn(compositor, 0, 0, 240, 40) + inkIn(compositor, 0, 260, 240, 300) +
                  inkIn(compositor, 0, 40, 20, 260) + inkIn(compositor, 220, 40, 240, 260),
              0)
        << "nothing outside the web view";
    EXPECT_EQ(compositor.pixelAt(25, 45), white) << "the page's background";
    // Ink in the view's bottom 60 rows shows that the content is taller than the 220-point view.
    EXPECT_GT(inkIn(compositor, 20, 200, 220, 260), 0) << "the text runs on past the view";
    const auto content = web->scrollView()->contentSize();
    // The content is exactly as wide as the view, so lines wrap instead of scrolling sideways.
    EXPECT_EQ(content.width, 200);
    EXPECT_GT(content.height, 1000) << "wrapped to the width: many lines";

    // Scrolled to the end, the page's bottom margin shows under the last line.
    web->scrollView()->setContentOffset(web->scrollView()->maximumContentOffset());
    EXPECT_TRUE(compositor.composeIfNeeded(*root));
    EXPECT_GT(inkIn(compositor, 20, 40, 220, 250), 1000);
    // The rectangle above stops at 250, and the last five rows up to 260 must be blank, the space
    // below the final line.
    EXPECT_EQ(inkIn(compositor, 20, 255, 220, 260), 0);
}

TEST(CompositorTest, PDFViewDrawsItsPage) {
    const std::string path = ::testing::TempDir() + "/render-page.pdf";
    // A 200×200-point page with a red 100×100 square centred at 50..150, written through cairo's
    // PDF backend.
    auto* surface = cairo_pdf_surface_create(path.c_str(), 200, 200);
    auto* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 1, 0, 0);
    cairo_rectangle(cr, 50, 50, 100, 100);
    cairo_fill(cr);
    cairo_destroy(cr);
    // Destroying the surface finishes the PDF file, which must happen before PDFDocument::open
    // reads it.
    cairo_surface_destroy(surface);
    auto document = PDFDocument::open(URL::fileURLWithPath(path));
    ASSERT_NE(document, nullptr);

    auto root = whiteRoot(200, 200);
    auto pdf = std::make_shared<PDFView>(CGRect{0, 0, 200, 200});
    pdf->setDocument(document);
    root->addSubview(pdf);
    Compositor compositor(1);
    compositor.compose(*root);
    // at(0) throws if the view placed no page. The square is centred on the page, so the page
    // centre falls on red however the page is scaled.
    const auto page = pdf->placedPages().at(0).frame;
    const auto centre =
        compositor.pixelAt(static_cast<int>(page.midX()), static_cast<int>(page.midY()));
    EXPECT_EQ(centre >> 8, 0xff0000U);  // the page's red square
    std::remove(path.c_str());
}

TEST(CompositorTest, RedrawsOnlyWhenWhatIsShownChanges) {
    auto root = whiteRoot(100, 100);
    auto box = std::make_shared<UIView>(CGRect{0, 0, 20, 20});
    box->setBackgroundColor(UIColor::red());
    root->addSubview(box);
    auto label = std::make_shared<UILabel>(CGRect{0, 30, 100, 20});
    label->setText("Stance");
    root->addSubview(label);
    auto scroll = std::make_shared<UIScrollView>(CGRect{0, 60, 100, 40});
    scroll->setContentSize({100, 400});
    scroll->addSubview(std::make_shared<UIView>(CGRect{0, 0, 10, 10}));
    root->addSubview(scroll);
    Compositor compositor(1);
    // compositions() counts only composes that drew, so after one draw and one skipped call it is
    // 1.
    EXPECT_TRUE(compositor.composeIfNeeded(*root));
    EXPECT_FALSE(compositor.composeIfNeeded(*root));
    EXPECT_EQ(compositor.compositions(), 1U);

    // None of these marks a view: the window's own layout pass would clear marks anyway.
    struct Change {
        const char* what;
        std::function<void()> apply;
    };
    const Change changes[] = {
        {"colour", [&] { box->setBackgroundColor(UIColor::blue()); }},
        {"text", [&] { label->setText("Guard"); }},
        {"moved",
         [&] {
             box->setCenter({50, 15});
         }},
        {"scrolled",
         [&] {
             scroll->setContentOffset({0, 30});
         }},
        {"faded", [&] { label->setAlpha(0.5); }},
        {"corner", [&] { box->layer()->cornerRadius = 4; }},
        {"marked only", [&] { label->setNeedsDisplay(); }},
    };
    // Each change on its own must cause exactly one redraw, and an immediate second call must draw
    // nothing.
    for (const auto& change : changes) {
        change.apply();
        EXPECT_TRUE(compositor.composeIfNeeded(*root)) << change.what;
        EXPECT_FALSE(compositor.composeIfNeeded(*root)) << change.what;
    }
    // setCenter({50, 15}) moves the 20×20 box to x 40..60, y 5..25, and the earlier colour change
    // made it blue. Its old place at (5, 5) is white again.
    EXPECT_EQ(compositor.pixelAt(50, 15), blue);
    EXPECT_EQ(compositor.pixelAt(5, 5), white);
}

TEST(CompositorTest, ConsoleSnapshotWritesTheKeyWindowAsPNG) {
    auto window = std::make_shared<UIWindow>(CGRect{0, 0, 120, 80});
    window->setBackgroundColor(UIColor::green());
    window->makeKeyAndVisible();
    const std::string path = ::testing::TempDir() + "/snapshot-test.png";
    // "unset" cannot be produced by the command, so the checks below also show that the callback
    // ran.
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
    // The PNG is in pixels: 120 points times the main screen's scale.
    EXPECT_EQ(image->pixelSize().width, 120 * UIScreen::main().scale());
    ASSERT_FALSE(image->pixels().empty());
    // The first pixel's R, G, B bytes are 0, 255, 0, matching the green window background.
    EXPECT_EQ(image->pixels()[0], 0);
    EXPECT_EQ(image->pixels()[1], 255);
    EXPECT_EQ(image->pixels()[2], 0);

    // The folder does not exist, so the write fails and the failure text must mention "cannot
    // write".
    Console::run("snapshot /nonexistent-folder/x.png",
                 [&](const std::string& /*out*/, const std::string& fail) { failure = fail; });
    EXPECT_NE(failure.find("cannot write"), std::string::npos);
    std::remove(path.c_str());
}

}  // namespace
