/*
 * Turns a view tree into pixels with cairo and pango. composeIfNeeded and compose first lay out
 * and display the root. Survey then walks every drawn view, collects each view's display list into
 * a Scene keyed by view address, and folds everything the painter reads into one FNV-1a
 * fingerprint. draw converts video pictures to surfaces, prepares the ARGB32 target, and clears it
 * when needed; Painter then walks the tree a second time and paints from that scene. Image,
 * symbol, text, scaled-image and shadow caches outlive frames, and redraw repaints from the last
 * survey without taking a new one.
 */
#include "Rendering/Compositor.h"

#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <numbers>
#include <string>
#include <unordered_map>

#include "AVFoundation/AVPlayerLayer.h"
#include "Rendering/Fonts.h"
#include "Rendering/PageText.h"
#include "Rendering/Symbols.h"
#include "UIKit/DisplayList.h"
#include "UIKit/UIControl.h"
#include "UIKit/UIImage.h"
#include "UIKit/UILabel.h"
#include "UIKit/UIScrollView.h"
#include "UIKit/UIView.h"
#include "WebKit/WKWebView.h"

// MARK: Drawing

namespace {

using SurfacePtr = std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)>;

// Cairo wants premultiplied native-endian ARGB; images and frames come as straight RGBA.
SurfacePtr surfaceFromRGBA(const std::uint8_t* rgba, int width, int height, int rgbaStride) {
    // Converts straight RGBA rows into premultiplied ARGB32; for example, the source pixel
    // (255,128,0,128) becomes alpha 128, red 128, green 64 (16384/255 truncated) and blue 0.
    SurfacePtr surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height),
                       cairo_surface_destroy);
    // Cairo requires a flush before its pixel memory is touched directly and mark_dirty
    // afterwards, so that it drops any state derived from the old pixels.
    cairo_surface_flush(surface.get());
    auto* data = cairo_image_surface_get_data(surface.get());
    // Cairo may pad its rows, so destination rows are addressed by cairo's stride rather than by
    // width times four.
    const int stride = cairo_image_surface_get_stride(surface.get());
    for (int y = 0; y < height; ++y) {
        auto* row =
            reinterpret_cast<std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
        // Source rows are addressed by the caller's stride, which lets padded buffers such as
        // video frames be converted without repacking.
        const std::uint8_t* src = rgba + static_cast<std::ptrdiff_t>(y) * rgbaStride;
        for (int x = 0; x < width; ++x, src += 4) {
            const std::uint32_t a = src[3];
            const std::uint32_t r = src[0] * a / 255;
            const std::uint32_t g = src[1] * a / 255;
            const std::uint32_t b = src[2] * a / 255;
            // Writing a whole native uint32 puts the channels in the native-endian byte order that
            // CAIRO_FORMAT_ARGB32 expects.
            row[x] = (a << 24) | (r << 16) | (g << 8) | b;
        }
    }
    cairo_surface_mark_dirty(surface.get());
    return surface;
}

// Decoded images turned into surfaces once, while the image lives.
class ImageSurfaces {
  public:
    // Expired entries are pruned before the lookup because the key is a raw address: a new image
    // allocated where a dead one lived would otherwise be handed the dead image's surface.
    cairo_surface_t* surface(const std::shared_ptr<UIImage>& image) {
        std::erase_if(cache_, [](const auto& entry) { return entry.second.first.expired(); });
        auto found = cache_.find(image.get());
        if (found != cache_.end()) {
            return found->second.second.get();
        }
        const auto w = static_cast<int>(image->pixelSize().width);
        const auto h = static_cast<int>(image->pixelSize().height);
        // A missing size or a pixel buffer of the wrong length yields nullptr; for example, a 10x5
        // image needs exactly 200 bytes. Nothing is cached in that case, so the check repeats on
        // every call.
        if (w <= 0 || h <= 0 || image->pixels().size() != static_cast<std::size_t>(w) * h * 4) {
            return nullptr;
        }
        // Decoded pixels are tightly packed, so the row stride is exactly w * 4.
        auto made = surfaceFromRGBA(image->pixels().data(), w, h, w * 4);
        // The returned pointer stays valid while the entry remains in the map, which lasts until
        // the image dies and a later call prunes the entry.
        auto* raw = made.get();
        cache_.emplace(image.get(), std::make_pair(std::weak_ptr<UIImage>(image), std::move(made)));
        return raw;
    }

  private:
    // Keyed by image address; the weak_ptr detects when that address no longer belongs to the
    // image the surface was made from.
    std::map<const UIImage*, std::pair<std::weak_ptr<UIImage>, SurfacePtr>> cache_;
};

// What drawing makes once and uses frame after frame (an image scaled to the size it is shown
// at, a text laid out, a shadow blurred), kept while it is used: an entry no frame used in the
// last two is let go.
template <class Value>
class FrameCache {
  public:
    // A hit stamps the entry with the current frame, which keeps it alive through the next
    // pruning.
    Value* find(const std::string& key) {
        auto found = entries_.find(key);
        if (found == entries_.end()) {
            return nullptr;
        }
        found->second.used = frame_;
        return &found->second.value;
    }
    // An existing entry under the same key is replaced, for instance a scaled image whose source
    // image has died. The returned reference stays valid until endFrame erases the entry.
    Value& put(const std::string& key, Value value) {
        auto& entry = entries_.insert_or_assign(key, Entry{std::move(value), frame_}).first->second;
        return entry.value;
    }
    // Advances the frame counter and drops stale entries. Trace: an entry used during frame 5
    // survives the endFrame calls that reach 6 and 7, and is erased at 8 when the difference
    // becomes 3. An entry therefore survives two frames without being used.
    void endFrame() {
        ++frame_;
        std::erase_if(entries_,
                      [this](const auto& entry) { return frame_ - entry.second.used > 2; });
    }

  private:
    struct Entry {
        Value value;
        // The frame in which the entry was last found or put.
        std::uint64_t used;
    };
    std::unordered_map<std::string, Entry> entries_;
    std::uint64_t frame_ = 0;
};

using LayoutPtr = std::unique_ptr<PangoLayout, void (*)(gpointer)>;
// A cached pango layout together with its pixel height, which text() uses to centre the layout
// vertically.
struct LaidOutText {
    LayoutPtr layout{nullptr, g_object_unref};
    int height = 0;
};

// Keyed by image address, so the weak_ptr lets image() reject an entry whose address now belongs
// to a different image.
struct ScaledImage {
    std::weak_ptr<UIImage> image;  // the entry is only good while the image lives
    SurfacePtr surface{nullptr, cairo_surface_destroy};
};

// The caches one compositor keeps between frames.
struct DrawingCaches {
    // Every cached layout is made from this one context, and unhintedMetrics is applied to it
    // before any layout exists.
    DrawingCaches() : context(pango_font_map_create_context(pango_cairo_font_map_get_default())) {
        unhintedMetrics(context);
    }
    ~DrawingCaches() { g_object_unref(context); }
    // Copying is deleted because the destructor unrefs the owned context; a copy would release the
    // same context twice.
    DrawingCaches(const DrawingCaches&) = delete;
    DrawingCaches& operator=(const DrawingCaches&) = delete;

    // Called once after each draw, so all three caches age in step.
    void endFrame() {
        texts.endFrame();
        scaled.endFrame();
        shadows.endFrame();
    }

    PangoContext* context;
    FrameCache<LaidOutText> texts;
    FrameCache<ScaledImage> scaled;
    FrameCache<SurfacePtr> shadows;
};

// The optional alpha multiplies the colour's own alpha rather than replacing it.
void setColor(cairo_t* cr, const UIColor& c, double alpha = 1) {
    cairo_set_source_rgba(cr, c.redComponent(), c.greenComponent(), c.blueComponent(),
                          c.alphaComponent() * alpha);
}

