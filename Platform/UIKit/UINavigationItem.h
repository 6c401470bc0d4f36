/*
 * Holds what one controller shows in a navigation bar: an optional title, left and right lists of
 * bar button items, a back button item, a title view, and whether the back button is hidden. The
 * single-item left and right accessors work on the whole list.
 */
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

class UIBarButtonItem;
class UIView;

// What a controller shows in a navigation bar while it is on top: a title and the
// bar button items on either side. Bar button items are held strongly.
class UINavigationItem {
  public:
    UINavigationItem() = default;
    explicit UINavigationItem(std::optional<std::string> title) : title_(std::move(title)) {}

    const std::optional<std::string>& title() const { return title_; }
    void setTitle(std::optional<std::string> title) {
        title_ = std::move(title);
        itemsChanged();
    }

    // Returns the list's first entry or null; the matching setter clears the list and stores
    // nothing for a null item.
    std::shared_ptr<UIBarButtonItem> rightBarButtonItem() const {
        return right_.empty() ? nullptr : right_.front();
    }
    void setRightBarButtonItem(std::shared_ptr<UIBarButtonItem> item) {
        right_.clear();
        if (item) {
            right_.push_back(std::move(item));
        }
        itemsChanged();
    }
    const std::vector<std::shared_ptr<UIBarButtonItem>>& rightBarButtonItems() const {
        return right_;
    }
    void setRightBarButtonItems(std::vector<std::shared_ptr<UIBarButtonItem>> items) {
        right_ = std::move(items);
        itemsChanged();
    }

    std::shared_ptr<UIBarButtonItem> leftBarButtonItem() const {
        return left_.empty() ? nullptr : left_.front();
    }
    void setLeftBarButtonItem(std::shared_ptr<UIBarButtonItem> item) {
        left_.clear();
        if (item) {
            left_.push_back(std::move(item));
        }
        itemsChanged();
    }
    const std::vector<std::shared_ptr<UIBarButtonItem>>& leftBarButtonItems() const {
        return left_;
    }
    void setLeftBarButtonItems(std::vector<std::shared_ptr<UIBarButtonItem>> items) {
        left_ = std::move(items);
        itemsChanged();
    }

    std::shared_ptr<UIBarButtonItem> backBarButtonItem() const { return back_; }
    // Only the title setter and the left and right item setters notify bars. Changes to the back
    // item, title view or hidesBackButton show on the bar's next layout pass.
    void setBackBarButtonItem(std::shared_ptr<UIBarButtonItem> item) { back_ = std::move(item); }
    bool hidesBackButton() const { return hidesBackButton_; }
    void setHidesBackButton(bool hides) { hidesBackButton_ = hides; }

    std::shared_ptr<UIView> titleView() const { return titleView_; }
    void setTitleView(std::shared_ptr<UIView> view) { titleView_ = std::move(view); }

    // A bar showing the item lays out again when its items or title change.
    void addBar(const std::shared_ptr<UIView>& bar);

  private:
    void itemsChanged();

    // Bars are held weakly, so an item never keeps a bar alive, and each bar appears at most once.
    std::vector<std::weak_ptr<UIView>> bars_;
    std::optional<std::string> title_;
    std::vector<std::shared_ptr<UIBarButtonItem>> right_;
    std::vector<std::shared_ptr<UIBarButtonItem>> left_;
    std::shared_ptr<UIBarButtonItem> back_;
    bool hidesBackButton_ = false;
    std::shared_ptr<UIView> titleView_;
};
