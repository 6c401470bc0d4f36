#include "UIKit/UIPageControl.h"

#include <algorithm>

void UIPageControl::setNumberOfPages(long pages) {
    pages_ = std::max(0L, pages);
    setCurrentPage(current_);
    invalidateIntrinsicContentSize();
}

void UIPageControl::setCurrentPage(long page) {
    current_ = std::clamp(page, 0L, std::max(0L, pages_ - 1));
}

void UIPageControl::endTracking(const UITouch* touch, const UIEvent* event) {
    if (touch == nullptr || pages_ == 0) {
        return;
    }
    long before = current_;
    bool forward = touch->location(this).x >= bounds().midX();
    setCurrentPage(forward ? current_ + 1 : current_ - 1);
    if (current_ != before) {
        sendActions(UIControlEvents::valueChanged, event);
    }
}

CGSize UIPageControl::intrinsicContentSize() const {
    return {static_cast<CGFloat>(pages_) * 16, 26};
}

void UIPageControl::dumpState(std::vector<std::string>& parts) const {
    parts.push_back("page=" + std::to_string(current_) + "/" + std::to_string(pages_));
    UIControl::dumpState(parts);
}
