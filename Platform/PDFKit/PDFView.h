#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "PDFKit/PDFDocument.h"
#include "UIKit/UIScrollView.h"
#include "UIKit/UIView.h"

enum class PDFDisplayMode { singlePage, singlePageContinuous, twoUp, twoUpContinuous };
enum class PDFDisplayDirection { vertical, horizontal };

// Shows a document's pages inside a scroll view of its own. The pages are laid out in
// document coordinates (the scroll view's content): one page or two side by side per step,
// steps one after another along the display direction (every step when continuous, only the
// current one otherwise), each page centred across the direction, with a gap between steps.
// With automatic scaling the widest step fills the view across a vertical direction (along a
// horizontal one, the tallest fills its height). Without a document the view is empty.
class PDFView : public UIView {
  public:
    // Between steps and around the layout, in view points.
    static constexpr CGFloat pageBreakMargin = 8;

    PDFView();
    explicit PDFView(CGRect frame);

    const std::shared_ptr<PDFDocument>& document() const { return document_; }
    // Shows the first page of the new document.
    void setDocument(std::shared_ptr<PDFDocument> document);

    PDFDisplayMode displayMode() const { return displayMode_; }
    void setDisplayMode(PDFDisplayMode mode);
    PDFDisplayDirection displayDirection() const { return displayDirection_; }
    void setDisplayDirection(PDFDisplayDirection direction);
    bool autoScales() const { return autoScales_; }
    void setAutoScales(bool autoScales);
    // View points per page point. Setting it turns automatic scaling off; it stays within
    // the minimum and maximum.
    CGFloat scaleFactor() const { return scaleFactor_; }
    void setScaleFactor(CGFloat scale);
    CGFloat minScaleFactor = 0.1;
    CGFloat maxScaleFactor = 10;
    // What automatic scaling chooses for the current bounds.
    CGFloat scaleFactorForSizeToFit() const;

    // The page nearest the middle of what is shown when continuous, else the one shown.
    std::shared_ptr<PDFPage> currentPage() const;
    // Shows the page: scrolls it to the top (as far as the content allows) or shows it alone.
    void goToPage(const std::shared_ptr<PDFPage>& page);

    // The scroll view whose content holds the pages.
    const std::shared_ptr<UIScrollView>& documentScrollView() const { return scrollView_; }
    // The pages laid out, with their frames in the scroll view's content coordinates.
    struct PlacedPage {
        std::shared_ptr<PDFPage> page;
        CGRect frame;
    };
    const std::vector<PlacedPage>& placedPages() const { return placed_; }
    // The frames of the laid-out pages that the scroll view shows now.
    std::vector<PlacedPage> visiblePages() const;
    // The page drawn at the view's scale and the screen's, for whoever paints the view.
    std::shared_ptr<UIImage> renderedImage(const PDFPage& page, CGFloat screenScale = 1) const;

    void layoutSubviews() override;
    void dumpState(std::vector<std::string>& parts) const override;

  private:
    void relayout();
    bool isContinuous() const;
    std::size_t pagesPerStep() const;

    std::shared_ptr<UIScrollView> scrollView_;
    std::shared_ptr<PDFDocument> document_;
    PDFDisplayMode displayMode_ = PDFDisplayMode::singlePageContinuous;
    PDFDisplayDirection displayDirection_ = PDFDisplayDirection::vertical;
    bool autoScales_ = false;
    CGFloat scaleFactor_ = 1;
    std::size_t currentIndex_ = 0;
    std::vector<PlacedPage> placed_;
};
