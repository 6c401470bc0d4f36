/*
 * Action handlers of the settings screen. Back dismisses it, About presents the walkthrough again,
 * and each of the three link buttons opens a web page screen with its own address from
 * LumatraSettings and its own title.
 */
#include "Screens/SettingVC.h"

#include <LumatraSettings.h>

#include <memory>

#include "Screens/WalkthroughVC.h"
#include "Screens/WebViewVC.h"
#include "UIKit/UINavigationController.h"

void SettingVC::backPressed(UIButton& /*sender*/) {
    dismiss(true);
}

void SettingVC::aboutButtonPressed(UIButton& /*sender*/) {
    presentWalkthrough(*this, true);
}

void SettingVC::contactUsButtonPressed() {
    openWebPage(LumatraSettings::contactURL, "Contact Us");
}

void SettingVC::privacyPolicyButtonPressed() {
    openWebPage(LumatraSettings::privacyURL, "Privacy Policy");
}

void SettingVC::termsConditionButtonPressed() {
    openWebPage(LumatraSettings::termsURL, "Terms and Conditions");
}

// Each call builds a new page and a new navigation controller, so repeated taps never reuse an
// earlier one.
void SettingVC::openWebPage(const std::string& urlString, const std::string& title) {
    auto page = std::make_shared<WebViewVC>();
    page->urlString = urlString;
    page->setTitle(title);
    present(std::make_shared<UINavigationController>(page), true);
}
