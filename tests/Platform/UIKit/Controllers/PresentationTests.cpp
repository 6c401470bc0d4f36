/*
 * Covers how a view controller loads its view and how modal presentation moves controllers on and
 * off screen: full-screen and sheet styles, refused double presentations, presentation from inside
 * containers, root replacement, alerts, popovers, the share sheet, the in-app browser and text
 * dumps of the window. PresentationTest::showRoot puts a Probe named "root" in a 390x844 key
 * window and drains its start-up calls. An animated presentation logs the loading and the
 * will-calls at once, and the did-calls and completion only after MainRunLoop::runUntilIdle(), so
 * each test reads the log in those two halves.
 */
#include <stdexcept>

#include "ControllerTestSupport.h"
#include "SafariServices/SFSafariViewController.h"
#include "UIKit/UIActivityViewController.h"
#include "UIKit/UIAlertController.h"
#include "UIKit/UIButton.h"
#include "UIKit/UIDevice.h"
#include "UIKit/UILabel.h"
#include "UIKit/UINavigationController.h"
#include "UIKit/UIWindow.h"

namespace {

using testing::ElementsAre;
using testing::IsEmpty;

class PresentationTest : public ControllerTest {
  protected:
    // A shown window whose root is "root", on screen, with the log emptied.
    std::shared_ptr<Probe> showRoot() {
        window = std::make_shared<UIWindow>(CGRect{0, 0, 390, 844});
        auto root = probe("root");
        window->setRootViewController(root);
        window->makeKeyAndVisible();
        // The run finishes root's appearance, so take() leaves the log empty for the test.
        MainRunLoop::runUntilIdle();
        take();
        return root;
    }

