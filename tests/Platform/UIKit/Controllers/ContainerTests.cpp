/*
 * Checks how the navigation, tab bar and page view containers move their children on and off
 * screen, and how size changes and device rotation reach controllers. Every controller is a Probe
 * from the shared fixture, so all life-cycle calls land in one log as "name.call", and take()
 * drains it so each expectation sees only the calls since the last drain.
 * MainRunLoop::runUntilIdle() is where animated transitions finish: calls logged before it are the
 * will-half and those after it are the did-half. ContainerTest::show puts a root in a 390x844 key
 * window and discards the start-up calls.
 */
#include "ControllerTestSupport.h"
#include "UIKit/UIBarButtonItem.h"
#include "UIKit/UIDevice.h"
#include "UIKit/UINavigationController.h"
#include "UIKit/UINavigationItem.h"
#include "UIKit/UIPageViewController.h"
#include "UIKit/UIScreen.h"
#include "UIKit/UITabBarController.h"
#include "UIKit/UIWindow.h"

namespace {

using testing::ElementsAre;
using testing::IsEmpty;

class ContainerTest : public ControllerTest {
  protected:
    // Runs the loop before take() so the root's appearance calls from makeKeyAndVisible finish and
    // are dropped, and each test starts from an empty log with the root on screen.
    void show(const std::shared_ptr<UIViewController>& root) {
        window = std::make_shared<UIWindow>(CGRect{0, 0, 390, 844});
        window->setRootViewController(root);
        window->makeKeyAndVisible();
        MainRunLoop::runUntilIdle();
        take();
    }

