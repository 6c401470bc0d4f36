/*
 * Runs the home screen, whose segment control switches between streamed chapters, a read-and-learn
 * view and the downloaded videos. Chapters and downloads share one table of WatchViewCell rows.
 * viewDidLoad starts the chapter fetch, and its reply fills chapters through chaptersArrived; the
 * Downloads segment reads videos from CoreDatabaseHelper each time it is chosen. selectedSegment
 * decides which list counts and fills the rows and which full-screen player a tap presents.
 * Deleting a download asks first, then removes it from the store, the array and the table, in that
 * order.
 */
#include "Screens/HomeVC.h"

#include <functional>
#include <variant>

#include "App/DeviceIdiom.h"
#include "App/Edition.h"
#include "Downloads/CoreDatabaseHelper.h"
#include "Foundation/Bundle.h"
#include "Foundation/URL.h"
#include "Screens/DownloadedVideoPlayerVC.h"
#include "Screens/VideoPlayerVC.h"
#include "Screens/WatchViewCell.h"
#include "UI/OrientationLockHolder.h"
#include "UI/Services.h"
#include "UI/Theme.h"
#include "UIKit/UIActivityViewController.h"
#include "UIKit/UIApplication.h"
#include "UIKit/UINavigationController.h"
#include "UIKit/UIStoryboard.h"

namespace {

constexpr const char* mainStoryboard = "Main";
constexpr const char* segmentFontName = "OpenSans-SemiBold";
constexpr const char* selectorColorHex = "#9B732C";

bool isPhone() {
    return deviceIdiom() == UIUserInterfaceIdiom::phone;
}

// Every screen this file presents is built from the Main storyboard by identifier.
std::shared_ptr<UIViewController> instantiateFromMain(const std::string& identifier) {
    return UIStoryboard::named(mainStoryboard)->instantiateViewController(identifier);
}

}  // namespace

HomeVC::HomeVC() = default;

std::shared_ptr<HomeVC> HomeVC::self() {
    return std::static_pointer_cast<HomeVC>(shared_from_this());
}

void HomeVC::setReadAndLearnView(const std::shared_ptr<UIView>& view) {
    // Hiding the view on connection means the screen starts with the table showing.
    readAndLearnView_ = view;
    if (view) {
        view->setHidden(true);
    }
}

void HomeVC::setNoAvailableLabel(const std::shared_ptr<UILabel>& label) {
    // Hiding the label on connection means it shows only for an empty Downloads list.
    noAvailableLabel_ = label;
    if (label) {
        label->setHidden(true);
    }
}

// MARK: Life cycle

void HomeVC::viewDidLoad() {
    UIViewController::viewDidLoad();
    if (auto table = tableView.lock()) {
        // Cells are registered and dequeued under the nib's own name.
        table->registerNib(UINib(WatchViewCell::nibName), WatchViewCell::nibName);
        // Every row is as high, so the long list's content size is exact before it scrolls.
        table->estimatedRowHeight = heightForRowAt(*table, {0, 0});
    }
    if (titleLabel) {
        titleLabel->setText(std::string(editionTitle(currentEdition())));
    }
    if (auto control = segmentControl.lock()) {
        const UIColor textColor = Theme::primaryDarkTextColor().value_or(UIColor::black());
        // The font is size 15 on a phone and 30 otherwise; the same dark text colour is passed for
        // both text colour arguments.
        control->setup({"Watch Online", "Read and Learn", "Downloads"},
                       UIFont::named(segmentFontName, isPhone() ? 15 : 30), textColor, textColor,
                       UIColorFromHex(selectorColorHex));
        control->delegate = self();
    }
    // The reply captures the screen strongly, so the screen stays alive until the chapters arrive.
    tavrik.fetchChapters(collectionIdentifier(currentEdition()),
                         [screen = self()](Tavrik::Result<std::vector<Chapter>> result) {
                             screen->chaptersArrived(std::move(result));
                         });
}

void HomeVC::chaptersArrived(Tavrik::Result<std::vector<Chapter>> result) {
    if (auto indicator = activityIndicator.lock()) {
        // The spinner stops on both outcomes; on failure the error is shown and the previous
        // chapters stay.
        indicator->stopAnimating();
    }
    if (!result) {
        Services::showError(result.error()->localizedDescription());
        return;
    }
    chapters = std::move(result).value();
    reloadTable();
}

