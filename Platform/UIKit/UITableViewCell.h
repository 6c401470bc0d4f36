/*
 * Declares a table row view and the enums for its style, selection style, accessory and editing
 * style. The cell owns a content view and, once they are asked for, the standard text, detail and
 * image views, which layoutSubviews positions. The selection, accessory, separator, selected,
 * highlighted and editing state is held in fields read back through plain accessors.
 */
#pragma once

#include <memory>
#include <string>

#include "UIKit/UIImageView.h"
#include "UIKit/UILabel.h"
#include "UIKit/UIView.h"

// default_ makes detailTextLabel return null; subtitle stacks the detail text below the main text;
// value1 and value2 both put it on the same line, aligned right.
enum class UITableViewCellStyle { default_, value1, value2, subtitle };
enum class UITableViewCellSelectionStyle { none, blue, gray, default_ };
// Only checkmark and disclosureIndicator appear in the state dump, as "checkmark" and
// "disclosure".
enum class UITableViewCellAccessoryType {
    none,
    disclosureIndicator,
    detailDisclosureButton,
    checkmark,
    detailButton,
};
enum class UITableViewCellEditingStyle { none, delete_, insert };

// A table row. Its content goes into contentView; the standard labels and image view
// are made on first use.
class UITableViewCell : public UIView {
  public:
    // With the defaults the cell has the default style and an empty reuse identifier; it always
    // starts 320x44.
    explicit UITableViewCell(UITableViewCellStyle style = UITableViewCellStyle::default_,
                             std::string reuseIdentifier = {});

    const std::string& reuseIdentifier() const { return reuseIdentifier_; }
    void setReuseIdentifier(std::string identifier) { reuseIdentifier_ = std::move(identifier); }
    UITableViewCellStyle style() const { return style_; }
    // Custom content added here follows the cell's size, because setFrame resizes this view.
    const std::shared_ptr<UIView>& contentView() const { return contentView_; }
    // These are not const, because the first call creates the view and adds it to the content
    // view.
    std::shared_ptr<UILabel> textLabel();
    std::shared_ptr<UILabel> detailTextLabel();
    std::shared_ptr<UIImageView> imageView();

    UITableViewCellSelectionStyle selectionStyle() const { return selectionStyle_; }
    void setSelectionStyle(UITableViewCellSelectionStyle style) { selectionStyle_ = style; }
    UITableViewCellAccessoryType accessoryType() const { return accessoryType_; }
    void setAccessoryType(UITableViewCellAccessoryType type) { accessoryType_ = type; }
    // Public field stored as given; the cell's own layout does not read it.
    UIEdgeInsets separatorInset;

    bool isSelected() const { return selected_; }
    // Shortcut for the non-animated form; the cell's setters store the value and ignore the
    // animated flag.
    void setSelected(bool selected) { setSelected(selected, false); }
    virtual void setSelected(bool selected, bool animated);
    bool isHighlighted() const { return highlighted_; }
    virtual void setHighlighted(bool highlighted, bool animated);
    bool isEditing() const { return editing_; }
    virtual void setEditing(bool editing, bool animated);

    // Called by the table before it hands the cell out again.
    virtual void prepareForReuse();

    void layoutSubviews() override;
    void dumpState(std::vector<std::string>& parts) const override;
    // Overridden so the content view is resized along with the cell.
    void setFrame(CGRect frame) override;

  private:
    UITableViewCellStyle style_;
    std::string reuseIdentifier_;
    std::shared_ptr<UIView> contentView_;
    std::shared_ptr<UILabel> textLabel_;
    std::shared_ptr<UILabel> detailTextLabel_;
    std::shared_ptr<UIImageView> imageView_;
    // Starts as default_ selection and no accessory; the flags start false.
    UITableViewCellSelectionStyle selectionStyle_ = UITableViewCellSelectionStyle::default_;
    UITableViewCellAccessoryType accessoryType_ = UITableViewCellAccessoryType::none;
    bool selected_ = false;
    bool highlighted_ = false;
    bool editing_ = false;
};
