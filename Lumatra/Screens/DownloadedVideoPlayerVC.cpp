/*
 * Plays a downloaded record's file through one RegularPlayer and lists the other downloads beside
 * it. The presenter sets selectedVideo and videos. After viewDidLoad, the bindings turn each new
 * selectedVideo into a call to configure, which resets the controls, hands the player an asset and
 * calls playButtonPressed. isPlaying is the shared switch: buttons, taps and disappearing assign
 * it, and its subscription plays or pauses the player. The player's delegate reports then drive
 * the spinner, the time label and the slider, while orientation changes pick a layout or, on a
 * phone, open full screen.
 */
#include "Screens/DownloadedVideoPlayerVC.h"

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <utility>

#include "AVFoundation/AVAsset.h"
#include "AVKit/AVPlayerViewController.h"
#include "App/DeviceIdiom.h"
#include "Downloads/ConsoleText.h"
#include "Downloads/DownloadedFiles.h"
#include "Screens/VideoPreviewCell.h"
#include "Tavrik/Models/Chapter.h"
#include "UI/Formatting.h"
#include "UI/OrientationLockHolder.h"
#include "UI/Services.h"
#include "UIKit/UIApplication.h"
#include "UIKit/UIDevice.h"
#include "UIKit/UIGestureRecognizer.h"
#include "UIKit/UINib.h"
#include "UIKit/UIScreen.h"

namespace {

// The cell nib is registered and dequeued under this identifier, so both uses must name the same
// string.
constexpr const char* kCellIdentifier = "VideoPreviewCell";

template <class T>
std::shared_ptr<T> connected(const std::weak_ptr<T>& outlet) {
    // A weak outlet becomes a strong pointer here, or std::logic_error is thrown if the storyboard
    // never connected it or the view is gone. A broken outlet therefore fails at this point rather
    // than as a null call further on.
    auto view = outlet.lock();
    if (!view) {
        throw std::logic_error("DownloadedVideoPlayerVC: an outlet is not connected");
    }
    return view;
}

bool isPhone() {
    return deviceIdiom() == UIUserInterfaceIdiom::phone;
}

bool isLandscape() {
    return UIDeviceOrientationIsLandscape(UIDevice::current().orientation());
}

// The screen before its presenter sets a record: an empty one that belongs to no store.
std::shared_ptr<Video> emptyVideo() {
    // The data model is registered before its entity description is looked up by kDataModelName.
    registerDataModel();
    return std::make_shared<Video>(
        NSManagedObjectModel::named(kDataModelName)->entity(Video::entityName));
}

}  // namespace

// Drops the fraction and splits the rest into minutes and seconds. For example, 59.9 gives 59, so
// "00:59"; 125.4 gives 125, so "02:05"; NaN or infinity gives "00:00".
std::string playerTimeString(double seconds) {
    // The player reports finite times; anything else reads as nothing played.
    const auto whole =
        std::isfinite(seconds) ? static_cast<std::int64_t>(std::trunc(seconds)) : std::int64_t{0};
    // 48 bytes holds two 64-bit numbers with signs, the colon and the terminator, so snprintf
    // never cuts the text.
    char text[48];
    std::snprintf(text, sizeof text, "%02" PRId64 ":%02" PRId64, whole / 60, whole % 60);
    return text;
}

// The player exists from construction, so the delegate wiring and bindings set up later never meet
// a null player.
DownloadedVideoPlayerVC::DownloadedVideoPlayerVC()
    : player(RegularPlayer::make()), selectedVideo(emptyVideo()) {}

void DownloadedVideoPlayerVC::setPlayButton(const std::shared_ptr<UIButton>& button) {
    playButton_ = button;
    if (button) {
        button->setHidden(true);
    }
}

// Set-up

void DownloadedVideoPlayerVC::viewDidLoad() {
    UIViewController::viewDidLoad();
    setupView();
}

void DownloadedVideoPlayerVC::setupView() {
    // The nib must be registered before the first reload, or cellForRowAt has no VideoPreviewCell
    // to dequeue.
    connected(tableView)->registerNib(UINib(VideoPreviewCell::nibName), kCellIdentifier);
    // Every row is as high, so the content size is exact before the list scrolls.
    connected(tableView)->estimatedRowHeight = heightForRowAt(*connected(tableView), {0, 0});
    // The player's reports arrive in the PlayerDelegate methods below. The cast relies on
    // shared_from_this, so the screen must be shared-owned.
    player->setDelegate(std::dynamic_pointer_cast<PlayerDelegate>(shared_from_this()));

    const auto playerView = player->view();
    const auto container = connected(videoPlayerView);
    // The player's view fills the container now and follows its size on every later layout change,
    // including orientation switches.
    playerView->setAutoresizingMask(UIViewAutoresizing::flexibleWidth |
                                    UIViewAutoresizing::flexibleHeight);
    playerView->setFrame(container->bounds());
    container->addSubview(playerView);

    setupBindings();
    // The portrait layout always runs first, so the player height constraint exists; a tablet
    // already in landscape then switches layouts.
    setupPortraitLayout();
    if (deviceIdiom() == UIUserInterfaceIdiom::pad && isLandscape()) {
        setupLandscapeLayout();
    }
}

