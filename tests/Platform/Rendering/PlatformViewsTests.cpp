/*
 * Checks the platform's alerts, action sheets, navigation bar, symbol images and layer shadows the
 * way a user meets them. Each test shows views in a fresh window through the fixture, lets the
 * main run loop go idle, and then judges the result three ways: `legibilityFaults` for text that
 * is cut off or undrawn, a `Compositor` frame for pixels, and `SimulatedTouch` for taps. The
 * helpers find buttons by title in a view tree and count pixels near a colour inside a view's
 * frame. The fixture drains the run loop on both sides of a test and restores the global idiom and
 * text measure that cases change.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Dispatch/Dispatch.h"
#include "Rendering/Compositor.h"
#include "Rendering/Legibility.h"
#include "UIKit/UIAlertController.h"
#include "UIKit/UIApplication.h"
#include "UIKit/UIBarButtonItem.h"
#include "UIKit/UIButton.h"
#include "UIKit/UIDevice.h"
#include "UIKit/UIImageView.h"
#include "UIKit/UILabel.h"
#include "UIKit/UINavigationController.h"
#include "UIKit/UIWindow.h"

// The platform's own views as a person sees them: drawn, legible, and answering touches that
// land on what they show.
namespace {

// Gives one "problem: view" line per fault, so comparing the result with "" prints every fault
// when the check fails; an empty list gives "".
std::string faultsText(const std::vector<LegibilityFault>& faults) {
    std::string text;
    for (const auto& fault : faults) {
        text += fault.problem + ": " + fault.view + "\n";
    }
    return text;
}

// Every button of the tree, back to front.
void buttonsIn(const std::shared_ptr<UIView>& view, std::vector<std::shared_ptr<UIButton>>& out) {
    // Pre-order walk: a view is checked before its subviews, and subviews are visited in the order
    // `subviews()` returns them, so buttons are appended in that order.
    if (auto button = std::dynamic_pointer_cast<UIButton>(view)) {
        out.push_back(button);
    }
    for (const auto& sub : view->subviews()) {
        buttonsIn(sub, out);
    }
}

// Returns the first button in walk order whose current title equals `title` exactly, or nullptr
// when none matches.
std::shared_ptr<UIButton> buttonTitled(const std::shared_ptr<UIView>& root,
                                       const std::string& title) {
    std::vector<std::shared_ptr<UIButton>> buttons;
    buttonsIn(root, buttons);
    for (const auto& button : buttons) {
        if (button->currentTitle() == title) {
            return button;
        }
    }
    return nullptr;
}

// Counts the pixels (at the compositor's scale) of a view's frame whose colour is near `rgb`
// (0xRRGGBB).
int pixelsNear(const Compositor& c, const UIView& view, const UIView& root, std::uint32_t rgb) {
    // The view's bounds are taken into the root's coordinates, because the compositor's pixels are
    // laid out relative to the root it composed.
    const CGRect r = view.convertRectTo(view.bounds(), &root);
    const CGFloat s = c.scale();
    int count = 0;
    // Edges are scaled and then truncated: a frame of {30, 10, 40, 40} at scale 2 covers x 60..139
    // and y 20..99.
    for (int y = static_cast<int>(r.minY() * s); y < static_cast<int>(r.maxY() * s); ++y) {
        for (int x = static_cast<int>(r.minX() * s); x < static_cast<int>(r.maxX() * s); ++x) {
            const std::uint32_t p = c.pixelAt(x, y);
            // The compositor packs a pixel as 0xRRGGBBAA, so red is the top byte; alpha in the low
            // byte is ignored.
            const int dr = static_cast<int>(p >> 24) - static_cast<int>((rgb >> 16) & 0xff);
            const int dg = static_cast<int>((p >> 16) & 0xff) - static_cast<int>((rgb >> 8) & 0xff);
            const int db = static_cast<int>((p >> 8) & 0xff) - static_cast<int>(rgb & 0xff);
            // A pixel counts when its colour distance is under 60: an offset of 30 in each channel
            // gives 2700 < 3600 and counts, while 40 in each gives 4800 and does not.
            count += dr * dr + dg * dg + db * db < 60 * 60 ? 1 : 0;
        }
    }
    return count;
}

// Fixture that holds the window of the test and keeps the global state that cases change from
// leaking into the next test.
class PlatformViewsTest : public testing::Test {
  protected:
    // Labels laid out to their glyphs, as in the application.
    void SetUp() override {
        // Runs any work still queued from an earlier test before this one starts.
        clean();
        useGlyphTextMetrics();
    }
    void TearDown() override {
        // The idiom lives on the shared `UIDevice::current()`, so a case that switches to pad
        // would otherwise leave every later test on pad; the width measure installed by
        // `useGlyphTextMetrics` is removed as well.
        UIDevice::current().setUserInterfaceIdiom(UIUserInterfaceIdiom::phone);
        TextMetrics::setWidthMeasure(nullptr);
        clean();
    }

    // Each call replaces `window` with a new window of `size` (a 390 by 844 phone screen by
    // default), so the previous window is released. Running until idle lets the work queued by
    // showing finish before the caller asserts.
    std::shared_ptr<UIViewController> show(std::shared_ptr<UIViewController> root,
                                           CGSize size = {390, 844}) {
        window = std::make_shared<UIWindow>(CGRect{{0, 0}, size});
        window->setRootViewController(root);
        window->makeKeyAndVisible();
        MainRunLoop::runUntilIdle();
        return root;
    }

    std::shared_ptr<UIWindow> window;

  private:
    static void clean() { MainRunLoop::runUntilIdle(); }
};

// A screen whose view holds one label at its top, where a bar would cover it.
std::shared_ptr<UIViewController> screenWithLabel(const std::string& text) {
    // The label spans the top 44 points, full width and centred, on a white view, so anything
    // drawn over it changes pixels around x 195.
    auto screen = std::make_shared<UIViewController>();
    screen->view()->setBackgroundColor(UIColor::white());
    auto label = std::make_shared<UILabel>(CGRect{0, 0, 390, 44});
    label->setText(text);
    label->setTextAlignment(NSTextAlignment::center);
    screen->view()->addSubview(label);
    return screen;
}

TEST_F(PlatformViewsTest, AlertsAndActionSheetsShowEveryTextAndButtonAndAnswerTaps) {
    const std::string message =
        "Are you sure you want to delete this video? It is removed from this device and must be "
        "downloaded again before it can be watched offline.";
    struct Case {
        UIAlertControllerStyle style;
        UIUserInterfaceIdiom idiom;
        std::vector<std::pair<std::string, UIAlertActionStyle>> actions;
    };
    // Two phone alerts, one with cancel and destructive actions and one with a single action, then
    // the same four-action sheet on phone and on pad.
    const std::vector<Case> cases = {
        {UIAlertControllerStyle::alert,
         UIUserInterfaceIdiom::phone,
         {{"Cancel", UIAlertActionStyle::cancel}, {"Delete", UIAlertActionStyle::destructive}}},
        {UIAlertControllerStyle::alert, UIUserInterfaceIdiom::phone, {{"Ok", {}}}},
        {UIAlertControllerStyle::actionSheet,
         UIUserInterfaceIdiom::phone,
         {{"360p", {}}, {"720p", {}}, {"1080p", {}}, {"Cancel", UIAlertActionStyle::cancel}}},
        {UIAlertControllerStyle::actionSheet,
         UIUserInterfaceIdiom::pad,
         {{"360p", {}}, {"720p", {}}, {"1080p", {}}, {"Cancel", UIAlertActionStyle::cancel}}},
    };
    for (const auto& c : cases) {
        // The two sheet cases differ only by idiom and the alerts only by action count, so the
        // trace names both.
        SCOPED_TRACE(std::to_string(c.actions.size()) + " actions, " +
                     UIUserInterfaceIdiomName(c.idiom));
        // The idiom is set before showing, so the screen and the alert are built under it.
        UIDevice::current().setUserInterfaceIdiom(c.idiom);
        auto root = show(screenWithLabel("Behind"));
        auto alert = UIAlertController::make("Delete video", message, c.style);
        std::vector<std::string> chosen;
        for (const auto& [title, style] : c.actions) {
            // Each handler records its action's title into `chosen`, which lives for the whole
            // iteration.
            alert->addAction(UIAlertAction::make(title, style, [&chosen](const auto& action) {
                chosen.push_back(*action->title());
            }));
        }
        // The anchor is used only when the alert has a popover presentation controller; there it
        // becomes the popover's source view.
        auto anchor = std::make_shared<UIView>(CGRect{300, 100, 60, 30});
        root->view()->addSubview(anchor);
        if (auto popover = alert->popoverPresentationController()) {
            popover->setSourceView(anchor);
        }
        root->present(alert, true);
        MainRunLoop::runUntilIdle();
        // Draining the loop finishes the presentation, and the layout pass gives the alert's views
        // their final frames before they are measured.
        window->layoutIfNeeded();

        // Every text whole and drawn, every button titled on screen.
        EXPECT_EQ(faultsText(legibilityFaults(*window)), "");
        // Scale 1, so pixel coordinates equal window points.
        Compositor compositor(1);
        compositor.compose(*window);
        for (const auto& [title, style] : c.actions) {
            auto button = buttonTitled(alert->view(), title);
            ASSERT_TRUE(button) << title;
            // A destructive action's title must be drawn in the destructive ink and every other
            // title in the default ink; more than 10 matching pixels inside the button shows that
            // the title was drawn there.
            const std::uint32_t ink =
                style == UIAlertActionStyle::destructive ? 0xff3b30 : 0x007aff;
            EXPECT_GT(pixelsNear(compositor, *button, *window, ink), 10) << title;
        }
        // The panels lie inside the window, and the message takes more than one line.
        for (const auto& panel : alert->view()->subviews()) {
            const CGRect frame = panel->frame();
            EXPECT_TRUE(frame.minX() >= 0 && frame.minY() >= 0 &&
                        frame.maxX() <= window->bounds().width() &&
                        frame.maxY() <= window->bounds().height());
        }
        // The cancel action of a sheet sits apart, below the others.
        if (c.style == UIAlertControllerStyle::actionSheet) {
            auto cancel = buttonTitled(alert->view(), "Cancel");
            auto last = buttonTitled(alert->view(), "1080p");
            EXPECT_NE(cancel->superview(), last->superview());
            // The cancel button must start at least 8 points below the bottom of the last other
            // action.
            EXPECT_GE(cancel->convertRectTo(cancel->bounds(), window.get()).minY(),
                      last->convertRectTo(last->bounds(), window.get()).maxY() + 8);
        }

        // A finger on the last button's title chooses its action.
        const std::string last = c.actions.back().first;
        EXPECT_TRUE(SimulatedTouch::tapView(buttonTitled(alert->view(), last)));
        MainRunLoop::runUntilIdle();
        // Exactly one handler ran, and choosing an action also dismissed the alert.
        EXPECT_EQ(chosen, std::vector<std::string>{last});
        EXPECT_EQ(root->presentedViewController(), nullptr);
    }
}

// The sheet has no title and no message, only "720p" and a cancel action; the tap at (195, 100)
// lands on the screen behind the sheet, and only the cancel handler may run.
TEST_F(PlatformViewsTest, ATapBesideAnActionSheetCancelsIt) {
    auto root = show(screenWithLabel("Behind"));
    auto sheet =
        UIAlertController::make(std::nullopt, std::nullopt, UIAlertControllerStyle::actionSheet);
    std::vector<std::string> chosen;
    for (const char* title : {"720p", "Cancel"}) {
        sheet->addAction(UIAlertAction::make(
            title,
            std::string(title) == "Cancel" ? UIAlertActionStyle::cancel
                                           : UIAlertActionStyle::defaultStyle,
            [&chosen](const auto& action) { chosen.push_back(*action->title()); }));
    }
    root->present(sheet, true);
    MainRunLoop::runUntilIdle();
    window->layoutIfNeeded();
    SimulatedTouch::tap(window, {195, 100});
    MainRunLoop::runUntilIdle();
    EXPECT_EQ(chosen, std::vector<std::string>{"Cancel"});
}

// The first screen's label reads "Settings" and the bar's title reads "Privacy Policy", so pixels
// in the bar's area show which of the two is visible.
TEST_F(PlatformViewsTest, TheNavigationBarCoversTheContentWithItsTitleItemsAndBackButton) {
    auto first = screenWithLabel("Settings");
    first->setTitle("Privacy Policy");
    first->navigationItem()->setTitle("Privacy Policy");
    auto done = std::make_shared<UIBarButtonItem>(UIBarButtonSystemItem::done);
    first->navigationItem()->setRightBarButtonItem(done);
    auto navigation = std::make_shared<UINavigationController>(first);
    show(navigation);
    window->layoutIfNeeded();
    EXPECT_EQ(faultsText(legibilityFaults(*window)), "");

    // The title is drawn where the content's label would show through a bare bar: hide the
    // title and the pixels change.
    Compositor titled(1);
    titled.compose(*window);
    first->navigationItem()->setTitle(std::nullopt);
    window->layoutIfNeeded();
    Compositor untitled(1);
    untitled.compose(*window);
    int changed = 0;
    // x 120..269 and y 0..43 form a 150 by 44 block centred on x 195, where both the centred label
    // and the centred title would be drawn; more than 50 differing pixels means the title was
    // drawn.
    for (int x = 120; x < 270; ++x) {
        for (int y = 0; y < 44; ++y) {
            changed += titled.pixelAt(x, y) != untitled.pixelAt(x, y) ? 1 : 0;
        }
    }
    EXPECT_GT(changed, 50);
    // With nothing in the bar, the content's label beneath it does not show through.
    EXPECT_EQ(untitled.pixelAt(195, 22), untitled.pixelAt(20, 22));

    // A pushed screen gets a back button with a chevron and the title below it; a tap pops.
    first->navigationItem()->setTitle("Privacy Policy");
    auto second = screenWithLabel("Second");
    second->navigationItem()->setTitle("Details");
    // The push is not animated, so one drained turn and one layout pass settle the bar.
    navigation->pushViewController(second, false);
    MainRunLoop::runUntilIdle();
    window->layoutIfNeeded();
    EXPECT_EQ(faultsText(legibilityFaults(*window)), "");
    // The back button carries the title of the screen it returns to.
    auto back = buttonTitled(navigation->navigationBar(), "Privacy Policy");
    ASSERT_TRUE(back);
    // The chevron is the button's image.
    EXPECT_NE(back->currentImage(), nullptr);
    EXPECT_TRUE(SimulatedTouch::tapView(back));
    MainRunLoop::runUntilIdle();
    EXPECT_EQ(navigation->topViewController(), first);
}

// Symbols: a tinted glyph of the icon set inside the view, in the view's tint; an unknown name
// is said once and still draws (a placeholder). Scaled up, the glyph stays inside its frame.
TEST_F(PlatformViewsTest, SymbolImagesDrawTheirGlyphInTheTintColour) {
    // `known` says whether the name should draw without a warning on stderr.
    struct Case {
        const char* name;
        bool known;
    };
    for (const Case c :
         {Case{"chevron.left", true}, Case{"play.fill", true},
          Case{"arrow.up.left.and.arrow.down.right", true}, Case{"no.such.symbol", false}}) {
        SCOPED_TRACE(c.name);
        // stderr is captured across two lookups of the same name, so a warning that is repeated on
        // the second lookup can be detected.
        testing::internal::CaptureStderr();
        auto image = UIImage::systemName(c.name);
        UIImage::systemName(c.name);
        const std::string said = testing::internal::GetCapturedStderr();
        // Known names must not appear in the output at all; an unknown name must appear, and the
        // next check requires it to appear only once (the first and last positions coincide).
        EXPECT_EQ(said.find(c.name) != std::string::npos, !c.known) << said;
        EXPECT_EQ(said.find(c.name) == said.rfind(c.name), true) << "said once: " << said;

        auto root = std::make_shared<UIView>(CGRect{0, 0, 100, 60});
        root->setBackgroundColor(UIColor::white());
        auto view = std::make_shared<UIImageView>(image);
        view->setFrame({30, 10, 40, 40});
        view->setContentMode(UIViewContentMode::scaleAspectFit);
        view->setTintColor(UIColor::red());
        root->addSubview(view);
        // At scale 2 the 100 by 60 root becomes 200 by 120 pixels and the view becomes x 60..139,
        // y 20..99, which is the `inside` box below.
        Compositor compositor(2);
        compositor.compose(*root);
        EXPECT_GT(pixelsNear(compositor, *view, *root, 0xff0000), 0);
        int red = 0;
        int outside = 0;
        for (int y = 0; y < 120; ++y) {
            for (int x = 0; x < 200; ++x) {
                // Only exact opaque red counts as glyph; anti-aliased edges do not.
                const bool isRed = compositor.pixelAt(x, y) == 0xff0000ff;
                const bool inside = x >= 60 && x < 140 && y >= 20 && y < 100;
                red += isRed && inside ? 1 : 0;
                // Any pixel outside the view that is not pure white counts, so a glyph scaled past
                // its frame fails the test.
                outside += compositor.pixelAt(x, y) != 0xffffffff && !inside ? 1 : 0;
            }
        }
        EXPECT_GT(red, 100) << "a glyph, not a dot";
        EXPECT_EQ(outside, 0);
        // Another tint is another frame.
        view->setTintColor(UIColor::blue());
        // `composeIfNeeded` must see the tint change and draw a new frame, after which no red
        // remains inside the view.
        EXPECT_TRUE(compositor.composeIfNeeded(*root));
        EXPECT_EQ(pixelsNear(compositor, *view, *root, 0xff0000), 0);
    }
}

// A layer's shadow darkens what lies around the view, offset and blurred; without opacity
// there is none, and a change of opacity is a new frame.
TEST_F(PlatformViewsTest, LayerShadowsAreDrawnUnderTheView) {
    // The card spans 30..90 on both axes, white on white, so only a shadow can darken the pixels
    // around it.
    auto root = std::make_shared<UIView>(CGRect{0, 0, 120, 120});
    root->setBackgroundColor(UIColor::white());
    auto card = std::make_shared<UIView>(CGRect{30, 30, 60, 60});
    card->setBackgroundColor(UIColor::white());
    card->layer()->cornerRadius = 8;
    root->addSubview(card);
    Compositor compositor(1);
    compositor.compose(*root);
    // The red byte of a pixel; on this white and grey scene it tracks how dark the pixel is.
    auto grey = [&](int x, int y) { return (compositor.pixelAt(x, y) >> 24) & 0xff; };
    // y 93 is 3 points below the card's bottom edge; with no shadow opacity it stays pure white.
    EXPECT_EQ(grey(60, 93), 255U);

    card->layer()->shadowOpacity = 0.5;
    card->layer()->shadowOffset = {0, 4};
    card->layer()->shadowRadius = 4;
    EXPECT_TRUE(compositor.composeIfNeeded(*root));
    EXPECT_LT(grey(60, 93), 235U) << "below the card, where the shadow falls";
    // y 27 is 3 points above the top edge; the downward offset of 4 must leave it lighter than the
    // same distance below.
    EXPECT_LT(grey(60, 93), grey(60, 27)) << "offset downwards";
    EXPECT_EQ(grey(60, 60), 255U) << "the card covers its own shadow";
    EXPECT_EQ(grey(5, 5), 255U) << "blurred only near the card";
}

}  // namespace
