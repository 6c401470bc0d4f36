#include "UIKit/UIBarButtonItem.h"

#include "UIKit/UIImage.h"
#include "UIKit/UIView.h"

namespace {

std::optional<std::string> systemTitle(UIBarButtonSystemItem item) {
    switch (item) {
        case UIBarButtonSystemItem::done:
            return "Done";
        case UIBarButtonSystemItem::cancel:
            return "Cancel";
        case UIBarButtonSystemItem::edit:
            return "Edit";
        case UIBarButtonSystemItem::save:
            return "Save";
        case UIBarButtonSystemItem::undo:
            return "Undo";
        case UIBarButtonSystemItem::redo:
            return "Redo";
        case UIBarButtonSystemItem::close:
            return "Close";
        default:
            return std::nullopt;  // drawn as a symbol
    }
}

}  // namespace

UIBarButtonItem::UIBarButtonItem(UIBarButtonSystemItem systemItem)
    : systemItem_(systemItem),
      style_(systemItem == UIBarButtonSystemItem::done ? UIBarButtonItemStyle::done
                                                       : UIBarButtonItemStyle::plain) {}

UIBarButtonItem::UIBarButtonItem(std::optional<std::string> title, UIBarButtonItemStyle style)
    : title_(std::move(title)), style_(style) {}

UIBarButtonItem::UIBarButtonItem(std::shared_ptr<UIImage> image, UIBarButtonItemStyle style)
    : image_(std::move(image)), style_(style) {}

UIBarButtonItem::UIBarButtonItem(std::shared_ptr<UIView> customView)
    : customView_(std::move(customView)) {}

std::optional<std::string> UIBarButtonItem::title() const {
    if (title_ || !systemItem_) {
        return title_;
    }
    return systemTitle(*systemItem_);
}

bool UIBarButtonItem::tap() {
    if (!enabled_ || actions_.count(1) == 0) {
        return false;
    }
    // Kept alive through its own action, which may release the bar it sits in.
    const auto self = weak_from_this().lock();
    actions_.send(*this, 1, nullptr);
    return true;
}