    // A member, so the window and the controllers it roots live until the fixture ends.
    std::shared_ptr<UIWindow> window;
};

TEST_F(ContainerTest, NavigationPushAndPopMoveAppearanceBetweenTopControllers) {
    auto first = probe("first");
    auto navigation = std::make_shared<UINavigationController>(first);
    first->setTitle("First");
    show(navigation);
    EXPECT_EQ(first->navigationController(), navigation);

    auto second = probe("second");
    second->setTitle("Second");
    // Animated push: the outgoing will-call, the new controller's lazy view load and its will-call
    // are logged at once, and the did-calls wait for the next idle run.
    navigation->pushViewController(second, true);
    EXPECT_EQ(navigation->topViewController(), second);
    EXPECT_EQ(navigation->navigationBar()->topItem()->title(), "Second");
    EXPECT_THAT(take(), ElementsAre("first.willDisappear", "second.loadView", "second.viewDidLoad",
                                    "second.willAppear"));
    MainRunLoop::runUntilIdle();
    EXPECT_THAT(take(), ElementsAre("first.didDisappear", "second.didAppear"));

    // Content sits under the bar, so the bar stays reachable.
    EXPECT_EQ(second->view()->frame(),
              (CGRect{0, UINavigationBar::height, 390, 844 - UINavigationBar::height}));
    // The bar is the last subview, so it is drawn above the content.
    EXPECT_EQ(navigation->view()->subviews().back(), navigation->navigationBar());

    // Pop returns the removed controller. Nothing is taken before the run here, so take() sees the
    // will-calls and did-calls together.
    EXPECT_EQ(navigation->popViewController(true), second);
    EXPECT_EQ(navigation->viewControllers().size(), 1U);
    MainRunLoop::runUntilIdle();
    EXPECT_THAT(take(), ElementsAre("second.willDisappear", "first.willAppear",
                                    "second.didDisappear", "first.didAppear"));
    // A popped controller no longer has the navigation controller as its parent.
    EXPECT_EQ(second->parent(), nullptr);
    EXPECT_EQ(navigation->popViewController(true), nullptr) << "the root stays";
}

TEST_F(ContainerTest, BarButtonItemsAreButtonsInTheBarThatSendToALiveTargetOnly) {
    // A local screen whose done() is the action the item sends; taps counts each delivery.
    struct Screen : UIViewController {
        int taps = 0;
        void done() { ++taps; }
    };
    auto screen = std::make_shared<Screen>();
    auto item = UIBarButtonItem::make(UIBarButtonSystemItem::done, screen, &Screen::done);
    item->setTintColor(UIColor(1, 0, 0));
    screen->navigationItem()->setRightBarButtonItem(item);
    EXPECT_EQ(item->title(), "Done");
    EXPECT_EQ(item->target().get(), screen.get());
    EXPECT_FALSE(item->tap()) << "no bar shows the item yet: nothing to touch";

    auto window = std::make_shared<UIWindow>(CGRect{0, 0, 390, 844});
    auto navigation = std::make_shared<UINavigationController>(screen);
    window->setRootViewController(navigation);
    window->makeKeyAndVisible();
    MainRunLoop::runUntilIdle();
    // Once the navigation bar has laid out, the item has a view hosted by that bar; ASSERT stops
    // the test if it does not.
    auto view = item->view();
    ASSERT_TRUE(view);
    EXPECT_EQ(view->superview(), navigation->navigationBar());
    // In the 390-wide window a minimum x above 300 means the item is at the right-hand end of the
    // bar.
    EXPECT_GT(view->frame().minX(), 300) << "a right item sits at the trailing edge";
    // A tap found by the title "Done" and a direct item->tap() both reach Screen::done, so taps
    // goes 1 then 2.
    EXPECT_TRUE(window->tapView("Done"));
    EXPECT_EQ(screen->taps, 1);
    EXPECT_TRUE(item->tap());
    EXPECT_EQ(screen->taps, 2);

    // A disabled item refuses the tap, and enabling it again restores it for the checks that
    // follow.
    item->setEnabled(false);
    EXPECT_FALSE(item->tap());
    item->setEnabled(true);
    auto share = std::make_shared<UIBarButtonItem>(UIBarButtonSystemItem::action);
    share->setAccessibilityIdentifier("shareButtonPressed");
    // Left items added after the bar is shown appear only after the next run, then can be found by
    // accessibility identifier.
    screen->navigationItem()->setLeftBarButtonItems({share});
    MainRunLoop::runUntilIdle();
    EXPECT_TRUE(window->viewWithAccessibilityIdentifier("shareButtonPressed"));
    // Adding left items does not change the bar's fixed height.
    EXPECT_EQ(navigation->navigationBar()->frame().height(), UINavigationBar::height);

    // Covered by another view, the bar's button takes no touch.
    auto cover = std::make_shared<UIView>(window->bounds());
    window->addSubview(cover);
    EXPECT_FALSE(item->tap());
    cover->removeFromSuperview();

    // Dropping the window's root and the local strong references leaves the item's target held
    // only weakly.
    window->setRootViewController(nullptr);
    navigation.reset();
    screen.reset();  // held weakly: the item does not keep its screen
    EXPECT_FALSE(item->tap());
}

TEST_F(ContainerTest, TabBarShowsOnlyItsSelectedController) {
    auto tabs = std::make_shared<UITabBarController>();
    auto a = probe("a");
    auto b = probe("b");
    // Not animated, so selecting the first tab needs no run beyond the one in show().
    tabs->setViewControllers({a, b}, false);
    show(tabs);
    EXPECT_EQ(tabs->selectedViewController(), a);
    EXPECT_EQ(a->tabBarController(), tabs);
    EXPECT_THAT(*log, IsEmpty());
    // Switching tabs is not animated here: all six calls, including both did-calls, are logged
    // without running the loop, and b loads its view on first selection.
    tabs->setSelectedIndex(1);
    EXPECT_THAT(take(), ElementsAre("a.willDisappear", "b.loadView", "b.viewDidLoad",
                                    "b.willAppear", "a.didDisappear", "b.didAppear"));
    // Only the selected child's view is in the hierarchy; a's view is detached.
    EXPECT_EQ(b->view()->superview(), tabs->view());
    EXPECT_EQ(a->view()->superview(), nullptr);
    // With two tabs, index 5 is out of range and the selection stays at 1.
    tabs->setSelectedIndex(5);
    EXPECT_EQ(tabs->selectedIndex(), 1U);
}

// Pages 0..n-1 in a list, without wrapping around.
class Pages : public UIPageViewControllerDataSource, public UIPageViewControllerDelegate {
  public:
    // Order sets each page's neighbours; controllers are matched by shared_ptr identity.
    std::vector<std::shared_ptr<UIViewController>> pages;
    // Delegate calls, written with page indices so the expectations can compare strings.
    EventLog calls;

