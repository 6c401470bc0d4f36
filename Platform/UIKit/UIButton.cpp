/*
 * Keeps the titles, colours and images of a button per control state and keeps its label and image
 * subviews in step with the current state. Each setter, and each state or tint change, goes
 * through updateContent. That method copies the current state's values into the subviews and
 * invalidates the intrinsic size only when the text or image changes. Sizing and layout put the
 * image and the title side by side inside contentEdgeInsets. describe draws only the background
 * image, because the title and the image are drawn by their own subviews.
 */
#include "UIKit/UIButton.h"
#include "UIKit/DisplayList.h"

#include <algorithm>

UIButton::UIButton(UIButtonType type)
    : type_(type),
      titleLabel_(std::make_shared<UILabel>()),
      imageView_(std::make_shared<UIImageView>()) {
    // dumpState leaves out the font while it is still this 15-point system font.
    titleLabel_->setFont(UIFont::systemFont(15));
    titleLabel_->setLineBreakMode(NSLineBreakMode::byTruncatingMiddle);  // as the platform's titles
    // The image view is added before the label.
    addSubview(imageView_);
    addSubview(titleLabel_);
    // Applied once at construction, so a new button's empty label and image view start hidden.
    updateContent();
}

UIButton::UIButton(CGRect frame) : UIButton(UIButtonType::custom) {
    setFrame(frame);
}

// Example: with titles only for normal, a lookup for highlighted misses and answers the normal
// title. It answers nullptr only when neither the state nor normal has an entry.
template <class Map>
auto UIButton::lookup(const Map& map, std::uint32_t state) -> const typename Map::mapped_type* {
    auto it = map.find(state);
    if (it == map.end()) {
        it = map.find(UIControlState::normal);
    }
    return it == map.end() ? nullptr : &it->second;
}

// Passing nullopt removes the state's own entry, so the state falls back to normal.
void UIButton::setTitle(std::optional<std::string> title, std::uint32_t state) {
    if (title) {
        titles_[state] = std::move(*title);
    } else {
        titles_.erase(state);
    }
    updateContent();
}

std::optional<std::string> UIButton::title(std::uint32_t state) const {
    // The attributed lookup falls back to normal first, so a normal attributed title wins over a
    // plain title for the exact state.
    if (const auto* t = lookup(attributedTitles_, state)) {
        return *t;
    }
    if (const auto* t = lookup(titles_, state)) {
        return *t;
    }
    return std::nullopt;
}

void UIButton::setAttributedTitle(std::optional<std::string> title, std::uint32_t state) {
    if (title) {
        attributedTitles_[state] = std::move(*title);
    } else {
        attributedTitles_.erase(state);
    }
    updateContent();
}

void UIButton::setTitleColor(std::optional<UIColor> color, std::uint32_t state) {
    if (color) {
        titleColors_[state] = *color;
    } else {
        titleColors_.erase(state);
    }
    updateContent();
}

std::optional<UIColor> UIButton::titleColor(std::uint32_t state) const {
    if (const auto* c = lookup(titleColors_, state)) {
        return *c;
    }
    return std::nullopt;
}

void UIButton::setImage(std::shared_ptr<UIImage> image, std::uint32_t state) {
    if (image) {
        images_[state] = std::move(image);
    } else {
        images_.erase(state);
    }
    updateContent();
}

std::shared_ptr<UIImage> UIButton::image(std::uint32_t state) const {
    const auto* i = lookup(images_, state);
    return i != nullptr ? *i : nullptr;
}

void UIButton::setBackgroundImage(std::shared_ptr<UIImage> image, std::uint32_t state) {
    if (image) {
        backgroundImages_[state] = std::move(image);
    } else {
        backgroundImages_.erase(state);
    }
    updateContent();
}

std::shared_ptr<UIImage> UIButton::backgroundImage(std::uint32_t state) const {
    const auto* i = lookup(backgroundImages_, state);
    return i != nullptr ? *i : nullptr;
}

// An explicit colour for the state, or for normal, always wins over the type's default.
UIColor UIButton::currentTitleColor() const {
    if (auto c = titleColor(state())) {
        return *c;
    }
    // Without colours of its own a system button takes its tint (dimmed while
    // pressed or disabled); a custom button shows white.
    UIColor base = type_ == UIButtonType::custom ? UIColor::white() : tintColor();
    if (type_ != UIButtonType::custom && (isHighlighted() || !isEnabled())) {
        // Example: a fully opaque tint becomes alpha 0.35, and a tint at 0.5 becomes 0.175.
        return base.withAlphaComponent(base.alphaComponent() * 0.35);
    }
    return base;
}

