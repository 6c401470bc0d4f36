#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "UIKit/Geometry.h"

// An immutable image: its size in pixels, the scale that turns pixels into points,
// and, when it was decoded, its pixels (8-bit RGBA, row after row). Copies of an image (the
// same asset named twice, another rendering mode) share its pixels.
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
    // An image of that size whose pixels `make` gives when they are first asked for, that is
    // when it is first drawn: until then it holds only what `make` keeps (encoded bytes, say), so
    // images that are never drawn (beneath a covering screen, or with no window) cost no pixels.
    // Pixels of another count than the size's leave the image without pixels. Null for an
    // empty size.
    static std::shared_ptr<UIImage> madeOnUse(int pixelWidth, int pixelHeight,
                                              std::function<std::vector<std::uint8_t>()> make,
                                              CGFloat scale = 1);

    UIImage(std::optional<std::string> name, bool isSymbol, Asset asset,
            RenderingMode mode = RenderingMode::automatic);

    // The asset or symbol name, when the image came from one.
    const std::optional<std::string>& name() const { return name_; }
    bool isSymbolImage() const { return isSymbol_; }
    CGSize pixelSize() const { return pixelSize_; }
    CGFloat scale() const { return scale_; }
    // Size in points.
    CGSize size() const;
    // Made on first use for an image made on use; empty when only the size is known.
    const std::vector<std::uint8_t>& pixels() const;
    // Whether the pixels are there yet (an image made on use makes them when first asked for).
    bool pixelsMade() const;
    RenderingMode renderingMode() const { return mode_; }
    std::shared_ptr<UIImage> withRenderingMode(RenderingMode mode) const;

    // Short stable text for hierarchy dumps: the name, or "<w>x<h>" pixels.
    std::string debugName() const;

  private:
    struct Pixels {
        std::once_flag made;
        std::function<std::vector<std::uint8_t>()> make;  // null once made
        std::vector<std::uint8_t> rgba;
        std::atomic<bool> ready{true};
    };

    std::optional<std::string> name_;
    bool isSymbol_;
    CGSize pixelSize_;
    CGFloat scale_;
    std::shared_ptr<Pixels> pixels_;
    RenderingMode mode_;
};
