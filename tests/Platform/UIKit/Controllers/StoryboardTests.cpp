/*
 * Tests for storyboards and nibs that are registered by name: controllers built from scenes,
 * outlets connected before viewDidLoad, clear errors for missing names, and button-driven
 * transitions between scenes. Each test registers a storyboard called "Test" (and at times a nib
 * called "Cell"). It creates controllers from it and checks them after the main run loop goes
 * idle. The fixture unregisters both names after every test, so a registration never carries into
 * the next test.
 */
#include <stdexcept>

#include "ControllerTestSupport.h"
#include "UIKit/UIButton.h"
#include "UIKit/UIEvent.h"
#include "UIKit/UINavigationController.h"
#include "UIKit/UINib.h"
#include "UIKit/UIStoryboard.h"
#include "UIKit/UIWindow.h"

namespace {

// Scene controller whose builder fills `outlet`. viewDidLoad records whether the outlet was
// already set, which shows whether the builder ran before the hook.
class Screen : public UIViewController {
  public:
    // Weak, so the built view tree alone keeps the label alive. It reads as expired until a
    // builder assigns it.
    std::weak_ptr<UIView> outlet;
    bool outletAtLoad = false;
    void viewDidLoad() override { outletAtLoad = !outlet.expired(); }
};

class StoryboardTest : public ControllerTest {
  protected:
    // Unregister before the base teardown, so the next test starts with neither name known.
    void TearDown() override {
        UIStoryboard::unregisterStoryboard("Test");
        UINib::unregisterNib("Cell");
        ControllerTest::TearDown();
    }
};

TEST_F(StoryboardTest, ScenesMakeFreshControllersWhoseBuilderConnectsOutletsBeforeViewDidLoad) {
    UIStoryboard::registerStoryboard(
        "Test", {.initialViewControllerIdentifier = "Screen",
                 .viewControllers = {{"Screen", UIStoryboard::scene<Screen>([](Screen& s) {
                                          auto root = std::make_shared<UIView>();
                                          auto label = std::make_shared<UIView>();
                                          root->addSubview(label);
                                          // The root holds the label as a subview, so this weak
                                          // outlet stays valid after the builder returns.
                                          s.outlet = label;
                                          return root;
                                      })}}});
    auto storyboard = UIStoryboard::named("Test");
    auto first = std::dynamic_pointer_cast<Screen>(storyboard->instantiateInitialViewController());
    auto second = storyboard->instantiateViewController<Screen>("Screen");
    ASSERT_TRUE(first && second);
    // Each instantiation builds a new controller, even for the same identifier.
    EXPECT_NE(first, second);
    // Instantiating does not build the view. The builder only runs when the view is loaded.
    EXPECT_FALSE(first->isViewLoaded());
    first->loadViewIfNeeded();
    EXPECT_TRUE(first->outletAtLoad);
    EXPECT_EQ(first->storyboard()->name(), "Test");
}

TEST_F(StoryboardTest, MissingStoryboardsIdentifiersAndNibsAreClearErrors) {
    // An empty description has no initial identifier. Asking for the initial controller then gives
    // null, while an unknown identifier throws.
    UIStoryboard::registerStoryboard("Test", {});
    EXPECT_EQ(UIStoryboard::named("Test")->instantiateInitialViewController(), nullptr);
    try {
        UIStoryboard::named("Test")->instantiateViewController("Nowhere");
        ADD_FAILURE() << "expected an error";
    } catch (const std::invalid_argument& error) {
        // The message quotes the identifier that was asked for.
        EXPECT_THAT(error.what(), testing::HasSubstr("\"Nowhere\""));
    }
    EXPECT_THROW(UIStoryboard::named("Absent"), std::invalid_argument);
    EXPECT_THROW(UINib("Cell").instantiate(), std::invalid_argument);
}

TEST_F(StoryboardTest, NibInstantiatesFreshTopLevelViewsAndCanBeAControllersView) {
    // The factory runs again for each instantiate, so every call returns new view objects.
    UINib::registerNib("Cell", [] {
        return std::vector<std::shared_ptr<UIView>>{std::make_shared<UIView>(CGRect{0, 0, 1, 2})};
    });
    auto once = UINib("Cell").instantiate();
    auto twice = UINib("Cell").instantiate();
    ASSERT_EQ(once.size(), 1U);
    EXPECT_NE(once.front(), twice.front());
    // A controller made with a nib name takes that nib's top-level view as its view, as the
    // matching frame shows.
    auto vc = std::make_shared<UIViewController>("Cell");
    EXPECT_EQ(vc->view()->frame(), (CGRect{0, 0, 1, 2}));
}

// A storyboard whose "Source" scene has a button "next" linked to the scene "Target".
void registerLinkedScenes(UIStoryboardSegueKind kind,
                          std::optional<UIModalPresentationStyle> style = std::nullopt) {
    // The source root is 390 by 844 with the button at {20, 100, 120, 44}. Both match the window
    // the tests use.
    UIStoryboard::registerStoryboard(
        "Test", {.initialViewControllerIdentifier = "Source",
                 .viewControllers = {
                     {"Source", UIStoryboard::scene<UIViewController>([=](UIViewController& c) {
                          auto root = std::make_shared<UIView>(CGRect{0, 0, 390, 844});
                          auto next = std::make_shared<UIButton>(UIButtonType::system);
                          next->setFrame({20, 100, 120, 44});
                          next->setAccessibilityIdentifier("next");
                          root->addSubview(next);
                          // `kind` and `style` are captured by value, so the builder can still use
                          // them when the scene loads, after this helper has returned.
                          UIStoryboard::connectSegue(*next, c, "Target", kind, style);
                          return root;
                      })},
                     {"Target", UIStoryboard::scene<Screen>(nullptr)}}});
}

// A finger on the middle of the window's view with that identifier.
void touch(const std::shared_ptr<UIWindow>& window, const std::string& identifier) {
    // The button's window frame {20, 100, 120, 44} gives a tap at (80, 122).
    auto view = window->viewWithAccessibilityIdentifier(identifier);
    ASSERT_TRUE(view);
    const CGRect frame = view->convertRectTo(view->bounds(), window.get());
    SimulatedTouch::tap(window, {frame.midX(), frame.midY()});
}

TEST_F(StoryboardTest, LinkPresentsAFreshDestinationSceneEachTimeItsButtonIsTouched) {
    registerLinkedScenes(UIStoryboardSegueKind::presentModally,
                         UIModalPresentationStyle::fullScreen);
    auto window = std::make_shared<UIWindow>(CGRect{0, 0, 390, 844});
    auto source = UIStoryboard::named("Test")->instantiateInitialViewController();
    window->setRootViewController(source);
    window->makeKeyAndVisible();
    // Let the window finish showing its root before any touch is simulated.
    MainRunLoop::runUntilIdle();

    touch(window, "next");
    // Presentation completes on the run loop, so presentedViewController is only read once the
    // loop is idle.
    MainRunLoop::runUntilIdle();
    auto first = std::dynamic_pointer_cast<Screen>(source->presentedViewController());
    ASSERT_TRUE(first);
    EXPECT_EQ(first->modalPresentationStyle(), UIModalPresentationStyle::fullScreen);
    EXPECT_EQ(first->storyboard()->name(), "Test");
    EXPECT_FALSE(source->isVisible()) << "covered by the full-screen destination";

    // After a dismissal without animation, a second touch must present a new Screen instance, not
    // the first one again.
    first->dismiss(false);
    MainRunLoop::runUntilIdle();
    touch(window, "next");
    MainRunLoop::runUntilIdle();
    auto second = source->presentedViewController();
    EXPECT_TRUE(second && second != first);
}

TEST_F(StoryboardTest, ShowLinkPushesInsideANavigationControllerAndPresentsOutsideOne) {
    registerLinkedScenes(UIStoryboardSegueKind::show);
    auto window = std::make_shared<UIWindow>(CGRect{0, 0, 390, 844});
    auto source = UIStoryboard::named("Test")->instantiateInitialViewController();
    // The source becomes the navigation controller's root, so a show link pushes onto its stack.
    auto navigation = std::make_shared<UINavigationController>(source);
    window->setRootViewController(navigation);
    window->makeKeyAndVisible();
    MainRunLoop::runUntilIdle();

    touch(window, "next");
    MainRunLoop::runUntilIdle();
    ASSERT_EQ(navigation->viewControllers().size(), 2U);
    EXPECT_TRUE(std::dynamic_pointer_cast<Screen>(navigation->topViewController()));
    EXPECT_EQ(navigation->presentedViewController(), nullptr);

    // Without a navigation controller, the same show link presents the destination instead.
    auto alone = UIStoryboard::named("Test")->instantiateInitialViewController();
    window->setRootViewController(alone);
    MainRunLoop::runUntilIdle();
    touch(window, "next");
    MainRunLoop::runUntilIdle();
    EXPECT_TRUE(std::dynamic_pointer_cast<Screen>(alone->presentedViewController()));
}

TEST_F(StoryboardTest, BrokenLinksFailWhenTheSceneLoads) {
    UIStoryboard::registerStoryboard(
        "Test", {.initialViewControllerIdentifier = std::nullopt,
                 .viewControllers = {
                     {"Source", UIStoryboard::scene<UIViewController>([](UIViewController& c) {
                          auto root = std::make_shared<UIView>();
                          // The button is never added to the root. Only the link's destination
                          // matters here.
                          UIButton button(UIButtonType::system);
                          UIStoryboard::connectSegue(button, c, "Nowhere");
                          return root;
                      })}}});
    auto source = UIStoryboard::named("Test")->instantiateViewController("Source");
    // Instantiation succeeds. The unknown destination only throws when the builder runs inside
    // loadViewIfNeeded.
    EXPECT_THROW(source->loadViewIfNeeded(), std::invalid_argument);
    // A controller made directly has no storyboard, so connectSegue throws even for a scene name
    // that exists.
    auto loose = std::make_shared<UIViewController>();
    UIButton button(UIButtonType::system);
    EXPECT_THROW(UIStoryboard::connectSegue(button, *loose, "Source"), std::invalid_argument);
}

}  // namespace
