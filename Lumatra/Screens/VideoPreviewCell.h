#pragma once

#include <memory>
#include <optional>
#include <string>

#include "Tavrik/Models/Chapter.h"
#include "UIKit/UIImageView.h"
#include "UIKit/UILabel.h"
#include "UIKit/UIStackView.h"
#include "UIKit/UITableView.h"
#include "UIKit/UITableViewCell.h"

// A row of the player screens' chapter lists: one chapter's thumbnail, name and duration.
// Loaded from the nib "VideoPreviewCell", which connects the outlets.
class VideoPreviewCell : public UITableViewCell {
  public:
    // The nib's name, which is also the reuse identifier the screens register it under.
    static constexpr const char* nibName = "VideoPreviewCell";

    explicit VideoPreviewCell(UITableViewCellStyle style = UITableViewCellStyle::default_,
                              std::string reuseIdentifier = {})
        : UITableViewCell(style, std::move(reuseIdentifier)) {}

    std::weak_ptr<UILabel> tilteLabel;
    std::weak_ptr<UILabel> timeLabel;
    std::weak_ptr<UIStackView> mainStackView;
    std::weak_ptr<UIImageView> thumbnailIV;
    std::weak_ptr<UIView> shadowView;
    std::optional<Chapter> chapter;

    // Shows `chapter` (an unset one as a chapter with nothing in it), setting every item
    // again so that a reused row keeps nothing of its last chapter.
    void configure();

    // The table's row for a chapter: a cell of the nib registered under nibName, showing
    // the chapter; a plain cell when the table hands out a cell of another kind.
    static std::shared_ptr<UITableViewCell> dequeue(UITableView& tableView,
                                                    const IndexPath& indexPath, Chapter chapter);
};
