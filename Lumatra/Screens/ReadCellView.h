#pragma once

#include <memory>

#include "UIKit/UIImageView.h"
#include "UIKit/UILabel.h"
#include "UIKit/UITableViewCell.h"

// A table cell with a title, a subtitle, a description and an image, for storyboard
// content; its behaviour is the base cell's.
class ReadCellView : public UITableViewCell {
  public:
    using UITableViewCell::UITableViewCell;

    std::weak_ptr<UILabel> titleLabel;
    std::weak_ptr<UILabel> subTitleLabel;
    std::weak_ptr<UILabel> descriptionLabel;
    std::weak_ptr<UIImageView> contentImage;
};
