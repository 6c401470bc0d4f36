/*
 * Plays one chapter's video at a time and downloads it. The content service is asked for the shown
 * chapter's renditions, and handleRenditions picks one. replacePlayer then builds a new AVPlayer,
 * its layer and its time and buffer observers, and playback starts unless the screen has
 * disappeared. Choosing another row changes selectedIndex, and changeChapter clears the old
 * renditions before requesting new ones; a request counter drops late answers. Downloads share
 * AppManager's state: there is one current task, later ones wait suspended, and completeDownload
 * records a finished file and resumes the next task.
 */
#include "Screens/VideoPlayerVC.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

#include "App/DeviceIdiom.h"
#include "Dispatch/Dispatch.h"
#include "Downloads/AppManager.h"
#include "Downloads/ConsoleText.h"
#include "Downloads/CoreDatabaseHelper.h"
#include "Foundation/FileManager.h"
#include "Screens/VideoPreviewCell.h"
#include "UI/Formatting.h"
#include "UI/MediaHelpers.h"
#include "UI/OrientationLockHolder.h"
#include "UI/ReviewPrompt.h"
#include "UI/Services.h"
#include "UI/Theme.h"
#include "UIKit/UIApplication.h"
#include "UIKit/UIDevice.h"
#include "UIKit/UIGestureRecognizer.h"
#include "UIKit/UINib.h"
#include "UIKit/UIScreen.h"

namespace {

bool isPhone() {
    return deviceIdiom() == UIUserInterfaceIdiom::phone;
}

// Uses the device's physical orientation, so face-up or face-down counts as not landscape.
bool isLandscape() {
    return UIDeviceOrientationIsLandscape(UIDevice::current().orientation());
}

// Seconds of a time, 0 for one that is not a finite number (unknown or indefinite).
double finiteSeconds(const CMTime& time) {
    const double seconds = CMTimeGetSeconds(time);
    return std::isfinite(seconds) ? seconds : 0;
}

// The text of a duration truncated to whole seconds.
std::string wholeSecondsText(double seconds) {
    // The cast truncates toward zero; 125.7 seconds is formatted as 125.
    return timeString(static_cast<std::int64_t>(seconds));
}

// How the rendition to play is chosen: the first labelled exactly "1080p", else the one with
// the highest number in its label (no label counts as 0), the earliest among equals.
const VideoModel* preferredRendition(const std::vector<VideoModel>& renditions) {
    // The comparison is exact, so "1080P" or a label with spaces does not match here, but it still
    // competes by its number below.
    const auto exact = std::find_if(renditions.begin(), renditions.end(), [](const VideoModel& v) {
        return v.quality == std::optional<std::string>("1080p");
    });
    if (exact != renditions.end()) {
        return &*exact;
    }
    // These are pointers into renditions, so the result stays valid only while that vector is left
    // unchanged.
    std::vector<const VideoModel*> sorted;
    sorted.reserve(renditions.size());
    for (const VideoModel& rendition : renditions) {
        sorted.push_back(&rendition);
    }
    const auto key = [](const VideoModel* v) {
        return integerFromDigits(v->quality.value_or("0"));
    };
    // Sorts in descending order of key. stable_sort keeps equal keys in their given order, so the
    // earliest of them comes first.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [&key](const VideoModel* a, const VideoModel* b) { return key(a) > key(b); });
    // An empty list yields null, which handleRenditions reports as no playable video.
    return sorted.empty() ? nullptr : sorted.front();
}

// A rendition's label as the screen shows it.
std::string labelOf(const VideoModel& rendition) {
    // A rendition with no label shows as "0p". Two unlabelled renditions therefore look alike in
    // the quality menu, and selectQuality takes the first of them.
    return rendition.quality.value_or("0p");
}

}  // namespace

// The 30-point circular progress view is created in code, and setup adds it to
// downloadedProgressView.
VideoPlayerVC::VideoPlayerVC()
    : progressBar(std::make_shared<CircularProgressView>(CGRect{0, 0, 30, 30})) {}

