#include "App/SceneDelegate.h"

#include <string>
#include <vector>

#include "Facilities/SocialNetworkSDK.h"
#include "UIKit/UIApplication.h"

void SceneDelegate::openURLContexts(const std::shared_ptr<UIScene>& /*scene*/,
                                    const UIOpenURLContextSet& contexts) {
    if (contexts.empty()) {
        return;
    }
    // The annotation is the option key itself, as a one-element list.
    SocialNetworkSDK::shared().open(
        UIApplication::shared(), contexts.front().url, std::nullopt,
        std::vector<std::string>{UIApplicationOpenURLOptionsAnnotationKey});
}
