#pragma once

#include <optional>
#include <string_view>

#include "UIKit/UIColor.h"

// A colour from hexadecimal text ("#9B732C", "AARRGGBB", or "RRGGBBAA" with alphaLast);
// a text of the wrong length gives transparent black.
UIColor UIColorFromHex(std::string_view hex, bool alphaLast = false);

// The application's two theme colours, looked up once in the asset catalogue; absent
// when the catalogue has no colour of that name.
class Theme {
  public:
    Theme() = delete;

    static std::optional<UIColor> primaryDarkTextColor();
    static std::optional<UIColor> secondaryColor();
};