    std::shared_ptr<UIWindow> window;
};

TEST_F(PresentationTest, ViewLoadsLazilyOnceAndViewDidLoadSeesIt) {
    auto vc = probe("vc");
    // Making a probe loads nothing and logs nothing.
    EXPECT_FALSE(vc->isViewLoaded());
    EXPECT_THAT(*log, IsEmpty());
    auto view = vc->view();
    ASSERT_TRUE(view);
    // The first view() loads the view; the second call and loadViewIfNeeded reuse it, so exactly
    // one load pair is logged.
    EXPECT_EQ(vc->view(), view);
    vc->loadViewIfNeeded();
    EXPECT_THAT(take(), ElementsAre("vc.loadView", "vc.viewDidLoad"));
    // The view points back to its controller.
    EXPECT_EQ(view->viewController().get(), vc.get()) << "the view's next responder";
}

TEST_F(PresentationTest, ViewBuilderMakesTheViewBeforeViewDidLoad) {
    auto vc = probe("vc");
    auto built = std::make_shared<UIView>(CGRect{0, 0, 10, 10});
    int builds = 0;
    // The builder replaces the default view making; it counts each call and always returns the
    // same view.
    vc->setViewBuilder([&](UIViewController&) {
        ++builds;
        return built;
    });
    EXPECT_EQ(vc->view(), built);
    vc->view();
    // The second view() call reuses the built view, so the builder ran once.
    EXPECT_EQ(builds, 1);
}

TEST_F(PresentationTest, FullScreenPresentationAndDismissalCallBothSidesInOrder) {
    auto root = showRoot();
    auto modal = probe("modal");
    modal->setModalPresentationStyle(UIModalPresentationStyle::fullScreen);
    bool presented = false;
    // The completion writes into the same log so its place after the did-calls can be checked.
    root->present(modal, true, [&] {
        presented = true;
        log->push_back("completion");
    });

    EXPECT_EQ(root->presentedViewController(), modal);
    EXPECT_EQ(modal->presentingViewController(), root);
    EXPECT_TRUE(modal->isBeingPresented());
    // The modal loads its view before the presenter's willDisappear.
    EXPECT_THAT(take(), ElementsAre("modal.loadView", "modal.viewDidLoad", "root.willDisappear",
                                    "modal.willAppear"));
    EXPECT_FALSE(presented) << "the completion waits for the transition";
    MainRunLoop::runUntilIdle();
    EXPECT_THAT(take(), ElementsAre("root.didDisappear", "modal.didAppear", "completion"));
    EXPECT_EQ(modal->view()->window(), window) << "the presented view joins the window";

    // Dismissal sends the will-calls at once; the presented link stays until the run, and the
    // completion comes last.
    modal->dismiss(true, [&] { log->push_back("dismissed"); });
    EXPECT_THAT(take(), ElementsAre("modal.willDisappear", "root.willAppear"));
    EXPECT_EQ(root->presentedViewController(), modal) << "still there until the transition ends";
    MainRunLoop::runUntilIdle();
    EXPECT_THAT(take(), ElementsAre("modal.didDisappear", "root.didAppear", "dismissed"));
    EXPECT_EQ(root->presentedViewController(), nullptr);
    EXPECT_EQ(modal->presentingViewController(), nullptr);
    // After dismissal the modal's view is off the window.
    EXPECT_EQ(modal->view()->superview(), nullptr);
}

TEST_F(PresentationTest, OnlyFullScreenStylesMakeThePresenterDisappear) {
    struct Case {
        UIModalPresentationStyle style;
        bool presenterDisappears;
    };
    // presenterDisappears marks the styles where the presenter is expected to disappear and
    // reappear.
    for (const Case& c : {Case{UIModalPresentationStyle::fullScreen, true},
                          Case{UIModalPresentationStyle::currentContext, true},
                          Case{UIModalPresentationStyle::automatic, false},
                          Case{UIModalPresentationStyle::pageSheet, false},
                          Case{UIModalPresentationStyle::overFullScreen, false}}) {
        // Each case gets a fresh root, because showRoot makes a new window.
        auto root = showRoot();
        auto modal = probe("modal");
        modal->setModalPresentationStyle(c.style);
        root->present(modal, false);
        MainRunLoop::runUntilIdle();
        modal->dismiss(false);
        MainRunLoop::runUntilIdle();
        const auto events = take();
        // Requires exactly one willDisappear and one didAppear for root; with pageSheet neither is
        // logged, so rootHeard is false.
        const bool rootHeard =
            std::count(events.begin(), events.end(), "root.willDisappear") == 1 &&
            std::count(events.begin(), events.end(), "root.didAppear") == 1;
        // The style printed as a number identifies the failing case.
        EXPECT_EQ(rootHeard, c.presenterDisappears) << static_cast<int>(c.style);
        EXPECT_EQ(std::count(events.begin(), events.end(), "modal.didAppear"), 1);
        EXPECT_EQ(std::count(events.begin(), events.end(), "modal.didDisappear"), 1);
    }
}

TEST_F(PresentationTest, ASecondPresentationIsRefusedAndADismissalWaitsForThePresentation) {
    auto root = showRoot();
    auto first = probe("first");
    auto second = probe("second");
    int completions = 0;
    root->present(first, true, [&] { ++completions; });
    // A second presentation while the first is under way is refused, and its completion never
    // runs.
    root->present(second, true, [&] { ++completions; });
    EXPECT_EQ(root->presentedViewController(), first);

    // Dismissed in the same turn: the presentation finishes first.
    root->dismiss(true, [&] { log->push_back("dismissed"); });
    MainRunLoop::runUntilIdle();
    // Only the first presentation's completion ran.
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(root->presentedViewController(), nullptr);
    const auto events = take();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back(), "dismissed");
    // The refused controller never started to appear.
    EXPECT_EQ(std::count(events.begin(), events.end(), "second.willAppear"), 0);

    // Nothing to dismiss: nothing happens, no completion.
    bool called = false;
    root->dismiss(false, [&] { called = true; });
    MainRunLoop::runUntilIdle();
    EXPECT_FALSE(called);
}

