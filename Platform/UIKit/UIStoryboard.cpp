/*
 * Keeps storyboard definitions in a process-wide registry keyed by name. named() builds a new
 * UIStoryboard from the registered definition. make() runs a scene's instantiator and links the
 * resulting controller back to its storyboard. connectSegue ties a control's touch-up-inside to
 * instantiating a destination scene and performing a UIStoryboardSegue from the source controller.
 */
#include "UIKit/UIStoryboard.h"

#include <stdexcept>

#include "UIKit/UIControl.h"
#include "UIKit/UINavigationController.h"

namespace {

// A function-local static, created on first use and shared by every call.
UINamedRegistry<UIStoryboard::Definition>& registry() {
    static UINamedRegistry<UIStoryboard::Definition> instance;
    return instance;
}

}  // namespace

void UIStoryboard::registerStoryboard(const std::string& name, Definition definition) {
    registry().set(name, std::move(definition));
}

bool UIStoryboard::isRegistered(const std::string& name) {
    return registry().contains(name);
}

void UIStoryboard::unregisterStoryboard(const std::string& name) {
    registry().erase(name);
}

std::shared_ptr<UIStoryboard> UIStoryboard::named(const std::string& name) {
    auto definition = registry().find(name);
    if (!definition) {
        throw std::invalid_argument("Could not find a storyboard named \"" + name + "\"");
    }
    return std::make_shared<UIStoryboard>(name, std::move(*definition));
}

std::shared_ptr<UIViewController> UIStoryboard::instantiateInitialViewController() const {
    if (!definition_.initialViewControllerIdentifier) {
        return nullptr;
    }
    return make(*definition_.initialViewControllerIdentifier);
}

std::shared_ptr<UIViewController> UIStoryboard::instantiateViewController(
    const std::string& identifier) const {
    return make(identifier);
}

// Both a missing identifier and an empty instantiator throw. So does an instantiator that returns
// null. weak_from_this().lock() gives null when this storyboard is not owned by a shared_ptr, and
// the controller then gets no storyboard.
std::shared_ptr<UIViewController> UIStoryboard::make(const std::string& identifier) const {
    const auto found = definition_.viewControllers.find(identifier);
    if (found == definition_.viewControllers.end() || !found->second) {
        throw std::invalid_argument("Storyboard \"" + name_ +
                                    "\" doesn't contain a view controller with identifier \"" +
                                    identifier + "\"");
    }
    auto controller = found->second();
    if (!controller) {
        throw std::invalid_argument("Storyboard \"" + name_ + "\" made no view controller for \"" +
                                    identifier + "\"");
    }
    controller->setStoryboard(weak_from_this().lock());
    return controller;
}

// Without both controllers nothing happens. A show segue whose source has no navigation controller
// falls through to a modal presentation.
void UIStoryboardSegue::perform() const {
    if (!source_ || !destination_) {
        return;
    }
    if (kind_ == UIStoryboardSegueKind::show) {
        if (auto navigation = source_->navigationController()) {
            navigation->pushViewController(destination_, true);
            return;
        }
    }
    source_->present(destination_, true);
}

void UIStoryboard::connectSegue(UIControl& control, UIViewController& source,
                                const std::string& destinationIdentifier,
                                UIStoryboardSegueKind kind,
                                std::optional<UIModalPresentationStyle> style) {
    // Both checks run when the link is connected, not when it is tapped.
    auto storyboard = source.storyboard();
    if (!storyboard) {
        throw std::invalid_argument("A storyboard link to \"" + destinationIdentifier +
                                    "\" starts from a controller that no storyboard made");
    }
    if (!storyboard->containsViewController(destinationIdentifier)) {
        throw std::invalid_argument("Storyboard \"" + storyboard->name() +
                                    "\" doesn't contain a view controller with identifier \"" +
                                    destinationIdentifier + "\"");
    }
    // The closure holds the storyboard strongly but the source weakly, so the control does not
    // keep its controller alive. A tap after the source is gone does nothing. Each tap builds a
    // fresh destination.
    std::weak_ptr<UIViewController> weakSource = source.weak_from_this();
    control.addAction(
        [weakSource, storyboard, destinationIdentifier, kind, style](UIControl&, const UIEvent*) {
            auto from = weakSource.lock();
            if (!from) {
                return;
            }
            auto destination = storyboard->instantiateViewController(destinationIdentifier);
            if (style) {
                destination->setModalPresentationStyle(*style);
            }
            UIStoryboardSegue(destinationIdentifier, from, destination, kind).perform();
        },
        UIControlEvents::touchUpInside);
}
