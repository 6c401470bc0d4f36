/*
 * Helpers called from screens: one swaps the first window's root for the initial screen of
 * storyboard "Main", one presents an address in an in-app Safari screen, and one closes the
 * keyboard.
 */
#include "UI/Utils.h"

#include "Foundation/URL.h"
#include "SafariServices/SFSafariViewController.h"
#include "UIKit/UIApplication.h"
#include "UIKit/UIStoryboard.h"
#include "UIKit/UIWindow.h"

void Utils::setMainRootViewController() {
    // Each guard returns quietly, so a missing storyboard, a failed instantiation or an app
    // without windows leaves the current root as it was.
    if (!UIStoryboard::isRegistered("Main")) {
        return;
    }
    auto controller = UIStoryboard::named("Main")->instantiateInitialViewController();
    if (!controller) {
        return;
    }
    const auto windows = UIApplication::shared().windows();
    if (windows.empty() || !windows.front()) {
        return;
    }
    windows.front()->setRootViewController(std::move(controller));
}

void openInSafari(UIViewController& viewController, const std::string& urlString) {
    if (auto url = URL::fromString(urlString)) {
        viewController.present(std::make_shared<SFSafariViewController>(*url), true);
    }
}

void dismissKeyboard(UIViewController& viewController) {
    viewController.view()->endEditing(true);
}
