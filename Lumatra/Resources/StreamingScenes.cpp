/*
 * Builds the streaming video player's screen and the nib for video preview rows, and registers
 * both: the scene in the Main definition, the nib under VideoPreviewCell::nibName. The builders
 * create their views and point the controls at the controller through a shared pointer. They fill
 * the outlets and return the views. On each layout pass PreviewStack resets the thumbnail's width
 * and height constraints from the design size and the text column's height. buildVideoPreviewCell
 * must give it those two constraints, the size and the column before layout. The phone idiom picks
 * smaller fonts, rows and thumbnails.
 */
#include <algorithm>
#include <memory>
#include <vector>

#include "App/DeviceIdiom.h"
#include "Resources/Storyboards.h"
#include "Screens/VideoPlayerVC.h"
#include "Screens/VideoPreviewCell.h"
#include "UI/Theme.h"
#include "UI/ViewHelpers.h"
#include "UIKit/UIColor.h"
#include "UIKit/UIFont.h"
#include "UIKit/UINib.h"

namespace {

// The row's main stack. As a column (a tablet on its side) the thumbnail at its full size
// would leave the name and the time no room in the row, so it shrinks, keeping its shape, to
// what the texts leave; as a row it has its full size.
class PreviewStack : public UIStackView {
  public:
    // The thumbnail's width and height constraints, which the nib builder fills from anchor's
    // result; a null one is left alone.
    NSLayoutConstraintPtr thumbnailWidth, thumbnailHeight;
    // The thumbnail's full size. A zero height turns the shrinking off and also keeps the ratio
    // below from dividing by zero.
    CGSize thumbnailSize;
    // Weak, since the stack already holds the text column as an arranged subview.
    std::weak_ptr<UIView> texts;

