#include <stdexcept>

#include "ControllerTestSupport.h"
#include "UIKit/UINib.h"
#include "UIKit/UIStoryboard.h"

namespace {

class Screen : public UIViewController {
  public:
    std::weak_ptr<UIView> outlet;
    bool outletAtLoad = false;
    void viewDidLoad() override { outletAtLoad = !outlet.expired(); }
};

class StoryboardTest : public ControllerTest {
  protected:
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
                                          s.outlet = label;
                                          return root;
                                      })}}});
    auto storyboard = UIStoryboard::named("Test");
    auto first = std::dynamic_pointer_cast<Screen>(storyboard->instantiateInitialViewController());
    auto second = storyboard->instantiateViewController<Screen>("Screen");
    ASSERT_TRUE(first && second);
    EXPECT_NE(first, second);
    EXPECT_FALSE(first->isViewLoaded());
    first->loadViewIfNeeded();
    EXPECT_TRUE(first->outletAtLoad);
    EXPECT_EQ(first->storyboard()->name(), "Test");
}

TEST_F(StoryboardTest, MissingStoryboardsIdentifiersAndNibsAreClearErrors) {
    UIStoryboard::registerStoryboard("Test", {});
    EXPECT_EQ(UIStoryboard::named("Test")->instantiateInitialViewController(), nullptr);
    try {
        UIStoryboard::named("Test")->instantiateViewController("Nowhere");
        ADD_FAILURE() << "expected an error";
    } catch (const std::invalid_argument& error) {
        EXPECT_THAT(error.what(), testing::HasSubstr("\"Nowhere\""));
    }
    EXPECT_THROW(UIStoryboard::named("Absent"), std::invalid_argument);
    EXPECT_THROW(UINib("Cell").instantiate(), std::invalid_argument);
}

TEST_F(StoryboardTest, NibInstantiatesFreshTopLevelViewsAndCanBeAControllersView) {
    UINib::registerNib("Cell", [] {
        return std::vector<std::shared_ptr<UIView>>{std::make_shared<UIView>(CGRect{0, 0, 1, 2})};
    });
    auto once = UINib("Cell").instantiate();
    auto twice = UINib("Cell").instantiate();
    ASSERT_EQ(once.size(), 1U);
    EXPECT_NE(once.front(), twice.front());
    auto vc = std::make_shared<UIViewController>("Cell");
    EXPECT_EQ(vc->view()->frame(), (CGRect{0, 0, 1, 2}));
}

}  // namespace
