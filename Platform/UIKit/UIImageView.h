/*
 * Declares an image view that holds an image, an optional highlighted image and a highlighted
 * flag, and chooses between the two images for display, intrinsic size, drawing and dumps.
 */
#pragma once

#include <memory>

#include "UIKit/UIImage.h"
#include "UIKit/UIView.h"

class UIImageView : public UIView {
  public:
    UIImageView();
    explicit UIImageView(CGRect frame);
    // Sizes the frame to the image's points at the origin; a null image leaves the frame empty.
    explicit UIImageView(std::shared_ptr<UIImage> image);

    const std::shared_ptr<UIImage>& image() const { return image_; }
    void setImage(std::shared_ptr<UIImage> image);
    const std::shared_ptr<UIImage>& highlightedImage() const { return highlightedImage_; }
    void setHighlightedImage(std::shared_ptr<UIImage> image);
    bool isHighlighted() const { return highlighted_; }
    void setHighlighted(bool highlighted) { highlighted_ = highlighted; }
    // The image on show: the highlighted one while highlighted, when there is one.
    std::shared_ptr<UIImage> displayedImage() const;

    CGSize intrinsicContentSize() const override;
    void describe(DisplayList& list) const override;
    void dumpState(std::vector<std::string>& parts) const override;

  private:
    std::shared_ptr<UIImage> image_;
    std::shared_ptr<UIImage> highlightedImage_;
    bool highlighted_ = false;
};
