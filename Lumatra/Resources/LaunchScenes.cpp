/*
 * Builds the splash, onboarding and settings screens in code and registers them with the
 * storyboard system. Each builder makes a root view the size of the main screen and adds its
 * subviews and constraints. It then points the buttons at the controller's actions and stores the
 * subviews in the controller's outlet fields before returning the root. addLaunchScenes puts the
 * settings scene into the Main definition it is given. It registers two storyboards of its own:
 * "OnBoarding", with the walkthrough and its page, and the launch storyboard, whose first scene is
 * the splash. WalkthroughPageView redoes its page's layout by hand when the screen is too low for
 * one column.
 */
#include <memory>
#include <string>
#include <vector>

#include "Resources/Storyboards.h"
#include "Screens/SettingVC.h"
#include "Screens/SplashVC.h"
#include "Screens/WalkthroughDataVC.h"
#include "Screens/WalkthroughVC.h"
#include "UI/Theme.h"
#include "UI/ViewHelpers.h"
#include "UIKit/UIButton.h"
#include "UIKit/UIColor.h"
#include "UIKit/UIFont.h"
#include "UIKit/UIImageView.h"
#include "UIKit/UILabel.h"
#include "UIKit/UIPageControl.h"
#include "UIKit/UIScreen.h"
#include "UIKit/UIStackView.h"

namespace {

// Falls back to the bold system font at the same size when UIFont::named finds no face by that
// name, so every label styled with this still gets a heavy weight.
UIFont semiBold(CGFloat size) {
    return UIFont::named("OpenSans-SemiBold", size).value_or(UIFont::boldSystemFont(size));
}

// A scene's root view, at the size of the screen it was designed for.
std::shared_ptr<UIView> whiteView() {
    auto view = std::make_shared<UIView>(UIScreen::main().bounds());
    view->setBackgroundColor(UIColor::white());
    return view;
}

// A filled button in the theme's colour, named for the tests and the console by `identifier`.
std::shared_ptr<UIButton> filledButton(const std::string& title, const std::string& identifier) {
    auto button = std::make_shared<UIButton>(UIButtonType::system);
    button->setTitle(title, UIControlState::normal);
    button->setTitleColor(UIColor::white(), UIControlState::normal);
    button->setBackgroundColor(Theme::secondaryColor());
    button->titleLabel()->setFont(semiBold(17));
    setCornerRadiusView(*button, 8);
    button->setAccessibilityIdentifier(identifier);
    // No edges are tied here and only the height is fixed, at 50 points, so each caller places the
    // button, either in a stack view or by its own anchors.
    anchor(*button, std::nullopt, std::nullopt, std::nullopt, std::nullopt, {}, {0, 50});
    return button;
}

// "SplashVC": the splash image over the whole screen.
std::shared_ptr<UIView> buildSplash(SplashVC& controller) {
    auto view = whiteView();
    auto image = std::make_shared<UIImageView>();
    // Aspect fill covers the whole screen without distorting the picture, and clipping cuts off
    // what spills past the edges instead of drawing it outside the view.
    image->setContentMode(UIViewContentMode::scaleAspectFill);
    image->setClipsToBounds(true);
    image->setAccessibilityIdentifier("splashIV");
    view->addSubview(image);
    fillSuperview(*image);
    // The image view is handed over empty, and the controller reaches it only through this outlet.
    controller.splashIV = image;
    return view;
}

// "WalkthroughVC": a top view with the edition's title, and the page control at the bottom;
// the pages go behind both when the view loads.
std::shared_ptr<UIView> buildWalkthrough(WalkthroughVC& controller) {
    auto view = whiteView();
    auto top = std::make_shared<UIView>();
    top->setBackgroundColor(UIColor::clear());
    top->setAccessibilityIdentifier("topView");
    view->addSubview(top);
    // Pinned to the safe area's top and to both edges, 64 points high, so it stays clear of a
    // status bar or notch.
    anchor(*top, view->safeAreaLayoutGuide().topAnchor(), view->leadingAnchor(), std::nullopt,
           view->trailingAnchor(), {}, {0, 64});

    auto title = std::make_shared<UILabel>();
    title->setFont(semiBold(24));
    title->setTextColor(Theme::primaryDarkTextColor());
    title->setTextAlignment(NSTextAlignment::center);
    title->setAccessibilityIdentifier("titleLabel");
    top->addSubview(title);
    // The label fills the top view, so its centred text is centred across the full width.
    fillSuperview(*title);

    auto pages = std::make_shared<UIPageControl>();
    pages->pageIndicatorTintColor = UIColor::lightGray();
    pages->currentPageIndicatorTintColor = Theme::secondaryColor();
    pages->setAccessibilityIdentifier("pageControl");
    view->addSubview(pages);
    // The padding runs top, leading, bottom, trailing. The control ends 8 points above the safe
    // area's bottom and is 28 high, so it takes the band from 8 to 36 points up.
    anchor(*pages, std::nullopt, view->leadingAnchor(), view->safeAreaLayoutGuide().bottomAnchor(),
           view->trailingAnchor(), {0, 0, 8, 0}, {0, 28});

    controller.topView = top;
    controller.titleLabel = title;
    controller.pageControl = pages;
    return view;
}

// A walkthrough page's root. Standing, its constraints put the picture over the texts and the
// button at the bottom. On a screen too low for that (a phone on its side) the texts would run
// under the button, so the picture takes the left half and the texts and button the right.
class WalkthroughPageView : public UIView {
  public:
    using UIView::UIView;