    void layoutSubviews() override {
        CGSize size = thumbnailSize;
        const auto column = texts.lock();
        // Example, the tablet thumbnail of 192 by 108 in a column 200 high whose texts need 120:
        // room is 200 - 12 - 120 = 68, so the thumbnail becomes about 120.9 by 68. Room above 108
        // gives the full size, and room below zero gives zero.
        if (axis() == UILayoutConstraintAxis::vertical && column && size.height > 0) {
            const CGFloat room =
                bounds().height() - spacing() - column->intrinsicHeight(bounds().width());
            size.height = std::clamp<CGFloat>(room, 0, thumbnailSize.height);
            // The width scales by the same ratio as the height, keeping the thumbnail's shape.
            size.width = thumbnailSize.width * size.height / thumbnailSize.height;
        }
        // Only a change: a new constant asks for another layout pass.
        if (thumbnailWidth && thumbnailWidth->constant() != size.width) {
            thumbnailWidth->setConstant(size.width);
        }
        if (thumbnailHeight && thumbnailHeight->constant() != size.height) {
            thumbnailHeight->setConstant(size.height);
        }
        // Runs after the constants change, so this pass already lays out with them.
        UIStackView::layoutSubviews();
    }
};

// The nib "VideoPreviewCell": a card (the shadow view) behind a row holding the thumbnail
// and a column of the name and the duration.
std::vector<std::shared_ptr<UIView>> buildVideoPreviewCell() {
    // The idiom picks the row height, the thumbnail size and the font sizes.
    const bool phone = deviceIdiom() == UIUserInterfaceIdiom::phone;
    auto cell = std::make_shared<VideoPreviewCell>(UITableViewCellStyle::default_,
                                                   VideoPreviewCell::nibName);
    // The design frame: after the stack's 12-point insets at top and bottom, a phone row leaves 68
    // points for the 64-high thumbnail and a larger row leaves 116 for the 108-high one.
    cell->setFrame({0, 0, 375, phone ? 92.0 : 140.0});
    cell->setSelectionStyle(UITableViewCellSelectionStyle::none);
    // Clear, so only the white card and its shadow show.
    cell->setBackgroundColor(UIColor::clear());
    UIView& content = *cell->contentView();

    auto shadow = std::make_shared<UIView>();
    shadow->setBackgroundColor(UIColor::white());
    setCornerRadiusView(*shadow, 8);
    setShadowColor(*shadow, UIColor::black());
    setShadowOpacity(*shadow, 0.15F);
    setShadowOffset(*shadow, {0, 2});
    setShadowRadius(*shadow, 4);
    content.addSubview(shadow);
    // The card is inset 6 points at top and bottom and 12 at the sides, so its shadow falls inside
    // the cell.
    anchor(*shadow, content.topAnchor(), content.leadingAnchor(), content.bottomAnchor(),
           content.trailingAnchor(), {6, 12, 6, 12});

    auto thumbnail = std::make_shared<UIImageView>();
    thumbnail->setContentMode(UIViewContentMode::scaleAspectFill);
    thumbnail->setClipsToBounds(true);
    setCornerRadiusView(*thumbnail, 6);
    thumbnail->setAccessibilityIdentifier("thumbnailIV");
    const CGSize thumbnailSize = phone ? CGSize{112, 64} : CGSize{192, 108};
    // The returned constraints are kept so PreviewStack can change their constants; element 0 is
    // used as the width and element 1 as the height below.
    const auto thumbnailConstraints = anchor(*thumbnail, std::nullopt, std::nullopt, std::nullopt,
                                             std::nullopt, {}, thumbnailSize);

    auto title = std::make_shared<UILabel>();
    title->setFont(UIFont::named("OpenSans-SemiBold", phone ? 15 : 21)
                       .value_or(UIFont::boldSystemFont(phone ? 15 : 21)));
    title->setTextColor(Theme::primaryDarkTextColor());
    title->setNumberOfLines(2);
    title->setAccessibilityIdentifier("tilteLabel");

    auto time = std::make_shared<UILabel>();
    time->setFont(UIFont::systemFont(phone ? 13 : 17));
    time->setTextColor(UIColor::darkGray());
    time->setAccessibilityIdentifier("timeLabel");

    auto texts = std::make_shared<UIStackView>();
    texts->setAxis(UILayoutConstraintAxis::vertical);
    texts->setSpacing(4);
    texts->setArrangedSubviews({title, time});

    // The axis is left at the default, horizontal, where the thumbnail keeps its full size;
    // PreviewStack shrinks it only when the axis is vertical.
    auto stack = std::make_shared<PreviewStack>();
    stack->setSpacing(12);
    stack->setArrangedSubviews({thumbnail, texts});
    stack->thumbnailWidth = thumbnailConstraints.at(0);
    stack->thumbnailHeight = thumbnailConstraints.at(1);
    stack->thumbnailSize = thumbnailSize;
    stack->texts = texts;
    stack->setAccessibilityIdentifier("mainStackView");
    content.addSubview(stack);
    // Because the card is itself inset 6 and 12, the stack sits 6 points inside the card at top
    // and bottom and 10 at the sides.
    anchor(*stack, content.topAnchor(), content.leadingAnchor(), content.bottomAnchor(),
           content.trailingAnchor(), {12, 22, 12, 22});

    cell->tilteLabel = title;
    cell->timeLabel = time;
    cell->mainStackView = stack;
    cell->thumbnailIV = thumbnail;
    cell->shadowView = shadow;
    // The nib's only top-level object is the cell.
    return {cell};
}

// A plain system button titled in the theme's secondary colour, used for every text button of this
// player.
std::shared_ptr<UIButton> makeButton(const std::string& title, const std::string& identifier) {
    auto button = std::make_shared<UIButton>(UIButtonType::system);
    button->setTitle(title, UIControlState::normal);
    button->setTitleColor(Theme::secondaryColor(), UIControlState::normal);
    button->setAccessibilityIdentifier(identifier);
    return button;
}

// The scene "VideoPlayerVC": a header with the back button above the main stack, which holds
// the player block (the video area, the controls, the chapter's texts) and the menu block
// with the chapter list.
std::shared_ptr<UIView> buildVideoPlayer(VideoPlayerVC& controller) {
    const auto screen = std::static_pointer_cast<VideoPlayerVC>(controller.shared_from_this());
    const bool phone = deviceIdiom() == UIUserInterfaceIdiom::phone;
    // The root gets no frame here; its identifier names the whole screen.
    auto root = identified(std::make_shared<UIView>(), "VideoPlayerVC");
    root->setBackgroundColor(UIColor::white());

    auto header = identified(std::make_shared<UIView>(), "navigationView");
    root->addSubview(header);
    // 56 points high and pinned to the root's top rather than the safe area's.
    anchor(*header, root->topAnchor(), root->leadingAnchor(), std::nullopt, root->trailingAnchor(),
           {}, {0, 56});
    auto back = makeButton("Back", "backButtonPressed");
    back->addTarget(screen, &VideoPlayerVC::backButtonPressed, UIControlEvents::touchUpInside);
    header->addSubview(back);
    // 64 points wide, inset 6 at top and bottom and 12 from the left.
    anchor(*back, header->topAnchor(), header->leadingAnchor(), header->bottomAnchor(),
           std::nullopt, {6, 12, 6, 0}, {64, 0});

    // The video area: the thumbnail under the video, the tap-taking view over the video,
    // and the indicator and play button above both.
    auto area = identified(std::make_shared<UIView>(), "videoArea");
    area->setBackgroundColor(UIColor::black());
    area->setClipsToBounds(true);
    auto thumbnail = identified(std::make_shared<UIImageView>(), "thumbnailIV");
    thumbnail->setContentMode(UIViewContentMode::scaleAspectFill);
    auto video = identified(std::make_shared<UIView>(), "videoPlayerView");
    video->setBackgroundColor(UIColor::black());
    // A clear view that takes taps over the video; the controller gets it as shadowView.
    auto tapArea = identified(std::make_shared<UIView>(), "shadowView");
    tapArea->setBackgroundColor(UIColor::clear());
    auto indicator =
        identified(std::make_shared<UIActivityIndicatorView>(UIActivityIndicatorViewStyle::large),
                   "activityIndicator");
    indicator->setUserInteractionEnabled(false);  // a tap on the spinner is a tap on the video
    auto play = makeButton("Play", "playButton");
    play->addTarget(screen, &VideoPlayerVC::playButtonPressed, UIControlEvents::touchUpInside);
    // The order sets the stacking: thumbnail at the bottom, video over it, both filling the area.
    // The cast gives the list a single element type.
    for (const auto& layer : {std::static_pointer_cast<UIView>(thumbnail), video}) {
        area->addSubview(layer);
        fillSuperview(*layer);
    }
    // A child of the video view rather than of the area, so it follows the video's frame and stays
    // below the indicator and play button added next.
    video->addSubview(tapArea);
    fillSuperview(*tapArea);
    for (const auto& centred :
         {std::static_pointer_cast<UIView>(indicator), std::static_pointer_cast<UIView>(play)}) {
        area->addSubview(centred);
        centred->setTranslatesAutoresizingMaskIntoConstraints(false);
        // Both are 64-point squares centred on the area, one on top of the other, with the play
        // button uppermost.
        NSLayoutConstraint::activate({centred->centerXAnchor().constraint(area->centerXAnchor()),
                                      centred->centerYAnchor().constraint(area->centerYAnchor()),
                                      centred->widthAnchor().constraintEqualToConstant(64),
                                      centred->heightAnchor().constraintEqualToConstant(64)});
    }

    // The controls under the video.
    auto position = identified(std::make_shared<UISlider>(), "slider");
    position->minimumTrackTintColor = Theme::secondaryColor();
    auto timeRange = identified(std::make_shared<UILabel>(), "timeRangeLabel");
    timeRange->setFont(UIFont::systemFont(phone ? 12 : 16));
    auto qualityChooser = makeButton("", "qualityButton");
    qualityChooser->addTarget(screen, &VideoPlayerVC::selectQualityPressed,
                              UIControlEvents::touchUpInside);
    // The quality and full-screen buttons get fixed sizes in the 44-high bar: 56 by 44 and 44 by
    // 44.
    anchor(*qualityChooser, std::nullopt, std::nullopt, std::nullopt, std::nullopt, {}, {56, 44});
    auto fullScreen = makeButton("Full", "fullScreenPressed");
    fullScreen->addTarget(screen, &VideoPlayerVC::fullScreenPressed,
                          UIControlEvents::touchUpInside);
    anchor(*fullScreen, std::nullopt, std::nullopt, std::nullopt, std::nullopt, {}, {44, 44});
    // The download button and the progress ring's holder share one spot, as wide as the
    // button's longer title.
    auto download = makeButton("Downloaded", "downloadButton");
    // Measured while the title is still "Downloaded", the longer of the two. Measuring after the
    // next line would size the spot for "Download" and leave the selected title too narrow.
    const CGFloat titleWidth = download->intrinsicContentSize().width;
    download->setTitle("Download", UIControlState::normal);
    download->setTitle("Downloaded", UIControlState::selected);
    auto downloadSpot = std::make_shared<UIView>();
    // The spot is the larger of 30 and the measured width wide, and 30 high, so the ring holder
    // gets at least a 30-point square.
    anchor(*downloadSpot, std::nullopt, std::nullopt, std::nullopt, std::nullopt, {},
           {std::max<CGFloat>(30, titleWidth), 30});
    download->addTarget(screen, &VideoPlayerVC::downloadButtonPressed,
                        UIControlEvents::touchUpInside);
    auto ringHolder = identified(std::make_shared<UIView>(), "downloadedProgressView");
    // Both fill the spot, and the ring holder, added second, lies above the button.
    for (const auto& view : {std::static_pointer_cast<UIView>(download), ringHolder}) {
        downloadSpot->addSubview(view);
        fillSuperview(*view);
    }
    auto controls = identified(std::make_shared<UIStackView>(), "controls");
    controls->setSpacing(8);
    controls->setAlignment(UIStackViewAlignment::center);
    controls->setLayoutMarginsRelativeArrangement(true);
    controls->setArrangedSubviews({position, timeRange, qualityChooser, fullScreen, downloadSpot});
    // The bar is 44 high, and its layout margins inset its five items from the ends.
    anchor(*controls, std::nullopt, std::nullopt, std::nullopt, std::nullopt, {}, {0, 44});

    auto title = identified(std::make_shared<UILabel>(), "titleLabel");
    title->setFont(UIFont::named("OpenSans-SemiBold", phone ? 17 : 24)
                       .value_or(UIFont::boldSystemFont(phone ? 17 : 24)));
    title->setTextColor(Theme::primaryDarkTextColor());
    auto watchTime = identified(std::make_shared<UILabel>(), "watchTimeLabel");
    watchTime->setFont(UIFont::systemFont(phone ? 13 : 17));
    watchTime->setTextColor(UIColor::darkGray());

    auto playerBlock = identified(std::make_shared<UIStackView>(), "videoPlayerStack");
    playerBlock->setAxis(UILayoutConstraintAxis::vertical);
    playerBlock->setSpacing(4);
    // The chapter's title and watch time sit under the controls, 4 points apart.
    playerBlock->setArrangedSubviews({area, controls, title, watchTime});

    auto menu = identified(std::make_shared<UIView>(), "menuView");
    auto table = identified(std::make_shared<UITableView>(), "tableView");
    table->setSeparatorStyle(UITableViewCellSeparatorStyle::none);
    table->setDataSource(screen);
    table->setDelegate(screen);
    menu->addSubview(table);
    // The table fills a plain holder view, which the controller gets as menuView.
    fillSuperview(*table);

    auto stack = identified(std::make_shared<UIStackView>(), "mainStackView");
    // Vertical here, so the menu stands below the player block.
    stack->setAxis(UILayoutConstraintAxis::vertical);
    stack->setArrangedSubviews({playerBlock, menu});
    root->addSubview(stack);
    anchor(*stack, header->bottomAnchor(), root->leadingAnchor(), root->bottomAnchor(),
           root->trailingAnchor());

    controller.tableView = table;
    controller.thumbnailIV = thumbnail;
    controller.titleLabel = title;
    controller.watchTimeLabel = watchTime;
    // The controller's shadowView is the tap view over the video; the video area itself is never
    // handed over.
    controller.shadowView = tapArea;
    controller.videoPlayerView = video;
    controller.activityIndicator = indicator;
    controller.slider = position;
    controller.timeRangeLabel = timeRange;
    controller.playButton = play;
    controller.qualityButton = qualityChooser;
    controller.videoPlayerStack = playerBlock;
    controller.menuView = menu;
    controller.navigationView = header;
    controller.mainStackView = stack;
    controller.downloadButton = download;
    controller.downloadedProgressView = ringHolder;
    return root;
}

}  // namespace

void addStreamingScenes(UIStoryboard::Definition& main) {
    main.viewControllers["VideoPlayerVC"] = UIStoryboard::scene<VideoPlayerVC>(buildVideoPlayer);
    // The preview cell's nib is registered under VideoPreviewCell::nibName, with
    // buildVideoPreviewCell as its builder.
    UINib::registerNib(VideoPreviewCell::nibName, buildVideoPreviewCell);
}
