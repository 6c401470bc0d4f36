/*
 * Keeps nib builders in one process-wide registry, created on first use, and runs the builder
 * registered under a nib's name when that nib is instantiated.
 */
#include "UIKit/UINib.h"

#include <stdexcept>

namespace {

UINamedRegistry<UINib::Builder>& registry() {
    static UINamedRegistry<UINib::Builder> instance;
    return instance;
}

}  // namespace

void UINib::registerNib(const std::string& name, Builder builder) {
    registry().set(name, std::move(builder));
}

bool UINib::isRegistered(const std::string& name) {
    return registry().contains(name);
}

void UINib::unregisterNib(const std::string& name) {
    registry().erase(name);
}

std::vector<std::shared_ptr<UIView>> UINib::instantiate() const {
    const auto builder = registry().find(name_);
    if (!builder) {
        throw std::invalid_argument("Could not load the nib named \"" + name_ + "\"");
    }
    // A name registered with an empty builder yields no views instead of throwing.
    return *builder ? (*builder)() : std::vector<std::shared_ptr<UIView>>{};
}
