/*
 * Builds the offline video player's screen in code and adds it to the Main definition.
 * buildDownloadedVideoPlayer creates the views from the top bar down. It points the back, play,
 * full-screen and slider controls and the table at the controller through one shared pointer to
 * it. It then gives the controller every view it keeps, with the play button going through
 * setPlayButton. The device idiom only changes font sizes. symbolButton and identified attach each
 * view's accessibility identifier where the view is made.
 */
#include <memory>

#include "App/DeviceIdiom.h"
#include "Resources/Storyboards.h"
#include "Screens/DownloadedVideoPlayerVC.h"
#include "UI/Theme.h"
#include "UI/ViewHelpers.h"
#include "UIKit/UIColor.h"
#include "UIKit/UIFont.h"
#include "UIKit/UIImage.h"
#include "UIKit/UIScreen.h"

namespace {

// A system button showing the named symbol image, tinted white for the black bars it sits on, and
// tagged with the identifier.
std::shared_ptr<UIButton> symbolButton(const char* symbol, const char* identifier) {
    auto button = identified(std::make_shared<UIButton>(UIButtonType::system), identifier);
    button->setImage(UIImage::systemName(symbol), UIControlState::normal);
    button->setTintColor(UIColor::white());
    return button;
}

// The scene "DownloadedVideoPlayerVC": a top bar with the back button over the main stack,
// which holds the player area (the video area and its controls) and the side panel (the
// chapter's title and watch time over the table of downloads). The video area (shadowView)
// holds the thumbnail and the player's view, with the spinner and the play button on top.
std::shared_ptr<UIView> buildDownloadedVideoPlayer(DownloadedVideoPlayerVC& screen) {
    // The controller must already be owned by a shared_ptr, or shared_from_this throws. This
    // pointer is the target of every control and the table's data source and delegate.
    const auto self = std::static_pointer_cast<DownloadedVideoPlayerVC>(screen.shared_from_this());
    // On a phone the fonts are smaller; nothing else here depends on the idiom.
    const bool phone = deviceIdiom() == UIUserInterfaceIdiom::phone;

    // Sized from the main screen's bounds at build time; the identifier names the whole screen for
    // the tests and the console.
    auto root =
        identified(std::make_shared<UIView>(UIScreen::main().bounds()), "DownloadedVideoPlayerVC");
    root->setBackgroundColor(UIColor::white());

    auto navigation = identified(std::make_shared<UIView>(), "navigationView");
    navigation->setBackgroundColor(UIColor::black());
    root->addSubview(navigation);
    // A 50-point black bar under the safe area's top, across the full width.
    anchor(*navigation, root->safeAreaLayoutGuide().topAnchor(), root->leadingAnchor(),
           std::nullopt, root->trailingAnchor(), {}, {0, 50});
    auto back = symbolButton("chevron.left", "backButtonPressed");
    back->addTarget(self, &DownloadedVideoPlayerVC::backButtonPressed,
                    UIControlEvents::touchUpInside);
    navigation->addSubview(back);
    // Spans the bar's full height, 8 points in from the left, 44 points wide.
    anchor(*back, navigation->topAnchor(), navigation->leadingAnchor(), navigation->bottomAnchor(),
           std::nullopt, {0, 8, 0, 0}, {44, 0});

    // The video area.
    auto area = identified(std::make_shared<UIView>(), "shadowView");
    area->setBackgroundColor(UIColor::black());
    // Clipping keeps the thumbnail and the player's view inside the area.
    area->setClipsToBounds(true);
    auto thumbnail = identified(std::make_shared<UIImageView>(), "thumbnailIV");
    thumbnail->setContentMode(UIViewContentMode::scaleAspectFit);
    area->addSubview(thumbnail);
    fillSuperview(*thumbnail);
    // Added after the thumbnail, so the player's view lies above it; the spinner and play button
    // are added later and lie above both.
    auto videoView = identified(std::make_shared<UIView>(), "videoPlayerView");
    videoView->setBackgroundColor(UIColor::black());
    area->addSubview(videoView);
    fillSuperview(*videoView);
    auto spinner = identified(
        std::make_shared<UIActivityIndicatorView>(UIActivityIndicatorViewStyle::whiteLarge),
        "activityIndicator");
    area->addSubview(spinner);
    // Needed because these centring constraints are made by hand rather than through anchor;
    // otherwise the autoresizing mask would add constraints that clash with them.
    spinner->setTranslatesAutoresizingMaskIntoConstraints(false);
    NSLayoutConstraint::activate(
        {spinner->centerXAnchor().constraintEqualTo(area->centerXAnchor()),
         spinner->centerYAnchor().constraintEqualTo(area->centerYAnchor())});
    auto play = symbolButton("play.fill", "playButton");
    play->addTarget(self, &DownloadedVideoPlayerVC::playButtonPressed,
                    UIControlEvents::touchUpInside);
    area->addSubview(play);
    play->setTranslatesAutoresizingMaskIntoConstraints(false);
    // A 64-point square centred on the video area, at the same point as the spinner.
    NSLayoutConstraint::activate({play->centerXAnchor().constraintEqualTo(area->centerXAnchor()),
                                  play->centerYAnchor().constraintEqualTo(area->centerYAnchor()),
                                  play->widthAnchor().constraintEqualToConstant(64),
                                  play->heightAnchor().constraintEqualToConstant(64)});

    // The controls under it.
    auto slider = identified(std::make_shared<UISlider>(), "slider");
    slider->minimumTrackTintColor = Theme::secondaryColor();
    // UISlider sends value changes continuously while dragged by default, so this fires throughout
    // a drag.
    slider->addTarget(self, &DownloadedVideoPlayerVC::didChangeSliderValue,
                      UIControlEvents::valueChanged);
    auto timeRange = identified(std::make_shared<UILabel>(), "timeRangeLabel");
    timeRange->setFont(UIFont::systemFont(phone ? 12 : 16));
    timeRange->setTextColor(UIColor::white());
    auto qualityButton =
        identified(std::make_shared<UIButton>(UIButtonType::system), "qualityButton");
    qualityButton->setTitleColor(UIColor::white(), UIControlState::normal);
    auto fullScreen = symbolButton("arrow.up.left.and.arrow.down.right", "fullScreenButtonPressed");
    fullScreen->addTarget(self, &DownloadedVideoPlayerVC::fullScreenButtonPressed,
                          UIControlEvents::touchUpInside);
    auto controls = identified(std::make_shared<UIStackView>(), "controls");
    controls->setSpacing(8);
    controls->setAlignment(UIStackViewAlignment::center);
    // The arranged views are inset by the stack's layout margins, so the slider and buttons do not
    // touch the bar's ends.
    controls->setLayoutMarginsRelativeArrangement(true);
    controls->setBackgroundColor(UIColor::black());
    controls->setArrangedSubviews({slider, timeRange, qualityButton, fullScreen});
    // The bar is 44 high, and the full-screen button below gets a fixed 44-point square.
    anchor(*controls, std::nullopt, std::nullopt, std::nullopt, std::nullopt, {}, {0, 44});
    anchor(*fullScreen, std::nullopt, std::nullopt, std::nullopt, std::nullopt, {}, {44, 44});

    auto playerStack = identified(std::make_shared<UIStackView>(), "videoPlayerStack");
    playerStack->setAxis(UILayoutConstraintAxis::vertical);
    playerStack->setArrangedSubviews({area, controls});

    // The side panel.
    auto title = identified(std::make_shared<UILabel>(), "titleLabel");
    title->setFont(UIFont::named("OpenSans-SemiBold", phone ? 18 : 24)
                       .value_or(UIFont::boldSystemFont(phone ? 18 : 24)));
    title->setTextColor(Theme::primaryDarkTextColor());
    // A long chapter title wraps to at most two lines.
    title->setNumberOfLines(2);
    auto watchTime = identified(std::make_shared<UILabel>(), "watchTimeLabel");
    watchTime->setFont(UIFont::systemFont(phone ? 13 : 17));
    watchTime->setTextColor(UIColor::darkGray());
    auto table = identified(std::make_shared<UITableView>(), "tableView");
    table->setSeparatorStyle(UITableViewCellSeparatorStyle::none);
    // The controller supplies the rows of downloads and receives the table's delegate calls.
    table->setDataSource(self);
    table->setDelegate(self);
    auto panel = identified(std::make_shared<UIStackView>(), "menuView");
    panel->setAxis(UILayoutConstraintAxis::vertical);
    panel->setSpacing(4);
    panel->setLayoutMarginsRelativeArrangement(true);
    panel->setArrangedSubviews({title, watchTime, table});

    auto main = identified(std::make_shared<UIStackView>(), "mainStackView");
    // The axis is left at the stack view's default, horizontal, so the player stands to the left
    // of the panel.
    main->setArrangedSubviews({playerStack, panel});
    root->addSubview(main);
    // Fills from the bar's bottom to the root's bottom edge, not the safe area's.
    anchor(*main, navigation->bottomAnchor(), root->leadingAnchor(), root->bottomAnchor(),
           root->trailingAnchor());

    screen.tableView = table;
    screen.thumbnailIV = thumbnail;
    screen.titleLabel = title;
    screen.watchTimeLabel = watchTime;
    screen.shadowView = area;
    screen.videoPlayerView = videoView;
    screen.videoPlayerStack = playerStack;
    screen.menuView = panel;
    screen.navigationView = navigation;
    screen.mainStackView = main;
    screen.activityIndicator = spinner;
    screen.qualityButton = qualityButton;
    screen.setPlayButton(play);
    screen.slider = slider;
    screen.timeRangeLabel = timeRange;
    return root;
}

}  // namespace

// Adds only this scene to Main; the offline player registers no storyboard or nib of its own.
void addOfflineScenes(UIStoryboard::Definition& main) {
    main.viewControllers["DownloadedVideoPlayerVC"] =
        UIStoryboard::scene<DownloadedVideoPlayerVC>(buildDownloadedVideoPlayer);
}
