#include "UIKit/UIActivityViewController.h"

#include "UIKit/UIDevice.h"

UIActivityViewController::UIActivityViewController(std::vector<std::any> activityItems,
                                                   std::vector<std::string> applicationActivities)
    : items_(std::move(activityItems)), activities_(std::move(applicationActivities)) {
    const bool pad = UIDevice::current().userInterfaceIdiom() == UIUserInterfaceIdiom::pad;
    setModalPresentationStyle(pad ? UIModalPresentationStyle::popover
                                  : UIModalPresentationStyle::pageSheet);
}

bool UIActivityViewController::finish(std::optional<UIActivityType> activityType, bool completed) {
    if (!presentingViewController() || isBeingDismissed()) {
        return false;
    }
    auto self = std::static_pointer_cast<UIActivityViewController>(shared_from_this());
    dismiss(true, [self, activityType = std::move(activityType), completed] {
        if (self->handler_) {
            self->handler_(activityType, completed, {}, nullptr);
        }
    });
    return true;
}
