#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "AVFoundation/VideoFrame.h"
#include "UIKit/Geometry.h"

class CALayer;
class UIView;

// How a player layer hands its current picture to the compositor; a layer with none
// is drawn black. Frames are held until replaced, cleared or the layer is gone.
namespace VideoFrames {
void setCurrentFrame(const std::shared_ptr<CALayer>& layer,
                     std::shared_ptr<const VideoFrame> frame);
std::shared_ptr<const VideoFrame> currentFrame(const CALayer& layer);
}  // namespace VideoFrames

// Draws a view tree into an ARGB image of its size in points times `scale`, with Cairo
// and Pango. The drawing is redone only when a view of the tree was marked as needing
// display or layout (or a video frame changed) since the last composition.
class Compositor {
  public:
    explicit Compositor(CGFloat scale = 1);
    ~Compositor();
    Compositor(const Compositor&) = delete;
    Compositor& operator=(const Compositor&) = delete;

    // Lays the tree out and draws it; answers whether anything was drawn anew.
    bool composeIfNeeded(UIView& root);
    // Lays the tree out and draws it, whatever is marked.
    void compose(UIView& root);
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
    // Writes the last frame as a PNG; an empty answer on success, else why not.
    std::string writePNG(const std::string& path) const;

    // How many frames were drawn.
    std::size_t compositions() const { return compositions_; }

  private:
    struct Surface;
    CGFloat scale_;
    int width_ = 0;
    int height_ = 0;
    bool valid_ = false;
    std::uint64_t videoGeneration_ = 0;
    std::size_t compositions_ = 0;
    std::unique_ptr<Surface> surface_;
};
