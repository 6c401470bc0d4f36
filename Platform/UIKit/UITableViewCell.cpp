/*
 * Builds a table row whose standard parts are made lazily inside a content view that follows the
 * cell's size. The constructor makes a 320x44 cell with a content view of the same size. The text,
 * detail and image accessors each create their view on the first call, add it to the content view
 * and mark the cell for layout. Because of this, layoutSubviews only places parts that have been
 * asked for. The selection, highlight and editing setters only store flags, and dumpState reports
 * selection and two accessory kinds before the base view's state.
 */
#include "UIKit/UITableViewCell.h"

UITableViewCell::UITableViewCell(UITableViewCellStyle style, std::string reuseIdentifier)
    : UIView(CGRect{0, 0, 320, 44}),
      style_(style),
      reuseIdentifier_(std::move(reuseIdentifier)),
      contentView_(std::make_shared<UIView>(CGRect{0, 0, 320, 44})) {
    // Flexible width and height let the base autoresizing pass change the content view's size by
    // the same amount as the cell whenever the cell's size changes.
    contentView_->setAutoresizingMask(UIViewAutoresizing::flexibleWidth |
                                      UIViewAutoresizing::flexibleHeight);
    addSubview(contentView_);
}

void UITableViewCell::setFrame(CGRect frame) {
    // The base call runs autoresizing first; the frame set next then pins the content view at the
    // origin with the cell's full size, whatever autoresizing produced.
    UIView::setFrame(frame);
    // The content view always covers the cell.
    contentView_->setFrame({0, 0, frame.size.width, frame.size.height});
}

std::shared_ptr<UILabel> UITableViewCell::textLabel() {
    // Made once; later calls return the same label, so text set through it stays for the cell's
    // lifetime.
    if (!textLabel_) {
        textLabel_ = std::make_shared<UILabel>();
        contentView_->addSubview(textLabel_);
        // The next layout pass gives the new label its frame.
        setNeedsLayout();
    }
    return textLabel_;
}

std::shared_ptr<UILabel> UITableViewCell::detailTextLabel() {
    if (style_ == UITableViewCellStyle::default_) {
        return nullptr;  // the default style has no detail text
    }
    if (!detailTextLabel_) {
        detailTextLabel_ = std::make_shared<UILabel>();
        // Detail text uses a 12-point system font; the main label keeps the label's own default
        // font.
        detailTextLabel_->setFont(UIFont::systemFont(12));
        contentView_->addSubview(detailTextLabel_);
        setNeedsLayout();
    }
    return detailTextLabel_;
}

std::shared_ptr<UIImageView> UITableViewCell::imageView() {
    if (!imageView_) {
        imageView_ = std::make_shared<UIImageView>();
        contentView_->addSubview(imageView_);
        setNeedsLayout();
    }
    return imageView_;
}

void UITableViewCell::setSelected(bool selected, bool /*animated*/) {
    selected_ = selected;
}

void UITableViewCell::setHighlighted(bool highlighted, bool /*animated*/) {
    highlighted_ = highlighted;
}

void UITableViewCell::setEditing(bool editing, bool /*animated*/) {
    editing_ = editing;
}

void UITableViewCell::prepareForReuse() {}

void UITableViewCell::layoutSubviews() {
    UIView::layoutSubviews();
    // The standard parts: image at the left, then the text (detail text below it in
    // the subtitle style, at the right otherwise).
    CGRect content = contentView_->bounds();
    CGFloat x = 16;
    // The image view is placed only when it holds an image, sized to that image and centred
    // vertically. Example: a 44-high content view and a 24x24 image give frame (16, 10, 24, 24)
    // and move x to 56.
    if (imageView_ && imageView_->image()) {
        CGSize s = imageView_->image()->size();
        imageView_->setFrame({x, (content.size.height - s.height) / 2, s.width, s.height});
        x += s.width + 16;
    }
    // The text width is what remains after x and a 16-point right margin, clamped at 0. Example:
    // 320 wide with no image gives 320 - 16 - 16 = 288.
    CGFloat width = std::max<CGFloat>(0, content.size.width - x - 16);
    // Stacking applies only in the subtitle style once the detail label exists; otherwise both
    // labels are centred on the same line.
    bool subtitle = style_ == UITableViewCellStyle::subtitle && detailTextLabel_;
    if (textLabel_) {
        CGFloat h = textLabel_->intrinsicHeight(width);
        // In subtitle mode the main label ends at the vertical midpoint and the detail label
        // starts there. Example: height 44 and a 20-high label give y = 22 - 20 = 2.
        CGFloat y = subtitle ? content.size.height / 2 - h : (content.size.height - h) / 2;
        textLabel_->setFrame({x, y, width, h});
    }
    if (detailTextLabel_) {
        CGFloat h = detailTextLabel_->intrinsicHeight(width);
        CGFloat y = subtitle ? content.size.height / 2 : (content.size.height - h) / 2;
        detailTextLabel_->setFrame({x, y, width, h});
        if (!subtitle) {
            // Both labels share one frame on the same line here, so right alignment moves the
            // detail text to the trailing edge.
            detailTextLabel_->setTextAlignment(NSTextAlignment::right);
        }
    }
}

void UITableViewCell::dumpState(std::vector<std::string>& parts) const {
    // Cell words come before the base view's alpha, colour and layer words.
    if (selected_) {
        parts.emplace_back("selected");
    }
    if (accessoryType_ == UITableViewCellAccessoryType::checkmark) {
        parts.emplace_back("checkmark");
    } else if (accessoryType_ == UITableViewCellAccessoryType::disclosureIndicator) {
        parts.emplace_back("disclosure");
    }
    UIView::dumpState(parts);
}
