/*
 * Loads the bundled handbook PDF into the storyboard's PDF view when the view loads, and gives the
 * navigation bar a Done button that dismisses the navigation controller holding the screen. When
 * the resource is absent or PDFDocument cannot open it, the PDF view is hidden and a centred
 * message label takes its place.
 */
#include "Screens/PDFViewVC.h"

#include "Foundation/Bundle.h"
#include "Foundation/URL.h"
#include "PDFKit/PDFDocument.h"
#include "Screens/DoneButton.h"
#include "UI/Theme.h"
#include "UIKit/UILabel.h"
#include "UIKit/UINavigationController.h"
#include "UIKit/UINavigationItem.h"

void PDFViewVC::viewDidLoad() {
    UIViewController::viewDidLoad();
    setTitle("PDF");
    navigationItem()->setRightBarButtonItem(makeDoneButton(
        std::static_pointer_cast<PDFViewVC>(shared_from_this()), &PDFViewVC::doneButtonTab));
    const auto path = Bundle::main().pathForResource("Orvanel", "pdf");
    // With no resource path, no document is opened, so a missing file and an unreadable one both
    // end in showUnavailable.
    auto document = path ? PDFDocument::open(URL::fileURLWithPath(*path)) : nullptr;
    auto view = PDFView.lock();
    // Without the outlet nothing is shown, not even the message, because showUnavailable needs the
    // PDF view to hide it.
    if (!view) {
        return;
    }
    if (!document) {
        showUnavailable(*view);
        return;
    }
    view->setDisplayMode(PDFDisplayMode::singlePageContinuous);
    view->setAutoScales(true);
    view->setDisplayDirection(PDFDisplayDirection::vertical);
    view->setDocument(std::move(document));
}

void PDFViewVC::doneButtonTab() {
    if (auto navigation = navigationController()) {
        navigation->dismiss(true);
    }
}

void PDFViewVC::showUnavailable(::PDFView& pdfView) {
    // An empty page would look like a handbook still loading; say that there is none to show.
    auto label = std::make_shared<UILabel>();
    label->setAccessibilityIdentifier("handbookUnavailableLabel");
    label->setText(kUnavailableMessage);
    label->setTextAlignment(NSTextAlignment::center);
    label->setNumberOfLines(0);
    label->setTextColor(Theme::primaryDarkTextColor());
    const CGRect bounds = view()->bounds();
    // The label keeps a 24-point margin on each side. A 375-wide view gives a 327-wide label, and
    // the clamp keeps a view narrower than 48 from producing a negative width.
    label->setFrame({24, 0, std::max<CGFloat>(bounds.width() - 48, 0), bounds.height()});
    label->setAutoresizingMask(UIViewAutoresizing::flexibleWidth |
                               UIViewAutoresizing::flexibleHeight);
    pdfView.setHidden(true);
    view()->addSubview(label);
}
