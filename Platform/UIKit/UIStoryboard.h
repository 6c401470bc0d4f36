#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "UIKit/UINib.h"
#include "UIKit/UIViewController.h"

// A storyboard: controllers registered under identifiers, one of them the initial
// one, the way a storyboard file would hold them. Each entry makes a fresh
// controller; a scene made with scene<T>() also gets a view builder that makes its
// views and connects its outlets when the view loads.
class UIStoryboard : public std::enable_shared_from_this<UIStoryboard> {
  public:
    using Instantiator = std::function<std::shared_ptr<UIViewController>()>;

    struct Definition {
        std::optional<std::string> initialViewControllerIdentifier;
        std::map<std::string, Instantiator> viewControllers;
    };

    // Registering a name again replaces its definition.
    static void registerStoryboard(const std::string& name, Definition definition);
    static bool isRegistered(const std::string& name);
    static void unregisterStoryboard(const std::string& name);

    // The storyboard of that name; throws std::invalid_argument naming it when none is
    // registered.
    static std::shared_ptr<UIStoryboard> named(const std::string& name);

    // A scene that creates a T and builds its view with `buildView` when it loads.
    template <class T>
    static Instantiator scene(std::function<std::shared_ptr<UIView>(T&)> buildView) {
        return [buildView] {
            auto controller = std::make_shared<T>();
            if (buildView) {
                controller->setViewBuilder(
                    [buildView](UIViewController& c) { return buildView(dynamic_cast<T&>(c)); });
            }
            return controller;
        };
    }

    const std::string& name() const { return name_; }

    // None when the storyboard names no initial controller.
    std::shared_ptr<UIViewController> instantiateInitialViewController() const;
    // Throws std::invalid_argument naming the identifier when the storyboard has none.
    std::shared_ptr<UIViewController> instantiateViewController(
        const std::string& identifier) const;
    // The same, cast to T; none when the controller is not a T.
    template <class T>
    std::shared_ptr<T> instantiateViewController(const std::string& identifier) const {
        return std::dynamic_pointer_cast<T>(instantiateViewController(identifier));
    }

    UIStoryboard(std::string name, Definition definition)
        : name_(std::move(name)), definition_(std::move(definition)) {}

  private:
    std::shared_ptr<UIViewController> make(const std::string& identifier) const;

    std::string name_;
    Definition definition_;
};
