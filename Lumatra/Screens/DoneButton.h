#pragma once

#include <memory>

#include "UI/Theme.h"
#include "UIKit/UIBarButtonItem.h"

// The system Done button of the screens shown inside a navigation controller, tinted with
// the theme's secondary colour.
template <class Screen, class Action>
std::shared_ptr<UIBarButtonItem> makeDoneButton(const std::shared_ptr<Screen>& screen,
                                                Action action) {
    auto item = UIBarButtonItem::make(UIBarButtonSystemItem::done, screen, action);
    item->setTintColor(Theme::secondaryColor());
    return item;
}
