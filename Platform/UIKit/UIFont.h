#pragma once

#include <optional>
#include <string>

#include "UIKit/Geometry.h"

// A font by name and point size. A value; no glyphs are ever rendered.
class UIFont {
  public:
    UIFont(std::string fontName, CGFloat pointSize)
        : fontName_(std::move(fontName)), pointSize_(pointSize) {}

    static UIFont systemFont(CGFloat size) { return {".SFUI-Regular", size}; }
    static UIFont boldSystemFont(CGFloat size) { return {".SFUI-Bold", size}; }
    static UIFont italicSystemFont(CGFloat size) { return {".SFUI-Italic", size}; }
    static constexpr CGFloat systemFontSize = 17;
    static constexpr CGFloat labelFontSize = 17;

    // A font the application ships, by its name; nothing when no font of that name
    // was registered (the platform answers nil for an unknown font).
    static std::optional<UIFont> named(const std::string& name, CGFloat size);
    static void registerFont(const std::string& name);
    static void removeAllRegistered();

    const std::string& fontName() const { return fontName_; }
    CGFloat pointSize() const { return pointSize_; }
    UIFont withSize(CGFloat size) const { return {fontName_, size}; }
    // Height of one line of text in the deterministic text metric.
    CGFloat lineHeight() const { return pointSize_ * 1.2; }

    bool operator==(const UIFont&) const = default;

  private:
    std::string fontName_;
    CGFloat pointSize_;
};