// The screen must already be owned by a shared_ptr; otherwise shared_from_this throws
// bad_weak_ptr.
std::shared_ptr<VideoPlayerVC> VideoPlayerVC::self() {
    return std::static_pointer_cast<VideoPlayerVC>(shared_from_this());
}

// Returns null for any index outside chapters, negative ones included, so every caller checks
// before using the chapter.
const Chapter* VideoPlayerVC::shownChapter() const {
    if (selectedIndex < 0 || selectedIndex >= static_cast<std::int64_t>(chapters.size())) {
        return nullptr;
    }
    return &chapters[static_cast<std::size_t>(selectedIndex)];
}

// ---------------------------------------------------------------------------------------------
// Renditions and playback

void VideoPlayerVC::viewDidLoad() {
    UIViewController::viewDidLoad();
    setup();
}

void VideoPlayerVC::setup() {
    if (auto table = tableView.lock()) {
        table->registerNib(UINib(VideoPreviewCell::nibName), VideoPreviewCell::nibName);
        // Every row is as high, so the content size is exact before the list scrolls.
        table->estimatedRowHeight = heightForRowAt(*table, {0, 0});
    }
    DownloadManager::shared().setDelegate(self());
    requestReviewIfNeeded();
    showChapterDetails();
    setupPortraitLayout();
    progressBar->setLineWidth(2);
    progressBar->setProgressColor(Theme::secondaryColor());
    if (auto holder = downloadedProgressView.lock()) {
        holder->addSubview(progressBar);
        holder->setHidden(true);
    }
    // This HUD is dismissed either in requestRenditions' no-chapter path or in handleRenditions.
    Services::showHUD("");
    requestRenditions();
}

void VideoPlayerVC::requestRenditions() {
    const Chapter* chapter = shownChapter();
    // With no chapter, or a chapter without an id, the error is shown at once and no request is
    // made.
    if (chapter == nullptr || !chapter->id) {
        Services::progressHUD().dismiss(true);
        Services::showError(noPlayableVideoMessage);
        return;
    }
    // Only the answer to the latest request is for the chapter shown; quick chapter changes
    // leave earlier ones outstanding, and those are dropped.
    const std::uint64_t request = ++renditionsRequest_;
    tavrik->fetchVideoURL(
        *chapter->id, [screen = self(), request](Tavrik::Result<std::vector<VideoModel>>&& result) {
            // Example: with requests 3 and 4 outstanding and the counter at 4, the answer tagged 3
            // is dropped unhandled. Only the answer to 4 dismisses the HUD and installs a player.
            if (request == screen->renditionsRequest_) {
                screen->handleRenditions(std::move(result));
            }
        });
}

void VideoPlayerVC::showChapterDetails() {
    const Chapter* chapter = shownChapter();
    // Without a shown chapter, the details come from a default-constructed Chapter, so no earlier
    // chapter's values remain on screen.
    const Chapter shown = chapter != nullptr ? *chapter : Chapter{};
    const std::string duration = timeString(shown.duration.value_or(0));
    if (auto label = timeRangeLabel.lock()) {
        // The position part reads 00:00 until tick rewrites the whole label.
        label->setText("00:00/" + duration);
    }
    if (auto control = slider.lock()) {
        control->setValue(0);
    }
    if (auto imageView = thumbnailIV.lock()) {
        Services::setImage(*imageView, shown.thumbnail, "");
    }
    if (auto label = titleLabel.lock()) {
        label->setText(shown.name.value_or(""));
    }
    if (auto label = watchTimeLabel.lock()) {
        label->setText("Watch Time: " + duration + " mins");
    }
    // The thumbnail covers for the hidden video until playButtonPressed swaps them back.
    if (auto video = videoPlayerView.lock()) {
        video->setHidden(true);
    }
    if (auto imageView = thumbnailIV.lock()) {
        imageView->setHidden(false);
    }
}

// A missing source address, or one that URL::fromString rejects, gives nullopt; callers report
// that as no playable video.
std::optional<URL> VideoPlayerVC::addressOf(const VideoModel& rendition) {
    return rendition.sourceUrl ? URL::fromString(*rendition.sourceUrl) : std::nullopt;
}