void UIButton::updateContent() {
    auto shownTitle = currentTitle();
    auto shownImage = currentImage();
    // Only a new title or image changes the button's size.
    const bool resized = titleLabel_->text() != shownTitle.value_or("") ||
                         titleLabel_->isHidden() != (!shownTitle || shownTitle->empty()) ||
                         imageView_->image() != shownImage;
    titleLabel_->setText(shownTitle.value_or(""));
    titleLabel_->setTextColor(currentTitleColor());
    // An empty title hides the label just as a missing one does.
    titleLabel_->setHidden(!shownTitle || shownTitle->empty());
    imageView_->setImage(shownImage);
    imageView_->setHidden(!shownImage);
    if (resized) {
        invalidateIntrinsicContentSize();
    }
}

// A new state can select other map entries, so the shown content is rebuilt.
void UIButton::setEnabled(bool enabled) {
    UIControl::setEnabled(enabled);
    updateContent();
}

void UIButton::setSelected(bool selected) {
    UIControl::setSelected(selected);
    updateContent();
}

void UIButton::setHighlighted(bool highlighted) {
    UIControl::setHighlighted(highlighted);
    updateContent();
}

CGSize UIButton::intrinsicContentSize() const {
    // Hidden parts count as zero. Example: a 60×18 title, a 20×20 image and insets of 5 on each
    // side give 90×30.
    CGSize title = titleLabel_->isHidden() ? CGSize{} : titleLabel_->intrinsicContentSize();
    CGSize image = imageView_->isHidden() ? CGSize{} : imageView_->intrinsicContentSize();
    return {
        title.width + image.width + contentEdgeInsets.left + contentEdgeInsets.right,
        std::max(title.height, image.height) + contentEdgeInsets.top + contentEdgeInsets.bottom};
}

void UIButton::layoutSubviews() {
    UIControl::layoutSubviews();
    // Image and title share the content rect: the image keeps its size as far as the rect
    // allows and the title gets what is left, truncated when it is longer.
    const CGRect content = bounds().inset(contentEdgeInsets);
    CGSize image = imageView_->isHidden() ? CGSize{} : imageView_->intrinsicContentSize();
    CGSize title = titleLabel_->isHidden() ? CGSize{} : titleLabel_->intrinsicContentSize();
    const bool fillH = contentHorizontalAlignment() == UIControlContentHorizontalAlignment::fill;
    const bool fillV = contentVerticalAlignment() == UIControlContentVerticalAlignment::fill;
    // Example: a 100-wide content rect, a 30-wide image and a 90-wide title leave 70 of room, so
    // the title is cut to 70.
    image.width = std::min(image.width, content.size.width);
    const CGFloat titleRoom = content.size.width - image.width;
    // With horizontal fill the title takes the whole remainder, even if it is shorter.
    title.width = fillH ? titleRoom : std::min(title.width, titleRoom);
    CGFloat total = title.width + image.width;
    CGFloat x = content.origin.x;
    switch (contentHorizontalAlignment()) {
        case UIControlContentHorizontalAlignment::center:
            // The pair is centred together, not each part on its own.
            x += (content.size.width - total) / 2;
            break;
        case UIControlContentHorizontalAlignment::right:
        case UIControlContentHorizontalAlignment::trailing:
            x += content.size.width - total;
            break;
        default:
            break;
    }
    // Captures x by reference, so the image is placed at x and the title at x plus the image's
    // clamped width.
    auto place = [&](CGSize size) {
        // Heights are clamped to the content rect; vertical fill stretches both parts to its full
        // height.
        CGFloat height = fillV ? content.size.height : std::min(size.height, content.size.height);
        CGFloat y = content.origin.y;
        switch (contentVerticalAlignment()) {
            case UIControlContentVerticalAlignment::center:
                y += (content.size.height - height) / 2;
                break;
            case UIControlContentVerticalAlignment::bottom:
                y += content.size.height - height;
                break;
            default:
                break;
        }
        return CGRect{x, y, size.width, height};
    };
    imageView_->setFrame(place(image));
    x += image.width;
    titleLabel_->setFrame(place(title));
}

void UIButton::dumpState(std::vector<std::string>& parts) const {
    if (auto t = currentTitle()) {
        parts.push_back("title=" + dumpQuoted(*t));
        // The colour is dumped only when one is set for the state or for normal, not for the
        // default tint.
        if (titleColor(state())) {
            parts.push_back("color=" + currentTitleColor().hexString());
        }
        if (titleLabel_->font() != UIFont::systemFont(15)) {
            parts.push_back(dumpFont(titleLabel_->font()));
        }
    }
    if (auto i = currentImage()) {
        parts.push_back("image=" + i->debugName());
    }
    UIControl::dumpState(parts);
}

// The label and the image view are left out of the dump because the button's own entries already
// report them.
bool UIButton::dumpsSubview(const UIView& view) const {
    return &view != titleLabel_.get() && &view != imageView_.get();
}

void UIButton::describe(DisplayList& list) const {
    // The background image is scaled to the bounds; a null image is passed on as it is.
    list.image(currentBackgroundImage(), {{0, 0}, bounds().size}, UIViewContentMode::scaleToFill);
}
