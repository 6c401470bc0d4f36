/*
 * Keeps weak references to the bars that show a navigation item, dropping expired ones on each
 * addition, and asks each live bar for a new layout pass when the item changes.
 */
#include "UIKit/UINavigationItem.h"

#include <algorithm>

#include "UIKit/UIView.h"

void UINavigationItem::addBar(const std::shared_ptr<UIView>& bar) {
    std::erase_if(bars_, [](const auto& weak) { return weak.expired(); });
    const bool known = std::any_of(bars_.begin(), bars_.end(),
                                   [&bar](const auto& weak) { return weak.lock() == bar; });
    if (!known) {
        bars_.push_back(bar);
    }
}

void UINavigationItem::itemsChanged() {
    for (const auto& weak : bars_) {
        if (auto bar = weak.lock()) {
            bar->setNeedsLayout();
        }
    }
}
