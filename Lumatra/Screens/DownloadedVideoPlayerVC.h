#pragma once

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Combine/AnyCancellable.h"
#include "Combine/Published.h"
#include "Downloads/Video.h"
#include "Foundation/URL.h"
#include "Player/RegularPlayer.h"
#include "Screens/FullScreenOnTurn.h"
#include "UIKit/UIActivityIndicatorView.h"
#include "UIKit/UIButton.h"
#include "UIKit/UIImageView.h"
#include "UIKit/UILabel.h"
#include "UIKit/UISlider.h"
#include "UIKit/UIStackView.h"
#include "UIKit/UITableView.h"
#include "UIKit/UIViewController.h"

// The player's times as this screen writes them: whole seconds (truncated) as minutes and
// seconds, two digits each at least, the minutes unbounded ("62:05" for 3725 s).
std::string playerTimeString(double seconds);

// Plays downloaded chapters from their files in Documents; needs no network. It owns one
// RegularPlayer, shows its view in the video area and hears its reports; a table of the
// downloaded chapters switches playback. Lives on the main thread.
class DownloadedVideoPlayerVC : public UIViewController,
                                public PlayerDelegate,
                                public UITableViewDataSource,
                                public UITableViewDelegate {
  public:
    DownloadedVideoPlayerVC();

    // Outlets, connected by the storyboard "Main"; every one is required.
    std::weak_ptr<UITableView> tableView;
    std::weak_ptr<UIImageView> thumbnailIV;
    std::weak_ptr<UILabel> titleLabel;
    std::weak_ptr<UILabel> watchTimeLabel;
    std::weak_ptr<UIView> shadowView;  // carries the video area's tap recognizer
    std::weak_ptr<UIView> videoPlayerView;
    std::weak_ptr<UIStackView> videoPlayerStack;
    std::weak_ptr<UIView> menuView;
    std::weak_ptr<UIView> navigationView;
    std::weak_ptr<UIStackView> mainStackView;
    std::weak_ptr<UIActivityIndicatorView> activityIndicator;
    std::weak_ptr<UIButton> qualityButton;
    std::shared_ptr<UIButton> playButton() const { return playButton_.lock(); }
    // Connecting the play button hides it.
    void setPlayButton(const std::shared_ptr<UIButton>& button);
    std::weak_ptr<UISlider> slider;
    std::weak_ptr<UILabel> timeRangeLabel;

    // The table's rows, set by the presenter before the view loads.
    std::vector<std::shared_ptr<Video>> videos;
    const std::shared_ptr<RegularPlayer> player;
    std::string quality;  // of the playing record
    // Whether the screen wants the player to play; every assignment plays or pauses at once.
    Published<bool> isPlaying{false};
    Published<std::string> totalPlayTimeString{"00:00"};
    Published<std::string> totalPlayedTimeString{"00:00"};
    // The record being played; a new record is shown on a later main-queue turn, the same
    // record again changes nothing. Until the presenter sets one, an empty record of no store.
    Published<std::shared_ptr<Video>> selectedVideo;
    std::set<AnyCancellable> cancellables;

    // Actions.
    void playButtonPressed();
    void didChangeSliderValue(UISlider& sender);
    void fullScreenButtonPressed();
    void backButtonPressed(UIButton& sender);
    void videoViewTap();

    // Shows the record and starts it from the beginning.
    void configure(const std::shared_ptr<Video>& video);
    void setupPortraitLayout();
    void setupLandscapeLayout();  // tablets only
    void updateLayoutForOrientation();

    // PlayerDelegate.
    void playerDidUpdateState(Player& player, PlayerState previousState) override;
    void playerDidUpdatePlaying(Player& player) override;
    void playerDidUpdateTime(Player& player) override;
    void playerDidUpdateBufferedTime(Player& player) override;

    // Table.
    long numberOfRowsInSection(UITableView& tableView, long section) override;
    std::shared_ptr<UITableViewCell> cellForRowAt(UITableView& tableView,
                                                  const IndexPath& indexPath) override;
    CGFloat heightForRowAt(UITableView& tableView, const IndexPath& indexPath) override;
    void didSelectRowAt(UITableView& tableView, const IndexPath& indexPath) override;

    // Life cycle.
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    void viewWillLayoutSubviews() override;
    void viewDidLayoutSubviews() override;
    void viewWillTransition(
        CGSize size,
        const std::shared_ptr<UIViewControllerTransitionCoordinator>& coordinator) override;

  private:
    void setupView();
    void setupBindings();

    std::weak_ptr<UIButton> playButton_;
    // The constraints the two layouts activate, kept so that each layout replaces its own
    // and the portrait layout lets go of the menu's landscape width.
    NSLayoutConstraintPtr playerHeightConstraint_;
    NSLayoutConstraintPtr menuWidthConstraint_;
    FullScreenOnTurn fullScreenOnTurn_;
};