void HomeVC::viewWillAppear(bool animated) {
    UIViewController::viewWillAppear(animated);
    if (auto delegate = OrientationLockHolder::ofApplication()) {
        delegate->orientationLock = UIInterfaceOrientationMask::all;
    }
    // Reloading redraws the selected list; it does not read the store again.
    reloadTable();
}

void HomeVC::viewWillTransition(
    CGSize size, const std::shared_ptr<UIViewControllerTransitionCoordinator>& coordinator) {
    UIViewController::viewWillTransition(size, coordinator);
    if (!coordinator) {
        return;
    }
    // Inside the rotation animation, the control is redrawn for its new size and the screen
    // returns to Watch Online, whichever segment was chosen before.
    coordinator->animate(nullptr, [screen = self()](const auto&) {
        if (auto control = screen->segmentControl.lock()) {
            control->setNeedsDisplay();
        }
        screen->didSelectSegment(watchOnline);
    });
}

void HomeVC::reloadTable() {
    if (auto table = tableView.lock()) {
        table->reloadData();
    }
}

// MARK: Segments

void HomeVC::didSelectSegment(std::int64_t index) {
    selectedSegment = index;
    if (auto view = readAndLearnView()) {
        // Read and Learn swaps the table for its own view; the other two segments share the table.
        view->setHidden(index != readAndLearn);
    }
    if (auto table = tableView.lock()) {
        table->setHidden(index == readAndLearn);
    }
    auto label = noAvailableLabel();
    if (label) {
        label->setHidden(true);
    }
    // Downloads are fetched afresh on each selection, so a newly stored video appears, and the
    // label shows only when that list is empty.
    if (index == downloads) {
        videos = CoreDatabaseHelper::shared().fetchVideos();
        if (label) {
            label->setHidden(!videos.empty());
        }
    }
    reloadTable();
}

// MARK: Table

long HomeVC::numberOfRowsInSection(UITableView& /*tableView*/, long /*section*/) {
    // Watch Online counts chapters, and every other segment counts videos.
    return static_cast<long>(selectedSegment == watchOnline ? chapters.size() : videos.size());
}

std::shared_ptr<UITableViewCell> HomeVC::cellForRowAt(UITableView& table,
                                                      const IndexPath& indexPath) {
    auto dequeued = table.dequeueReusableCell(WatchViewCell::nibName, indexPath);
    auto cell = std::dynamic_pointer_cast<WatchViewCell>(dequeued);
    if (!cell) {
        return std::make_shared<UITableViewCell>();
    }
    const auto row = static_cast<std::size_t>(indexPath.row);
    if (selectedSegment == watchOnline) {
        cell->chapter = chapters.at(row);
    } else {
        // A downloaded record is converted into a Chapter so one cell class serves both lists.
        const Video& video = *videos.at(row);
        cell->chapter = Chapter(video.id(), video.name(), video.thumbnail(), video.duration());
    }
    cell->configure();
    return cell;
}

CGFloat HomeVC::heightForRowAt(UITableView& /*tableView*/, const IndexPath& /*indexPath*/) {
    return isPhone() ? 250 : 300;
}

void HomeVC::didSelectRowAt(UITableView& /*tableView*/, const IndexPath& indexPath) {
    // Downloads open the offline player with the tapped record; any other segment opens the
    // streaming player at the row index.
    if (selectedSegment == downloads) {
        presentOfflinePlayer(videos.at(static_cast<std::size_t>(indexPath.row)));
    } else {
        presentStreamingPlayer(indexPath.row);
    }
}

bool HomeVC::canEditRowAt(UITableView& /*tableView*/, const IndexPath& /*indexPath*/) {
    // Only downloaded rows offer deletion.
    return selectedSegment == downloads;
}

