/*
 * Gives bar items their shown title and accessibility identifier, and sends their action. Each
 * constructor fills exactly one of the system item, title, image or custom view. A system item
 * also yields a default title and a name. Actions live in the target-action list under tag 1.
 * tap() touches the view a bar gave the item and counts sends to learn whether the touch fired the
 * action.
 */
#include "UIKit/UIBarButtonItem.h"

#include "UIKit/UIControl.h"
#include "UIKit/UIEvent.h"
#include "UIKit/UIImage.h"
#include "UIKit/UIView.h"

namespace {

// Only system items that read as a word get a title. For example, add answers nullopt.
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

std::string systemItemName(UIBarButtonSystemItem item) {
    // The names follow the enum's declaration order, so the cast indexes them directly:
    // fastForward is 20 and gives "fastForward". Adding an enumerator means adding its name at the
    // same place.
    static constexpr const char* names[] = {
        "done",       "cancel",  "edit",        "save",   "add",      "flexibleSpace",
        "fixedSpace", "compose", "reply",       "action", "organize", "bookmarks",
        "search",     "refresh", "stop",        "camera", "trash",    "play",
        "pause",      "rewind",  "fastForward", "undo",   "redo",     "close"};
    return names[static_cast<int>(item)];
}

}  // namespace

// Only the done item starts in the done style; every other system item is plain.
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
    // An item's own title wins. An item without a system item answers title_, even when that is
    // nullopt.
    if (title_ || !systemItem_) {
        return title_;
    }
    return systemTitle(*systemItem_);
}

bool UIBarButtonItem::sendAction() {
    // Tag 1 is the only tag setTarget registers, so this checks whether any target is set.
    if (!enabled_ || actions_.count(1) == 0) {
        return false;
    }
    // Kept alive through its own action, which may release the bar it sits in.
    const auto self = weak_from_this().lock();
    ++sentActions_;
    actions_.send(*this, 1, nullptr);
    return true;
}

bool UIBarButtonItem::tap() {
    const auto self = weak_from_this().lock();
    const auto shown = view();
    const auto before = sentActions_;
    // The send counter makes this answer false when the touch lands but no action goes out, for
    // example while disabled. With no view, nothing is touched.
    return shown && SimulatedTouch::tapView(shown) && sentActions_ != before;
}

void UIBarButtonItem::setEnabled(bool enabled) {
    enabled_ = enabled;
    // A custom view's enabled state is left to its owner; only a control the bar made follows the
    // item.
    if (auto* control = dynamic_cast<UIControl*>(view().get()); control && !customView_) {
        control->setEnabled(enabled);
    }
}

std::string UIBarButtonItem::accessibilityIdentifier() const {
    if (!accessibilityIdentifier_.empty()) {
        return accessibilityIdentifier_;
    }
    if (auto shown = title()) {
        return *shown;
    }
    // Falls back to the system name and, failing that, to an empty string.
    return systemItem_ ? systemItemName(*systemItem_) : std::string();
}
