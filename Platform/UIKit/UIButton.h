/*
 * Declares the button types and UIButton, a UIControl whose titles, colours and images are kept
 * per control state. Lookups fall back to the normal state's value. Each setter and each
 * state-changing override rebuilds the label and image subviews the button owns.
 */
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "UIKit/UIControl.h"
#include "UIKit/UIImage.h"
#include "UIKit/UIImageView.h"
#include "UIKit/UILabel.h"

// In the shown code, custom buttons default to a white title and every other type defaults to its
// tint.
enum class UIButtonType {
    custom,
    system,
    detailDisclosure,
    infoLight,
    infoDark,
    contactAdd,
    close
};

// A button: a title, an image and colours per control state. A state without a
// value of its own shows the normal state's.
class UIButton : public UIControl {
  public:
    explicit UIButton(UIButtonType type = UIButtonType::custom);
    explicit UIButton(CGRect frame);

    UIButtonType buttonType() const { return type_; }

    void setTitle(std::optional<std::string> title, std::uint32_t state);
    std::optional<std::string> title(std::uint32_t state) const;
    // Attributed titles are kept as plain text and win over plain titles.
    void setAttributedTitle(std::optional<std::string> title, std::uint32_t state);
    void setTitleColor(std::optional<UIColor> color, std::uint32_t state);
    std::optional<UIColor> titleColor(std::uint32_t state) const;
    void setImage(std::shared_ptr<UIImage> image, std::uint32_t state);
    std::shared_ptr<UIImage> image(std::uint32_t state) const;
    void setBackgroundImage(std::shared_ptr<UIImage> image, std::uint32_t state);
    std::shared_ptr<UIImage> backgroundImage(std::uint32_t state) const;

    // What the button shows in its current state.
    std::optional<std::string> currentTitle() const { return title(state()); }
    UIColor currentTitleColor() const;
    std::shared_ptr<UIImage> currentImage() const { return image(state()); }
    std::shared_ptr<UIImage> currentBackgroundImage() const { return backgroundImage(state()); }

    const std::shared_ptr<UILabel>& titleLabel() const { return titleLabel_; }
    const std::shared_ptr<UIImageView>& imageView() const { return imageView_; }

    // Used by intrinsicContentSize and by layoutSubviews. Assigning it does not itself invalidate
    // size or layout.
    UIEdgeInsets contentEdgeInsets;
    UIEdgeInsets titleEdgeInsets;
    UIEdgeInsets imageEdgeInsets;

    void setEnabled(bool enabled) override;
    void setSelected(bool selected) override;
    void setHighlighted(bool highlighted) override;
    // System buttons take their default title colour from the tint, so a tint change recolours the
    // label.
    void tintColorDidChange() override { updateContent(); }

    CGSize intrinsicContentSize() const override;
    void layoutSubviews() override;
    void describe(DisplayList& list) const override;
    void dumpState(std::vector<std::string>& parts) const override;
    bool dumpsSubview(const UIView& view) const override;

  private:
    // The value for `state`, else the normal state's.
    template <class Map>
    static auto lookup(const Map& map, std::uint32_t state) -> const typename Map::mapped_type*;
    // Called after every change that can alter the current state's values.
    void updateContent();

    // Decides between a white title and a tint-based title when no colour is set.
    UIButtonType type_;
    std::map<std::uint32_t, std::string> titles_;
    // Searched before titles_ in title().
    std::map<std::uint32_t, std::string> attributedTitles_;
    std::map<std::uint32_t, UIColor> titleColors_;
    std::map<std::uint32_t, std::shared_ptr<UIImage>> images_;
    std::map<std::uint32_t, std::shared_ptr<UIImage>> backgroundImages_;
    // Owned subviews that are made once in the constructor and never replaced, so their pointers
    // stay valid for the button's life.
    std::shared_ptr<UILabel> titleLabel_;
    std::shared_ptr<UIImageView> imageView_;
};
