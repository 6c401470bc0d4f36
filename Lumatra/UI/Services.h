#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Facilities/ProgressHUD.h"
#include "UIKit/UIAlertController.h"
#include "UIKit/UIImageView.h"
#include "UIKit/UIViewController.h"
#include "UIKit/UIWindow.h"

// What the screens share without passing themselves in: the screen on top, alerts and
// the progress overlay shown there, and remote images. Main thread only.
class Services {
  public:
    Services() = delete;

    // The screen shown on top of base: what it presents first, then the visible screen of
    // a navigation controller or the selected one of a tab bar controller.
    static std::shared_ptr<UIViewController> topViewController(
        const std::shared_ptr<UIViewController>& base);
    // The first window of the application that is key.
    static std::shared_ptr<UIWindow> currentKeyWindow();
    static std::shared_ptr<UIViewController> currentTopViewController();

    // Presents an alert on the top screen, animated; without one nothing is shown and the
    // completion never runs.
    static void showAlert(UIAlertControllerStyle style, std::optional<std::string> title,
                          std::optional<std::string> message,
                          const std::vector<std::shared_ptr<UIAlertAction>>& actions,
                          std::function<void()> completion = nullptr);
    // "Error" with the message and a single "Ok".
    static void showError(const std::string& message);

    // Shows the one progress overlay over the top screen, with this text and a new
    // indeterminate indicator.
    static void showHUD(const std::string& text);
    // The application's one progress overlay (light, blocking all touches), created on
    // first use; dismiss it directly: progressHUD().dismiss(true).
    static ProgressHUD& progressHUD();

    // Loads a remote image into the view: the asset named placeholder until it arrives (or
    // for good when the address is absent or not a URL).
    static void setImage(UIImageView& imageView, const std::optional<std::string>& urlString,
                         const std::string& placeholder);
};
