/*
 * Finds the topmost screen by walking presentations, navigation stacks and tab selections from the
 * key window's root, and builds alerts, the progress overlay and image loads on that lookup.
 * showAlert and showHUD resolve the top screen at call time and show nothing when none exists. The
 * overlay is one object fetched from the environment, so showHUD and every dismiss act on the same
 * instance.
 */
#include "UI/Services.h"

#include "Dispatch/Environment.h"
#include "Facilities/ImageLoader.h"
#include "Foundation/URL.h"
#include "UIKit/UIActivityIndicatorView.h"
#include "UIKit/UIApplication.h"
#include "UIKit/UINavigationController.h"
#include "UIKit/UITabBarController.h"

std::shared_ptr<UIViewController> Services::topViewController(
    const std::shared_ptr<UIViewController>& base) {
    if (!base) {
        return nullptr;
    }
    // A presented screen wins over a container's own children, and the recursion also walks into a
    // presented navigation or tab bar controller.
    if (auto presented = base->presentedViewController()) {
        return topViewController(presented);
    }
    if (auto navigation = std::dynamic_pointer_cast<UINavigationController>(base)) {
        auto visible = navigation->visibleViewController();
        // A container with nothing visible is itself the top.
        return visible ? topViewController(visible) : base;
    }
    if (auto tabBar = std::dynamic_pointer_cast<UITabBarController>(base)) {
        auto selected = tabBar->selectedViewController();
        return selected ? topViewController(selected) : base;
    }
    return base;
}

std::shared_ptr<UIWindow> Services::currentKeyWindow() {
    for (const auto& window : UIApplication::shared().windows()) {
        if (window && window->isKeyWindow()) {
            return window;
        }
    }
    return nullptr;
}

std::shared_ptr<UIViewController> Services::currentTopViewController() {
    const auto window = currentKeyWindow();
    // No key window, or one without a root, gives null, which callers treat as having no screen to
    // present on.
    if (!window || !window->rootViewController()) {
        return nullptr;
    }
    return topViewController(window->rootViewController());
}

void Services::showAlert(UIAlertControllerStyle style, std::optional<std::string> title,
                         std::optional<std::string> message,
                         const std::vector<std::shared_ptr<UIAlertAction>>& actions,
                         std::function<void()> completion) {
    auto alert = UIAlertController::make(std::move(title), std::move(message), style);
    for (const auto& action : actions) {
        alert->addAction(action);
    }
    if (auto top = currentTopViewController()) {
        top->present(alert, true, std::move(completion));
    }
}

void Services::showError(const std::string& message) {
    showAlert(UIAlertControllerStyle::alert, "Error", message,
              {UIAlertAction::make("Ok", UIAlertActionStyle::defaultStyle)});
}

ProgressHUD& Services::progressHUD() {
    return Environment::current().object<ProgressHUD>([] {
        auto made = std::make_shared<ProgressHUD>(ProgressHUD::Style::light);
        made->setInteractionType(ProgressHUD::InteractionType::blockAllTouches);
        return made;
    });
}

void Services::showHUD(const std::string& text) {
    ProgressHUD& hud = progressHUD();
    // Text and indicator are set even when no top screen exists, so the overlay is then configured
    // but not shown.
    hud.textLabel()->setText(text);
    auto indicator = std::make_shared<UIActivityIndicatorView>(UIActivityIndicatorViewStyle::large);
    indicator->startAnimating();
    hud.setIndicatorView(indicator);
    hud.setPosition(ProgressHUD::Position::center);
    if (auto top = currentTopViewController()) {
        hud.show(top->view(), true);
    }
}

void Services::setImage(UIImageView& imageView, const std::optional<std::string>& urlString,
                        const std::string& placeholder) {
    ImageLoader& loader = ImageLoader::shared();
    // An empty address is treated like an absent one, so both take the placeholder branch.
    const std::optional<URL> url =
        urlString && !urlString->empty() ? URL::fromString(*urlString) : std::nullopt;
    if (!url) {
        // A load still running for this view would overwrite the placeholder later.
        loader.cancelLoad(imageView);
        imageView.setImage(UIImage::named(placeholder));
        return;
    }
    // A large gray indicator spins in the view while the download runs.
    loader.setIndicator(imageView, ImageIndicator::grayLarge);
    loader.setImage(imageView, url, UIImage::named(placeholder),
                    ImageLoaderOptions::scaleDownLargeImages);
}
