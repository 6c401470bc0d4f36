#include "Resources/ApplicationResources.h"

#include <LumatraSettings.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "App/Edition.h"
#include "App/SceneDelegate.h"
#include "Foundation/Bundle.h"
#include "Resources/Storyboards.h"
#include "UIKit/UIColor.h"
#include "UIKit/UIFont.h"
#include "UIKit/UILabel.h"
#include "UIKit/UISceneConfiguration.h"
#include "UIKit/UIStoryboard.h"

namespace {

// The first screen until the splash screen takes its place: the edition's title on white.
std::shared_ptr<UIView> buildFirstScreen(UIViewController& controller) {
    auto view = std::make_shared<UIView>();
    view->setBackgroundColor(UIColor::white());
    view->setAccessibilityIdentifier("FirstScreen");
    auto title = std::make_shared<UILabel>();
    title->setText(std::string(editionTitle(currentEdition())));
    title->setTextAlignment(NSTextAlignment::center);
    title->setAutoresizingMask(UIViewAutoresizing::flexibleWidth |
                               UIViewAutoresizing::flexibleTopMargin |
                               UIViewAutoresizing::flexibleBottomMargin);
    view->addSubview(title);
    controller.setTitle(std::string(editionTitle(currentEdition())));
    return view;
}

}  // namespace

UIStoryboard::Instantiator plainScene(const std::string& identifier) {
    return UIStoryboard::scene<UIViewController>([identifier](UIViewController&) {
        auto view = std::make_shared<UIView>();
        view->setBackgroundColor(UIColor::white());
        view->setAccessibilityIdentifier(identifier);
        return view;
    });
}

void registerApplicationResources() {
    Bundle& bundle = Bundle::main();
    bundle.setBundleIdentifier(LumatraSettings::bundleIdentifier);
    bundle.setInfoDictionaryValue(kCFBundleVersionKey, std::string(LumatraSettings::buildVersion));
    // A run may point the application at another content service (the demo's local one);
    // otherwise the framework uses the build's address.
    if (const char* address = std::getenv("LUMATRA_API_BASE_URL"); address && *address) {
        bundle.setInfoDictionaryValue("TavrikBaseURL", std::string(address));
    }

    UIColor::registerNamed("primaryDarkTextColor",
                           UIColor(0x21 / 255.0, 0x21 / 255.0, 0x21 / 255.0));
    UIColor::registerNamed("secondaryColor", UIColor(0x9B / 255.0, 0x73 / 255.0, 0x2C / 255.0));
    UIFont::registerFont("OpenSans-SemiBold");

    UIStoryboard::Definition main{
        "FirstScreen", {{"FirstScreen", UIStoryboard::scene<UIViewController>(buildFirstScreen)}}};
    addHomeScenes(main);
    addStreamingScenes(main);
    addOfflineScenes(main);
    addLaunchScenes(main);
    UIStoryboard::registerStoryboard("Main", std::move(main));

    UISceneConfiguration configuration("Default Configuration",
                                       UIWindowSceneSessionRoleApplication);
    configuration.storyboardName = "Main";
    configuration.delegateClass = [] { return std::make_shared<SceneDelegate>(); };
    UIApplicationSceneManifest::registerConfiguration(configuration);
}