void VideoPlayerVC::handleRenditions(Tavrik::Result<std::vector<VideoModel>>&& result) {
    // The HUD is dismissed first, so both the error path and the success path clear it.
    Services::progressHUD().dismiss(true);
    if (!result) {
        Services::showError(result.error()->localizedDescription());
        return;
    }
    // The renditions are kept for the quality menu even when none of them can be played.
    videos = std::move(result).value();
    const VideoModel* chosen = preferredRendition(videos);
    const std::optional<URL> address = chosen != nullptr ? addressOf(*chosen) : std::nullopt;
    // The download button is refreshed before the playability check, so it is updated even when no
    // rendition can be played.
    if (const Chapter* chapter = shownChapter(); chapter != nullptr && chapter->id) {
        checkDownloadState(*chapter->id);
    }
    if (!address) {
        Services::showError(noPlayableVideoMessage);
        return;
    }
    // An address exists only when chosen was non-null, so dereferencing chosen here is valid.
    replacePlayer(*address, labelOf(*chosen));
    // A screen that is no longer shown keeps its new player paused.
    if (!hasDisappeared_) {
        playButtonPressed();
    }
}

void VideoPlayerVC::replacePlayer(const URL& address, std::string label) {
    // selectedVideoUrl and quality are what downloadButtonPressed and startDownload later use.
    selectedVideoUrl = address;
    quality = std::move(label);
    playerItem = AVPlayerItem::make(address);
    if (avPlayer) {
        // The old player must not go on unseen, nor keep its observer.
        avPlayer->pause();
        isPlaying = false;
        if (timeObserver) {
            avPlayer->removeTimeObserver(timeObserver);
        }
    }
    // Reset even when there was no old player, so observePlayerTime always starts without an
    // observer.
    timeObserver.reset();
    // The order matters: observePlayerTime attaches to the avPlayer that setupPlayer makes, and
    // observeBuffering attaches to playerItem.
    setupPlayer();
    observePlayerTime();
    observeBuffering();
}

void VideoPlayerVC::setupPlayer() {
    avPlayer = AVPlayer::make(playerItem);
    auto layer = AVPlayerLayer::make(avPlayer);
    layer->setVideoGravity(AVLayerVideoGravityResizeAspect);
    // The previous layer is removed so that layers do not pile up in the video view.
    if (playerLayer) {
        playerLayer->removeFromSuperlayer();
    }
    playerLayer = layer;
    if (auto video = videoPlayerView.lock()) {
        // Beneath the views over the video, which take the taps.
        video->layer()->insertSublayer(layer, 0);
        // The frame is set from the current bounds here; viewWillLayoutSubviews keeps it in step
        // afterwards.
        layer->frame = video->bounds();
    }
}

void VideoPlayerVC::observePlayerTime() {
    if (!avPlayer) {
        return;
    }
    const std::weak_ptr<VideoPlayerVC> weakSelf = self();
    // Fires every 0.1 s (a value of 100000000 at a timescale of 1000000000) on the main queue. The
    // screen is captured weakly, so the player does not keep it alive.
    timeObserver = avPlayer->addPeriodicTimeObserver(CMTimeMakeWithSeconds(0.1, 1000000000),
                                                     DispatchQueue::main(), [weakSelf](CMTime) {
                                                         if (auto screen = weakSelf.lock()) {
                                                             screen->tick();
                                                         }
                                                     });
    if (auto button = qualityButton.lock()) {
        // The button shows the label that replacePlayer stored.
        button->setTitle(quality, UIControlState::normal);
    }
    auto area = shadowView.lock();
    // Once the recogniser exists it is not added again, however many players are created.
    if (area && !videoTap_) {
        videoTap_ = std::make_shared<UITapGestureRecognizer>(self(), &VideoPlayerVC::videoViewTap);
        area->addGestureRecognizer(videoTap_);
    }
}