void roundedRect(cairo_t* cr, CGRect r, CGFloat radius) {
    // The radius is clamped to half the shorter side. A 100x20 rectangle with radius 30 gets
    // radius 10 and becomes a pill; a radius of zero or less gives a plain rectangle.
    radius = std::min({radius, r.width() / 2, r.height() / 2});
    if (radius <= 0) {
        cairo_rectangle(cr, r.minX(), r.minY(), r.width(), r.height());
        return;
    }
    constexpr double quarter = std::numbers::pi / 2;
    // new_sub_path prevents the first arc from drawing a line from the current point. The four
    // arcs then run clockwise in cairo's y-down space, starting at the top-right corner.
    cairo_new_sub_path(cr);
    cairo_arc(cr, r.maxX() - radius, r.minY() + radius, radius, -quarter, 0);
    cairo_arc(cr, r.maxX() - radius, r.maxY() - radius, radius, 0, quarter);
    cairo_arc(cr, r.minX() + radius, r.maxY() - radius, radius, quarter, 2 * quarter);
    cairo_arc(cr, r.minX() + radius, r.minY() + radius, radius, 2 * quarter, 3 * quarter);
    cairo_close_path(cr);
}

// The rectangle `content` takes inside `box` for a content mode.
CGRect placed(CGSize content, CGRect box, UIViewContentMode mode) {
    // A zero or negative content size returns the box unchanged, which also avoids dividing by
    // zero below.
    if (content.width <= 0 || content.height <= 0) {
        return box;
    }
    const CGFloat sx = box.width() / content.width;
    const CGFloat sy = box.height() / content.height;
    CGSize size = content;
    switch (mode) {
        case UIViewContentMode::scaleToFill:
        case UIViewContentMode::redraw:
            return box;
        case UIViewContentMode::scaleAspectFit:
            // Example of fitting 200x100 content into a 100x100 box: sx is 0.5 and sy is 1, so the
            // smaller factor 0.5 gives 100x50, centred at y offset 25.
            size = {content.width * std::min(sx, sy), content.height * std::min(sx, sy)};
            break;
        case UIViewContentMode::scaleAspectFill:
            // Filling the same example picks the larger factor 1, so the result is 200x100,
            // overflowing the box with x offset -50.
            size = {content.width * std::max(sx, sy), content.height * std::max(sx, sy)};
            break;
        // Every other mode keeps the content's natural size and only chooses where it sits.
        default:
            break;
    }
    // The content starts centred; the two switches below then override y and x independently, so
    // that topLeft, for example, pins both edges.
    CGFloat x = box.minX() + (box.width() - size.width) / 2;
    CGFloat y = box.minY() + (box.height() - size.height) / 2;
    switch (mode) {
        case UIViewContentMode::top:
        case UIViewContentMode::topLeft:
        case UIViewContentMode::topRight:
            y = box.minY();
            break;
        case UIViewContentMode::bottom:
        case UIViewContentMode::bottomLeft:
        case UIViewContentMode::bottomRight:
            y = box.maxY() - size.height;
            break;
        default:
            break;
    }
    switch (mode) {
        case UIViewContentMode::left:
        case UIViewContentMode::topLeft:
        case UIViewContentMode::bottomLeft:
            x = box.minX();
            break;
        case UIViewContentMode::right:
        case UIViewContentMode::topRight:
        case UIViewContentMode::bottomRight:
            x = box.maxX() - size.width;
            break;
        default:
            break;
    }
    return {x, y, size.width, size.height};
}

// `source` filling `into` once turned `quarterTurns` quarter turns clockwise.
// A tint paints the tint colour through the source's alpha (a template image).
void paintSurface(cairo_t* cr, cairo_surface_t* source, CGSize sourceSize, CGRect into,
                  int quarterTurns = 0, const UIColor* tint = nullptr) {
    // An empty target draws nothing, which also keeps the scale factors below from being zero.
    if (into.width() <= 0 || into.height() <= 0) {
        return;
    }
    cairo_save(cr);
    cairo_rectangle(cr, into.minX(), into.minY(), into.width(), into.height());
    cairo_clip(cr);
    // An odd number of turns swaps the axes. Example: a 1920x1080 source turned once into a
    // 360x640 rectangle scales x by 640/1920 and y by 360/1080, both 1/3.
    const bool sideways = quarterTurns % 2 != 0;
    // The transforms run in order: move to the centre of the target, rotate, scale, then shift the
    // source so that its own centre sits at the origin.
    cairo_translate(cr, into.midX(), into.midY());
    cairo_rotate(cr, quarterTurns * std::numbers::pi / 2);
    cairo_scale(cr, (sideways ? into.height() : into.width()) / sourceSize.width,
                (sideways ? into.width() : into.height()) / sourceSize.height);
    cairo_translate(cr, -sourceSize.width / 2, -sourceSize.height / 2);
    auto* pattern = cairo_pattern_create_for_surface(source);
    cairo_pattern_set_filter(pattern, CAIRO_FILTER_GOOD);
    // Scaled up, the edge pixels would otherwise blend with nothing and fade.
    cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
    // With a tint, the solid colour is the source and the pattern's alpha serves only as the mask,
    // so the image's own colours are ignored.
    if (tint != nullptr) {
        setColor(cr, *tint);
        cairo_mask(cr, pattern);
    } else {
        cairo_set_source(cr, pattern);
        cairo_paint(cr);
    }
    cairo_pattern_destroy(pattern);
    cairo_restore(cr);
}

bool isDrawn(const UIView& v) {
    // A view that fails this test gets no survey entry, and neither do its subviews, because
    // Survey returns before recursing; Painter then skips the whole subtree.
    return !v.isHidden() && v.alpha() > 0.001 && !v.layer()->isHidden;
}

// The pictures shown (video frames), turned into surfaces once per picture.
struct ShownPicture {
    // Keeps the frame alive, so the address used as the map key cannot be reused while the entry
    // exists.
    std::shared_ptr<const void> owner;
    SurfacePtr surface{nullptr, cairo_surface_destroy};
};
using ShownPictures = std::map<const void*, ShownPicture>;

// A page's text as the web view shows it: a plain column with a margin, in the
// platform's default page colours.
constexpr CGFloat pageMargin = 8;
constexpr CGFloat pageFontSize = 16;

// Scroll views always clip their content, as on the phone.
bool clips(const UIView& v) {
    // Decides both where Painter clips and whether outsideClip may skip a view on its box alone;
    // Survey hashes it as well.
    return v.layer()->masksToBounds || dynamic_cast<const UIScrollView*>(&v) != nullptr;
}

// What one view draws: its layer's shadow and background, then (cut to its bounds when it
// clips) what it describes of its own and its player layers' pictures.
struct ViewDrawing {
    // Items run in this order: an optional shadow, an optional background fill, then the view's
    // own items and its player layers' items.
    DisplayList list;
    // Items before this index are painted unclipped, so a shadow can extend beyond the view's
    // bounds.
    std::size_t clippedFrom = 0;  // the first item drawn inside the clip
    // The subview whose opaque background covers this view's whole background, which is then
    // not painted (while that subview is drawn).
    const UIView* backgroundCoveredBy = nullptr;
    // SIZE_MAX means the view has no background item.
    std::size_t background = SIZE_MAX;  // the background's item
    // Combined from the extentOf result of every item; outsideClip uses it for views that do not
    // clip.
    CGRect extent;                      // what the items cover, in the view's coordinates
};

struct Scene {
    // The 64-bit FNV-1a offset basis; bytes() folds every surveyed value into it.
    std::uint64_t fingerprint = 14695981039346656037ULL;
    // Only drawn views get an entry; Painter treats a missing entry as "not drawn".
    std::unordered_map<const UIView*, ViewDrawing> views;
};

