#include "UIKit/UIAlertController.h"

#include <algorithm>

#include "UIKit/UIButton.h"
#include "UIKit/UIDevice.h"
#include "UIKit/UILabel.h"
#include "UIKit/UIScreen.h"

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

void UIAlertController::loadView() {
    constexpr CGFloat panelWidth = 270;
    constexpr CGFloat lineHeight = 22;
    constexpr CGFloat buttonHeight = 44;
    constexpr CGFloat margin = 16;

    auto root = std::make_shared<UIView>(UIScreen::main().bounds());
    root->setBackgroundColor(UIColor(0, 0, 0, 0.4));
    auto panel = std::make_shared<UIView>();
    panel->setBackgroundColor(UIColor::white());
    CGFloat y = margin;
    for (const auto& text : {title(), message_}) {
        if (!text) {
            continue;
        }
        auto label =
            std::make_shared<UILabel>(CGRect{margin, y, panelWidth - 2 * margin, lineHeight});
        label->setText(*text);
        label->setNumberOfLines(0);
        label->setTextAlignment(NSTextAlignment::center);
        panel->addSubview(label);
        y += lineHeight;
    }
    y += margin;
    std::weak_ptr<UIAlertController> weakSelf =
        std::static_pointer_cast<UIAlertController>(shared_from_this());
    for (const auto& action : actions_) {
        auto button = std::make_shared<UIButton>(CGRect{0, y, panelWidth, buttonHeight});
        button->setTitle(action->title(), UIControlState::normal);
        button->setEnabled(action->isEnabled());
        std::weak_ptr<UIAlertAction> weakAction = action;
        button->addAction(
            [weakSelf, weakAction](UIControl& /*sender*/, const UIEvent* /*event*/) {
                auto self = weakSelf.lock();
                auto chosen = weakAction.lock();
                if (self && chosen) {
                    self->chooseAction(chosen);
                }
            },
            UIControlEvents::touchUpInside);
        panel->addSubview(button);
        y += buttonHeight;
    }
    const CGRect bounds = root->bounds();
    panel->setFrame({(bounds.width() - panelWidth) / 2, (bounds.height() - y) / 2, panelWidth, y});
    panel->setAutoresizingMask(
        UIViewAutoresizing::flexibleLeftMargin | UIViewAutoresizing::flexibleRightMargin |
        UIViewAutoresizing::flexibleTopMargin | UIViewAutoresizing::flexibleBottomMargin);
    root->addSubview(panel);
    setView(root);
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
