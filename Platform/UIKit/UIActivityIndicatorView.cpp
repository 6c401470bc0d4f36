#include "UIKit/UIActivityIndicatorView.h"

UIActivityIndicatorView::UIActivityIndicatorView(UIActivityIndicatorViewStyle style)
    : style_(style) {
    CGSize size = intrinsicContentSize();
    setFrame({0, 0, size.width, size.height});
    setHidden(true);
}

void UIActivityIndicatorView::setStyle(UIActivityIndicatorViewStyle style) {
    style_ = style;
    invalidateIntrinsicContentSize();
}

UIColor UIActivityIndicatorView::color() const {
    if (color_) {
        return *color_;
    }
    bool white = style_ == UIActivityIndicatorViewStyle::white ||
                 style_ == UIActivityIndicatorViewStyle::whiteLarge;
    return white ? UIColor::white() : UIColor::gray();
}

void UIActivityIndicatorView::startAnimating() {
    animating_ = true;
    if (hidesWhenStopped_) {
        setHidden(false);
    }
}

void UIActivityIndicatorView::stopAnimating() {
    animating_ = false;
    if (hidesWhenStopped_) {
        setHidden(true);
    }
}

void UIActivityIndicatorView::setHidesWhenStopped(bool hides) {
    hidesWhenStopped_ = hides;
    if (!animating_) {
        setHidden(hides);
    }
}

CGSize UIActivityIndicatorView::intrinsicContentSize() const {
    bool large = style_ == UIActivityIndicatorViewStyle::large ||
                 style_ == UIActivityIndicatorViewStyle::whiteLarge;
    return large ? CGSize{37, 37} : CGSize{20, 20};
}

void UIActivityIndicatorView::dumpState(std::vector<std::string>& parts) const {
    parts.emplace_back(animating_ ? "animating" : "stopped");
    UIView::dumpState(parts);
}
