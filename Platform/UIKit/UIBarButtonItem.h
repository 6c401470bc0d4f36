#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "UIKit/UIColor.h"
#include "UIKit/UITargetAction.h"

class UIImage;
class UIView;

enum class UIBarButtonSystemItem {
    done,
    cancel,
    edit,
    save,
    add,
    flexibleSpace,
    fixedSpace,
    compose,
    reply,
    action,
    organize,
    bookmarks,
    search,
    refresh,
    stop,
    camera,
    trash,
    play,
    pause,
    rewind,
    fastForward,
    undo,
    redo,
    close,
};

enum class UIBarButtonItemStyle { plain, done };

// A button of a navigation bar or toolbar. Its target is held weakly. A navigation
// bar showing the item gives it a view there (a button, or the item's custom view)
// whose touch-up-inside sends the action when the item is enabled; tap() is a finger
// on that view.
class UIBarButtonItem : public std::enable_shared_from_this<UIBarButtonItem> {
  public:
    UIBarButtonItem(UIBarButtonSystemItem systemItem);
    UIBarButtonItem(std::optional<std::string> title, UIBarButtonItemStyle style);
    UIBarButtonItem(std::shared_ptr<UIImage> image, UIBarButtonItemStyle style);
    explicit UIBarButtonItem(std::shared_ptr<UIView> customView);

    // The platform's `initWithBarButtonSystemItem:target:action:` and friends. The
    // action is a member function taking nothing or the item.
    template <class T, class Method>
    static std::shared_ptr<UIBarButtonItem> make(UIBarButtonSystemItem systemItem,
                                                 const std::shared_ptr<T>& target, Method action) {
        auto item = std::make_shared<UIBarButtonItem>(systemItem);
        item->setTarget(target, action);
        return item;
    }
    template <class T, class Method>
    static std::shared_ptr<UIBarButtonItem> make(std::optional<std::string> title,
                                                 UIBarButtonItemStyle style,
                                                 const std::shared_ptr<T>& target, Method action) {
        auto item = std::make_shared<UIBarButtonItem>(std::move(title), style);
        item->setTarget(target, action);
        return item;
    }

    // Replaces the target and action.
    template <class T, class Method>
    void setTarget(const std::shared_ptr<T>& target, Method action) {
        actions_ = {};
        actions_.addTarget(target, action, 1);
        target_ = target;
    }
    // The target while it lives.
    std::shared_ptr<void> target() const { return target_.lock(); }
    bool hasAction() const { return actions_.count(1) > 0; }

    std::optional<UIBarButtonSystemItem> systemItem() const { return systemItem_; }
    // The title shown: the item's own, or the system item's (e.g. "Done").
    std::optional<std::string> title() const;
    void setTitle(std::optional<std::string> title) { title_ = std::move(title); }
    const std::shared_ptr<UIImage>& image() const { return image_; }
    void setImage(std::shared_ptr<UIImage> image) { image_ = std::move(image); }
    UIBarButtonItemStyle style() const { return style_; }
    void setStyle(UIBarButtonItemStyle style) { style_ = style; }
    const std::optional<UIColor>& tintColor() const { return tintColor_; }
    void setTintColor(std::optional<UIColor> color) { tintColor_ = color; }
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool enabled);
    const std::shared_ptr<UIView>& customView() const { return customView_; }

    // The identifier of the item's view: the one set, else the title shown, else the
    // system item's name (e.g. "action"). Screens set the action's name where the
    // item has no title ("shareButtonPressed").
    std::string accessibilityIdentifier() const;
    void setAccessibilityIdentifier(std::string identifier) {
        accessibilityIdentifier_ = std::move(identifier);
    }

    // The view showing the item in a bar, while a bar shows it.
    std::shared_ptr<UIView> view() const { return view_.lock(); }
    // Set by the bar that shows the item.
    void setView(const std::shared_ptr<UIView>& view) { view_ = view; }

    // Sends the action when the item is enabled; answers whether it did. The item's
    // view calls it when touched.
    bool sendAction();
    // A finger on the item's view in its bar, through hit-testing: answers whether the
    // action was sent. An item that no bar shows cannot be touched.
    bool tap();

  private:
    using Actions = UITargetActionList<UIBarButtonItem>;

    std::optional<UIBarButtonSystemItem> systemItem_;
    std::optional<std::string> title_;
    std::shared_ptr<UIImage> image_;
    UIBarButtonItemStyle style_ = UIBarButtonItemStyle::plain;
    std::optional<UIColor> tintColor_;
    bool enabled_ = true;
    std::shared_ptr<UIView> customView_;
    std::string accessibilityIdentifier_;
    std::weak_ptr<UIView> view_;
    std::weak_ptr<void> target_;
    Actions actions_;
    std::uint64_t sentActions_ = 0;
};