// The rectangle an item may paint into.
CGRect extentOf(const DisplayItem& item) {
    switch (item.kind) {
        case DisplayItem::Kind::shadow:
            // Grown by twice the blur on each side, matching the area shadow() renders. Example:
            // rect (0,0,100,50) with offset (0,2) and blur 4 gives (-8,-6,116,66).
            return item.rect.offsetBy(item.offset.width, item.offset.height)
                .insetBy(-2 * item.blur, -2 * item.blur);
        case DisplayItem::Kind::image:
            return item.image ? placed(item.image->size(), item.rect, item.contentMode) : CGRect{};
        case DisplayItem::Kind::picture:
            return item.clip;
        // The union of each step's point, grown by its radius plus the line width. With no steps,
        // x1 stays above x2 and the result is an empty rectangle.
        case DisplayItem::Kind::path: {
            CGFloat x1 = INFINITY;
            CGFloat y1 = INFINITY;
            CGFloat x2 = -std::numeric_limits<CGFloat>::infinity();
            CGFloat y2 = -std::numeric_limits<CGFloat>::infinity();
            for (const auto& step : item.steps) {
                const CGFloat r = step.radius + item.lineWidth;
                x1 = std::min(x1, step.x - r);
                y1 = std::min(y1, step.y - r);
                x2 = std::max(x2, step.x + r);
                y2 = std::max(y2, step.y + r);
            }
            return x1 <= x2 ? CGRect{x1, y1, x2 - x1, y2 - y1} : CGRect{};
        }
        default:
            // Rect and text items paint only within their own rectangle.
            return item.rect;
    }
}

CGRect unite(CGRect a, CGRect b) {
    // An empty rectangle is ignored rather than stretching the union out to its origin.
    if (a.isEmpty()) {
        return b;
    }
    if (b.isEmpty()) {
        return a;
    }
    const CGFloat x = std::min(a.minX(), b.minX());
    const CGFloat y = std::min(a.minY(), b.minY());
    return {x, y, std::max(a.maxX(), b.maxX()) - x, std::max(a.maxY(), b.maxY()) - y};
}

// Symbol images drawn from the icon set at the size they are shown, once per name and size;
// a name the set lacks gets a placeholder.
class SymbolSurfaces {
  public:
    cairo_surface_t* surface(const std::string& name, int width, int height) {
        // Key example: a name at 24 by 24 pixels becomes name@24x24. Entries are never removed, so
        // each distinct size adds a surface for the compositor's lifetime.
        const auto key = name + "@" + std::to_string(width) + "x" + std::to_string(height);
        auto found = cache_.find(key);
        if (found == cache_.end()) {
            found = cache_
                        .emplace(key,
                                 SurfacePtr(drawSymbol(name, width, height), cairo_surface_destroy))
                        .first;
        }
        return found->second.get();
    }

  private:
    std::map<std::string, SurfacePtr> cache_;
};

// Built once per draw. It reads the scene from the latest survey and paints each view in its
// parent's coordinate space, recursing through subviews in order.
class Painter {
  public:
    Painter(cairo_t* cr, const Scene& scene, ImageSurfaces& images, SymbolSurfaces& symbols,
            DrawingCaches& caches, const ShownPictures& pictures, const UIView* omitted,
            bool markOmitted)
        : cr_(cr),
          scene_(scene),
          images_(images),
          symbols_(symbols),
          caches_(caches),
          pictures_(pictures),
          omitted_(omitted),
          mark_(markOmitted) {}

    void view(const UIView& v) {
        const auto found = scene_.views.find(&v);
        if (found == scene_.views.end()) {
            // Covers views that Survey skipped and everything beneath them.
            return;  // not drawn
        }
        const ViewDrawing& drawing = found->second;
        const CGRect frame = v.frame();
        // An omitted view paints neither itself nor its subviews. When marking is on, its frame is
        // filled with magenta in the parent's coordinates, before any translation for the view
        // itself.
        if (&v == omitted_) {
            if (mark_) {
                cairo_rectangle(cr_, frame.minX(), frame.minY(), frame.width(), frame.height());
                cairo_set_source_rgb(cr_, 1, 0, 1);
                cairo_fill(cr_);
            }
            return;
        }
        const auto& layer = *v.layer();
        const CGRect box{0, 0, frame.width(), frame.height()};
        double groupAlpha = layer.opacity;  // the view's alpha, mirrored
        if (const auto* control = dynamic_cast<const UIControl*>(&v)) {
            if (!control->isEnabled() || control->isHighlighted()) {
                // Dimming halves whatever opacity is already there; for example, 0.8 becomes 0.4.
                groupAlpha *= 0.5;  // dimmed while pressed or disabled
            }
        }
        cairo_save(cr_);
        // The frame is in the parent's bounds space, and box puts this view's own origin at 0,0.
        cairo_translate(cr_, frame.minX(), frame.minY());
        // Tested after the translation, so the clip extents come back in this view's own
        // coordinates.
        if (outsideClip(v, drawing, box)) {
            cairo_restore(cr_);
            return;
        }
        // Below full opacity the whole view, subviews included, is painted into an offscreen group
        // and blended once. Overlapping children therefore do not show through one another; values
        // of 0.999 and above skip that cost.
        const bool group = groupAlpha < 0.999;
        if (group) {
            cairo_push_group(cr_);
        }
        const auto& items = drawing.list.items;
        // The background is skipped only if the subview covering it will actually be painted; when
        // that subview is the omitted one, the background must still show.
        const bool covered =
            drawing.backgroundCoveredBy != nullptr && drawing.backgroundCoveredBy != omitted_;
        for (std::size_t i = 0; i < drawing.clippedFrom; ++i) {
            if (i != drawing.background || !covered) {
                paint(items[i]);
            }
        }
        // The clip is applied after the shadow and background items, so only the view's content
        // and subviews are cut to its rounded bounds.
        if (clips(v)) {
            roundedRect(cr_, box, layer.cornerRadius);
            cairo_clip(cr_);
        }
        for (std::size_t i = drawing.clippedFrom; i < items.size(); ++i) {
            paint(items[i]);
        }
        if (const auto* scroll = dynamic_cast<const UIScrollView*>(&v)) {
            // Page text goes above the scroll view's own items and below its subviews.
            pageText(*scroll);
        }
        if (!v.subviews().empty()) {
            cairo_save(cr_);
            // Subviews are placed in bounds coordinates. Example: with bounds.minY at 300, a
            // subview whose frame starts at y 320 appears 20 points below the top.
            cairo_translate(cr_, -v.bounds().minX(), -v.bounds().minY());
            for (const auto& sub : v.subviews()) {
                view(*sub);
            }
            cairo_restore(cr_);
        }
        // The border is painted last, over the subviews, and still inside the clip. It is inset by
        // half its width so the stroke stays within the box, and its radius shrinks by the same
        // amount.
        if (layer.borderWidth > 0 && layer.borderColor) {
            const CGFloat inset = layer.borderWidth / 2;
            roundedRect(cr_, {inset, inset, box.width() - 2 * inset, box.height() - 2 * inset},
                        std::max<CGFloat>(0, layer.cornerRadius - inset));
            setColor(cr_, *layer.borderColor);
            cairo_set_line_width(cr_, layer.borderWidth);
            cairo_stroke(cr_);
        }
        if (group) {
            cairo_pop_group_to_source(cr_);
            cairo_paint_with_alpha(cr_, groupAlpha);
        }
        cairo_restore(cr_);
    }

  private:
    // Off-screen rows of a table and the like: skipped when nothing of theirs can reach the
    // visible area (they clip, or draw only inside what their items cover).
    bool outsideClip(const UIView& v, const ViewDrawing& drawing, CGRect box) const {
        // The extents are the current clip's bounding box in user space, so the comparisons use
        // the same coordinates as box.
        double x1 = 0;
        double y1 = 0;
        double x2 = 0;
        double y2 = 0;
        cairo_clip_extents(cr_, &x1, &y1, &x2, &y2);
        auto outside = [&](CGRect r) {
            return r.maxX() <= x1 || r.minX() >= x2 || r.maxY() <= y1 || r.minY() >= y2;
        };
        // A view whose box touches the visible area is always drawn.
        if (!outside(box)) {
            return false;
        }
        // A clipping view cannot paint outside its box, so a box outside the clip means nothing
        // shows.
        if (clips(v)) {
            return true;
        }
        // A non-clipping view is skipped only when it has no subviews that could reach further and
        // its own items all lie outside the clip.
        return v.subviews().empty() && outside(drawing.extent);
    }

