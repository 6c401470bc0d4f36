#pragma once

#include <optional>

#include "UIKit/UIControl.h"

// A row of page dots. A tap on the left half goes one page back, on the right half
// one page on, and sends valueChanged.
class UIPageControl : public UIControl {
  public:
    using UIControl::UIControl;

    long numberOfPages() const { return pages_; }
    void setNumberOfPages(long pages);
    long currentPage() const { return current_; }
    // Kept within 0...numberOfPages - 1.
    void setCurrentPage(long page);
    bool hidesForSinglePage() const { return hidesForSinglePage_; }
    void setHidesForSinglePage(bool hides) { hidesForSinglePage_ = hides; }
    std::optional<UIColor> pageIndicatorTintColor;
    std::optional<UIColor> currentPageIndicatorTintColor;

    void endTracking(const UITouch* touch, const UIEvent* event) override;
    CGSize intrinsicContentSize() const override;
    void describe(DisplayList& list) const override;
    void dumpState(std::vector<std::string>& parts) const override;

  private:
    long pages_ = 0;
    long current_ = 0;
    bool hidesForSinglePage_ = false;
};