TEST_F(PresentationTest, ContainedControllersPresentFromTheirContainerAndDismissClosesIt) {
    auto root = showRoot();
    auto page = probe("page");
    auto navigation = std::make_shared<UINavigationController>(page);
    root->present(navigation, true);
    MainRunLoop::runUntilIdle();
    EXPECT_EQ(page->navigationController(), navigation);
    EXPECT_EQ(navigation->visibleViewController(), page);
    EXPECT_EQ(page->presentingViewController(), root) << "answered for its container";
    // IsSupersetOf, because the loading calls are logged too.
    EXPECT_THAT(take(), testing::IsSupersetOf({"page.willAppear", "page.didAppear"}));

    // A screen presented from inside the navigation controller is the visible one.
    auto sheet = probe("sheet");
    page->present(sheet, false);
    // The sheet is recorded as presented by the navigation controller, not by page, and it becomes
    // the visible controller.
    EXPECT_EQ(navigation->presentedViewController(), sheet);
    EXPECT_EQ(navigation->visibleViewController(), sheet);
    MainRunLoop::runUntilIdle();

    // Dismissing the whole stack from the root: top first, then what it sat on.
    root->dismiss(true);
    MainRunLoop::runUntilIdle();
    take();
    EXPECT_EQ(root->presentedViewController(), nullptr);
    EXPECT_EQ(navigation->presentedViewController(), nullptr);

    // A screen inside a presented navigation controller closes that controller.
    auto again = std::make_shared<UINavigationController>(probe("inner"));
    root->present(again, false);
    MainRunLoop::runUntilIdle();
    // The inner screen's navigationController is again itself, so this dismisses the presented
    // navigation controller.
    again->topViewController()->navigationController()->dismiss(true);
    MainRunLoop::runUntilIdle();
    EXPECT_EQ(root->presentedViewController(), nullptr);
}

TEST_F(PresentationTest, ReplacingTheRootReleasesTheOldRootAndWhatItPresents) {
    auto root = showRoot();
    // Weak pointers to check that replacing the root releases both controllers.
    std::weak_ptr<UIViewController> weakRoot = root;
    auto modal = probe("modal");
    modal->setModalPresentationStyle(UIModalPresentationStyle::fullScreen);
    std::weak_ptr<UIViewController> weakModal = modal;
    root->present(modal, false);
    MainRunLoop::runUntilIdle();
    // Dropping the local references leaves the window as the only owner.
    root.reset();
    modal.reset();
    take();

    auto next = probe("next");
    // next loads and starts to appear only after the modal's disappear calls.
    window->setRootViewController(next);
    // The covered root had already disappeared; only the modal leaves the screen.
    EXPECT_THAT(take(), ElementsAre("modal.willDisappear", "modal.didDisappear", "next.loadView",
                                    "next.viewDidLoad", "next.willAppear"));
    MainRunLoop::runUntilIdle();
    EXPECT_THAT(take(), ElementsAre("next.didAppear"));
    // With the root replaced, nothing else keeps the old root or its modal alive.
    EXPECT_TRUE(weakRoot.expired());
    EXPECT_TRUE(weakModal.expired());
    // Only the new root's view stays in the window.
    ASSERT_EQ(window->subviews().size(), 1U);
    EXPECT_EQ(window->subviews().front(), next->view());
}

