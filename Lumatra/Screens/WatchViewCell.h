#pragma once

#include <memory>
#include <optional>

#include "Tavrik/Models/Chapter.h"
#include "UIKit/UIImageView.h"
#include "UIKit/UILabel.h"
#include "UIKit/UITableViewCell.h"

// A row of the home screen's table: one chapter's name, watch time and thumbnail over a
// shadow view that the edition shows or hides. Laid out by the nib "WatchViewCell".
class WatchViewCell : public UITableViewCell {
  public:
    static constexpr const char* nibName = "WatchViewCell";

    using UITableViewCell::UITableViewCell;

    // Outlets, connected by the nib.
    std::weak_ptr<UIImageView> thumbnailImage;
    std::weak_ptr<UILabel> titleLabel;
    std::weak_ptr<UILabel> timeLabel;
    std::weak_ptr<UIView> shadowView;

    // Set by the home screen before each configure().
    std::optional<Chapter> chapter;

    // Shows `chapter`, setting every view afresh so a reused cell keeps nothing of its last
    // row. Without a chapter the cell shows an empty one.
    void configure();
};
