/*
 * Keeps one process-wide table from names to colours, built on first use as a function-local
 * static, and formats a colour as hex text. The three registry functions each hold the table's
 * mutex for their whole lookup or change.
 */
#include "UIKit/UIColor.h"

#include <cmath>
#include <cstdio>
#include <map>
#include <mutex>

namespace {

struct ColorRegistry {
    std::mutex mutex;
    std::map<std::string, UIColor> colors;
};

ColorRegistry& registry() {
    static ColorRegistry instance;
    return instance;
}

// Rounds to the nearest of 256 steps: 0.5 gives 127.5, which rounds to 128.
int byte(CGFloat component) {
    return static_cast<int>(std::lround(component * 255));
}

}  // namespace

std::optional<UIColor> UIColor::named(const std::string& name) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    auto it = r.colors.find(name);
    if (it == r.colors.end()) {
        return std::nullopt;
    }
    return it->second;
}

void UIColor::registerNamed(const std::string& name, UIColor color) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    // Registering a name again replaces its colour.
    r.colors[name] = color;
}

void UIColor::removeAllNamed() {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    r.colors.clear();
}

std::string UIColor::hexString() const {
    // Nine characters plus the null; the constructor's clamping keeps every component within two
    // hex digits.
    char buffer[10];
    std::snprintf(buffer, sizeof buffer, "#%02X%02X%02X%02X", byte(red_), byte(green_), byte(blue_),
                  byte(alpha_));
    return buffer;
}
