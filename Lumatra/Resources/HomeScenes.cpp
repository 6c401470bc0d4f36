/*
 * Builds in code the views of the home, handbook, author and social-links scenes and of the watch
 * cell, and registers them as scenes of the Main storyboard definition and as a nib. Each build
 * function creates a root view and places subviews through place, label or button. It stores the
 * pieces the controller needs in the controller's outlets and wires actions to the controller
 * through shared_from_this. The home root is a HomeRootView that keeps weak references to its
 * header and content views and repositions them in layoutSubviews, so the frames set in buildHome
 * are only a starting point.
 */
#include <memory>
#include <string>
#include <vector>

#include <LumatraSettings.h>

#include "PDFKit/PDFView.h"
#include "Resources/Storyboards.h"
#include "Screens/AuthorVC.h"
#include "Screens/HomeVC.h"
#include "Screens/PDFViewVC.h"
#include "Screens/SocialLinksVC.h"
#include "Screens/WatchViewCell.h"
#include "UI/Theme.h"
#include "UI/ViewHelpers.h"
#include "UIKit/UIActivityIndicatorView.h"
#include "UIKit/UIButton.h"
#include "UIKit/UIImageView.h"
#include "UIKit/UILabel.h"
#include "UIKit/UINib.h"
#include "UIKit/UIScreen.h"
#include "UIKit/UITableView.h"

namespace {

namespace Mask = UIViewAutoresizing;

// Creates a default-constructed View, gives it a frame, autoresizing mask and accessibility
// identifier, and adds it to parent; the returned pointer is for further setup.
template <class View>
std::shared_ptr<View> place(const std::shared_ptr<UIView>& parent, CGRect frame,
                            std::uint32_t autoresizing, const std::string& identifier) {
    auto view = std::make_shared<View>();
    view->setFrame(frame);
    view->setAutoresizingMask(autoresizing);
    view->setAccessibilityIdentifier(identifier);
    parent->addSubview(view);
    return view;
}

// Labels have no line limit (0 lines) and use the theme's dark text colour.
std::shared_ptr<UILabel> label(const std::shared_ptr<UIView>& parent, CGRect frame,
                               std::uint32_t autoresizing, const std::string& identifier,
                               const std::string& text, UIFont font) {
    auto view = place<UILabel>(parent, frame, autoresizing, identifier);
    view->setText(text);
    view->setFont(std::move(font));
    view->setTextColor(Theme::primaryDarkTextColor());
    view->setNumberOfLines(0);
    return view;
}

// Does not use place, because a system button takes its type in the constructor; titles use the
// theme's secondary colour.
std::shared_ptr<UIButton> button(const std::shared_ptr<UIView>& parent, CGRect frame,
                                 std::uint32_t autoresizing, const std::string& identifier,
                                 const std::string& title) {
    auto view = std::make_shared<UIButton>(UIButtonType::system);
    view->setFrame(frame);
    view->setAutoresizingMask(autoresizing);
    view->setAccessibilityIdentifier(identifier);
    view->setTitle(title, UIControlState::normal);
    view->setTitleColor(Theme::secondaryColor(), UIControlState::normal);
    parent->addSubview(view);
    return view;
}

// A scene's root view, named after its screen.
std::shared_ptr<UIView> rootView(const std::string& identifier) {
    // The root takes the screen's bounds at build time; white background.
    auto view = std::make_shared<UIView>(UIScreen::main().bounds());
    view->setAccessibilityIdentifier(identifier);
    view->setBackgroundColor(UIColor::white());
    return view;
}

// MARK: Home

// The "Read and Learn" content: the course's way of study, as static text.
void fillReadAndLearn(const std::shared_ptr<UIView>& view, CGFloat width) {
    const std::vector<std::pair<std::string, std::string>> sections = {
        {"Watch", "Follow each chapter from start to finish before you practise it."},
        {"Practise", "Repeat every technique slowly on both sides, then at full speed."},
        {"Read", "The handbook sums up each chapter: keep it at hand between sessions."},
    };
    // Each section takes 86 points: the title at y and the text 26 points below it. The titles
    // fall at 8, 94 and 180.
    CGFloat y = 8;
    for (const auto& [title, text] : sections) {
        // The identifier is empty, so these labels are never looked up.
        label(view, {16, y, width - 32, 24}, Mask::flexibleWidth, "", title,
              UIFont("OpenSans-SemiBold", 18));
        label(view, {16, y + 26, width - 32, 48}, Mask::flexibleWidth, "", text,
              UIFont::systemFont(15));
        y += 86;
    }
}

// The home screen's root: it places the header for the room it has. Standing, the title and
// the settings button share the first row and the three page buttons the second; on a screen
// too low for that (a phone on its side) all of them share one row, so that the list below
// keeps room for a whole row. The settings button is as wide as its title.
class HomeRootView : public UIView {
  public:
    using UIView::UIView;