void VideoPlayerVC::tick() {
    // Unknown durations read as 0, so the slider's range stays 0…0 until the asset reports its
    // length.
    const double length = playerItem ? finiteSeconds(playerItem->asset()->duration()) : 0;
    const double position = playerItem ? finiteSeconds(playerItem->currentTime()) : 0;
    const auto control = slider.lock();
    if (control) {
        control->setMinimumValue(0);
        control->setMaximumValue(static_cast<float>(length));
    }
    // totalPlayedTimeString holds the length and totalPlayTimeString the position, so the label
    // reads position, then "/", then length.
    totalPlayedTimeString = wholeSecondsText(length);
    totalPlayTimeString = wholeSecondsText(position);
    if (auto label = timeRangeLabel.lock()) {
        label->setText(totalPlayTimeString + "/" + totalPlayedTimeString);
    }
    if (control) {
        control->setValue(static_cast<float>(position));
        control->addTarget(self(), &VideoPlayerVC::didChangeSliderValue,
                           UIControlEvents::valueChanged);
    }
    std::array<char, 64> buffered{};
    // A precision of 0 rounds to a whole number: 12.6 buffered seconds print as "13".
    std::snprintf(buffered.data(), buffered.size(), "%.00f",
                  playerItem ? bufferedSeconds(*playerItem) : 0.0);
    printLine(std::string("Buffer: ") + buffered.data() + " seconds");
    observeBuffering();
}

std::shared_ptr<NSKeyValueObservation> VideoPlayerVC::observeBuffer(const std::string& keyPath,
                                                                    const char* line, bool spin) {
    const std::weak_ptr<VideoPlayerVC> weakSelf = self();
    // Expects playerItem to be set; observeBuffering checks for it before calling.
    return playerItem->observe(
        keyPath, NSKeyValueObservingOptionNew, [weakSelf, line, spin](const NSKeyValueChange&) {
            const auto screen = weakSelf.lock();
            if (!screen) {
                return;
            }
            printLine(line);
            if (auto indicator = screen->activityIndicator.lock()) {
                // spin alone decides whether any change of the key starts or stops the indicator;
                // the new value is not read.
                spin ? indicator->startAnimating() : indicator->stopAnimating();
            }
        });
}

void VideoPlayerVC::observeBuffering() {
    if (playerItem) {
        playbackBufferEmptyObserver = observeBuffer("isPlaybackBufferEmpty", "Waiting..", true);
        playbackBufferFullObserver = observeBuffer("isPlaybackBufferFull", "Completing..", false);
    } else {
        playbackBufferEmptyObserver.reset();
        playbackBufferFullObserver.reset();
    }
    if (auto indicator = activityIndicator.lock()) {
        indicator->stopAnimating();
    }
}

void VideoPlayerVC::playButtonPressed() {
    // While playing this is a no-op, so repeated calls change nothing.
    if (isPlaying) {
        return;
    }
    auto video = videoPlayerView.lock();
    if (video) {
        video->setUserInteractionEnabled(true);
    }
    if (auto imageView = thumbnailIV.lock()) {
        imageView->setHidden(true);
    }
    if (video) {
        video->setHidden(false);
    }
    if (avPlayer) {
        avPlayer->play();
    }
    if (auto button = playButton.lock()) {
        button->setHidden(true);
    }
    isPlaying = true;
}

void VideoPlayerVC::videoViewTap() {
    // Pauses only while playing. The play button comes back, and the video view stops taking
    // touches.
    if (!isPlaying) {
        return;
    }
    if (avPlayer) {
        avPlayer->pause();
    }
    if (auto button = playButton.lock()) {
        button->setHidden(false);
    }
    isPlaying = false;
    if (auto video = videoPlayerView.lock()) {
        video->setUserInteractionEnabled(false);
    }
}

void VideoPlayerVC::didChangeSliderValue(UISlider& sender, const UIEvent* event) {
    // Without an event or touches, nothing happens. Otherwise the first touch's phase decides: a
    // touch that begins pauses, a moving touch seeks, and a touch that ends resumes.
    if (event == nullptr || event->allTouches().empty()) {
        return;
    }
    switch (event->allTouches().front()->phase()) {
        case UITouchPhase::began:
            if (avPlayer) {
                avPlayer->pause();
            }
            isPlaying = false;
            break;
        case UITouchPhase::moved:
            if (avPlayer) {
                // Seeks to the slider value truncated to whole seconds at timescale 1; a value of
                // 37.8 seeks to 37 s.
                avPlayer->seek(CMTimeMake(static_cast<CMTimeValue>(sender.value()), 1));
            }
            break;
        case UITouchPhase::ended:
            if (avPlayer) {
                avPlayer->play();
            }
            isPlaying = true;
            break;
        case UITouchPhase::stationary:
        case UITouchPhase::cancelled:
            break;
    }
}

