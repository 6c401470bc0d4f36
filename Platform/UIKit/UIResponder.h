#pragma once

#include <memory>
#include <string>
#include <typeinfo>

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

    // The C++ class name of the responder's dynamic type, for dumps.
    static std::string typeName(const UIResponder& responder);
};
