/*
 * Fills the main bundle and the UIKit registries at start-up. It sets the bundle identity and
 * build version from LumatraSettings and an optional content-service address from the environment.
 * It registers two named colours, a font and the image assets, then the Main storyboard assembled
 * from four scene groups. Last comes the default scene configuration, whose delegate is a
 * SceneDelegate.
 */
#include "Resources/ApplicationResources.h"

#include <LumatraSettings.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "App/SceneDelegate.h"
#include "Foundation/Bundle.h"
#include "Resources/ImageAssets.h"
#include "Resources/Storyboards.h"
#include "UIKit/UIColor.h"
#include "UIKit/UIFont.h"
#include "UIKit/UISceneConfiguration.h"
#include "UIKit/UIStoryboard.h"

void registerApplicationResources() {
    Bundle& bundle = Bundle::main();
    bundle.setBundleIdentifier(LumatraSettings::bundleIdentifier);
    bundle.setInfoDictionaryValue(kCFBundleVersionKey, std::string(LumatraSettings::buildVersion));
    // A run may point the application at another content service (the demo's local one);
    // otherwise the framework uses the build's address.
    if (const char* address = std::getenv("LUMATRA_API_BASE_URL"); address && *address) {
        // Used only when the variable is set and not empty; an empty value leaves the build's
        // address in place.
        bundle.setInfoDictionaryValue("TavrikBaseURL", std::string(address));
    }

    // Each component is a byte value divided by 255, which gives a channel between 0 and 1.
    UIColor::registerNamed("primaryDarkTextColor",
                           UIColor(0x21 / 255.0, 0x21 / 255.0, 0x21 / 255.0));
    UIColor::registerNamed("secondaryColor", UIColor(0x9B / 255.0, 0x73 / 255.0, 0x2C / 255.0));
    UIFont::registerFont("OpenSans-SemiBold");

    registerImageAssets();

    // Each add function puts its scenes into this one definition, which is then registered once
    // under "Main".
    UIStoryboard::Definition main;
    addHomeScenes(main);
    addStreamingScenes(main);
    addOfflineScenes(main);
    addLaunchScenes(main);
    UIStoryboard::registerStoryboard("Main", std::move(main));

    UISceneConfiguration configuration("Default Configuration",
                                       UIWindowSceneSessionRoleApplication);
    configuration.storyboardName = launchStoryboardName;
    // A factory rather than a single instance, so each scene gets its own SceneDelegate.
    configuration.delegateClass = [] { return std::make_shared<SceneDelegate>(); };
    UIApplicationSceneManifest::registerConfiguration(configuration);
}
