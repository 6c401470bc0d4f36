/*
 * Moves a scene through its activation states and tells the delegate and the shared application at
 * each step. activate and enterBackground can each take up to two steps, so a scene always passes
 * through foregroundInactive on its way between background and foregroundActive. Window scenes
 * find their windows by filtering the application's window list for the ones that point back at
 * them.
 */
#include "UIKit/UIScene.h"

#include "UIKit/UIApplication.h"
#include "UIKit/UIWindow.h"

void UIScene::activate() {
    auto self = shared_from_this();
    // Both checks run in turn. From background, the first step reaches foregroundInactive and the
    // second then reaches foregroundActive; a scene that is already active gets no calls.
    if (state_ == UISceneActivationState::unattached ||
        state_ == UISceneActivationState::background) {
        state_ = UISceneActivationState::foregroundInactive;
        if (delegate_) {
            delegate_->sceneWillEnterForeground(self);
        }
    }
    if (state_ == UISceneActivationState::foregroundInactive) {
        state_ = UISceneActivationState::foregroundActive;
        UIApplication::shared().setApplicationState(UIApplicationState::active);
        if (delegate_) {
            delegate_->sceneDidBecomeActive(self);
        }
    }
}

void UIScene::enterBackground() {
    auto self = shared_from_this();
    if (state_ == UISceneActivationState::foregroundActive) {
        state_ = UISceneActivationState::foregroundInactive;
        if (delegate_) {
            delegate_->sceneWillResignActive(self);
        }
    }
    // From unattached neither step matches, so nothing happens.
    if (state_ == UISceneActivationState::foregroundInactive) {
        state_ = UISceneActivationState::background;
        UIApplication::shared().setApplicationState(UIApplicationState::background);
        if (delegate_) {
            delegate_->sceneDidEnterBackground(self);
        }
    }
}

void UIScene::disconnect() {
    auto self = shared_from_this();
    state_ = UISceneActivationState::unattached;
    if (delegate_) {
        delegate_->sceneDidDisconnect(self);
    }
    // The delegate hears of the disconnect before the application drops the scene, while self
    // keeps the scene alive.
    UIApplication::shared().removeConnectedScene(self);
}

void UIScene::openURLContexts(const UIOpenURLContextSet& contexts) {
    if (delegate_) {
        delegate_->openURLContexts(shared_from_this(), contexts);
    }
}

std::vector<std::shared_ptr<UIWindow>> UIWindowScene::windows() const {
    std::vector<std::shared_ptr<UIWindow>> result;
    for (auto& window : UIApplication::shared().windows()) {
        if (window->windowScene().get() == this) {
            result.push_back(std::move(window));
        }
    }
    return result;
}

std::shared_ptr<UIWindow> UIWindowScene::keyWindow() const {
    // Gives the first key window in the application's order, or null when none of this scene's
    // windows is key.
    for (auto& window : windows()) {
        if (window->isKeyWindow()) {
            return window;
        }
    }
    return nullptr;
}