TEST_F(PresentationTest, ChoosingAnAlertActionDismissesTheAlertThenRunsTheHandler) {
    auto root = showRoot();
    auto alert = UIAlertController::make("Cancel", "Are you sure?", UIAlertControllerStyle::alert);
    std::vector<std::string> ran;
    alert->addAction(UIAlertAction::make("Cancel", UIAlertActionStyle::cancel));
    alert->addAction(UIAlertAction::make("Delete", UIAlertActionStyle::destructive,
                                         [&](const std::shared_ptr<UIAlertAction>& action) {
                                             ran.push_back(*action->title());
                                             EXPECT_EQ(root->presentedViewController(), nullptr);
                                         }));
    EXPECT_FALSE(alert->chooseAction(1)) << "an alert that is not shown takes no taps";

    root->present(alert, true);
    MainRunLoop::runUntilIdle();
    EXPECT_THAT(take(), testing::Not(testing::Contains("root.willDisappear")))
        << "an alert leaves its presenter on screen";
    // A tap on the alert's "Delete" button chooses that action.
    auto panel = alert->view()->subviews().at(0);
    auto deleteButton = std::dynamic_pointer_cast<UIButton>(panel->subviews().back());
    ASSERT_TRUE(deleteButton);
    EXPECT_EQ(deleteButton->currentTitle(), "Delete");
    // Sends the button's touch-up event, as a tap would.
    deleteButton->sendActions(UIControlEvents::touchUpInside);
    // A second choice is refused while the first dismissal is pending.
    EXPECT_FALSE(alert->chooseAction(0)) << "one choice per alert";
    // The handler waits for the dismissal, which finishes only in the run.
    EXPECT_TRUE(ran.empty());
    MainRunLoop::runUntilIdle();
    EXPECT_THAT(ran, ElementsAre("Delete"));
    EXPECT_EQ(root->presentedViewController(), nullptr);
}

TEST_F(PresentationTest, APopoverNeedsAnAnchorBeforeItIsPresented) {
    auto root = showRoot();
    // An empty item list; only the popover anchor matters here.
    auto sheet = std::make_shared<UIActivityViewController>(std::vector<std::any>{});
    sheet->setModalPresentationStyle(UIModalPresentationStyle::popover);
    // A popover without a source view throws invalid_argument and nothing is presented.
    EXPECT_THROW(root->present(sheet, true), std::invalid_argument);
    EXPECT_EQ(root->presentedViewController(), nullptr);

    sheet->popoverPresentationController()->setSourceView(root->view());
    sheet->popoverPresentationController()->setSourceRect({1, 2, 3, 4});
    std::optional<bool> completed;
    sheet->setCompletionWithItemsHandler([&](const auto& /*type*/, bool done, const auto& /*items*/,
                                             const auto& /*error*/) { completed = done; });
    root->present(sheet, true);
    MainRunLoop::runUntilIdle();
    // finish() with no activity and false reports that nothing was shared; it returns true because
    // the sheet is shown.
    EXPECT_TRUE(sheet->finish(std::nullopt, false));
    MainRunLoop::runUntilIdle();
    // The handler got done=false and the sheet was dismissed.
    EXPECT_EQ(completed, false);
    EXPECT_EQ(root->presentedViewController(), nullptr);
}