void VideoPlayerVC::selectQualityPressed() {
    std::vector<std::shared_ptr<UIAlertAction>> actions;
    const std::weak_ptr<VideoPlayerVC> weakSelf = self();
    // One action per rendition, in list order, followed by Cancel. Each action captures its label,
    // not the rendition itself.
    for (const VideoModel& rendition : videos) {
        const std::string label = labelOf(rendition);
        actions.push_back(
            UIAlertAction::make(label, UIAlertActionStyle::defaultStyle,
                                [weakSelf, label](const std::shared_ptr<UIAlertAction>&) {
                                    if (auto screen = weakSelf.lock()) {
                                        screen->selectQuality(label);
                                    }
                                }));
    }
    actions.push_back(UIAlertAction::make("Cancel", UIAlertActionStyle::cancel));
    Services::showAlert(UIAlertControllerStyle::alert, "Video", "Select Quality of Video.",
                        actions);
}

void VideoPlayerVC::selectQuality(const std::string& label) {
    // Takes the first rendition with that label. If the list has changed since the menu was shown,
    // the label may be gone, and the no-video error is shown.
    const auto found = std::find_if(videos.begin(), videos.end(),
                                    [&label](const VideoModel& v) { return labelOf(v) == label; });
    const std::optional<URL> address = found != videos.end() ? addressOf(*found) : std::nullopt;
    if (!address) {
        Services::showError(noPlayableVideoMessage);
        return;
    }
    replacePlayer(*address, label);
    // The details go back to the thumbnail and 00:00, and playback then starts at once.
    showChapterDetails();
    playButtonPressed();
}

void VideoPlayerVC::fullScreenPressed() {
    auto controller = std::make_shared<AVPlayerViewController>();
    // The full-screen controller is given the same avPlayer, so position and play state carry
    // over.
    controller->setPlayer(avPlayer);
    controller->setDelegate(self());
    // Captured weakly so the completion closure does not keep the controller alive.
    const std::weak_ptr<AVPlayerViewController> presented = controller;
    present(controller, true, [presented] {
        const auto shown = presented.lock();
        if (shown && shown->player()) {
            shown->player()->play();
        }
    });
}

void VideoPlayerVC::playerViewControllerWillEndFullScreenPresentation(
    AVPlayerViewController& /*controller*/,
    const std::shared_ptr<UIViewControllerTransitionCoordinator>& /*coordinator*/) {
    // Leaving full screen pauses through videoViewTap, which acts only when isPlaying is true.
    videoViewTap();
}

void VideoPlayerVC::changeChapter() {
    if (isPlaying) {
        if (auto imageView = thumbnailIV.lock()) {
            imageView->setHidden(false);
        }
        if (auto video = videoPlayerView.lock()) {
            video->setHidden(true);
        }
        if (avPlayer) {
            avPlayer->pause();
        }
        isPlaying = false;
    }
    // The observer is removed even when nothing was playing, so the old player no longer drives
    // tick.
    if (avPlayer && timeObserver) {
        avPlayer->removeTimeObserver(timeObserver);
        timeObserver.reset();
    }
    // Until the new chapter's renditions arrive, nothing of the previous chapter may be
    // chosen or downloaded under the new chapter's id.
    videos.clear();
    selectedVideoUrl.reset();
    quality.clear();
    // The HUD stays until handleRenditions, and the details for the new chapter show meanwhile.
    Services::showHUD("");
    requestRenditions();
    showChapterDetails();
}

void VideoPlayerVC::viewDidDisappear(bool animated) {
    UIViewController::viewDidDisappear(animated);
    // Set so that a later rendition answer does not start playback.
    hasDisappeared_ = true;
    if (avPlayer) {
        avPlayer->pause();
    }
}