    void paint(const DisplayItem& item) {
        switch (item.kind) {
            case DisplayItem::Kind::rect:
                // A positive line width strokes the rectangle; the outline is inset by half the
                // width so the stroke stays inside the rectangle, as with borders. Otherwise the
                // rectangle is filled.
                if (item.lineWidth > 0) {
                    const CGFloat inset = item.lineWidth / 2;
                    roundedRect(cr_, item.rect.insetBy(inset, inset),
                                std::max<CGFloat>(0, item.cornerRadius - inset));
                    cairo_set_line_width(cr_, item.lineWidth);
                    setColor(cr_, item.color);
                    cairo_stroke(cr_);
                } else {
                    roundedRect(cr_, item.rect, item.cornerRadius);
                    setColor(cr_, item.color);
                    cairo_fill(cr_);
                }
                break;
            case DisplayItem::Kind::text:
                text(item);
                break;
            case DisplayItem::Kind::image:
                image(item);
                break;
            case DisplayItem::Kind::path:
                path(item);
                break;
            case DisplayItem::Kind::shadow:
                shadow(item);
                break;
            case DisplayItem::Kind::picture:
                picture(item);
                break;
        }
    }

    void path(const DisplayItem& item) {
        // Starts from an empty path so that nothing left over from earlier drawing is filled or
        // stroked along with these steps.
        cairo_new_path(cr_);
        for (const auto& step : item.steps) {
            switch (step.kind) {
                case DisplayPathStep::Kind::move:
                    cairo_move_to(cr_, step.x, step.y);
                    break;
                case DisplayPathStep::Kind::line:
                    cairo_line_to(cr_, step.x, step.y);
                    break;
                case DisplayPathStep::Kind::arc:
                    // Each arc starts a new sub-path, so no connecting line is drawn from the
                    // previous point.
                    cairo_new_sub_path(cr_);
                    cairo_arc(cr_, step.x, step.y, step.radius, step.start, step.end);
                    break;
                case DisplayPathStep::Kind::close:
                    cairo_close_path(cr_);
                    break;
            }
        }
        setColor(cr_, item.color);
        if (item.lineWidth > 0) {
            cairo_set_line_width(cr_, item.lineWidth);
            cairo_set_line_cap(cr_, item.roundCaps ? CAIRO_LINE_CAP_ROUND : CAIRO_LINE_CAP_BUTT);
            cairo_stroke(cr_);
        } else {
            cairo_fill(cr_);
        }
    }

    // A soft shadow: the shape drawn into a small surface, blurred there by three box blurs
    // (close to a Gaussian), then painted under the view at its offset.
    void shadow(const DisplayItem& item) {
        double xx = 1;
        double xy = 0;
        // Transforming the unit vector (1,0) to device space measures the current scale, rotation
        // included. For example, a compositor scale of 2 gives 2; values are floored at 0.25.
        cairo_user_to_device_distance(cr_, &xx, &xy);
        const CGFloat scale = std::max<CGFloat>(0.25, std::hypot(xx, xy));
        const CGFloat blur = std::max<CGFloat>(0, item.blur);
        // The mask covers the shape plus twice the blur on each side. Example: a 100x50 rect, blur
        // 4, scale 2 gives area 116x66 and a 232x132 mask.
        const CGRect area = item.rect.insetBy(-2 * blur, -2 * blur);
        const int width = std::max(1, static_cast<int>(std::ceil(area.width() * scale)));
        const int height = std::max(1, static_cast<int>(std::ceil(area.height() * scale)));
        // Blurred once per shape, size and scale: rows of cards share one.
        const std::string key = std::to_string(width) + 'x' + std::to_string(height) + ' ' +
                                std::to_string(item.cornerRadius) + ' ' + std::to_string(blur) +
                                ' ' + std::to_string(scale);
        // The key leaves out the rectangle's position: the shape always sits 2*blur inside the
        // area, so same-sized shapes anywhere share one mask.
        auto* cached = caches_.shadows.find(key);
        if (cached == nullptr) {
            SurfacePtr made(cairo_image_surface_create(CAIRO_FORMAT_A8, width, height),
                            cairo_surface_destroy);
            cairo_t* m = cairo_create(made.get());
            // Drawn in mask pixels, with the area's corner placed at the mask's origin.
            cairo_scale(m, scale, scale);
            cairo_translate(m, -area.minX(), -area.minY());
            roundedRect(m, item.rect, item.cornerRadius);
            cairo_set_source_rgba(m, 0, 0, 0, 1);
            cairo_fill(m);
            cairo_destroy(m);
            // The box radius is half the blur in pixels; blur 4 at scale 2 gives radius 4, run
            // three times in each direction.
            boxBlur(made.get(), static_cast<int>(std::lround(blur * scale / 2)));
            cached = &caches_.shadows.put(key, std::move(made));
        }
        cairo_surface_t* mask = cached->get();
        cairo_save(cr_);
        // The even-odd clip is the offset shadow area with the shape's inner rectangle removed.
        // That rectangle is inset by the corner radius and not offset, so the middle of the
        // shadow, which the opaque shape hides, is never painted.
        if (item.hollow) {
            // Under an opaque shape only the rim shows: leave its middle out.
            const CGFloat inset = item.cornerRadius;
            cairo_set_fill_rule(cr_, CAIRO_FILL_RULE_EVEN_ODD);
            const CGRect outer = item.rect.offsetBy(item.offset.width, item.offset.height)
                                     .insetBy(-2 * blur, -2 * blur);
            const CGRect inner = item.rect.insetBy(inset, inset);
            cairo_rectangle(cr_, outer.minX(), outer.minY(), outer.width(), outer.height());
            cairo_rectangle(cr_, inner.minX(), inner.minY(), inner.width(), inner.height());
            cairo_clip(cr_);
            cairo_set_fill_rule(cr_, CAIRO_FILL_RULE_WINDING);
        }
        // Moves to the shadow area's corner plus the offset and scales back down, so that each
        // mask pixel lands on one device pixel.
        cairo_translate(cr_, area.minX() + item.offset.width, area.minY() + item.offset.height);
        cairo_scale(cr_, 1 / scale, 1 / scale);
        setColor(cr_, item.color);
        // Paints the shadow colour through the blurred alpha.
        cairo_mask_surface(cr_, mask, 0, 0);
        cairo_restore(cr_);
    }

    static void boxBlur(cairo_surface_t* surface, int radius) {
        // A radius of zero or less leaves the mask untouched.
        if (radius <= 0) {
            return;
        }
        cairo_surface_flush(surface);
        auto* data = cairo_image_surface_get_data(surface);
        const int stride = cairo_image_surface_get_stride(surface);
        const int width = cairo_image_surface_get_width(surface);
        const int height = cairo_image_surface_get_height(surface);
        // Each blurred row or column goes into this scratch line first and is copied back
        // afterwards, so that reads in a round never see values written in the same round.
        std::vector<std::uint8_t> line(static_cast<std::size_t>(std::max(width, height)));
        auto pass = [&](int count, int length, auto at) {
            for (int i = 0; i < count; ++i) {
                for (int round = 0; round < 3; ++round) {
                    int sum = 0;
                    // Seeds the running sum with the window around position 0; pixels beyond the
                    // edges count as zero, which makes shapes fade out at the mask's border.
                    for (int k = -radius; k <= radius; ++k) {
                        sum += k >= 0 && k < length ? *at(i, k) : 0;
                    }
                    for (int j = 0; j < length; ++j) {
                        line[static_cast<std::size_t>(j)] =
                            static_cast<std::uint8_t>(sum / (2 * radius + 1));
                        // Slides the window one step: the pixel entering at j+r+1 is added and the
                        // one leaving at j-r is subtracted. Example, radius 1: the row 0,255,0
                        // becomes 85,85,85.
                        const int out = j - radius;
                        const int in = j + radius + 1;
                        sum += (in < length ? *at(i, in) : 0) - (out >= 0 ? *at(i, out) : 0);
                    }
                    for (int j = 0; j < length; ++j) {
                        *at(i, j) = line[static_cast<std::size_t>(j)];
                    }
                }
            }
        };
        // Blurs the rows first, then the columns at 606; both use the same byte addressing in the
        // A8 surface.
        pass(height, width,
             [&](int y, int x) { return data + (static_cast<std::ptrdiff_t>(y) * stride) + x; });
        pass(width, height,
             [&](int x, int y) { return data + (static_cast<std::ptrdiff_t>(y) * stride) + x; });
        cairo_surface_mark_dirty(surface);
    }

