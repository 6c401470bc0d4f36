#pragma once

#include <memory>

#include "UIKit/UIResponder.h"
#include "UIKit/UIScene.h"

// The scene's delegate. It makes nothing itself: the platform builds the window and the
// first screen from the storyboard of the scene's configuration and hands it the window.
class SceneDelegate : public UIResponder, public UIWindowSceneDelegate {
  public:
    // Passes the first URL of the set (and only that one) to the social-network SDK.
    void openURLContexts(const std::shared_ptr<UIScene>& scene,
                         const UIOpenURLContextSet& contexts) override;
};