// ---------------------------------------------------------------------------------------------
// Downloads

void VideoPlayerVC::downloadButtonPressed(UIButton& /*sender*/) {
    // There is nothing to download until a rendition address has been chosen, and changeChapter
    // clears that address.
    if (selectedVideoUrl) {
        startDownload(*selectedVideoUrl);
    }
}

void VideoPlayerVC::startDownload(const URL& url) {
    const Chapter* chapter = shownChapter();
    if (chapter == nullptr || !chapter->id) {
        return;
    }
    DownloadManager& manager = DownloadManager::shared();
    // URLSession returns the task suspended; only the download that becomes current is resumed
    // below.
    const DownloadTask download{*chapter->id, quality, url,
                                manager.urlSession()->downloadTask(url)};
    // The closure chooses whether this download becomes current or joins the queue, and it returns
    // whichever download is current.
    const auto current = AppManager::shared().withState([&download](AppManager::State& state) {
        if (state.currentTask) {
            state.taskQueue.push_back(download);  // its task stays suspended
        } else {
            state.currentTask = download;
        }
        return state.currentTask;
    });
    // When another download was already running, this resumes that earlier one, not the new one.
    current->task->resume();
    manager.startBackgroundTask();
}

void VideoPlayerVC::downloadProgress(float progress) {
    // With no chapters there is no row to show progress for.
    if (chapters.empty()) {
        return;
    }
    // The view update runs on the main queue.
    DispatchQueue::main().async(
        [screen = self(), progress] { screen->showDownloadProgress(progress); });
}

void VideoPlayerVC::showDownloadProgress(float progress) {
    const Chapter* chapter = shownChapter();
    const std::optional<std::int64_t> id = chapter != nullptr ? chapter->id : std::nullopt;
    const auto [isCurrent, isQueued] =
        AppManager::shared().withState([&id](const AppManager::State& state) {
            const bool current = id && state.currentTask && state.currentTask->videoId == *id;
            const bool queued =
                id && std::any_of(state.taskQueue.begin(), state.taskQueue.end(),
                                  [&id](const DownloadTask& task) { return task.videoId == *id; });
            return std::pair{current, queued};
        });
    // A queued download of the shown chapter also shows the progress holder, but at 0, because
    // only the current download's progress is applied.
    const bool busy = isCurrent || isQueued;
    if (auto button = downloadButton.lock()) {
        button->setHidden(busy);
    }
    if (auto holder = downloadedProgressView.lock()) {
        holder->setHidden(!busy);
    }
    if (isCurrent) {
        printLine("current video progress => " + floatDescription(progress));
        progressBar->setProgress(progress, true);
    } else {
        progressBar->setProgress(0, true);
        printLine("other video progress => " + floatDescription(progress));
    }
}

void VideoPlayerVC::downloadFinished(const std::optional<DownloadTask>& download) {
    // The button swap and the completion bookkeeping run on the main queue.
    DispatchQueue::main().async([screen = self(), download] {
        if (auto holder = screen->downloadedProgressView.lock()) {
            holder->setHidden(true);
        }
        if (auto button = screen->downloadButton.lock()) {
            button->setHidden(false);
        }
        screen->completeDownload(download);
    });
}