    // Weak, so the root does not keep its subviews alive. The header is laid out only while all
    // six of these views exist.
    std::weak_ptr<UILabel> title;
    std::weak_ptr<UIButton> share, pdf, author, settings;
    std::weak_ptr<UIView> segment;
    // Below the header: each fills the rest of the screen.
    std::vector<std::weak_ptr<UIView>> content;
    // Below the header, centred, 40 points down: the empty-list text and the indicator.
    std::weak_ptr<UIView> noAvailable, indicator;

    // The lowest screen on which the header keeps its three rows.
    static constexpr CGFloat lowestStanding = 500;

    // Runs each time the view lays out, so rotation or a new size moves the header and resizes the
    // content.
    void layoutSubviews() override {
        const auto titleLabel = title.lock();
        const auto shareButton = share.lock();
        const auto pdfButton = pdf.lock();
        const auto authorButton = author.lock();
        const auto settingsButton = settings.lock();
        const auto segmentView = segment.lock();
        if (titleLabel && shareButton && pdfButton && authorButton && settingsButton &&
            segmentView) {
            const CGFloat width = bounds().width();
            // Adds 16 points of padding to the width of the button's own title.
            const CGFloat settingsWidth = settingsButton->intrinsicContentSize().width + 16;
            CGFloat top = 0;
            // For example, portrait 375×667 with a 60-point settings title gives settingsWidth 76.
            // The title is 259 wide and settings sits at x 283. Share, pdf and author sit at x 16,
            // 137.5 and 259 on row 92, and the content starts at 188.
            if (bounds().height() >= lowestStanding) {
                titleLabel->setFrame({16, 48, width - 40 - settingsWidth, 36});
                settingsButton->setFrame({width - 16 - settingsWidth, 48, settingsWidth, 36});
                shareButton->setFrame({16, 92, 100, 32});
                pdfButton->setFrame({(width - 100) / 2, 92, 100, 32});
                authorButton->setFrame({width - 116, 92, 100, 32});
                segmentView->setFrame({16, 136, width - 32, 40});
                top = 188;
            } else {
                // Buttons are laid right to left from the settings button, 100 points each, and
                // the title takes what is left. For example, landscape 667×375 places settings at
                // 575, author at 475, pdf at 375 and share at 275, with a title 251 wide.
                CGFloat x = width - 16 - settingsWidth;
                settingsButton->setFrame({x, 8, settingsWidth, 36});
                for (const auto& button : {authorButton, pdfButton, shareButton}) {
                    x -= 100;
                    button->setFrame({x, 10, 100, 32});
                }
                // Clamped at 0 for screens too narrow to leave the title any room.
                titleLabel->setFrame({16, 8, std::max<CGFloat>(0, x - 24), 36});
                segmentView->setFrame({16, 52, width - 32, 40});
                top = 100;
            }
            // The height clamps to 0 when the screen is shorter than the header.
            const CGRect rest{0, top, width, std::max<CGFloat>(0, bounds().height() - top)};
            for (const auto& weak : content) {
                if (const auto view = weak.lock()) {
                    view->setFrame(rest);
                }
            }
            if (const auto label = noAvailable.lock()) {
                label->setFrame({16, top + 40, width - 32, 60});
            }
            if (const auto spinner = indicator.lock()) {
                spinner->setFrame({(width - 40) / 2, top + 40, 40, 40});
            }
        }
        // The base layout runs even when some header view is missing.
        UIView::layoutSubviews();
    }
};

std::shared_ptr<UIView> buildHome(HomeVC& controller) {
    // Frames start from the standing layout; setNeedsLayout at the end lets HomeRootView place
    // everything for the actual bounds.
    auto view = std::make_shared<HomeRootView>(UIScreen::main().bounds());
    view->setAccessibilityIdentifier("HomeVC");
    view->setBackgroundColor(UIColor::white());
    const CGFloat width = view->bounds().width();
    const CGFloat height = view->bounds().height();
    // Actions need a shared pointer, so the controller must already be owned by a shared_ptr when
    // its view is built.
    auto target = std::static_pointer_cast<HomeVC>(controller.shared_from_this());

    // Mask::none, because HomeRootView sets these frames itself in layoutSubviews.
    controller.titleLabel = label(view, {16, 48, width - 92, 36}, Mask::none, "titleLabel", "",
                                  UIFont("OpenSans-SemiBold", 24));
    view->title = controller.titleLabel;

    auto share = button(view, {16, 92, 100, 32}, Mask::none, "shareButtonPressed", "Share");
    share->addTarget(target, &HomeVC::shareButtonPressed, UIControlEvents::touchUpInside);
    auto pdf =
        button(view, {(width - 100) / 2, 92, 100, 32}, Mask::none, "pdfButtonPressed", "Handbook");
    pdf->addTarget(target, &HomeVC::pdfButtonPressed, UIControlEvents::touchUpInside);
    auto author =
        button(view, {width - 116, 92, 100, 32}, Mask::none, "aboutAuthorPressed", "Author");
    author->addTarget(target, &HomeVC::aboutAuthorPressed, UIControlEvents::touchUpInside);
    // No code opens the settings: the storyboard links this button to them.
    auto settings =
        button(view, {width - 60, 48, 44, 36}, Mask::none, "settingsButton", "Settings");
    UIStoryboard::connectSegue(*settings, controller, "SettingVC",
                               UIStoryboardSegueKind::presentModally,
                               UIModalPresentationStyle::fullScreen);
    view->share = share;
    view->pdf = pdf;
    view->author = author;
    view->settings = settings;

    controller.segmentControl =
        place<CustomSegmentControl>(view, {16, 136, width - 32, 40}, Mask::none, "segmentControl");
    view->segment = controller.segmentControl;

    // The table and the read-and-learn view occupy the same area; which one shows is left to the
    // controller.
    const CGRect content{0, 188, width, height - 188};
    auto table = place<UITableView>(view, content, Mask::none, "tableView");
    table->setSeparatorStyle(UITableViewCellSeparatorStyle::none);
    table->setDataSource(target);
    table->setDelegate(target);
    controller.tableView = table;

    auto readAndLearn = place<UIView>(view, content, Mask::none, "readAndLearnView");
    // Laid out for the width at build time; the labels widen through flexibleWidth.
    fillReadAndLearn(readAndLearn, width);
    controller.setReadAndLearnView(readAndLearn);
    view->content = {table, readAndLearn};

    // Centred 40 points below the content top, the same offset HomeRootView uses.
    controller.setNoAvailableLabel(label(view, {16, 188 + 40, width - 32, 60}, Mask::none,
                                         "noAvailableLabel", "No downloaded videos yet",
                                         UIFont::systemFont(17)));
    controller.noAvailableLabel()->setTextAlignment(NSTextAlignment::center);
    view->noAvailable = controller.noAvailableLabel();

    auto indicator = place<UIActivityIndicatorView>(view, {(width - 40) / 2, 188 + 40, 40, 40},
                                                    Mask::none, "activityIndicator");
    // Started here so it spins from the first frame.
    indicator->startAnimating();
    controller.activityIndicator = indicator;
    view->indicator = indicator;
    view->setNeedsLayout();
    return view;
}

// The row of the home table: a card (the shadow view) holding the thumbnail, the name and
// the watch time.
std::vector<std::shared_ptr<UIView>> buildWatchViewCell() {
    // Built at the nib's design size of 375×250; the card and thumbnail then follow the cell's
    // size through their flexible masks.
    auto cell =
        std::make_shared<WatchViewCell>(UITableViewCellStyle::default_, WatchViewCell::nibName);
    cell->setFrame({0, 0, 375, 250});
    cell->setSelectionStyle(UITableViewCellSelectionStyle::none);
    const auto& content = cell->contentView();
    content->setFrame(cell->bounds());
    const auto fill = Mask::flexibleWidth | Mask::flexibleHeight;

    // The card and the thumbnail share the same origin and width. The thumbnail covers the card's
    // upper 170 points, and the labels sit in the 64 points below it.
    auto shadow = place<UIView>(content, {12, 8, 351, 234}, fill, "shadowView");
    shadow->setBackgroundColor(UIColor::white());
    setCornerRadiusView(*shadow, 12);
    setShadowColor(*shadow, UIColor::black());
    setShadowOpacity(*shadow, 0.2F);
    setShadowRadius(*shadow, 6);
    setShadowOffset(*shadow, {0, 2});
    cell->shadowView = shadow;

    // Clipping keeps aspect-filled images inside their frame.
    auto thumbnail = place<UIImageView>(content, {12, 8, 351, 170}, fill, "thumbnailImage");
    thumbnail->setContentMode(UIViewContentMode::scaleAspectFill);
    thumbnail->setClipsToBounds(true);
    cell->thumbnailImage = thumbnail;

    // flexibleTopMargin keeps the labels at a fixed distance from the bottom of the card when the
    // cell grows.
    cell->titleLabel =
        label(content, {24, 184, 327, 26}, Mask::flexibleWidth | Mask::flexibleTopMargin,
              "titleLabel", "", UIFont("OpenSans-SemiBold", 17));
    cell->timeLabel =
        label(content, {24, 212, 327, 22}, Mask::flexibleWidth | Mask::flexibleTopMargin,
              "timeLabel", "", UIFont::systemFont(14));
    // The nib's top-level objects; the cell is the only one.
    return {cell};
}

// MARK: Handbook, author, social links

std::shared_ptr<UIView> buildPDFView(PDFViewVC& controller) {
    auto view = rootView("PDFViewVC");
    // The PDF view fills the root and resizes with it.
    auto pdf =
        place<PDFView>(view, view->bounds(), Mask::flexibleWidth | Mask::flexibleHeight, "PDFView");
    pdf->setBackgroundColor(UIColor::lightGray());
    controller.PDFView = pdf;
    return view;
}

std::shared_ptr<UIView> buildAuthor(AuthorVC& controller) {
    auto view = rootView("AuthorVC");
    const CGFloat width = view->bounds().width();
    label(view, {16, 24, width - 32, 32}, Mask::flexibleWidth, "authorNameLabel",
          LumatraSettings::authorName, UIFont("OpenSans-SemiBold", 22));
    label(view, {16, 64, width - 32, 120}, Mask::flexibleWidth, "authorTextLabel",
          "A lifetime on the mats, twenty years of teaching. This course gathers what the "
          "author teaches beginners in their first year: stance, guard, footwork and the "
          "habits that keep training safe.",
          UIFont::systemFont(16));
    // No code opens the social links: the storyboard links this button to them.
    auto links = button(view, {16, 200, width - 32, 44}, Mask::flexibleWidth, "socialLinksButton",
                        "Follow the author");
    UIStoryboard::connectSegue(*links, controller, "SocialLinksVC",
                               UIStoryboardSegueKind::presentModally);
    return view;
}

std::shared_ptr<UIView> buildSocialLinks(SocialLinksVC& controller) {
    auto view = rootView("SocialLinksVC");
    const CGFloat width = view->bounds().width();
    // Like the home scene, this needs the controller to be owned by a shared_ptr already.
    auto target = std::static_pointer_cast<SocialLinksVC>(controller.shared_from_this());
    auto back = button(view, {8, 44, 80, 32}, Mask::flexibleRightMargin, "backPressed", "Back");
    back->addTarget(target, &SocialLinksVC::backPressed, UIControlEvents::touchUpInside);
    label(view, {16, 88, width - 32, 32}, Mask::flexibleWidth, "", "Follow the author",
          UIFont("OpenSans-SemiBold", 22));
    // Titles and handlers sit in one table and identifiers in a parallel vector; index i pairs
    // them, so both must keep the same order and length.
    const std::vector<std::pair<std::string, void (SocialLinksVC::*)(UIButton&)>> links = {
        {"YouTube", &SocialLinksVC::youtubeButtonPressed},
        {"Instagram", &SocialLinksVC::instagramPolicyButtonPressed},
        {"Website", &SocialLinksVC::websiteButtonPressed},
        {"Music", &SocialLinksVC::musicButtonPressed},
    };
    const std::vector<std::string> identifiers = {"youtubeButtonPressed",
                                                  "instagramPolicyButtonPressed",
                                                  "websiteButtonPressed", "musicButtonPressed"};
    CGFloat y = 136;
    // Rows are 56 points apart, at y 136, 192, 248 and 304.
    for (std::size_t i = 0; i < links.size(); ++i) {
        auto link = button(view, {16, y, width - 32, 44}, Mask::flexibleWidth, identifiers[i],
                           links[i].first);
        link->addTarget(target, links[i].second, UIControlEvents::touchUpInside);
        y += 56;
    }
    return view;
}

}  // namespace

// Registers the cell nib and four scenes into main; HomeVC becomes the storyboard's initial
// controller.
void addHomeScenes(UIStoryboard::Definition& main) {
    UINib::registerNib(WatchViewCell::nibName, buildWatchViewCell);
    main.initialViewControllerIdentifier = "HomeVC";
    main.viewControllers["HomeVC"] = UIStoryboard::scene<HomeVC>(buildHome);
    main.viewControllers["PDFViewVC"] = UIStoryboard::scene<PDFViewVC>(buildPDFView);
    main.viewControllers["AuthorVC"] = UIStoryboard::scene<AuthorVC>(buildAuthor);
    main.viewControllers["SocialLinksVC"] = UIStoryboard::scene<SocialLinksVC>(buildSocialLinks);
}
