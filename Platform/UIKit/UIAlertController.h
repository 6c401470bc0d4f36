#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "UIKit/UIViewController.h"

enum class UIAlertActionStyle { defaultStyle, cancel, destructive };
enum class UIAlertControllerStyle { actionSheet, alert };

class UIAlertAction : public std::enable_shared_from_this<UIAlertAction> {
  public:
    using Handler = std::function<void(const std::shared_ptr<UIAlertAction>&)>;

    UIAlertAction(std::optional<std::string> title, UIAlertActionStyle style,
                  Handler handler = nullptr)
        : title_(std::move(title)), style_(style), handler_(std::move(handler)) {}

    static std::shared_ptr<UIAlertAction> make(std::optional<std::string> title,
                                               UIAlertActionStyle style,
                                               Handler handler = nullptr) {
        return std::make_shared<UIAlertAction>(std::move(title), style, std::move(handler));
    }

    const std::optional<std::string>& title() const { return title_; }
    UIAlertActionStyle style() const { return style_; }
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool enabled) { enabled_ = enabled; }
    const Handler& handler() const { return handler_; }

  private:
    std::optional<std::string> title_;
    UIAlertActionStyle style_;
    Handler handler_;
    bool enabled_ = true;
};

// An alert or action sheet. It is presented over its presenter (which stays on
// screen); an action sheet on a pad is a popover and needs an anchor. Choosing an
// action (chooseAction, the stand-in for a tap) dismisses the alert and then runs
// the action's handler.
class UIAlertController : public UIViewController {
  public:
    UIAlertController(std::optional<std::string> title, std::optional<std::string> message,
                      UIAlertControllerStyle preferredStyle);

    static std::shared_ptr<UIAlertController> make(std::optional<std::string> title,
                                                   std::optional<std::string> message,
                                                   UIAlertControllerStyle preferredStyle) {
        return std::make_shared<UIAlertController>(std::move(title), std::move(message),
                                                   preferredStyle);
    }

    const std::optional<std::string>& message() const { return message_; }
    void setMessage(std::optional<std::string> message) { message_ = std::move(message); }
    UIAlertControllerStyle preferredStyle() const { return style_; }

    void addAction(const std::shared_ptr<UIAlertAction>& action);
    const std::vector<std::shared_ptr<UIAlertAction>>& actions() const { return actions_; }
    std::shared_ptr<UIAlertAction> preferredAction() const { return preferred_; }
    void setPreferredAction(const std::shared_ptr<UIAlertAction>& action) { preferred_ = action; }

    // Answers false, and does nothing, when the alert is not presented, the action is
    // not one of its own or is disabled.
    bool chooseAction(const std::shared_ptr<UIAlertAction>& action);
    bool chooseAction(std::size_t index);
    // The action with that title, for tests; none when there is none.
    std::shared_ptr<UIAlertAction> action(const std::string& title) const;

    // A dimmed view with a panel: the title, the message and one button per action
    // added so far; a tap on a button chooses its action.
    void loadView() override;
    void dumpState(std::vector<std::string>& parts) const override;

  private:
    std::optional<std::string> message_;
    UIAlertControllerStyle style_;
    std::vector<std::shared_ptr<UIAlertAction>> actions_;
    std::shared_ptr<UIAlertAction> preferred_;
};