    std::shared_ptr<UIViewController> viewControllerBefore(
        UIPageViewController& /*pvc*/, const std::shared_ptr<UIViewController>& vc) override {
        const auto i = indexOf(vc);
        // indexOf gives -1 for an unknown controller, so the i > 0 test returns nullptr for page 0
        // and for unknown ones.
        return i > 0 ? pages[i - 1] : nullptr;
    }
    std::shared_ptr<UIViewController> viewControllerAfter(
        UIPageViewController& /*pvc*/, const std::shared_ptr<UIViewController>& vc) override {
        const auto i = indexOf(vc);
        // The cast keeps the comparison signed so -1 is not turned into a huge unsigned value. For
        // the last page i + 1 equals the size and nullptr ends forward turns.
        return i + 1 < static_cast<long>(pages.size()) ? pages[i + 1] : nullptr;
    }
    void willTransitionTo(UIPageViewController& /*pvc*/,
                          const std::vector<std::shared_ptr<UIViewController>>& pending) override {
        // Logs the index of the first pending page; at() throws if the list is empty.
        calls.push_back("will " + std::to_string(indexOf(pending.at(0))));
    }
    void didFinishAnimating(UIPageViewController& pvc, bool finished,
                            const std::vector<std::shared_ptr<UIViewController>>& previous,
                            bool completed) override {
        // An abandoned turn from page 0 gives "did finished=1 previous=0 completed=0 shown=0".
        calls.push_back("did finished=" + std::to_string(static_cast<int>(finished)) +
                        " previous=" + std::to_string(indexOf(previous.at(0))) +
                        " completed=" + std::to_string(static_cast<int>(completed)) +
                        " shown=" + std::to_string(indexOf(pvc.viewControllers().at(0))));
    }

