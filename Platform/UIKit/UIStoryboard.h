#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "UIKit/UINib.h"
#include "UIKit/UIViewController.h"

class UIControl;

// How a storyboard link brings its destination on screen: `show` pushes it onto the
// source's navigation controller (and presents it when the source has none);
// `presentModally` presents it from the source.
enum class UIStoryboardSegueKind { show, presentModally };

// One storyboard link, made when it is triggered: the source scene's controller and a
// fresh controller of the destination scene.
class UIStoryboardSegue {
  public:
    UIStoryboardSegue(std::string identifier, std::shared_ptr<UIViewController> source,
                      std::shared_ptr<UIViewController> destination, UIStoryboardSegueKind kind)
        : identifier_(std::move(identifier)),
          source_(std::move(source)),
          destination_(std::move(destination)),
          kind_(kind) {}

    // The destination scene's identifier in the storyboard.
    const std::string& identifier() const { return identifier_; }
    const std::shared_ptr<UIViewController>& source() const { return source_; }
    const std::shared_ptr<UIViewController>& destination() const { return destination_; }
    UIStoryboardSegueKind kind() const { return kind_; }

    // Shows or presents the destination from the source, animated.
    void perform() const;

  private:
    std::string identifier_;
    std::shared_ptr<UIViewController> source_;
    std::shared_ptr<UIViewController> destination_;
    UIStoryboardSegueKind kind_;
};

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

    // A storyboard link, for scene builders: from then on each touch-up-inside of
    // `control` instantiates the scene `destinationIdentifier` of the storyboard that
    // `source` came from and performs the link from `source` (see UIStoryboardSegue).
    // `style`, when given, becomes the destination's modal presentation style (e.g.
    // fullScreen; otherwise the destination keeps its own). The control holds the
    // source weakly. Throws std::invalid_argument when `source` comes from no storyboard
    // or its storyboard has no such scene, so a broken link shows when the view loads.
    //
    //     UIStoryboard::scene<AuthorVC>([](AuthorVC& author) {
    //         ...
    //         UIStoryboard::connectSegue(*linksButton, author, "SocialLinksVC",
    //                                    UIStoryboardSegueKind::show);
    //     })
    static void connectSegue(UIControl& control, UIViewController& source,
                             const std::string& destinationIdentifier,
                             UIStoryboardSegueKind kind = UIStoryboardSegueKind::presentModally,
                             std::optional<UIModalPresentationStyle> style = std::nullopt);

    const std::string& name() const { return name_; }
    bool containsViewController(const std::string& identifier) const {
        return definition_.viewControllers.contains(identifier);
    }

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