    // A web view's page text in its scroll view's content, wrapped to the view's width and
    // measured once; only what is in view is drawn. The content is as tall as the text, so
    // the scroll view scrolls through all of it.
    void pageText(const UIScrollView& scroll) {
        const auto* web = dynamic_cast<const WKWebView*>(scroll.superview().get());
        // Only the scroll view that is the web view's own scroll view shows page text.
        if (web == nullptr || web->scrollView().get() != &scroll) {
            return;
        }
        const CGFloat width = scroll.bounds().width();
        auto* font = fontDescription(UIFont::systemFont(pageFontSize), pageFontSize);
        PageText& page = pageTextOf(*web);
        // The text wraps to the view's width minus both margins, never less than zero.
        page.layOut(web->text(), font, std::max<CGFloat>(0, width - 2 * pageMargin));
        pango_font_description_free(font);
        cairo_save(cr_);
        // The page is drawn in content coordinates; this view's subview translation has not been
        // applied yet, so the scroll offset is subtracted here.
        cairo_translate(cr_, -scroll.bounds().minX(), -scroll.bounds().minY());
        cairo_move_to(cr_, pageMargin, pageMargin);
        cairo_set_source_rgb(cr_, 0, 0, 0);
        // The visible slice in page coordinates. Example: scrolled to 500 with height 800, the
        // text from 492 to 1292 is drawn.
        const CGFloat top = scroll.bounds().minY() - pageMargin;
        page.draw(cr_, top, top + scroll.bounds().height());
        cairo_restore(cr_);
        // Drawing measured more of the page: its height is the better known.
        const CGSize content{width,
                             web->text().empty() ? 0 : std::ceil(page.height()) + 2 * pageMargin};
        if (scroll.contentSize() != content) {
            web->scrollView()->setContentSize(content);
        }
    }

    // The item's text laid out in its rectangle, once while it is shown.
    const LaidOutText& laidOut(const DisplayItem& item) {
        const CGRect box = item.rect;
        // Everything that shapes the layout is part of the key, and the text comes last; colour is
        // left out because it is applied when the layout is painted.
        std::string key = item.font.fontName() + '\n' + std::to_string(item.font.pointSize()) +
                          '\n' + std::to_string(box.width()) + '\n' + std::to_string(box.height()) +
                          '\n' + std::to_string(item.lines) + '\n' +
                          std::to_string(static_cast<int>(item.alignment)) + '\n' +
                          std::to_string(static_cast<int>(item.lineBreak)) + '\n' + item.text;
        if (const auto* found = caches_.texts.find(key)) {
            return *found;
        }
        LaidOutText made;
        made.layout.reset(pango_layout_new(caches_.context));
        PangoLayout* layout = made.layout.get();
        auto* font = fontDescription(item.font, item.font.pointSize());
        pango_layout_set_font_description(layout, font);
        pango_font_description_free(font);
        pango_layout_set_text(layout, item.text.c_str(), -1);
        // Pango widths are in units of PANGO_SCALE per pixel; a 120-point box becomes 120 *
        // PANGO_SCALE.
        pango_layout_set_width(layout, static_cast<int>(box.width() * PANGO_SCALE));
        PangoAlignment alignment = PANGO_ALIGN_LEFT;
        if (item.alignment == NSTextAlignment::center) {
            alignment = PANGO_ALIGN_CENTER;
        } else if (item.alignment == NSTextAlignment::right) {
            alignment = PANGO_ALIGN_RIGHT;
        }
        pango_layout_set_alignment(layout, alignment);
        // Justified text keeps left alignment and turns on justification.
        pango_layout_set_justify(layout, item.alignment == NSTextAlignment::justified);
        PangoEllipsizeMode ellipsis = PANGO_ELLIPSIZE_NONE;
        switch (item.lineBreak) {
            case NSLineBreakMode::byTruncatingHead:
                ellipsis = PANGO_ELLIPSIZE_START;
                break;
            case NSLineBreakMode::byTruncatingMiddle:
                ellipsis = PANGO_ELLIPSIZE_MIDDLE;
                break;
            case NSLineBreakMode::byTruncatingTail:
                ellipsis = PANGO_ELLIPSIZE_END;
                break;
            default:
                break;
        }
        pango_layout_set_ellipsize(layout, ellipsis);
        // Character wrapping only when asked for; otherwise pango breaks at words and splits a
        // word only when it does not fit on a line.
        pango_layout_set_wrap(layout, item.lineBreak == NSLineBreakMode::byCharWrapping
                                          ? PANGO_WRAP_CHAR
                                          : PANGO_WRAP_WORD_CHAR);
        // Lines as far apart as layout measured them, so that a label sized to its text
        // holds every line.
        if (const int count = pango_layout_get_line_count(layout); count > 1) {
            // Example: lineHeight 20, 3 lines, natural height 54 gives a spacing factor of 60/54,
            // about 1.11. The line count is measured before the height limit below is applied.
            int naturalWidth = 0;
            int naturalHeight = 0;
            pango_layout_get_pixel_size(layout, &naturalWidth, &naturalHeight);
            pango_layout_set_line_spacing(
                layout,
                static_cast<float>(item.font.lineHeight() * count / std::max(1, naturalHeight)));
        }
        // A negative height is a line count; an unlimited label still stops at its bounds.
        pango_layout_set_height(
            layout, item.lines > 0 ? -item.lines : static_cast<int>(box.height() * PANGO_SCALE));
        int width = 0;
        // The height is measured after every setting is applied, so centring in text() uses the
        // final layout.
        pango_layout_get_pixel_size(layout, &width, &made.height);
        // Returns a reference into the cache, which stays valid until endFrame prunes the entry;
        // text() uses it immediately.
        return caches_.texts.put(key, std::move(made));
    }

    void text(const DisplayItem& item) {
        const CGRect box = item.rect;
        const LaidOutText& text = laidOut(item);
        cairo_save(cr_);
        // The clip cuts off text that overflows the label's box.
        cairo_rectangle(cr_, box.minX(), box.minY(), box.width(), box.height());
        cairo_clip(cr_);
        // Text sits in the middle of the label's height, as on the phone.
        cairo_move_to(cr_, box.minX(), box.minY() + (box.height() - text.height) / 2);
        setColor(cr_, item.color);
        pango_cairo_show_layout(cr_, text.layout.get());
        cairo_restore(cr_);
    }

