#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Foundation/NSError.h"
#include "UIKit/Geometry.h"

class UIView;

// Makes UIKit's layout measure text with the fonts the compositor draws it in, in place of
// its deterministic stand-in, so that labels sized to their text show it whole. For the
// application, which draws; tests keep the stand-in. Main thread only.
void useGlyphTextMetrics();

// Draws a view tree into an ARGB image of its size in points times `scale`, with Cairo
// and Pango; a player layer shows its player's picture at the playback clock. The drawing
// is redone only when something it shows changed since the last composition (a view was
// marked, or moved, or a text, colour, image, value or video picture changed): the
// platform's own layout pass clears the marks before a window gets to draw, so what is
// shown is compared as well.
// Why a frame could not be written: the code is Cairo's status, or this one.
inline constexpr const char* CompositorErrorDomain = "Rendering.Compositor";
inline constexpr std::int64_t CompositorNothingComposed = -1;

class Compositor {
  public:
    explicit Compositor(CGFloat scale = 1);
    ~Compositor();
    Compositor(const Compositor&) = delete;
    Compositor& operator=(const Compositor&) = delete;

    // Lays the tree out and draws it if what it shows changed; answers whether it drew.
    bool composeIfNeeded(UIView& root);
    // Lays the tree out and draws it, whatever is marked; without `omitted` and its subviews
    // when given (to see what lies behind a view), or with its frame filled in magenta in
    // their place when `markOmitted` (to see where it shows).
    void compose(UIView& root, const UIView* omitted = nullptr, bool markOmitted = false);
    // Draws the tree again as the last composition found it (no layout, no new survey: nothing
    // may have changed since), only inside `area` (in the root's points), leaving the rest
    // of the frame as it was.
    void redraw(UIView& root, const UIView* omitted, bool markOmitted, CGRect area);
    // Marks the next composeIfNeeded as needed (after a change no view was told of).
    void invalidate() { valid_ = false; }

    CGFloat scale() const { return scale_; }
    int pixelWidth() const { return width_; }
    int pixelHeight() const { return height_; }
    // Premultiplied native-endian ARGB, `stride` bytes per row; null before the first frame.
    const std::uint8_t* pixels() const;
    int stride() const;
    // The pixel at (x, y) in pixels, as 0xRRGGBBAA with the alpha divided out.
    std::uint32_t pixelAt(int x, int y) const;
    // Writes the last frame as a PNG; the error, if any, is in CompositorErrorDomain, its code
    // Cairo's status (CompositorNothingComposed before the first frame).
    std::shared_ptr<const NSError> writePNG(const std::string& path) const;

    // How many frames were drawn.
    std::size_t compositions() const { return compositions_; }

  private:
    struct Surface;
    // Draws what the latest survey of the tree found.
    void draw(UIView& root, const UIView* omitted = nullptr, bool markOmitted = false,
              CGRect area = {});

    CGFloat scale_;
    int width_ = 0;
    int height_ = 0;
    bool valid_ = false;
    std::uint64_t shown_ = 0;  // the fingerprint of what the last frame showed
    std::size_t compositions_ = 0;
    std::unique_ptr<Surface> surface_;
};