    // Weak links to subviews that the view already holds through addSubview; layoutSubviews skips
    // its own layout when any of them is gone.
    std::weak_ptr<UIView> image, texts, button;
    // The lowest screen on which the picture, the texts and the button stand in one column.
    static constexpr CGFloat lowestStanding = 500;

    void layoutSubviews() override {
        // The constraints are applied first, and the frames set below override their result, so
        // every low-screen pass repeats the override.
        UIView::layoutSubviews();
        const auto picture = image.lock();
        const auto column = texts.lock();
        const auto action = button.lock();
        // At 500 points or more the column layout stands untouched. For example, a phone on its
        // side at 844 by 390 gives half = 422: the picture spans x 0 to 422, the texts start at x
        // 446 with width 374, and the button starts at x 454 with width 358.
        if (!picture || !column || !action || bounds().height() >= lowestStanding) {
            return;
        }
        const CGFloat half = bounds().width() / 2;
        // The picture keeps the top its constraints gave it, 64 points under the safe area, and
        // the texts start 16 points below that.
        const CGFloat top = picture->frame().minY();
        // Clamped at zero, so a top below the view's bottom gives an empty frame rather than a
        // negative height.
        picture->setFrame({0, top, half, std::max<CGFloat>(0, bounds().height() - top)});
        const CGFloat textWidth = std::max<CGFloat>(0, half - 48);
        // The column gets the height its content needs at the narrowed width, because its frame
        // from the constraints was worked out for the full width.
        column->setFrame({half + 24, top + 16, textWidth, column->intrinsicHeight(textWidth)});
        // The button keeps its y and height from the constraints, so it stays above the page
        // control; only its x and width move into the right half, with 32-point margins.
        const CGRect placed = action->frame();
        action->setFrame(
            {half + 32, placed.minY(), std::max<CGFloat>(0, half - 64), placed.height()});
    }
};

// "WalkthroughDataVC": the picture, the title and text under it, and the button above the
// walkthrough's page control.
std::shared_ptr<UIView> buildWalkthroughPage(WalkthroughDataVC& controller) {
    // A WalkthroughPageView rather than a plain view, so its layoutSubviews can rearrange the page
    // on low screens.
    auto view = std::make_shared<WalkthroughPageView>(UIScreen::main().bounds());
    view->setBackgroundColor(UIColor::white());
    auto image = std::make_shared<UIImageView>();
    image->setContentMode(UIViewContentMode::scaleAspectFill);
    image->setClipsToBounds(true);
    image->setAccessibilityIdentifier("imageView");
    view->addSubview(image);
    // The 64-point top inset keeps the picture below the walkthrough's 64-high top view, which
    // lies over the page.
    anchor(*image, view->safeAreaLayoutGuide().topAnchor(), view->leadingAnchor(), std::nullopt,
           view->trailingAnchor(), {64, 0, 0, 0});
    // The picture takes 45 percent of the page's height, for example 379.8 of 844 points, and the
    // texts hang below it.
    NSLayoutConstraint::activate(
        {image->heightAnchor().constraintEqualTo(view->heightAnchor(), 0.45, 0)});

    auto title = std::make_shared<UILabel>();
    title->setFont(semiBold(22));
    title->setTextColor(Theme::primaryDarkTextColor());
    title->setTextAlignment(NSTextAlignment::center);
    title->setAccessibilityIdentifier("titleLabel");

    auto text = std::make_shared<UILabel>();
    text->setFont(UIFont::systemFont(17));
    text->setTextColor(UIColor::darkGray());
    text->setTextAlignment(NSTextAlignment::center);
    // Zero lines means no limit, so long text wraps instead of being cut off.
    text->setNumberOfLines(0);
    text->setAccessibilityIdentifier("subTitleLabel");

    auto texts = std::make_shared<UIStackView>();
    texts->setAxis(UILayoutConstraintAxis::vertical);
    texts->setSpacing(12);
    texts->setArrangedSubviews({title, text});
    view->addSubview(texts);
    // Padding of 24 points below the picture and on both sides. The bottom is left free, so the
    // stack takes its content's height.
    anchor(*texts, image->bottomAnchor(), view->leadingAnchor(), std::nullopt,
           view->trailingAnchor(), {24, 24, 0, 24});

    auto button = filledButton("", "getStartedButton");
    // shared_from_this needs the controller to be owned by a shared_ptr already, or it throws
    // std::bad_weak_ptr. The cast holds because the reference is a WalkthroughDataVC.
    button->addTarget(std::static_pointer_cast<WalkthroughDataVC>(controller.shared_from_this()),
                      &WalkthroughDataVC::getStarted, UIControlEvents::touchUpInside);
    view->addSubview(button);
    anchor(*button, std::nullopt, view->leadingAnchor(), view->safeAreaLayoutGuide().bottomAnchor(),
           view->trailingAnchor(), {0, 32, 56, 32});

    controller.titleLabel = title;
    controller.subTitleLabel = text;
    controller.imageView = image;
    controller.getStartedButton = button;
    // The page view gets weak links to the three parts it moves for its side-by-side layout.
    view->image = image;
    view->texts = texts;
    view->button = button;
    return view;
}

// "SettingVC": back, then About and the three web pages.
std::shared_ptr<UIView> buildSettings(SettingVC& controller) {
    // One shared pointer to the controller is the target of every button here, with the same
    // shared_ptr ownership precondition as shared_from_this always has.
    auto self = std::static_pointer_cast<SettingVC>(controller.shared_from_this());
    auto view = whiteView();
    view->setAccessibilityIdentifier("SettingVC");  // the screen, for the tests and the console

    auto back = std::make_shared<UIButton>(UIButtonType::system);
    back->setImage(UIImage::systemName("chevron.left"), UIControlState::normal);
    back->setTintColor(Theme::primaryDarkTextColor());
    back->setAccessibilityIdentifier("backPressed");
    back->addTarget(self, &SettingVC::backPressed, UIControlEvents::touchUpInside);
    view->addSubview(back);
    anchor(*back, view->safeAreaLayoutGuide().topAnchor(), view->leadingAnchor(), std::nullopt,
           std::nullopt, {8, 8, 0, 0}, {44, 44});

    auto title = std::make_shared<UILabel>();
    title->setText("Settings");
    title->setFont(semiBold(20));
    title->setTextColor(Theme::primaryDarkTextColor());
    title->setTextAlignment(NSTextAlignment::center);
    view->addSubview(title);
    // The title starts at the back button's right edge, 52 points from the left (8 inset plus 44
    // width), and stops 52 points from the right, so its centred text is centred on the screen.
    anchor(*title, view->safeAreaLayoutGuide().topAnchor(), back->trailingAnchor(), std::nullopt,
           view->trailingAnchor(), {8, 0, 0, 52}, {0, 44});

    auto about = filledButton("About", "aboutButtonPressed");
    about->addTarget(self, &SettingVC::aboutButtonPressed, UIControlEvents::touchUpInside);
    auto contact = filledButton("Contact Us", "contactUsButtonPressed");
    contact->addTarget(self, &SettingVC::contactUsButtonPressed, UIControlEvents::touchUpInside);
    auto privacy = filledButton("Privacy Policy", "privacyPolicyButtonPressed");
    privacy->addTarget(self, &SettingVC::privacyPolicyButtonPressed,
                       UIControlEvents::touchUpInside);
    auto terms = filledButton("Terms and Conditions", "termsConditionButtonPressed");
    terms->addTarget(self, &SettingVC::termsConditionButtonPressed, UIControlEvents::touchUpInside);

    auto buttons = std::make_shared<UIStackView>();
    buttons->setAxis(UILayoutConstraintAxis::vertical);
    buttons->setSpacing(16);
    buttons->setArrangedSubviews({about, contact, privacy, terms});
    view->addSubview(buttons);
    // The buttons stack 32 points below the title and 24 in from each side; each keeps the
    // 50-point height that filledButton gave it.
    anchor(*buttons, title->bottomAnchor(), view->leadingAnchor(), std::nullopt,
           view->trailingAnchor(), {32, 24, 0, 24});
    return view;
}

}  // namespace

const char* const launchStoryboardName = "Launch";

void addLaunchScenes(UIStoryboard::Definition& main) {
    // Settings goes into the Main definition being assembled rather than into a storyboard of its
    // own.
    main.viewControllers["SettingVC"] = UIStoryboard::scene<SettingVC>(buildSettings);

    // Names no first scene, unlike the launch storyboard below; its two scenes are listed by the
    // names given here.
    UIStoryboard::registerStoryboard(
        "OnBoarding",
        {std::nullopt,
         {{"WalkthroughVC", UIStoryboard::scene<WalkthroughVC>(buildWalkthrough)},
          {"WalkthroughDataVC", UIStoryboard::scene<WalkthroughDataVC>(buildWalkthroughPage)}}});

    // The storyboard of the scene configuration: the splash screen comes first.
    UIStoryboard::registerStoryboard(
        launchStoryboardName,
        {"SplashVC", {{"SplashVC", UIStoryboard::scene<SplashVC>(buildSplash)}}});
}
