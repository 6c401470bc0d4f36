/*
 * Turns hex text into a UIColor and caches the two named theme colours.
 */
#include "UI/Theme.h"

#include "UI/Formatting.h"

UIColor UIColorFromHex(std::string_view hex, bool alphaLast) {
    const RGBAComponents c = rgbaFromHex(hex, alphaLast);
    return {c.red, c.green, c.blue, c.alpha};
}

std::optional<UIColor> Theme::primaryDarkTextColor() {
    // The function-local static runs the lookup once, and an absent result stays cached as well.
    static const std::optional<UIColor> color = UIColor::named("primaryDarkTextColor");
    return color;
}

std::optional<UIColor> Theme::secondaryColor() {
    static const std::optional<UIColor> color = UIColor::named("secondaryColor");
    return color;
}