// `finished` is the download that was current when its transfer ended, as the session saw it:
// "current" read again here could already be a download started since.
void VideoPlayerVC::completeDownload(const std::optional<DownloadTask>& finished) {
    if (!finished) {
        return;
    }
    // Refreshes the download button for whichever chapter is shown, which need not be the finished
    // one.
    if (const Chapter* chapter = shownChapter(); chapter != nullptr && chapter->id) {
        checkDownloadState(*chapter->id);
    }
    // Recorded only with its whole file in Documents: a transfer that failed leaves none.
    const std::string fileName = videoFileName(finished->videoId);
    const auto chapter =
        std::find_if(chapters.begin(), chapters.end(),
                     [&finished](const Chapter& c) { return c.id == finished->videoId; });
    const auto file = downloadedFileURL(fileName);
    // A record is saved only when the finished chapter is still in this screen's list and its file
    // exists.
    const bool fileInPlace = file && FileManager::defaultManager().fileExists(file->path());
    if (chapter != chapters.end() && fileInPlace) {
        CoreDatabaseHelper::shared().updateOrSave(*chapter,
                                                  VideoModel(fileName, finished->videoQuality));
    }
    // Whatever became of it, the queue moves on.
    const auto next = AppManager::shared().withState(
        [&finished](AppManager::State& state) -> std::optional<DownloadTask> {
            // Task handles are compared, so a completion for a download that is no longer current
            // leaves the queue untouched.
            if (!state.currentTask || state.currentTask->task != finished->task) {
                return std::nullopt;  // already moved on
            }
            state.currentTask.reset();
            if (state.taskQueue.empty()) {
                return std::nullopt;
            }
            // First in, first out: the oldest queued download becomes current.
            state.currentTask = state.taskQueue.front();
            state.taskQueue.erase(state.taskQueue.begin());
            return state.currentTask;
        });
    if (next) {
        DownloadManager::shared().startBackgroundTask();
        next->task->resume();
    }
}

std::pair<std::optional<URL>, bool> VideoPlayerVC::checkDownloadState(std::int64_t videoId) {
    // Returns the expected file and whether it exists; once the file is there, the button is
    // selected and stops taking touches.
    const auto file = downloadedFileURL(videoId);
    // When no file URL can be formed for this id, the button is left as it is.
    if (!file) {
        return {std::nullopt, false};
    }
    const bool exists = FileManager::defaultManager().fileExists(file->path());
    if (auto button = downloadButton.lock()) {
        button->setSelected(exists);
        button->setUserInteractionEnabled(!exists);
    }
    return {file, exists};
}

// ---------------------------------------------------------------------------------------------
// Layout, orientation and the chapter table

void VideoPlayerVC::setOrientationLock(UIInterfaceOrientationMask mask) {
    // The mask is stored on the application's orientation lock holder; without a holder nothing
    // changes.
    if (auto delegate = OrientationLockHolder::ofApplication()) {
        delegate->orientationLock = mask;
    }
}

void VideoPlayerVC::setupPortraitLayout() {
    if (auto stack = mainStackView.lock()) {
        stack->setAxis(UILayoutConstraintAxis::vertical);
        stack->setSemanticContentAttribute(UISemanticContentAttribute::unspecified);
    }
    // The landscape menu width is switched off in portrait.
    if (menuWidth_) {
        menuWidth_->setActive(false);
    }
    // The player is 320 points high on phone and 530 otherwise. The constraint is created once,
    // and afterwards only its constant changes.
    const CGFloat height = isPhone() ? 320 : 530;
    if (playerHeight_) {
        playerHeight_->setConstant(height);
    } else if (auto player = videoPlayerStack.lock()) {
        playerHeight_ = player->heightAnchor().constraintEqualToConstant(height);
        playerHeight_->setActive(true);
    }
}

void VideoPlayerVC::setupLandscapeLayout() {
    if (auto player = videoPlayerStack.lock()) {
        player->setTranslatesAutoresizingMaskIntoConstraints(false);
    }
    if (auto stack = mainStackView.lock()) {
        stack->setAxis(UILayoutConstraintAxis::horizontal);
        // forceRightToLeft reverses the horizontal order of the stack's views.
        stack->setSemanticContentAttribute(UISemanticContentAttribute::forceRightToLeft);
    }
    // The menu takes a third of the screen width; a width of 1024 gives 341.33.
    const CGFloat width = UIScreen::main().bounds().width() / 3;
    if (menuWidth_) {
        menuWidth_->setConstant(width);
        menuWidth_->setActive(true);
    } else if (auto menu = menuView.lock()) {
        menuWidth_ = menu->widthAnchor().constraintEqualToConstant(width);
        menuWidth_->setActive(true);
    }
}

