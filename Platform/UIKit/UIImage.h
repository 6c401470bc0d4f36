#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "UIKit/Geometry.h"

// An immutable image: its size in pixels, the scale that turns pixels into points,
// and, when it was decoded, its pixels (8-bit RGBA, row after row).
class UIImage {
  public:
    enum class RenderingMode { automatic, alwaysOriginal, alwaysTemplate };

    struct Asset {
        CGSize pixelSize;
        CGFloat scale = 1;
        std::vector<std::uint8_t> pixels;  // empty when only the size is known
    };

    // An image of the application's assets; null when none has that name.
    static std::shared_ptr<UIImage> named(const std::string& name);
    static void registerNamed(const std::string& name, Asset asset);
    // An asset made on its first use (decoded from a file, say), so that a process pays only
    // for the images it shows; `make` answering none leaves no image of that name.
    static void registerNamed(const std::string& name, std::function<std::optional<Asset>()> make);
    static void removeAllNamed();

    // One of the platform's symbol images, 24 points square; drawn from the icon set's glyph
    // for the name. A name the set has no glyph for is reported once on standard error and
    // drawn as a placeholder.
    static std::shared_ptr<UIImage> systemName(const std::string& name);
    // The icon set's file (relative to the set's folder) for a symbol name; empty when the set
    // has none.
    static std::string symbolIconFile(const std::string& name);

    // An image from decoded RGBA pixels. Null when the pixel count does not match the size.
    static std::shared_ptr<UIImage> fromPixels(std::vector<std::uint8_t> rgba, int pixelWidth,
                                               int pixelHeight, CGFloat scale = 1);

    UIImage(std::optional<std::string> name, bool isSymbol, Asset asset,
            RenderingMode mode = RenderingMode::automatic)
        : name_(std::move(name)), isSymbol_(isSymbol), asset_(std::move(asset)), mode_(mode) {}

    // The asset or symbol name, when the image came from one.
    const std::optional<std::string>& name() const { return name_; }
    bool isSymbolImage() const { return isSymbol_; }
    CGSize pixelSize() const { return asset_.pixelSize; }
    CGFloat scale() const { return asset_.scale; }
    // Size in points.
    CGSize size() const;
    const std::vector<std::uint8_t>& pixels() const { return asset_.pixels; }
    RenderingMode renderingMode() const { return mode_; }
    std::shared_ptr<UIImage> withRenderingMode(RenderingMode mode) const;

    // Short stable text for hierarchy dumps: the name, or "<w>x<h>" pixels.
    std::string debugName() const;

  private:
    std::optional<std::string> name_;
    bool isSymbol_;
    Asset asset_;
    RenderingMode mode_;
};