    void image(const DisplayItem& item) {
        const auto& img = item.image;
        // Expects item.image to be set; the content mode places the image's point size in the
        // item's rectangle.
        const CGRect into = placed(img->size(), item.rect, item.contentMode);
        if (img->isSymbolImage() && img->pixels().empty()) {
            // Drawn from its vector source at the pixels it covers, so it stays sharp.
            double w = into.width();
            double h = into.height();
            cairo_user_to_device_distance(cr_, &w, &h);
            const int pw = std::max(1, static_cast<int>(std::lround(std::abs(w))));
            const int ph = std::max(1, static_cast<int>(std::lround(std::abs(h))));
            auto* symbol = symbols_.surface(*img->name(), pw, ph);
            // An untinted symbol is drawn in black.
            const UIColor tint = item.tinted ? item.color : UIColor::black();
            paintUnscaled(symbol, into, &tint);
            return;
        }
        auto* surface = images_.surface(img);
        if (surface == nullptr) {
            return;  // an image whose pixels were never decoded
        }
        // Scaled once to the pixels it covers, then painted pixel for pixel while it stays so.
        double w = into.width();
        double h = into.height();
        cairo_user_to_device_distance(cr_, &w, &h);
        const int pw = static_cast<int>(std::lround(std::abs(w)));
        const int ph = static_cast<int>(std::lround(std::abs(h)));
        const CGSize pixels = img->pixelSize();
        // A zero pixel size, or an exact match with the image's own pixels, skips the scaled copy
        // and falls through to direct drawing.
        if (pw > 0 && ph > 0 &&
            (pw != static_cast<int>(pixels.width) || ph != static_cast<int>(pixels.height))) {
            const std::string key = std::to_string(reinterpret_cast<std::uintptr_t>(img.get())) +
                                    ' ' + std::to_string(pw) + 'x' + std::to_string(ph);
            auto* scaled = caches_.scaled.find(key);
            // The expiry check catches a key whose image address now belongs to a newer image.
            if (scaled == nullptr || scaled->image.expired()) {
                SurfacePtr made(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, pw, ph),
                                cairo_surface_destroy);
                cairo_t* m = cairo_create(made.get());
                // Filling the new surface through paintSurface scales once with cairo's GOOD
                // filter; later frames only copy the result.
                paintSurface(m, surface, pixels,
                             {0, 0, static_cast<CGFloat>(pw), static_cast<CGFloat>(ph)});
                cairo_destroy(m);
                scaled = &caches_.scaled.put(key, ScaledImage{img, std::move(made)});
            }
            paintUnscaled(scaled->surface.get(), into, item.tinted ? &item.color : nullptr);
            return;
        }
        paintSurface(cr_, surface, pixels, into, 0, item.tinted ? &item.color : nullptr);
    }

    // A surface made at the pixels it covers, copied pixel for pixel to the nearest whole
    // pixel: no filtering, which is most of the cost of drawing a picture.
    void paintUnscaled(cairo_surface_t* surface, CGRect into, const UIColor* tint) {
        // Maps the target's corner to device space, rounds it to a whole pixel, and then drops the
        // transform so that surface pixels land on device pixels one for one. The target's size is
        // not used: the surface's own size decides what is covered.
        double x = into.minX();
        double y = into.minY();
        cairo_user_to_device(cr_, &x, &y);
        cairo_save(cr_);
        cairo_identity_matrix(cr_);
        x = std::round(x);
        y = std::round(y);
        auto* pattern = cairo_pattern_create_for_surface(surface);
        cairo_matrix_t place;
        cairo_matrix_init_translate(&place, -x, -y);
        cairo_pattern_set_matrix(pattern, &place);
        cairo_pattern_set_filter(pattern, CAIRO_FILTER_NEAREST);
        cairo_rectangle(cr_, x, y, cairo_image_surface_get_width(surface),
                        cairo_image_surface_get_height(surface));
        if (tint != nullptr) {
            // cairo_mask does not use the current path, so the rectangle is made into a clip to
            // bound the masked paint; the untinted branch fills the rectangle directly.
            cairo_clip(cr_);
            setColor(cr_, *tint);
            cairo_mask(cr_, pattern);
        } else {
            cairo_set_source(cr_, pattern);
            cairo_fill(cr_);
        }
        cairo_pattern_destroy(pattern);
        cairo_restore(cr_);
    }

    void picture(const DisplayItem& item) {
        // Pictures are looked up by owner address in the set draw prepared for this frame; an item
        // without a surface draws nothing.
        const auto found = pictures_.find(item.owner.get());
        if (found == pictures_.end()) {
            return;
        }
        cairo_save(cr_);
        cairo_rectangle(cr_, item.clip.minX(), item.clip.minY(), item.clip.width(),
                        item.clip.height());
        // Clipped to the layer's box, because aspect-fill placement can extend past it.
        cairo_clip(cr_);
        paintSurface(
            cr_, found->second.surface.get(),
            {static_cast<CGFloat>(item.pixelWidth), static_cast<CGFloat>(item.pixelHeight)},
            item.rect, item.quarterTurns);
        cairo_restore(cr_);
    }

    cairo_t* cr_;
    const Scene& scene_;
    ImageSurfaces& images_;
    SymbolSurfaces& symbols_;
    DrawingCaches& caches_;
    const ShownPictures& pictures_;
    // The view left out of this draw, or null.
    const UIView* omitted_;
    // Whether the omitted view's frame is filled with magenta.
    bool mark_;
};

bool treeNeedsWork(const UIView& view) {
    // A hidden view and everything beneath it are ignored.
    if (view.isHidden()) {
        return false;
    }
    if (view.needsDisplay() || view.needsLayout()) {
        return true;
    }
    // True as soon as any visible view in the tree is waiting for display or layout.
    // composeIfNeeded asks this before it lays out and displays the tree.
    return std::any_of(view.subviews().begin(), view.subviews().end(),
                       [](const auto& sub) { return treeNeedsWork(*sub); });
}

// Asks every drawn view for what it draws and keeps a fingerprint of all of it (and of what
// the painter reads beside the lists: frames, scrolling, opacity, borders, clipping, a web
// page's text), so that an unchanged tree is not drawn again.
class Survey {
  public:
    // Writes into the given scene, whose fingerprint is assumed to start at the FNV-1a offset
    // basis.
    Survey(Scene& scene, CGFloat scale) : scene_(scene), scale_(scale) {}

    void view(const UIView& v) {
        if (!isDrawn(v)) {
            return;
        }
        const auto& layer = *v.layer();
        // Views are hashed in tree order, and the view's address is included, so replacing a view
        // with an identical new object still changes the fingerprint.
        pointer(&v);
        rect(v.frame());
        number(v.bounds().minX());
        number(v.bounds().minY());
        number(layer.opacity);
        number(layer.cornerRadius);
        number(layer.borderWidth);
        number(clips(v));
        color(layer.borderColor);
        if (const auto* control = dynamic_cast<const UIControl*>(&v)) {
            number(control->isEnabled());
            number(control->isHighlighted());
        }
        if (const auto* web = dynamic_cast<const WKWebView*>(v.superview().get());
            web != nullptr && web->scrollView().get() == &v) {
            text(web->text());
        }
        // operator[] creates the view's entry on first use.
        ViewDrawing& drawing = scene_.views[&v];
        drawing.list.scale = scale_;
        const CGRect box{{0, 0}, v.frame().size};
        // The shadow item comes first, with its alpha scaled by the layer's shadow opacity; black
        // at alpha 1 with opacity 0.3 gives alpha 0.3.
        if (layer.shadowOpacity > 0 && layer.shadowColor) {
            auto& shadow = drawing.list.add(DisplayItem::Kind::shadow, box);
            shadow.color = layer.shadowColor->withAlphaComponent(
                layer.shadowColor->alphaComponent() * layer.shadowOpacity);
            shadow.cornerRadius = layer.cornerRadius;
            shadow.blur = layer.shadowRadius;
            shadow.offset = layer.shadowOffset;
        }
        const auto background = opaqueness(v);
        if (background && background->alphaComponent() > 0) {
            // The index is recorded before fill appends the item, so it points at the background
            // fill.
            drawing.background = drawing.list.items.size();
            drawing.list.fill(box, *background, layer.cornerRadius);
            drawing.backgroundCoveredBy = coveringSubview(v);
            // An opaque background hides the middle of a shadow drawn first, so that shadow is
            // marked hollow.
            if (background->alphaComponent() >= 1 && !drawing.list.items.empty() &&
                drawing.list.items.front().kind == DisplayItem::Kind::shadow) {
                drawing.list.items.front().hollow = true;
            }
        }
        // Everything the view describes, along with its player layers' items, is painted inside
        // the clip.
        drawing.clippedFrom = drawing.list.items.size();
        v.describe(drawing.list);
        for (const auto& sublayer : layer.sublayers()) {
            if (const auto* player = dynamic_cast<const AVPlayerLayer*>(sublayer.get())) {
                playerLayer(*player, drawing.list);
            }
        }
        for (const auto& item : drawing.list.items) {
            this->item(item);
            // The extent grows with every item, including the shadow and background.
            drawing.extent = unite(drawing.extent, extentOf(item));
        }
        // Hashing the subview count makes the boundary between one view and its siblings part of
        // the fingerprint.
        number(static_cast<double>(v.subviews().size()));
        for (const auto& sub : v.subviews()) {
            view(*sub);
        }
    }

