#pragma once

#include <memory>

#include "PDFKit/PDFView.h"
#include "UIKit/UIViewController.h"

// The course handbook, shown inside a navigation controller under the title "PDF" with a
// Done button. A missing or unreadable handbook (damaged, or with no page to show) is said to
// be so in place of the PDF view.
class PDFViewVC : public UIViewController {
  public:
    static constexpr const char* kUnavailableMessage =
        "The handbook cannot be shown: its file is missing or damaged.";

    // Outlet (named after the view's type, as the storyboard has it).
    std::weak_ptr<::PDFView> PDFView;  // NOLINT(readability-identifier-naming)

    void viewDidLoad() override;
    // Done: closes the navigation controller that holds the screen.
    void doneButtonTab();

  private:
    void showUnavailable(::PDFView& pdfView);
};