void VideoPlayerVC::viewWillAppear(bool animated) {
    UIViewController::viewWillAppear(animated);
    // Cleared so that a rendition answer arriving after the screen returns can start playback
    // again.
    hasDisappeared_ = false;
    // All orientations are allowed while the screen is shown; viewWillDisappear restores portrait
    // on phone when the screen is dismissed.
    setOrientationLock(UIInterfaceOrientationMask::all);
    if (auto table = tableView.lock()) {
        table->reloadData();
    }
    // A non-phone device already in landscape gets the side-by-side layout at once, because no
    // transition will report that orientation.
    if (isLandscape() && !isPhone()) {
        setupLandscapeLayout();
    }
}

void VideoPlayerVC::viewWillLayoutSubviews() {
    UIViewController::viewWillLayoutSubviews();
    if (auto table = tableView.lock()) {
        table->reloadData();
    }
    const std::weak_ptr<VideoPlayerVC> weakSelf = self();
    // The layer frame is updated on the next main-queue turn, after layout has given the video
    // view its bounds.
    DispatchQueue::main().async([weakSelf] {
        const auto screen = weakSelf.lock();
        if (!screen || !screen->playerLayer) {
            return;
        }
        if (auto video = screen->videoPlayerView.lock()) {
            screen->playerLayer->frame = video->bounds();
        }
    });
}

void VideoPlayerVC::viewWillTransition(
    CGSize size, const std::shared_ptr<UIViewControllerTransitionCoordinator>& coordinator) {
    UIViewController::viewWillTransition(size, coordinator);
    const std::weak_ptr<VideoPlayerVC> weakSelf = self();
    // The layout change runs alongside the rotation animation.
    coordinator->animate(nullptr, [weakSelf](const UIViewControllerTransitionCoordinatorContext&) {
        if (auto screen = weakSelf.lock()) {
            screen->updateLayoutForOrientation();
        }
    });
}

void VideoPlayerVC::updateLayoutForOrientation() {
    const UIUserInterfaceIdiom idiom = deviceIdiom();
    if (isLandscape()) {
        if (idiom == UIUserInterfaceIdiom::phone) {
            // On phone, turning to landscape goes through fullScreenOnTurn_, which is given
            // fullScreenPressed to call.
            fullScreenOnTurn_.turnedToLandscape(*this, [this] { fullScreenPressed(); });
        } else if (idiom == UIUserInterfaceIdiom::pad) {
            setupLandscapeLayout();
        } else {
            // Any other idiom keeps the portrait layout, even in landscape.
            setupPortraitLayout();
        }
        return;
    }
    if (idiom == UIUserInterfaceIdiom::phone) {
        fullScreenOnTurn_.turnedToPortrait();
    }
    setupPortraitLayout();
    if (idiom == UIUserInterfaceIdiom::pad && isLandscape()) {
        setupLandscapeLayout();
    }
}

void VideoPlayerVC::viewWillDisappear(bool animated) {
    UIViewController::viewWillDisappear(animated);
    // Covered by the full-screen player the screen is not left, and that player turns.
    if (isPhone() && isBeingDismissed()) {
        setOrientationLock(UIInterfaceOrientationMask::portrait);
    }
}

void VideoPlayerVC::backButtonPressed(UIButton& /*sender*/) {
    dismiss(true);
}

long VideoPlayerVC::numberOfRowsInSection(UITableView& /*tableView*/, long /*section*/) {
    return static_cast<long>(chapters.size());
}

std::shared_ptr<UITableViewCell> VideoPlayerVC::cellForRowAt(UITableView& tableView,
                                                             const IndexPath& indexPath) {
    // at() throws for a row outside chapters instead of reading past the end.
    return VideoPreviewCell::dequeue(tableView, indexPath,
                                     chapters.at(static_cast<std::size_t>(indexPath.row)));
}

CGFloat VideoPlayerVC::heightForRowAt(UITableView& /*tableView*/, const IndexPath& /*indexPath*/) {
    // The same value feeds estimatedRowHeight in setup.
    return isPhone() ? 90 : 150;
}

void VideoPlayerVC::didSelectRowAt(UITableView& /*tableView*/, const IndexPath& indexPath) {
    // Tapping the row already shown does nothing.
    if (indexPath.row != selectedIndex) {
        selectedIndex = indexPath.row;
        changeChapter();
    }
}