void HomeVC::commitEditingStyle(UITableView& table, UITableViewCellEditingStyle editingStyle,
                                const IndexPath& indexPath) {
    if (editingStyle != UITableViewCellEditingStyle::delete_) {
        return;
    }
    // The alert action holds the table strongly, so deleteConfirmed can still update it after the
    // alert closes. shared_from_this requires the table to be shared-owned.
    auto tablePtr = std::static_pointer_cast<UITableView>(table.shared_from_this());
    auto remove = UIAlertAction::make("Delete", UIAlertActionStyle::destructive,
                                      [screen = self(), indexPath, tablePtr](const auto&) {
                                          screen->deleteConfirmed(indexPath, *tablePtr);
                                      });
    auto cancel = UIAlertAction::make("Cancel", UIAlertActionStyle::cancel);
    Services::showAlert(UIAlertControllerStyle::alert, "Cancel",
                        "Are you sure you want to delete this video?", {cancel, remove});
}

void HomeVC::deleteConfirmed(const IndexPath& indexPath, UITableView& table) {
    const auto row = static_cast<std::size_t>(indexPath.row);
    // The list may have been read again while the alert was up.
    if (row >= videos.size()) {
        return;
    }
    // The store prints its own failures; the row goes either way.
    (void)CoreDatabaseHelper::shared().deleteVideo(*videos[row]);
    // The array shrinks before deleteRows, so the row count UIKit reads afterwards is one less, as
    // the table requires.
    videos.erase(videos.begin() + static_cast<std::ptrdiff_t>(row));
    table.deleteRows({indexPath}, UITableViewRowAnimation::fade);
}

// MARK: Presenting

namespace {

// Both players cover the home screen the same way; `handOver` gives the player its chapters
// before its view loads.
template <class Player>
std::shared_ptr<UIViewController> playerScreen(const std::string& identifier,
                                               const std::function<void(Player&)>& handOver) {
    auto screen = instantiateFromMain(identifier);
    screen->setModalTransitionStyle(UIModalTransitionStyle::crossDissolve);
    screen->setModalPresentationStyle(UIModalPresentationStyle::fullScreen);
    // A storyboard screen of another class is presented without the hand-over.
    if (auto player = std::dynamic_pointer_cast<Player>(screen)) {
        handOver(*player);
    }
    return screen;
}

}  // namespace

void HomeVC::presentOfflinePlayer(const std::shared_ptr<Video>& video) {
    // The tapped record and the whole downloaded list are passed over; the reference capture is
    // used only during the call to playerScreen.
    present(playerScreen<DownloadedVideoPlayerVC>("DownloadedVideoPlayerVC",
                                                  [&](DownloadedVideoPlayerVC& player) {
                                                      player.selectedVideo = video;
                                                      player.videos = videos;
                                                  }),
            true);
}

void HomeVC::presentStreamingPlayer(long row) {
    // The streaming player gets every chapter and the tapped row's index.
    present(playerScreen<VideoPlayerVC>("VideoPlayerVC",
                                        [&](VideoPlayerVC& player) {
                                            player.selectedIndex = row;
                                            player.chapters = chapters;
                                        }),
            true);
}

void HomeVC::presentInNavigation(const std::string& identifier) {
    // The navigation controller supplies the bar that carries the screen's title and Done button,
    // and that Done dismisses this navigation controller.
    auto navigation = std::make_shared<UINavigationController>(instantiateFromMain(identifier));
    present(navigation, true);
}

void HomeVC::pdfButtonPressed(UIButton& /*sender*/) {
    // The tap is logged for the current edition before the viewer opens.
    logEditionEvent(EventSuffix::pdfClicked);
    presentInNavigation("PDFViewVC");
}

void HomeVC::aboutAuthorPressed(UIButton& /*sender*/) {
    presentInNavigation("AuthorVC");
}

void HomeVC::shareButtonPressed(UIButton& sender) {
    const auto path = Bundle::main().pathForResource("Orvanel", "pdf");
    // Without the bundled Orvanel PDF, the share button does nothing.
    if (!path) {
        return;
    }
    auto sheet = std::make_shared<UIActivityViewController>(
        std::vector<std::any>{URL::fileURLWithPath(*path)});
    // A tablet shows the sheet as a popover pointing at the button.
    if (auto popover = sheet->popoverPresentationController()) {
        popover->setSourceView(view());
        popover->setSourceRect(sender.frame());
    }
    present(sheet, true);
}