// The sheet as a person meets it: it says what is shared, and both "Cancel" and a touch
// outside it close it without sharing. On a pad it stands at its anchor.
TEST_F(PresentationTest, TheShareSheetListsWhatIsSharedAndCancelOrATouchOutsideClosesIt) {
    auto root = showRoot();
    auto anchor = std::make_shared<UIButton>(CGRect{20, 100, 80, 40});
    root->view()->addSubview(anchor);
    std::vector<bool> finished;
    // Makes a fresh sheet on each call; the handler appends each done flag. The anchor is set only
    // when the sheet has a popover controller.
    const auto present = [&] {
        auto sheet = std::make_shared<UIActivityViewController>(std::vector<std::any>{
            URL::fileURLWithPath("/books/Orvanel.pdf"), std::string("Read this")});
        sheet->setCompletionWithItemsHandler([&](const auto& /*type*/, bool done, const auto&,
                                                 const auto&) { finished.push_back(done); });
        if (auto popover = sheet->popoverPresentationController()) {
            popover->setSourceView(root->view());
            popover->setSourceRect(anchor->frame());
        }
        root->present(sheet, true);
        MainRunLoop::runUntilIdle();
        return sheet;
    };

    auto sheet = present();
    std::vector<std::string> listed;
    // Collects the labels tagged "sharedItem" in panel order: a file URL is listed by its last
    // path component and the text as given.
    for (const auto& view : sheet->panel()->subviews()) {
        if (view->accessibilityIdentifier() == "sharedItem") {
            listed.push_back(std::dynamic_pointer_cast<UILabel>(view)->text());
        }
    }
    EXPECT_THAT(listed, ElementsAre("Orvanel.pdf", "Read this"));
    // Panel bounds in window coordinates, so the checks below compare them with the window's
    // bounds.
    const CGRect panel = sheet->panel()->convertRectTo(sheet->panel()->bounds(), window.get());
    EXPECT_TRUE(CGRect(window->bounds()).contains({panel.minX(), panel.minY()}));
    EXPECT_LE(panel.maxY(), window->bounds().maxY());
    if (UIDevice::current().userInterfaceIdiom() == UIUserInterfaceIdiom::pad) {
        EXPECT_NEAR(panel.minY(), anchor->frame().maxY(), 10) << "just below its anchor";
    } else {
        EXPECT_NEAR(panel.maxY(), window->bounds().maxY(), 10) << "at the bottom";
    }
    window->tap({panel.midX(), panel.minY() + 4});  // inside: nothing happens
    MainRunLoop::runUntilIdle();
    EXPECT_EQ(root->presentedViewController(), sheet);
    // A tap on "cancelButton" closes the sheet.
    ASSERT_TRUE(window->tapView("cancelButton"));
    MainRunLoop::runUntilIdle();
    EXPECT_EQ(root->presentedViewController(), nullptr);

    present();
    // A tap near the window's top closes the second sheet as well.
    window->tap({window->bounds().midX(), 10});
    MainRunLoop::runUntilIdle();
    EXPECT_EQ(root->presentedViewController(), nullptr);
    // Both closes report that nothing was shared.
    EXPECT_THAT(finished, ElementsAre(false, false));
}

}  // namespace