  private:
    // std::find compares the pointers; -1 when the controller is not in pages.
    long indexOf(const std::shared_ptr<UIViewController>& vc) const {
        const auto found = std::find(pages.begin(), pages.end(), vc);
        return found == pages.end() ? -1 : found - pages.begin();
    }
};

TEST_F(ContainerTest, PageTurnsCompleteOrAbandonWithTheDelegateCalls) {
    auto pvc = std::make_shared<UIPageViewController>(
        UIPageViewControllerTransitionStyle::scroll,
        UIPageViewControllerNavigationOrientation::horizontal);
    // Held by shared_ptr because setDataSource and setDelegate take shared pointers; the reset
    // below relies on this object being the only owner.
    auto pages = std::make_shared<Pages>();
    pages->pages = {probe("p0"), probe("p1")};
    pvc->setDataSource(pages);
    pvc->setDelegate(pages);
    bool shown = false;
    // The completion records whether setting the first page finished; show() runs the loop that
    // delivers it.
    pvc->setViewControllers({pages->pages[0]}, UIPageViewControllerNavigationDirection::forward,
                            true, [&](bool finished) { shown = finished; });
    show(pvc);
    EXPECT_TRUE(shown);
    EXPECT_EQ(pages->pages[0]->parent(), pvc);

    // viewControllerBefore returns nullptr for page 0, so no turn begins.
    EXPECT_FALSE(pvc->beginPageTurn(UIPageViewControllerNavigationDirection::reverse))
        << "nothing before the first page";
    // Beginning a forward turn already loads p1 and sends the will-calls. Abandoning it reverses
    // them, so p1 disappears and p0 appears again, all without running the loop.
    EXPECT_TRUE(pvc->beginPageTurn(UIPageViewControllerNavigationDirection::forward));
    pvc->abandonPageTurn();
    EXPECT_EQ(pvc->viewControllers().at(0), pages->pages[0]);
    EXPECT_THAT(take(), ElementsAre("p0.willDisappear", "p1.loadView", "p1.viewDidLoad",
                                    "p1.willAppear", "p1.willDisappear", "p1.didDisappear",
                                    "p0.willAppear", "p0.didAppear"));

    EXPECT_TRUE(pvc->beginPageTurn(UIPageViewControllerNavigationDirection::forward));
    // Completing the turn detaches p0 and puts p1's view under the page controller's view.
    pvc->completePageTurn();
    EXPECT_EQ(pvc->viewControllers().at(0), pages->pages[1]);
    EXPECT_EQ(pages->pages[0]->parent(), nullptr);
    EXPECT_EQ(pages->pages[1]->view()->superview(), pvc->view());
    EXPECT_FALSE(pvc->beginPageTurn(UIPageViewControllerNavigationDirection::forward))
        << "nothing after the last page";
    // Each turn logs one "will 1" and one did-call. The abandoned turn reports completed=0 with
    // page 0 still shown, and the completed one reports completed=1 with page 1 shown.
    EXPECT_THAT(pages->calls,
                ElementsAre("will 1", "did finished=1 previous=0 completed=0 shown=0", "will 1",
                            "did finished=1 previous=0 completed=1 shown=1"));

    // Held weakly: a released data source ends the page turns.
    pages.reset();
    // From page 1 a reverse turn would have page 0 to go to, so the refusal comes from the
    // released data source.
    EXPECT_FALSE(pvc->beginPageTurn(UIPageViewControllerNavigationDirection::reverse));
}

TEST_F(ContainerTest, SizeTransitionReachesChildrenAndRunsAlongsideThenCompletion) {
    auto parent = probe("parent");
    auto child = probe("child");
    // addChild followed by didMove is the containment order that makes child receive the parent's
    // size transition.
    parent->addChild(child);
    child->didMove(parent);
    show(parent);

    // willTransition goes parent then child, then the alongside blocks run in the same order, all
    // at once. The completion blocks wait for the run.
    window->transitionToSize({844, 390});
    EXPECT_THAT(take(), ElementsAre("parent.willTransition 844x390", "child.willTransition 844x390",
                                    "parent.alongside", "child.alongside"));
    EXPECT_EQ(parent->view()->frame().size, (CGSize{844, 390})) << "the root view follows";
    MainRunLoop::runUntilIdle();
    EXPECT_THAT(take(), ElementsAre("parent.transitionCompleted", "child.transitionCompleted"));
}

TEST_F(ContainerTest, DeviceRotationTurnsTheWindowOnlyWhereTheOrientationIsSupported) {
    // Returns lock as the application-wide allowed mask, starting at portrait only.
    struct Delegate : UIApplicationDelegate {
        UIInterfaceOrientationMask lock = UIInterfaceOrientationMask::portrait;
        UIInterfaceOrientationMask supportedInterfaceOrientationsFor(
            UIApplication& /*app*/, const std::shared_ptr<UIWindow>& /*window*/) override {
            return lock;
        }
    };
    auto delegate = std::make_shared<Delegate>();
    UIApplication::shared().setDelegate(delegate);
    auto root = probe("root");
    show(root);
    auto& device = UIDevice::current();
    // The window takes the main screen's portrait size so the swap check below compares against
    // it.
    const CGSize portrait = UIScreen::main().bounds().size;
    window->setFrame({0, 0, portrait.width, portrait.height});

    // With the lock at portrait, the landscape device orientation causes no transition calls.
    device.setOrientation(UIDeviceOrientation::landscapeLeft);
    EXPECT_THAT(take(), IsEmpty()) << "the lock keeps the interface in portrait";
    // The device goes back to portrait before the lock widens, so the landscapeLeft that follows
    // is a new change.
    device.setOrientation(UIDeviceOrientation::portrait);

    delegate->lock = UIInterfaceOrientationMask::all;
    device.setOrientation(UIDeviceOrientation::landscapeLeft);
    // The device's landscapeLeft maps to the interface's landscapeRight, and the window's width
    // and height swap.
    EXPECT_EQ(window->interfaceOrientation(), UIInterfaceOrientation::landscapeRight);
    EXPECT_EQ(window->frame().size, (CGSize{portrait.height, portrait.width}));
    EXPECT_THAT(take(), testing::Contains(testing::StartsWith("root.willTransition")));

    root->mask = UIInterfaceOrientationMask::landscape;  // the screen's own limit counts too
    // The root allows only landscape, so portrait is refused even though the delegate allows all;
    // both masks must allow an orientation.
    device.setOrientation(UIDeviceOrientation::portrait);
    EXPECT_EQ(window->interfaceOrientation(), UIInterfaceOrientation::landscapeRight);
    root->mask = UIInterfaceOrientationMask::all;
    // faceUp comes between the two changes; with both masks at all, the final portrait is
    // accepted.
    device.setOrientation(UIDeviceOrientation::faceUp);
    device.setOrientation(UIDeviceOrientation::portrait);
    EXPECT_EQ(window->interfaceOrientation(), UIInterfaceOrientation::portrait);
    MainRunLoop::runUntilIdle();
}

}  // namespace