  private:
    static std::optional<UIColor> opaqueness(const UIView& v) {
        // The view's own background colour wins; the layer's is used only when the view has none.
        return v.backgroundColor() ? v.backgroundColor() : v.layer()->backgroundColor;
    }

    // A drawn, unfaded subview with an opaque square background over all of `v`'s bounds.
    static const UIView* coveringSubview(const UIView& v) {
        // Subview frames are in this view's bounds space, so a scrolled view must be covered at
        // its current offset. The first subview that qualifies is returned; square corners are
        // required so that no background shows at rounded corners.
        const CGRect bounds = v.bounds();
        for (const auto& sub : v.subviews()) {
            const auto background = opaqueness(*sub);
            const CGRect f = sub->frame();
            if (isDrawn(*sub) && sub->alpha() >= 1 && sub->layer()->opacity >= 1 && background &&
                background->alphaComponent() >= 1 && sub->layer()->cornerRadius <= 0 &&
                f.minX() <= bounds.minX() && f.minY() <= bounds.minY() &&
                f.maxX() >= bounds.maxX() && f.maxY() >= bounds.maxY()) {
                return sub.get();
            }
        }
        return nullptr;
    }

    // The picture a player layer shows now (asking for it is also what lets the decoder go
    // on), over black, placed at its display size by the layer's gravity.
    static void playerLayer(const AVPlayerLayer& layer, DisplayList& list) {
        // A hidden player layer adds nothing at all, not even its black fill.
        if (layer.isHidden) {
            return;
        }
        const CGRect box = layer.frame;
        // The black fill is added whether or not a frame is available.
        list.fill(box, UIColor::black());
        auto frame = layer.currentFrame();
        // A frame is drawn only if its sizes are positive and its buffer holds stride * height
        // bytes, with each row at least width * 4 bytes long.
        const bool drawable = frame && frame->width > 0 && frame->height > 0 &&
                              frame->stride >= frame->width * 4 &&
                              frame->rgba.size() >= static_cast<std::size_t>(frame->stride) *
                                                        static_cast<std::size_t>(frame->height);
        if (!drawable) {
            return;
        }
        // Aspect fit is the default; only the two other gravities change it.
        auto mode = UIViewContentMode::scaleAspectFit;
        if (layer.videoGravity() == AVLayerVideoGravityResizeAspectFill) {
            mode = UIViewContentMode::scaleAspectFill;
        } else if (layer.videoGravity() == AVLayerVideoGravityResize) {
            mode = UIViewContentMode::scaleToFill;
        }
        // Placed at its display size, stretched to its pixels' shape and turned upright.
        const CGSize shown{frame->displayWidth(), frame->displayHeight()};
        auto& item = list.add(DisplayItem::Kind::picture, placed(shown, box, mode));
        item.clip = box;
        // A raw pointer into the frame's buffer; the frame is kept alive by the owner set at 946,
        // which is moved in last, after every field has been read.
        item.rgba = frame->rgba.data();
        item.pixelWidth = frame->width;
        item.pixelHeight = frame->height;
        item.rowBytes = frame->stride;
        item.quarterTurns = frame->quarterTurns;
        item.owner = std::move(frame);
    }

    void item(const DisplayItem& item) {
        // Fields shared by every kind are hashed first, then the fields that only this kind uses.
        number(static_cast<double>(item.kind));
        rect(item.rect);
        color(item.color);
        number(item.cornerRadius);
        number(item.lineWidth);
        switch (item.kind) {
            case DisplayItem::Kind::text:
                text(item.text);
                text(item.font.fontName());
                number(item.font.pointSize());
                number(item.lines);
                number(static_cast<double>(item.alignment));
                number(static_cast<double>(item.lineBreak));
                break;
            case DisplayItem::Kind::image:
                pointer(item.image.get());
                number(static_cast<double>(item.contentMode));
                number(item.tinted);
                break;
            case DisplayItem::Kind::path:
                number(item.roundCaps);
                for (const auto& step : item.steps) {
                    number(static_cast<double>(step.kind));
                    for (const CGFloat value :
                         {step.x, step.y, step.radius, step.start, step.end}) {
                        number(value);
                    }
                }
                break;
            case DisplayItem::Kind::shadow:
                number(item.blur);
                number(item.offset.width);
                number(item.offset.height);
                number(item.hollow);
                break;
            case DisplayItem::Kind::picture:
                pointer(item.owner.get());
                rect(item.clip);
                break;
            case DisplayItem::Kind::rect:
                break;
        }
    }

    // FNV-1a over the bytes of each value.
    void bytes(const void* data, std::size_t size) {
        const auto* p = static_cast<const unsigned char*>(data);
        for (std::size_t i = 0; i < size; ++i) {
            // The 64-bit FNV-1a step: xor in the byte, then multiply by the FNV prime, wrapping
            // modulo 2^64.
            scene_.fingerprint = (scene_.fingerprint ^ p[i]) * 1099511628211ULL;
        }
    }
    // Booleans and integers are widened to double first. Hashing the raw bytes means 0.0 and -0.0
    // hash differently.
    void number(double value) { bytes(&value, sizeof value); }
    void pointer(const void* address) {
        const auto bits = reinterpret_cast<std::uintptr_t>(address);
        bytes(&bits, sizeof bits);
    }
    void text(const std::string& value) {
        // The length is hashed before the bytes, so that "ab" followed by "c" differs from "a"
        // followed by "bc".
        number(static_cast<double>(value.size()));
        bytes(value.data(), value.size());
    }
    void rect(CGRect r) {
        for (const CGFloat value : {r.minX(), r.minY(), r.width(), r.height()}) {
            number(value);
        }
    }
    void color(const UIColor& c) {
        for (const CGFloat value :
             {c.redComponent(), c.greenComponent(), c.blueComponent(), c.alphaComponent()}) {
            number(value);
        }
    }
    void color(const std::optional<UIColor>& c) {
        // A presence flag first, so a missing colour differs from any colour that is present.
        number(c.has_value());
        if (c) {
            color(*c);
        }
    }

    Scene& scene_;
    CGFloat scale_;
};

// Whether the root, or the view drawn first at the root's full size inside it, paints every
// pixel with an opaque background: then clearing the frame first is wasted work.
bool coveredByOpaqueBackground(const UIView& root) {
    // Follows the chain of first subviews down from the root. Every view on the chain must be
    // drawn, fully opaque and not a control, since a control may be dimmed. Every view below the
    // root must also fill the root's bounds exactly.
    const CGRect whole{{0, 0}, root.bounds().size};
    for (const UIView* v = &root; v != nullptr;) {
        const bool plain = isDrawn(*v) && v->alpha() >= 1 && v->layer()->opacity >= 1 &&
                           dynamic_cast<const UIControl*>(v) == nullptr;
        if (!plain || (v != &root && v->frame() != whole)) {
            return false;
        }
        const auto& background =
            v->backgroundColor() ? v->backgroundColor() : v->layer()->backgroundColor;
        if (background && background->alphaComponent() >= 1 && v->layer()->cornerRadius <= 0) {
            return true;
        }
        // A scrolled view shifts its subviews, so the walk stops there and the answer is false.
        const bool scrolled = v->bounds().origin != CGPoint{};
        v = v->subviews().empty() || scrolled ? nullptr : v->subviews().front().get();
    }
    return false;
}

}  // namespace

// MARK: Compositor

