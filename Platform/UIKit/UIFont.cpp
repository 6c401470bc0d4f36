/*
 * Keeps a process-wide set of registered font names behind one mutex. named answers a font only
 * for a name registered before it and not cleared since.
 */
#include "UIKit/UIFont.h"

#include <mutex>
#include <set>

namespace {

struct FontRegistry {
    std::mutex mutex;
    std::set<std::string> names;
};

// A function-local static, so the registry is built on first use.
FontRegistry& registry() {
    static FontRegistry instance;
    return instance;
}

}  // namespace

std::optional<UIFont> UIFont::named(const std::string& name, CGFloat size) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    if (!r.names.contains(name)) {
        return std::nullopt;
    }
    return UIFont(name, size);
}

void UIFont::registerFont(const std::string& name) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    r.names.insert(name);
}

void UIFont::removeAllRegistered() {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    r.names.clear();
}
