/*
 * Lays out a document's pages as frames inside the content of a private scroll view and paints
 * them through that scroll view. Every setter stores its value and calls relayout, which
 * recomputes the scale when automatic, the list of placed pages and the content size. currentPage,
 * goToPage and visiblePages then read that list together with the scroll view's bounds. In the
 * non-continuous modes only the step holding currentIndex_ is placed. DocumentScrollView paints by
 * asking its parent PDFView for the visible pages and their images, so pages are rendered while a
 * frame is drawn, at that frame's scale.
 */
#include "PDFKit/PDFView.h"

#include <algorithm>
#include <cmath>

#include "UIKit/DisplayList.h"

namespace {

// The scroll view that holds the pages: it draws the pages in view, under its subviews,
// rendered at the scale of the frame being drawn.
class DocumentScrollView : public UIScrollView {
  public:
    void describe(DisplayList& list) const override {
        // Draws nothing unless its superview is a PDFView that owns this very scroll view, since
        // only that view's placed pages belong here.
        const auto* pdf = dynamic_cast<const PDFView*>(superview().get());
        if (pdf == nullptr || pdf->documentScrollView().get() != this) {
            return;
        }
        // Page frames are in content coordinates; subtracting the bounds origin (the scroll
        // offset) moves them into drawing coordinates, e.g. a frame at y 500 with an offset of 400
        // is drawn at y 100.
        const CGPoint offset = bounds().origin;
        for (const auto& placed : pdf->visiblePages()) {
            // Rendering at the list's scale gives an image with as many pixels as the frame being
            // drawn needs.
            list.image(pdf->renderedImage(*placed.page, list.scale),
                       placed.frame.offsetBy(-offset.x, -offset.y), UIViewContentMode::scaleToFill);
        }
    }
    std::string dumpKind() const override { return "UIScrollView"; }
};

}  // namespace

PDFView::PDFView() : PDFView(CGRect{}) {}

PDFView::PDFView(CGRect frame)
    : UIView(frame), scrollView_(std::make_shared<DocumentScrollView>()) {
    // The scroll view fills this view and, through the autoresizing mask, keeps filling it as the
    // bounds change.
    scrollView_->setFrame(bounds());
    scrollView_->setAutoresizingMask(UIViewAutoresizing::flexibleWidth |
                                     UIViewAutoresizing::flexibleHeight);
    scrollView_->setAccessibilityIdentifier("documentScrollView");
    addSubview(scrollView_);
}

void PDFView::setDocument(std::shared_ptr<PDFDocument> document) {
    document_ = std::move(document);
    // Resetting the index before relayout makes a non-continuous mode show the new document's
    // first step, and keeps an index from the old document from pointing past the new one's pages.
    currentIndex_ = 0;
    relayout();
}

void PDFView::setDisplayMode(PDFDisplayMode mode) {
    displayMode_ = mode;
    relayout();
}

void PDFView::setDisplayDirection(PDFDisplayDirection direction) {
    displayDirection_ = direction;
    relayout();
}

void PDFView::setAutoScales(bool autoScales) {
    autoScales_ = autoScales;
    relayout();
}

void PDFView::setScaleFactor(CGFloat scale) {
    // Automatic scaling goes off first so that relayout keeps the chosen factor; a non-finite
    // scale leaves the old factor but still turns automatic scaling off and lays out again.
    autoScales_ = false;
    if (std::isfinite(scale)) {
        scaleFactor_ = std::clamp(scale, minScaleFactor, maxScaleFactor);
    }
    relayout();
}

bool PDFView::isContinuous() const {
    return displayMode_ == PDFDisplayMode::singlePageContinuous ||
           displayMode_ == PDFDisplayMode::twoUpContinuous;
}

std::size_t PDFView::pagesPerStep() const {
    return displayMode_ == PDFDisplayMode::twoUp || displayMode_ == PDFDisplayMode::twoUpContinuous
               ? 2
               : 1;
}