void useGlyphTextMetrics() {
    // Text width comes from a single measuring layout, made on first use and reused for every
    // later measurement. The logical width is rounded up to whole points; 10500 pango units become
    // 11.
    TextMetrics::setWidthMeasure([](const std::string& text, const UIFont& font) {
        static PangoLayout* const layout = makeMeasuringLayout();
        auto* description = fontDescription(font, font.pointSize());
        pango_layout_set_font_description(layout, description);
        pango_font_description_free(description);
        pango_layout_set_text(layout, text.c_str(), -1);
        PangoRectangle logical{};
        pango_layout_get_extents(layout, nullptr, &logical);
        return std::ceil(static_cast<CGFloat>(logical.width) / PANGO_SCALE);
    });
}

// Owns the target surface, every cache, and the latest scene for one compositor.
struct Compositor::Surface {
    SurfacePtr surface{nullptr, cairo_surface_destroy};
    ImageSurfaces images;
    SymbolSurfaces symbols;
    DrawingCaches caches;
    ShownPictures pictures;
    Scene scene;  // the latest survey of the tree

    void survey(const UIView& root, CGFloat scale) {
        // The scene is replaced whole, which releases the previous survey's items and the picture
        // frames they held.
        scene = Scene{};
        Survey(scene, scale).view(root);
    }
};

// A scale of zero or less falls back to 1.
Compositor::Compositor(CGFloat scale) : scale_(scale > 0 ? scale : 1), surface_(new Surface) {}

Compositor::~Compositor() = default;

bool Compositor::composeIfNeeded(UIView& root) {
    // The work flags are read before layout and display run. The survey then runs on every call;
    // drawing is skipped only if the last draw was a full, unclipped frame, nothing was waiting
    // for work, and the fingerprint is unchanged.
    const bool marked = treeNeedsWork(root);
    root.layoutIfNeeded();
    root.displayIfNeeded();
    surface_->survey(root, scale_);
    if (valid_ && !marked && surface_->scene.fingerprint == shown_) {
        return false;
    }
    draw(root);
    return true;
}

void Compositor::compose(UIView& root, const UIView* omitted, bool markOmitted) {
    // Always surveys and draws, optionally leaving out one view.
    root.layoutIfNeeded();
    root.displayIfNeeded();
    surface_->survey(root, scale_);
    draw(root, omitted, markOmitted);
}

void Compositor::redraw(UIView& root, const UIView* omitted, bool markOmitted, CGRect area) {
    // No layout and no survey: the last scene is repainted as it is. An empty area means the whole
    // root. Because the area is never empty here, valid_ ends up false, and the next
    // composeIfNeeded draws in full.
    draw(root, omitted, markOmitted, area.isEmpty() ? CGRect{{0, 0}, root.bounds().size} : area);
}

void Compositor::draw(UIView& root, const UIView* omitted, bool markOmitted, CGRect area) {
    // Pictures still shown keep their surfaces; the others are let go.
    ShownPictures pictures;
    for (const auto& [view, drawing] : surface_->scene.views) {
        for (const auto& item : drawing.list.items) {
            if (item.kind != DisplayItem::Kind::picture) {
                continue;
            }
            auto& shown = pictures[item.owner.get()];
            if (auto old = surface_->pictures.find(item.owner.get());
                old != surface_->pictures.end()) {
                shown = std::move(old->second);
            } else {
                shown.owner = item.owner;
                shown.surface =
                    surfaceFromRGBA(item.rgba, item.pixelWidth, item.pixelHeight, item.rowBytes);
            }
        }
    }
    surface_->pictures = std::move(pictures);

    const CGSize size = root.bounds().size;
    // Device size is rounded and at least 1; 375x667 points at scale 3 gives 1125x2001 pixels.
    const int width = std::max(1, static_cast<int>(std::lround(size.width * scale_)));
    const int height = std::max(1, static_cast<int>(std::lround(size.height * scale_)));
    // The target is recreated only when its size changes, so its pixels otherwise carry over; a
    // partial redraw relies on that.
    if (!surface_->surface || width != width_ || height != height_) {
        surface_->surface = SurfacePtr(
            cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height), cairo_surface_destroy);
        width_ = width;
        height_ = height;
    }
    cairo_t* cr = cairo_create(surface_->surface.get());
    if (!area.isEmpty()) {
        // Whole pixels, so that no pixel at the edge keeps part of what it showed.
        const double x0 = std::floor(area.minX() * scale_);
        const double y0 = std::floor(area.minY() * scale_);
        cairo_rectangle(cr, x0, y0, std::ceil(area.maxX() * scale_) - x0,
                        std::ceil(area.maxY() * scale_) - y0);
        cairo_clip(cr);
    }
    // The SOURCE operator replaces the pixels, alpha included, with opaque black instead of
    // blending. It runs whenever a view is omitted, only an area is redrawn, or no opaque
    // background covers the whole frame.
    if (omitted != nullptr || !area.isEmpty() || !coveredByOpaqueBackground(root)) {
        cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
        cairo_set_source_rgba(cr, 0, 0, 0, 1);  // what lies behind every window
        cairo_paint(cr);
        cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    }
    cairo_scale(cr, scale_, scale_);
    // The root's frame origin is moved to 0,0 because Painter::view translates by the root's frame
    // again.
    cairo_translate(cr, -root.frame().minX(), -root.frame().minY());
    {
        // The painter lives in its own block, so it is gone before the context it draws with is
        // destroyed.
        Painter painter(cr, surface_->scene, surface_->images, surface_->symbols, surface_->caches,
                        surface_->pictures, omitted, markOmitted);
        painter.view(root);
    }
    cairo_destroy(cr);
    // Cache aging happens once per draw, after everything in this frame has stamped the entries it
    // used.
    surface_->caches.endFrame();
    // Flushed so that readers of pixels() see the finished frame.
    cairo_surface_flush(surface_->surface.get());
    shown_ = surface_->scene.fingerprint;
    // Only a full draw with nothing omitted can stand in for an unchanged tree in composeIfNeeded.
    valid_ = omitted == nullptr && area.isEmpty();
    ++compositions_;
}

const std::uint8_t* Compositor::pixels() const {
    // Null until the first draw; stride() likewise returns 0 then.
    return surface_->surface ? cairo_image_surface_get_data(surface_->surface.get()) : nullptr;
}

int Compositor::stride() const {
    return surface_->surface ? cairo_image_surface_get_stride(surface_->surface.get()) : 0;
}

std::uint32_t Compositor::pixelAt(int x, int y) const {
    // Coordinates outside the last drawn size, or a missing surface, read as 0.
    if (pixels() == nullptr || x < 0 || y < 0 || x >= width_ || y >= height_) {
        return 0;
    }
    std::uint32_t argb = 0;
    std::memcpy(&argb,
                pixels() + (static_cast<std::ptrdiff_t>(y) * stride()) +
                    (static_cast<std::ptrdiff_t>(x) * 4),
                4);
    const std::uint32_t a = argb >> 24;
    auto channel = [a](std::uint32_t premultiplied) {
        // Undoes premultiplication with rounding, capped at 255. Example: a stored value of 64 at
        // alpha 128 gives (16320 + 64) / 128 = 128.
        return a == 0 ? 0U : std::min(255U, (premultiplied * 255 + a / 2) / a);
    };
    // Returned as RGBA, with red in the high byte and alpha in the low byte.
    return (channel((argb >> 16) & 0xff) << 24) | (channel((argb >> 8) & 0xff) << 16) |
           (channel(argb & 0xff) << 8) | a;
}

std::shared_ptr<const NSError> Compositor::writePNG(const std::string& path) const {
    if (!surface_->surface) {
        // Writing before anything has been composed fails with an error instead of producing an
        // image.
        return describedError(CompositorErrorDomain, CompositorNothingComposed, "nothing composed");
    }
    const auto status = cairo_surface_write_to_png(surface_->surface.get(), path.c_str());
    if (status != CAIRO_STATUS_SUCCESS) {
        // Cairo's status becomes the error code, with cairo's own message; a null result means
        // success.
        return describedError(CompositorErrorDomain, status, cairo_status_to_string(status));
    }
    return nullptr;
}
