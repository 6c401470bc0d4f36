#include "UIKit/UIAlertController.h"

#include <algorithm>

#include "UIKit/UIDevice.h"

UIAlertController::UIAlertController(std::optional<std::string> title,
                                     std::optional<std::string> message,
                                     UIAlertControllerStyle preferredStyle)
    : message_(std::move(message)), style_(preferredStyle) {
    if (title) {
        UIViewController::setTitle(std::move(title));
    }
    const bool popover = preferredStyle == UIAlertControllerStyle::actionSheet &&
                         UIDevice::current().userInterfaceIdiom() == UIUserInterfaceIdiom::pad;
    setModalPresentationStyle(popover ? UIModalPresentationStyle::popover
                                      : UIModalPresentationStyle::overFullScreen);
    setModalTransitionStyle(UIModalTransitionStyle::crossDissolve);
}

void UIAlertController::addAction(const std::shared_ptr<UIAlertAction>& action) {
    if (action) {
        actions_.push_back(action);
    }
}

bool UIAlertController::chooseAction(const std::shared_ptr<UIAlertAction>& action) {
    if (!action || !action->isEnabled() || !presentingViewController() || isBeingDismissed() ||
        std::find(actions_.begin(), actions_.end(), action) == actions_.end()) {
        return false;
    }
    dismiss(true, [action] {
        if (const auto& handler = action->handler()) {
            handler(action);
        }
    });
    return true;
}

bool UIAlertController::chooseAction(std::size_t index) {
    return index < actions_.size() && chooseAction(actions_[index]);
}

std::shared_ptr<UIAlertAction> UIAlertController::action(const std::string& title) const {
    for (const auto& a : actions_) {
        if (a->title() == title) {
            return a;
        }
    }
    return nullptr;
}

void UIAlertController::dumpState(std::vector<std::string>& parts) const {
    UIViewController::dumpState(parts);
    parts.emplace_back(style_ == UIAlertControllerStyle::alert ? "alert" : "actionSheet");
    if (message_) {
        parts.push_back("message=\"" + *message_ + "\"");
    }
    std::string list = "actions=[";
    for (std::size_t i = 0; i < actions_.size(); ++i) {
        if (i > 0) {
            list += ", ";
        }
        list += '"' + actions_[i]->title().value_or("") + '"';
    }
    parts.push_back(list + "]");
}