CGFloat PDFView::scaleFactorForSizeToFit() const {
    if (!document_ || document_->pageCount() == 0) {
        return 1;
    }
    const bool vertical = displayDirection_ == PDFDisplayDirection::vertical;
    // The largest step across the direction, in page points.
    CGFloat across = 0;
    // Across a vertical direction a step's pages add up their widths; across a horizontal one the
    // tallest page counts.
    const std::size_t perStep = pagesPerStep();
    for (std::size_t first = 0; first < document_->pageCount(); first += perStep) {
        CGFloat step = 0;
        for (std::size_t i = first; i < std::min(first + perStep, document_->pageCount()); ++i) {
            const CGRect box = document_->page(i)->bounds();
            step = vertical ? step + box.width() : std::max(step, box.height());
        }
        across = std::max(across, step);
    }
    // Vertical: one margin on each side plus one between the pages of a step, so 3 margins for
    // two-up. Example: one 612-point-wide page in a 400-point view gives room 384 and a scale of
    // 384 / 612, about 0.63.
    const CGFloat gaps = pageBreakMargin * (vertical ? static_cast<CGFloat>(perStep + 1) : 2);
    const CGFloat room = (vertical ? bounds().width() : bounds().height()) - gaps;
    // Zero-sized pages or a view too small for the margins answer the minimum instead of dividing
    // by zero or going negative.
    if (!(across > 0) || !(room > 0)) {
        return minScaleFactor;
    }
    return std::clamp(room / across, minScaleFactor, maxScaleFactor);
}

void PDFView::relayout() {
    placed_.clear();
    if (!document_ || document_->pageCount() == 0) {
        scrollView_->setContentSize({});
        return;
    }
    if (autoScales_) {
        scaleFactor_ = scaleFactorForSizeToFit();
    }
    const bool vertical = displayDirection_ == PDFDisplayDirection::vertical;
    const std::size_t perStep = pagesPerStep();
    const std::size_t count = document_->pageCount();
    std::size_t begin = 0;
    std::size_t end = count;
    if (!isContinuous()) {
        // Rounds the index down to the first page of its step, e.g. two-up with currentIndex_ 5
        // places pages 4 and 5; with only 5 pages it places page 4 alone.
        begin = currentIndex_ - currentIndex_ % perStep;
        end = std::min(begin + perStep, count);
    }
    // Steps run along the direction; the pages of a step sit side by side across a vertical
    // direction and one above the other across a horizontal one.
    const CGFloat viewAcross = vertical ? bounds().width() : bounds().height();
    CGFloat along = pageBreakMargin;
    CGFloat widestAcross = 0;
    for (std::size_t first = begin; first < end; first += perStep) {
        const std::size_t last = std::min(first + perStep, end);
        std::vector<CGSize> sizes;
        // Starts with the n - 1 margins between the n pages of the step.
        CGFloat stepAcross = pageBreakMargin * static_cast<CGFloat>(last - first - 1);
        CGFloat stepAlong = 0;
        for (std::size_t i = first; i < last; ++i) {
            const CGRect box = document_->page(i)->bounds();
            const CGSize size{box.width() * scaleFactor_, box.height() * scaleFactor_};
            sizes.push_back(size);
            stepAcross += vertical ? size.width : size.height;
            stepAlong = std::max(stepAlong, vertical ? size.height : size.width);
        }
        // Centres the step across the view but never closer than one margin to the edge, e.g. a
        // 300-point step in a 400-point view starts at 50; a step wider than the view starts at
        // the margin and widens the content.
        CGFloat across = std::max(pageBreakMargin, (viewAcross - stepAcross) / 2);
        for (std::size_t i = first; i < last; ++i) {
            const CGSize size = sizes[i - first];
            const CGRect frame = vertical ? CGRect{across, along, size.width, size.height}
                                          : CGRect{along, across, size.width, size.height};
            placed_.push_back({document_->page(i), frame});
            across += (vertical ? size.width : size.height) + pageBreakMargin;
        }
        // across now ends one margin past the step's last page, so widestAcross includes the far
        // margin.
        widestAcross = std::max(widestAcross, across);
        // After the loop, along is the full content length, with a margin at each end and between
        // steps.
        along += stepAlong + pageBreakMargin;
    }
    // The content is never narrower across than the view, so a narrow layout stays centred rather
    // than pinned to one side.
    const CGFloat contentAcross = std::max(viewAcross, widestAcross);
    scrollView_->setContentSize(vertical ? CGSize{contentAcross, along}
                                         : CGSize{along, contentAcross});
}