namespace {

class Home : public UIViewController {
  public:
    // Counts viewWillLayoutSubviews calls to show that layout is batched.
    int layoutPasses = 0;
    void viewWillLayoutSubviews() override { ++layoutPasses; }
};

TEST_F(PresentationTest, WindowIsLaidOutOnTheNextTurnAndItsDumpListsControllersAndViews) {
    window = std::make_shared<UIWindow>(CGRect{0, 0, 100, 200});
    auto home = std::make_shared<Home>();
    home->setTitle("Home");
    window->setRootViewController(std::make_shared<UINavigationController>(home));
    window->makeKeyAndVisible();
    auto alert = UIAlertController::make("Error", "Offline", UIAlertControllerStyle::alert);
    alert->addAction(UIAlertAction::make("Ok", UIAlertActionStyle::defaultStyle));
    home->present(alert, false);
    // Layout waits for the loop, so no pass has run yet.
    EXPECT_EQ(home->layoutPasses, 0);
    MainRunLoop::runUntilIdle();
    EXPECT_EQ(home->layoutPasses, 1) << "one pass for all the changes of one turn";
    // The dump indents two spaces per level and lists a presented controller on a "presents" line;
    // the alert reports its style as overFullScreen/crossDissolve.
    const std::string controllers =
        "UINavigationController visible\n"
        "  (anonymous namespace)::Home title=\"Home\" visible\n"
        "  presents UIAlertController title=\"Error\" style=overFullScreen/crossDissolve "
        "visible alert message=\"Offline\" actions=[\"Ok\"]\n";
    EXPECT_EQ(dumpControllerHierarchy(*window->rootViewController()), controllers);
    // The view lines' format is the view dump's; check only what the controllers placed.
    const std::string dump = dumpWindow(*window);
    // rfind with position 0 equals 0 only when the dump starts with this prefix.
    EXPECT_EQ(dump.rfind("key window\n" + controllers + "UIWindow (0,0,100,200)\n", 0), 0U) << dump;
    // Home's view starts under the 44-point bar: 200 - 44 = 156 high.
    EXPECT_THAT(dump, testing::HasSubstr(
                          "    UIView (0,44,100,156) controller=(anonymous namespace)::Home\n"
                          "    UINavigationBar (0,0,100,44) title=\"Home\"\n"));
    EXPECT_THAT(dump, testing::HasSubstr("text=\"Offline\""));
    // The panel fits the narrow window; its one button spans it under the texts.
    EXPECT_THAT(dump, testing::HasSubstr("UIButton (0,81,84,44) title=\"Ok\""));
}

TEST_F(PresentationTest, InAppBrowserClosesWithItsDoneButton) {
    auto root = showRoot();
    // value() unwraps the parsed URL.
    auto browser =
        std::make_shared<SFSafariViewController>(URL::fromString("https://example.org/").value());
    root->present(browser, true);
    MainRunLoop::runUntilIdle();
    ASSERT_EQ(root->presentedViewController(), browser);
    EXPECT_EQ(browser->doneButton()->currentTitle(), "Done");
    // The done button dismisses the browser, and root is visible again.
    EXPECT_TRUE(window->tapView("doneButton"));
    MainRunLoop::runUntilIdle();
    EXPECT_EQ(root->presentedViewController(), nullptr);
    EXPECT_TRUE(root->isVisible());
}

TEST_F(PresentationTest, CoveredScreensLeaveTheWindowUntilUncoveredAndDumpsNameEachScreen) {
    auto root = showRoot();
    auto rootButton = std::make_shared<UIButton>(CGRect{0, 100, 100, 44});
    rootButton->setAccessibilityIdentifier("playButton");
    root->view()->addSubview(rootButton);
    auto modal = probe("modal");
    modal->setModalPresentationStyle(UIModalPresentationStyle::fullScreen);
    // Loads the modal's view early so its button can be added before the presentation.
    modal->loadViewIfNeeded();
    auto modalButton = std::make_shared<UIButton>(CGRect{0, 100, 100, 44});
    modalButton->setAccessibilityIdentifier("playButton");
    // Both buttons share the "playButton" identifier, so the lookup shows which screen is in the
    // window.
    modal->view()->addSubview(modalButton);

    root->present(modal, true);
    EXPECT_EQ(root->view()->window(), window) << "still there while the transition runs";
    MainRunLoop::runUntilIdle();
    // After a full-screen presentation the covered root's view leaves the window.
    EXPECT_EQ(root->view()->window(), nullptr);
    EXPECT_EQ(window->viewWithAccessibilityIdentifier("playButton"), modalButton);
    const std::string covered = dumpWindow(*window);
    // The dump names each screen's view by its controller's type.
    EXPECT_THAT(covered, testing::HasSubstr("UIView (0,0,390,844) controller=Probe\n"));
    EXPECT_THAT(covered, testing::Not(testing::HasSubstr("UIButton (0,100,100,44)\n  ")));

    window->transitionToSize({844, 390});  // turned while covered
    modal->dismiss(true);
    // Dismissal puts root's view back at once, sized to the window's turned bounds.
    EXPECT_EQ(root->view()->window(), window) << "back before it appears";
    EXPECT_EQ(root->view()->frame(), window->bounds());
    MainRunLoop::runUntilIdle();
    // After the run the window holds only root's view, and its button is the one found.
    EXPECT_EQ(window->subviews(), std::vector<std::shared_ptr<UIView>>{root->view()});
    EXPECT_EQ(window->viewWithAccessibilityIdentifier("playButton"), rootButton);

    // A sheet leaves the presenter where it is.
    auto sheet = probe("sheet");
    sheet->setModalPresentationStyle(UIModalPresentationStyle::pageSheet);
    root->present(sheet, false);
    MainRunLoop::runUntilIdle();
    EXPECT_EQ(root->view()->window(), window);
}

}  // namespace