void DownloadedVideoPlayerVC::setupBindings() {
    const auto self = std::static_pointer_cast<DownloadedVideoPlayerVC>(shared_from_this());
    // The subscriptions are stored in the screen's own cancellables, so they capture it weakly; a
    // strong capture would keep the screen alive through its own member.
    const std::weak_ptr<DownloadedVideoPlayerVC> weakSelf = self;
    selectedVideo.publisher()
        .removeDuplicates()
        .receive(DispatchQueue::main())
        .sink([weakSelf](const std::shared_ptr<Video>& video) {
            if (auto screen = weakSelf.lock()) {
                screen->configure(video);
            }
        })
        .store(cancellables);
    // Every assignment to isPlaying, in configure, the actions and viewDidDisappear, reaches the
    // player through this subscription.
    isPlaying.publisher()
        .sink([weakSelf](const bool& playing) {
            if (auto screen = weakSelf.lock()) {
                if (playing) {
                    screen->player->play();
                } else {
                    screen->player->pause();
                }
            }
        })
        .store(cancellables);

    auto tap =
        std::make_shared<UITapGestureRecognizer>(self, &DownloadedVideoPlayerVC::videoViewTap);
    connected(shadowView)->addGestureRecognizer(tap);
}

// Showing a record

void DownloadedVideoPlayerVC::configure(const std::shared_ptr<Video>& video) {
    // Assigning false pauses the previous record through the isPlaying subscription before the new
    // one is loaded.
    isPlaying = false;
    connected(videoPlayerView)->setHidden(true);
    const auto thumbnail = connected(thumbnailIV);
    thumbnail->setHidden(false);
    connected(titleLabel)->setText(video->name().value_or(""));
    connected(watchTimeLabel)->setText("Watch Time: " + timeString(video->duration()));
    Services::setImage(*thumbnail, video->thumbnail(), "");
    const auto position = connected(slider);
    // The slider runs from 0 to the record's duration in seconds, so didChangeSliderValue can pass
    // its value straight to seek.
    position->setMaximumValue(static_cast<float>(video->duration()));
    position->setValue(0);
    // The played time restarts, so the next ready report reads, for example, "00:00 / 02:05".
    totalPlayedTimeString = "00:00";
    quality = video->quality().value_or("");
    connected(qualityButton)->setTitle(quality, UIControlState::normal);

    const std::string fileName = video->sourceUrl().value_or("");
    const auto fileURL = downloadedFileURL(fileName);
    // Without a file address, the screen stays on the thumbnail with nothing loaded or playing.
    if (!fileURL) {
        return;
    }
    // A record that names no file is a missing file: the player gets an address that opens
    // nothing and fails, never the Documents folder itself.
    player->set(AVURLAsset::make(fileName.empty() ? std::string() : fileURL->absoluteString()));
    // Starting goes through playButtonPressed, which proceeds because isPlaying was set to false
    // above.
    playButtonPressed();
}

// Actions

void DownloadedVideoPlayerVC::playButtonPressed() {
    // A press while already playing changes nothing.
    if (isPlaying) {
        return;
    }
    connected(thumbnailIV)->setHidden(true);
    const auto container = connected(videoPlayerView);
    container->setHidden(false);
    // This assignment starts the player through the subscription in setupBindings.
    isPlaying = true;
    connected(playButton_)->setHidden(true);
    container->setUserInteractionEnabled(true);
}

void DownloadedVideoPlayerVC::videoViewTap() {
    if (!isPlaying) {
        return;
    }
    // The player is paused directly and again through the isPlaying subscription. The play button
    // returns, and the video area takes no touches until play is pressed.
    player->pause();
    connected(playButton_)->setHidden(false);
    isPlaying = false;
    connected(videoPlayerView)->setUserInteractionEnabled(false);
}

void DownloadedVideoPlayerVC::didChangeSliderValue(UISlider& sender) {
    player->seek(static_cast<double>(sender.value()));
}

void DownloadedVideoPlayerVC::fullScreenButtonPressed() {
    // The full-screen controller is given the screen player's avPlayer and told to play once its
    // presentation completes.
    auto controller = std::make_shared<AVPlayerViewController>();
    controller->setPlayer(player->avPlayer());
    present(controller, true, [controller] {
        if (const auto& shared = controller->player()) {
            shared->play();
        }
    });
}