std::shared_ptr<PDFPage> PDFView::currentPage() const {
    if (!document_) {
        return nullptr;
    }
    if (!isContinuous() || placed_.empty()) {
        // With nothing scrolled through, the stored index is the page shown.
        return document_->page(currentIndex_);
    }
    // The page nearest the middle of what the scroll view shows, along the direction.
    const CGRect shown = scrollView_->bounds();
    const bool vertical = displayDirection_ == PDFDisplayDirection::vertical;
    const CGFloat middle = vertical ? shown.midY() : shown.midX();
    const PlacedPage* nearest = &placed_.front();
    // -1 marks that no page has been measured yet, since real distances are never negative.
    CGFloat nearestDistance = -1;
    for (const auto& placed : placed_) {
        const CGFloat low = vertical ? placed.frame.minY() : placed.frame.minX();
        const CGFloat high = vertical ? placed.frame.maxY() : placed.frame.maxX();
        // Zero when the middle falls inside the page; with strict < below, ties go to the earlier
        // page.
        const CGFloat distance = middle < low ? low - middle : (middle > high ? middle - high : 0);
        if (nearestDistance < 0 || distance < nearestDistance) {
            nearest = &placed;
            nearestDistance = distance;
        }
    }
    return nearest->page;
}

void PDFView::goToPage(const std::shared_ptr<PDFPage>& page) {
    if (!document_ || !page) {
        return;
    }
    // Looked up by identity, so a page object from another document object is ignored.
    const auto index = document_->indexForPage(*page);
    if (!index) {
        return;
    }
    currentIndex_ = *index;
    // Laying out first means that in the non-continuous modes the page's step is the one placed
    // before it is searched for.
    relayout();
    for (const auto& placed : placed_) {
        if (placed.page == page) {
            const bool vertical = displayDirection_ == PDFDisplayDirection::vertical;
            // Scrolls so the page's leading edge sits one margin in from the start of what is
            // shown.
            const CGPoint offset = vertical ? CGPoint{0, placed.frame.minY() - pageBreakMargin}
                                            : CGPoint{placed.frame.minX() - pageBreakMargin, 0};
            const CGPoint highest = scrollView_->maximumContentOffset();
            // The upper limit is floored at 0 because std::clamp needs low <= high; content
            // smaller than the view then scrolls to 0.
            scrollView_->setContentOffset({std::clamp(offset.x, 0.0, std::max(0.0, highest.x)),
                                           std::clamp(offset.y, 0.0, std::max(0.0, highest.y))});
            break;
        }
    }
}

std::vector<PDFView::PlacedPage> PDFView::visiblePages() const {
    const CGRect shown = scrollView_->bounds();
    std::vector<PlacedPage> result;
    for (const auto& placed : placed_) {
        // Strict comparisons: a page that only touches an edge of what is shown is left out.
        if (placed.frame.maxX() > shown.minX() && placed.frame.minX() < shown.maxX() &&
            placed.frame.maxY() > shown.minY() && placed.frame.minY() < shown.maxY()) {
            result.push_back(placed);
        }
    }
    return result;
}

std::shared_ptr<UIImage> PDFView::renderedImage(const PDFPage& page, CGFloat screenScale) const {
    // Multiplies view points per page point by pixels per view point, e.g. a factor of 1.5 on a 2x
    // screen asks the page for 3 pixels per point.
    return page.image(scaleFactor_ * screenScale);
}

void PDFView::layoutSubviews() {
    UIView::layoutSubviews();
    // Laying out again on every layout pass lets automatic scaling and centring follow changes in
    // size.
    relayout();
}

void PDFView::dumpState(std::vector<std::string>& parts) const {
    UIView::dumpState(parts);
    if (document_) {
        parts.push_back("pages=" + std::to_string(document_->pageCount()));
    } else {
        // A view without a document dumps as "empty" in place of a page count.
        parts.emplace_back("empty");
    }
}
