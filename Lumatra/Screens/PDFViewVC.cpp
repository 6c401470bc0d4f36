#include "Screens/PDFViewVC.h"

#include "Foundation/Bundle.h"
#include "Foundation/URL.h"
#include "PDFKit/PDFDocument.h"
#include "Screens/DoneButton.h"
#include "UIKit/UINavigationController.h"
#include "UIKit/UINavigationItem.h"

void PDFViewVC::viewDidLoad() {
    UIViewController::viewDidLoad();
    setTitle("PDF");
    navigationItem()->setRightBarButtonItem(makeDoneButton(
        std::static_pointer_cast<PDFViewVC>(shared_from_this()), &PDFViewVC::doneButtonTab));
    const auto path = Bundle::main().pathForResource("Orvanel", "pdf");
    if (!path) {
        return;
    }
    auto document = PDFDocument::open(URL::fileURLWithPath(*path));
    auto view = PDFView.lock();
    if (!document || !view) {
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
