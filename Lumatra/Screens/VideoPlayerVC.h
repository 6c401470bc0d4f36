#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "AVFoundation/AVPlayer.h"
#include "AVFoundation/AVPlayerItem.h"
#include "AVFoundation/AVPlayerLayer.h"
#include "AVFoundation/KeyValueObserving.h"
#include "AVKit/AVPlayerViewController.h"
#include "Downloads/DownloadManager.h"
#include "Facilities/CircularProgressView.h"
#include "Foundation/URL.h"
#include "Screens/FullScreenOnTurn.h"
#include "Tavrik/Tavrik.h"
#include "UIKit/NSLayoutConstraint.h"
#include "UIKit/UIActivityIndicatorView.h"
#include "UIKit/UIButton.h"
#include "UIKit/UIGestureRecognizer.h"
#include "UIKit/UIImageView.h"
#include "UIKit/UILabel.h"
#include "UIKit/UISlider.h"
#include "UIKit/UIStackView.h"
#include "UIKit/UITableView.h"
#include "UIKit/UIViewController.h"

// The streaming player: plays one chapter's rendition from the content service, lets the
// user pick another rendition, go full screen, download the chapter and play another one
// from the list. It is the download manager's delegate and makes the queue's decisions.
class VideoPlayerVC : public UIViewController,
                      public UITableViewDataSource,
                      public UITableViewDelegate,
                      public AVPlayerViewControllerDelegate,
                      public DownloadManagerProtocol {
  public:
    // The text of the alert for a chapter that has nothing to play.
    static constexpr const char* noPlayableVideoMessage = "This chapter has no playable video.";

    VideoPlayerVC();

    // Outlets, connected by the storyboard scene.
    std::weak_ptr<UITableView> tableView;
    std::weak_ptr<UIImageView> thumbnailIV;
    std::weak_ptr<UILabel> titleLabel;
    std::weak_ptr<UILabel> watchTimeLabel;
    std::weak_ptr<UIView> shadowView;
    std::weak_ptr<UIView> videoPlayerView;
    std::weak_ptr<UIActivityIndicatorView> activityIndicator;
    std::weak_ptr<UISlider> slider;
    std::weak_ptr<UILabel> timeRangeLabel;
    std::weak_ptr<UIButton> playButton;
    std::weak_ptr<UIButton> qualityButton;
    std::weak_ptr<UIStackView> videoPlayerStack;
    std::weak_ptr<UIView> menuView;
    std::weak_ptr<UIView> navigationView;
    std::weak_ptr<UIStackView> mainStackView;
    std::weak_ptr<UIButton> downloadButton;
    std::weak_ptr<UIView> downloadedProgressView;

    // Set by the presenter before the view loads.
    std::vector<Chapter> chapters;
    std::int64_t selectedIndex = 0;

    std::vector<VideoModel> videos;
    std::unique_ptr<Tavrik> tavrik = std::make_unique<Tavrik>();
    std::shared_ptr<AVPlayer> avPlayer;
    std::shared_ptr<AVPlayerLayer> playerLayer;
    std::shared_ptr<AVPlayerItem> playerItem;
    std::shared_ptr<AVTimeObserverToken> timeObserver;
    std::shared_ptr<NSKeyValueObservation> playbackBufferEmptyObserver;
    std::shared_ptr<NSKeyValueObservation> playbackBufferFullObserver;
    bool isPlaying = false;
    std::string quality;
    std::string totalPlayTimeString = "00:00";
    std::string totalPlayedTimeString = "00:00";
    std::optional<URL> selectedVideoUrl;
    std::shared_ptr<CircularProgressView> progressBar;

    // Screen events.
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillLayoutSubviews() override;
    void viewWillDisappear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    void viewWillTransition(
        CGSize size,
        const std::shared_ptr<UIViewControllerTransitionCoordinator>& coordinator) override;

    // Actions.
    void playButtonPressed();
    void videoViewTap();
    void didChangeSliderValue(UISlider& sender, const UIEvent* event);
    void selectQualityPressed();
    void fullScreenPressed();
    void backButtonPressed(UIButton& sender);
    void downloadButtonPressed(UIButton& sender);

    // Renditions and playback.
    void setup();
    void showChapterDetails();
    void handleRenditions(Tavrik::Result<std::vector<VideoModel>>&& result);
    void setupPlayer();
    void observePlayerTime();
    void observeBuffering();
    void selectQuality(const std::string& label);
    void changeChapter();

    // Downloads.
    void startDownload(const URL& url);
    void showDownloadProgress(float progress);
    void completeDownload(const std::optional<DownloadTask>& finished);
    // The file of that id in Documents (none without a Documents folder) and whether it
    // exists; sets the download button's selected state and touches from it.
    std::pair<std::optional<URL>, bool> checkDownloadState(std::int64_t videoId);
    void downloadProgress(float progress) override;
    void downloadFinished(const std::optional<DownloadTask>& download) override;

    // Layout and orientation.
    void setupPortraitLayout();
    void setupLandscapeLayout();
    void updateLayoutForOrientation();

    // The chapter table.
    long numberOfRowsInSection(UITableView& tableView, long section) override;
    std::shared_ptr<UITableViewCell> cellForRowAt(UITableView& tableView,
                                                  const IndexPath& indexPath) override;
    CGFloat heightForRowAt(UITableView& tableView, const IndexPath& indexPath) override;
    void didSelectRowAt(UITableView& tableView, const IndexPath& indexPath) override;

    // The full-screen player.
    void playerViewControllerWillEndFullScreenPresentation(
        AVPlayerViewController& controller,
        const std::shared_ptr<UIViewControllerTransitionCoordinator>& coordinator) override;

  private:
    std::shared_ptr<VideoPlayerVC> self();
    // The chapter at selectedIndex; none when the index is outside the list.
    const Chapter* shownChapter() const;
    // Asks for the renditions of the chapter shown; only the latest request's answer is used.
    void requestRenditions();
    // The address of the rendition; none when it has none that parses.
    static std::optional<URL> addressOf(const VideoModel& rendition);
    // Makes the rendition's address and label current: a new item, player, layer and
    // observers in place of the old ones, which stop (nothing counts as playing then).
    // Playback is not started.
    void replacePlayer(const URL& address, std::string label);
    void tick();
    // Observes a buffer flag of the item: each change prints the line and starts or stops
    // the activity indicator.
    std::shared_ptr<NSKeyValueObservation> observeBuffer(const std::string& keyPath,
                                                         const char* line, bool spin);
    void setOrientationLock(UIInterfaceOrientationMask mask);

    std::uint64_t renditionsRequest_ = 0;
    bool hasDisappeared_ = false;
    std::shared_ptr<UITapGestureRecognizer> videoTap_;
    NSLayoutConstraintPtr playerHeight_;
    NSLayoutConstraintPtr menuWidth_;
    FullScreenOnTurn fullScreenOnTurn_;
};
