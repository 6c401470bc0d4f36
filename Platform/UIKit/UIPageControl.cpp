/*
 * Keeps a page count and a current page clamped into range, steps the page by one when a touch
 * ends on either half of the control, and draws one dot per page centred in the bounds.
 */
#include "UIKit/UIPageControl.h"
#include <numbers>
#include "UIKit/DisplayList.h"

#include <algorithm>

void UIPageControl::setNumberOfPages(long pages) {
    // A negative count becomes 0, and the current page is clamped again: with 5 pages on page 4,
    // setting 3 pages moves it to page 2.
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
    // A touch ending on the right half, x at or past midX, moves forward. valueChanged is sent
    // only when the page really moved, so a tap past either end sends nothing.
    bool forward = touch->location(this).x >= bounds().midX();
    setCurrentPage(forward ? current_ + 1 : current_ - 1);
    if (current_ != before) {
        sendActions(UIControlEvents::valueChanged, event);
    }
}

CGSize UIPageControl::intrinsicContentSize() const {
    // The control is 16 points wide per page and 26 tall; zero pages give zero width.
    return {static_cast<CGFloat>(pages_) * 16, 26};
}

void UIPageControl::dumpState(std::vector<std::string>& parts) const {
    parts.push_back("page=" + std::to_string(current_) + "/" + std::to_string(pages_));
    UIControl::dumpState(parts);
}

void UIPageControl::describe(DisplayList& list) const {
    const long pages = numberOfPages();
    if (pages <= 0 || (pages == 1 && hidesForSinglePage())) {
        return;
    }
    const CGRect box{{0, 0}, bounds().size};
    constexpr CGFloat diameter = 7;
    constexpr CGFloat spacing = 9;
    const auto count = static_cast<CGFloat>(pages);
    // Example: 3 pages span 3*7 + 2*9 = 39, so the dot centres fall at midX-16, midX and midX+16.
    const CGFloat total = count * diameter + (count - 1) * spacing;
    CGFloat x = box.midX() - total / 2 + diameter / 2;
    for (long page = 0; page < pages; ++page, x += diameter + spacing) {
        const UIColor color =
            page == currentPage()
                ? currentPageIndicatorTintColor.value_or(UIColor::white())
                : pageIndicatorTintColor.value_or(UIColor::white().withAlphaComponent(0.35));
        list.path(color).steps = {
            {DisplayPathStep::Kind::arc, x, box.midY(), diameter / 2, 0, 2 * std::numbers::pi}};
    }
}