void DownloadedVideoPlayerVC::backButtonPressed(UIButton& /*sender*/) {
    // Being dismissed makes isBeingDismissed true in viewWillDisappear, which locks the app back
    // to portrait.
    dismiss(true);
}

// Player reports

void DownloadedVideoPlayerVC::playerDidUpdateState(Player& player, PlayerState /*previousState*/) {
    const auto indicator = connected(activityIndicator);
    // The spinner is hidden on every report and shown again only in the loading case.
    indicator->setHidden(true);
    switch (player.state()) {
        case PlayerState::loading:
            printLine("Loading");
            indicator->startAnimating();
            indicator->setHidden(false);
            break;
        case PlayerState::ready:
            printLine("Ready to play");
            // A zero duration leaves the label untouched; otherwise it shows played over total
            // time, e.g. "00:00 / 02:05" for a 125.4 s file.
            if (player.duration() > 0) {
                totalPlayTimeString = playerTimeString(player.duration());
                connected(timeRangeLabel)
                    ->setText(totalPlayedTimeString.value() + " / " + totalPlayTimeString.value());
            }
            break;
        case PlayerState::failed: {
            const auto error = player.error();
            printLine(error ? error->localizedDescription() : "No error");
            printLine("🚫 " + (error ? error->description() : std::string("No error")));
            // Nothing more will load: no spinner, and the play button shows that nothing plays.
            indicator->stopAnimating();
            connected(playButton_)->setHidden(false);
            break;
        }
    }
}

void DownloadedVideoPlayerVC::playerDidUpdatePlaying(Player& player) {
    // The play button is hidden exactly while the player reports that it plays.
    connected(playButton_)->setHidden(player.playing());
}

void DownloadedVideoPlayerVC::playerDidUpdateTime(Player& player) {
    // With no duration yet there is no range to show, so early time reports are dropped.
    if (player.duration() <= 0) {
        return;
    }
    const auto position = connected(slider);
    // While the slider is held, its thumb and the label stay under the finger; the first report
    // after release moves them to the player's time.
    if (!position->isHighlighted()) {
        connected(activityIndicator)->setHidden(true);
        totalPlayedTimeString = playerTimeString(player.time());
        connected(timeRangeLabel)
            ->setText(totalPlayedTimeString.value() + " / " + totalPlayTimeString.value());
        position->setValue(static_cast<float>(player.time()));
    }
    // The button follows isPlaying, so a screen paused by the user keeps showing it.
    connected(playButton_)->setHidden(isPlaying);
}

void DownloadedVideoPlayerVC::playerDidUpdateBufferedTime(Player& player) {
    const double duration = player.duration();
    if (duration <= 0) {
        return;
    }
    // For example, 45.7 s buffered of 120 s gives 38.08, printed as "Buffer: 38%"; a NaN buffered
    // time fails the check below.
    const double percent = std::trunc(player.bufferedTime() / duration * 100);
    if (!std::isfinite(percent)) {
        return;
    }
    printLine("Buffer: " + std::to_string(static_cast<std::int64_t>(percent)) + "%");
}

// Table

long DownloadedVideoPlayerVC::numberOfRowsInSection(UITableView& /*tableView*/, long /*section*/) {
    // The count comes from the list the presenter handed over; the store is not read again here.
    return static_cast<long>(videos.size());
}

std::shared_ptr<UITableViewCell> DownloadedVideoPlayerVC::cellForRowAt(UITableView& tableView,
                                                                       const IndexPath& indexPath) {
    auto cell = std::dynamic_pointer_cast<VideoPreviewCell>(
        tableView.dequeueReusableCell(kCellIdentifier, indexPath));
    // A cell of another class yields a plain empty cell.
    if (!cell) {
        return std::make_shared<UITableViewCell>();
    }
    // at throws std::out_of_range for a row past the end of videos.
    const auto& video = videos.at(static_cast<std::size_t>(indexPath.row));
    // The record is converted into a Chapter because the preview cell displays chapters.
    cell->chapter = Chapter(video->id(), video->name(), video->thumbnail(), video->duration());
    cell->configure();
    return cell;
}

CGFloat DownloadedVideoPlayerVC::heightForRowAt(UITableView& /*tableView*/,
                                                const IndexPath& /*indexPath*/) {
    // There is one height per device class, and setupView uses the same value as the estimate.
    return isPhone() ? 90 : 150;
}

void DownloadedVideoPlayerVC::didSelectRowAt(UITableView& /*tableView*/,
                                             const IndexPath& indexPath) {
    // The new record reaches configure through the selectedVideo binding, on the main queue.
    selectedVideo = videos.at(static_cast<std::size_t>(indexPath.row));
}

