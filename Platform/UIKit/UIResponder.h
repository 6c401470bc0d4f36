#pragma once

#include <memory>

// Base of the objects that take part in event handling: the application and scene
// delegates, views and view controllers. Headless, so only the responder chain's
// identity matters here.
class UIResponder {
  public:
    UIResponder() = default;
    UIResponder(const UIResponder&) = delete;
    UIResponder& operator=(const UIResponder&) = delete;
    virtual ~UIResponder() = default;

    virtual bool canBecomeFirstResponder() const { return false; }
    virtual bool becomeFirstResponder() { return canBecomeFirstResponder(); }
    virtual bool resignFirstResponder() { return true; }
};
