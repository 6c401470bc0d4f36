#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "UIKit/UIResponder.h"
#include "UIKit/UISceneConfiguration.h"

class UIScene;
class UIWindow;

enum class UISceneActivationState { unattached, foregroundActive, foregroundInactive, background };

// A scene's delegate: every method does nothing unless overridden. Called on the
// main thread.
class UISceneDelegate {
  public:
    virtual ~UISceneDelegate() = default;

    virtual void willConnectTo(const std::shared_ptr<UIScene>& /*scene*/,
                               const std::shared_ptr<UISceneSession>& /*session*/,
                               const UISceneConnectionOptions& /*options*/) {}
    virtual void sceneDidDisconnect(const std::shared_ptr<UIScene>& /*scene*/) {}
    virtual void sceneDidBecomeActive(const std::shared_ptr<UIScene>& /*scene*/) {}
    virtual void sceneWillResignActive(const std::shared_ptr<UIScene>& /*scene*/) {}
    virtual void sceneWillEnterForeground(const std::shared_ptr<UIScene>& /*scene*/) {}
    virtual void sceneDidEnterBackground(const std::shared_ptr<UIScene>& /*scene*/) {}
    virtual void openURLContexts(const std::shared_ptr<UIScene>& /*scene*/,
                                 const UIOpenURLContextSet& /*contexts*/) {}
};

// The delegate of a window scene also keeps the scene's window; the platform sets
// it when it builds the window from the configuration's storyboard.
class UIWindowSceneDelegate : public UISceneDelegate {
  public:
    virtual std::shared_ptr<UIWindow> window() const { return window_; }
    virtual void setWindow(std::shared_ptr<UIWindow> window) { window_ = std::move(window); }

  private:
    std::shared_ptr<UIWindow> window_;
};

// One instance of the application's interface. It holds its delegate strongly.
class UIScene : public UIResponder, public std::enable_shared_from_this<UIScene> {
  public:
    explicit UIScene(std::shared_ptr<UISceneSession> session) : session_(std::move(session)) {}

    const std::shared_ptr<UISceneSession>& session() const { return session_; }
    const std::shared_ptr<UISceneDelegate>& delegate() const { return delegate_; }
    void setDelegate(std::shared_ptr<UISceneDelegate> delegate) { delegate_ = std::move(delegate); }
    UISceneActivationState activationState() const { return state_; }
    const std::string& title() const { return title_; }
    void setTitle(std::string title) { title_ = std::move(title); }

    // Stand-ins for the platform's side, driven by the application main and by tests.
    // Each tells the delegate in the platform's order.
    void activate();         // enter the foreground, then become active
    void enterBackground();  // resign active, then enter the background
    void disconnect();
    void openURLContexts(const UIOpenURLContextSet& contexts);

  private:
    std::shared_ptr<UISceneSession> session_;
    std::shared_ptr<UISceneDelegate> delegate_;
    UISceneActivationState state_ = UISceneActivationState::unattached;
    std::string title_;
};

class UIWindowScene : public UIScene {
  public:
    using UIScene::UIScene;

    // The application's windows that belong to this scene, in the application's order.
    std::vector<std::shared_ptr<UIWindow>> windows() const;
    std::shared_ptr<UIWindow> keyWindow() const;
};
