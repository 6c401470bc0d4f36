#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Downloads/Video.h"
#include "Tavrik/Models/Chapter.h"
#include "Tavrik/Tavrik.h"
#include "UI/CustomSegmentControl.h"
#include "UIKit/UIActivityIndicatorView.h"
#include "UIKit/UIButton.h"
#include "UIKit/UILabel.h"
#include "UIKit/UITableView.h"
#include "UIKit/UIViewController.h"

// The screen from which the course is used: the edition's title, three segments ("Watch
// Online" lists the chapters from the content service, "Read and Learn" shows the static
// view, "Downloads" lists the stored downloads) over one table, and the handbook, share
// and author buttons. Comes from the storyboard "Main", which connects its outlets and
// actions. Main thread only.
class HomeVC : public UIViewController,
               public UITableViewDataSource,
               public UITableViewDelegate,
               public CustomSegmentedControlDelegate {
  public:
    enum Segment : std::int64_t { watchOnline = 0, readAndLearn = 1, downloads = 2 };

    HomeVC();

    // Outlets.
    std::weak_ptr<UITableView> tableView;
    std::weak_ptr<CustomSegmentControl> segmentControl;
    std::weak_ptr<UIActivityIndicatorView> activityIndicator;
    std::shared_ptr<UILabel> titleLabel;
    // Both are hidden as soon as they are assigned.
    std::shared_ptr<UIView> readAndLearnView() const { return readAndLearnView_.lock(); }
    void setReadAndLearnView(const std::shared_ptr<UIView>& view);
    std::shared_ptr<UILabel> noAvailableLabel() const { return noAvailableLabel_.lock(); }
    void setNoAvailableLabel(const std::shared_ptr<UILabel>& label);

    // The course's chapters in the content service's order.
    std::vector<Chapter> chapters;
    // The screen's own content-service facade.
    Tavrik tavrik;
    // The downloads as the store listed them on the last entry into "Downloads".
    std::vector<std::shared_ptr<Video>> videos;
    std::int64_t selectedSegment = watchOnline;

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillTransition(
        CGSize size,
        const std::shared_ptr<UIViewControllerTransitionCoordinator>& coordinator) override;

    long numberOfRowsInSection(UITableView& tableView, long section) override;
    std::shared_ptr<UITableViewCell> cellForRowAt(UITableView& tableView,
                                                  const IndexPath& indexPath) override;
    CGFloat heightForRowAt(UITableView& tableView, const IndexPath& indexPath) override;
    void didSelectRowAt(UITableView& tableView, const IndexPath& indexPath) override;
    bool canEditRowAt(UITableView& tableView, const IndexPath& indexPath) override;
    void commitEditingStyle(UITableView& tableView, UITableViewCellEditingStyle editingStyle,
                            const IndexPath& indexPath) override;

    void didSelectSegment(std::int64_t index) override;

    // Actions.
    void shareButtonPressed(UIButton& sender);
    void pdfButtonPressed(UIButton& sender);
    void aboutAuthorPressed(UIButton& sender);

  private:
    std::shared_ptr<HomeVC> self();
    void chaptersArrived(Tavrik::Result<std::vector<Chapter>> result);
    void deleteConfirmed(const IndexPath& indexPath, UITableView& tableView);
    void reloadTable();
    void presentOfflinePlayer(const std::shared_ptr<Video>& video);
    void presentStreamingPlayer(long row);
    void presentInNavigation(const std::string& identifier);

    std::weak_ptr<UIView> readAndLearnView_;
    std::weak_ptr<UILabel> noAvailableLabel_;
};
