#include "UIKit/UINib.h"

#include <map>
#include <mutex>
#include <stdexcept>

namespace {

struct Registry {
    std::mutex mutex;
    std::map<std::string, UINib::Builder> builders;
};

Registry& registry() {
    static Registry instance;
    return instance;
}

}  // namespace

void UINib::registerNib(const std::string& name, Builder builder) {
    std::lock_guard lock(registry().mutex);
    registry().builders[name] = std::move(builder);
}

bool UINib::isRegistered(const std::string& name) {
    std::lock_guard lock(registry().mutex);
    return registry().builders.contains(name);
}

void UINib::unregisterNib(const std::string& name) {
    std::lock_guard lock(registry().mutex);
    registry().builders.erase(name);
}

std::vector<std::shared_ptr<UIView>> UINib::instantiate() const {
    Builder builder;
    {
        std::lock_guard lock(registry().mutex);
        const auto found = registry().builders.find(name_);
        if (found == registry().builders.end()) {
            throw std::invalid_argument("Could not load the nib named \"" + name_ + "\"");
        }
        builder = found->second;
    }
    return builder ? builder() : std::vector<std::shared_ptr<UIView>>{};
}