// Layouts

void DownloadedVideoPlayerVC::setupPortraitLayout() {
    connected(mainStackView)->setAxis(UILayoutConstraintAxis::vertical);
    // The landscape menu width is released here, or it would still hold the menu in the vertical
    // stack.
    if (menuWidthConstraint_) {
        menuWidthConstraint_->setActive(false);
    }
    // The constraint is created once, at 320 points on a phone and 530 otherwise, and reactivated
    // each time portrait is chosen.
    if (!playerHeightConstraint_) {
        playerHeightConstraint_ = connected(videoPlayerStack)
                                      ->heightAnchor()
                                      .constraintEqualToConstant(isPhone() ? 320 : 530);
    }
    playerHeightConstraint_->setActive(true);
}

void DownloadedVideoPlayerVC::setupLandscapeLayout() {
    connected(videoPlayerStack)->setTranslatesAutoresizingMaskIntoConstraints(false);
    const auto stack = connected(mainStackView);
    stack->setAxis(UILayoutConstraintAxis::horizontal);
    // Forcing right-to-left reverses the horizontal order of the stack's arranged views.
    stack->setSemanticContentAttribute(UISemanticContentAttribute::forceRightToLeft);
    if (menuWidthConstraint_) {
        menuWidthConstraint_->setActive(false);
    }
    // A new width is made on each turn because the screen width changes; a 1024-point-wide screen,
    // for example, gives a 341.33-point menu.
    menuWidthConstraint_ = connected(menuView)->widthAnchor().constraintEqualToConstant(
        UIScreen::main().bounds().width() / 3);
    menuWidthConstraint_->setActive(true);
}

void DownloadedVideoPlayerVC::updateLayoutForOrientation() {
    // A phone in landscape opens full screen instead of relaying out, and the layout keeps its
    // portrait form underneath.
    if (isLandscape() && isPhone()) {
        fullScreenOnTurn_.turnedToLandscape(*this, [this] { fullScreenButtonPressed(); });
        return;
    }
    if (isPhone()) {
        // Back in portrait, only a full-screen player opened by turning is closed.
        fullScreenOnTurn_.turnedToPortrait();
    }
    if (deviceIdiom() == UIUserInterfaceIdiom::pad) {
        if (isLandscape()) {
            setupLandscapeLayout();
        } else {
            setupPortraitLayout();
        }
    } else {
        setupPortraitLayout();
    }
}

void DownloadedVideoPlayerVC::viewWillTransition(
    CGSize size, const std::shared_ptr<UIViewControllerTransitionCoordinator>& coordinator) {
    UIViewController::viewWillTransition(size, coordinator);
    const std::weak_ptr<UIViewController> weakSelf = shared_from_this();
    // The layout change runs inside the rotation animation; a screen released in the meantime is
    // skipped.
    coordinator->animate(nullptr, [weakSelf](const UIViewControllerTransitionCoordinatorContext&) {
        if (auto self = std::dynamic_pointer_cast<DownloadedVideoPlayerVC>(weakSelf.lock())) {
            self->updateLayoutForOrientation();
        }
    });
}

// Appearance

void DownloadedVideoPlayerVC::viewWillAppear(bool animated) {
    UIViewController::viewWillAppear(animated);
    if (const auto delegate = OrientationLockHolder::ofApplication()) {
        // This screen may turn while it shows; the lock goes back to portrait when the screen is
        // dismissed.
        delegate->orientationLock = UIInterfaceOrientationMask::all;
    }
    connected(tableView)->reloadData();
}

void DownloadedVideoPlayerVC::viewWillDisappear(bool animated) {
    UIViewController::viewWillDisappear(animated);
    // Covered by the full-screen player the screen is not left, and that player turns.
    if (const auto delegate = OrientationLockHolder::ofApplication();
        delegate && isBeingDismissed()) {
        delegate->orientationLock = UIInterfaceOrientationMask::portrait;
    }
}

void DownloadedVideoPlayerVC::viewDidDisappear(bool animated) {
    UIViewController::viewDidDisappear(animated);
    // Assigning false pauses the player through the subscription, so nothing plays off screen.
    isPlaying = false;
}

void DownloadedVideoPlayerVC::viewWillLayoutSubviews() {
    UIViewController::viewWillLayoutSubviews();
    // The table is reloaded on every layout pass as well as on each appearance.
    connected(tableView)->reloadData();
}

void DownloadedVideoPlayerVC::viewDidLayoutSubviews() {
    UIViewController::viewDidLayoutSubviews();
    connected(tableView)->reloadData();
}
