/*
 * Shows one image, or its highlighted image while highlighted when one is set, and takes its
 * intrinsic size from the displayed image's size in points. describe draws that image over the
 * whole bounds with the content mode, passing the tint only for template images. dumpState lists
 * the image, the highlight and any non-default content mode before the view's own state.
 */
#include "UIKit/UIImageView.h"
#include "UIKit/DisplayList.h"

UIImageView::UIImageView() : UIImageView(CGRect{}) {}

UIImageView::UIImageView(CGRect frame) : UIView(frame) {
    setInteractiveByDefault(false);
}

UIImageView::UIImageView(std::shared_ptr<UIImage> image) : UIImageView() {
    if (image) {
        CGSize size = image->size();
        // The frame is set before the image, at the origin with the image's point size. For
        // example, a 48x48-pixel image at scale 2 gives a 24x24 frame.
        setFrame({0, 0, size.width, size.height});
    }
    setImage(std::move(image));
}

void UIImageView::setImage(std::shared_ptr<UIImage> image) {
    // Pointers are compared, so a different object with the same pixels still counts as a change.
    if (image == image_) {
        return;  // the same image marks nothing
    }
    image_ = std::move(image);
    invalidateIntrinsicContentSize();
}

void UIImageView::setHighlightedImage(std::shared_ptr<UIImage> image) {
    highlightedImage_ = std::move(image);
}

std::shared_ptr<UIImage> UIImageView::displayedImage() const {
    if (highlighted_ && highlightedImage_) {
        return highlightedImage_;
    }
    return image_;
}

CGSize UIImageView::intrinsicContentSize() const {
    auto shown = displayedImage();
    if (!shown) {
        // With no image, neither dimension has an intrinsic metric, so layout must size the view.
        return {noIntrinsicMetric, noIntrinsicMetric};
    }
    return shown->size();
}

void UIImageView::dumpState(std::vector<std::string>& parts) const {
    auto shown = displayedImage();
    parts.push_back("image=" + (shown ? shown->debugName() : std::string("none")));
    if (highlighted_) {
        parts.emplace_back("highlighted");
    }
    static constexpr const char* modes[] = {
        "scaleToFill", "scaleAspectFit", "scaleAspectFill", "redraw",  "center",   "top",
        "bottom",      "left",           "right",           "topLeft", "topRight", "bottomLeft",
        "bottomRight"};
    if (contentMode() != UIViewContentMode::scaleToFill) {
        // The names follow UIViewContentMode's order and are indexed by the enum's underlying
        // value.
        parts.push_back(std::string("mode=") + modes[static_cast<int>(contentMode())]);
    }
    UIView::dumpState(parts);
}

void UIImageView::describe(DisplayList& list) const {
    auto shown = displayedImage();
    if (!shown) {
        return;
    }
    // Template images (symbols among them) take the view's tint; others keep their colours.
    const bool tinted =
        shown->renderingMode() == UIImage::RenderingMode::alwaysTemplate ||
        (shown->renderingMode() == UIImage::RenderingMode::automatic && shown->isSymbolImage());
    const UIColor tint = tintColor();
    // A null tint keeps the image's own colours; the drawn rectangle is the bounds at the origin.
    list.image(shown, {{0, 0}, bounds().size}, contentMode(), tinted ? &tint : nullptr);
}
