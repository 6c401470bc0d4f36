#include "Rendering/Compositor.h"

#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <map>
#include <numbers>

#include "AVFoundation/AVPlayerLayer.h"
#include "Facilities/CircularProgressView.h"
#include "PDFKit/PDFView.h"
#include "Rendering/Fonts.h"
#include "Rendering/PageText.h"
#include "UIKit/UIActivityIndicatorView.h"
#include "UIKit/UIButton.h"
#include "UIKit/UIImageView.h"
#include "UIKit/UILabel.h"
#include "UIKit/UIPageControl.h"
#include "UIKit/UIScrollView.h"
#include "UIKit/UISlider.h"
#include "UIKit/UIView.h"
#include "WebKit/WKWebView.h"

// MARK: Drawing

namespace {

using SurfacePtr = std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)>;

// Cairo wants premultiplied native-endian ARGB; images and frames come as straight RGBA.
SurfacePtr surfaceFromRGBA(const std::uint8_t* rgba, int width, int height, int rgbaStride) {
    SurfacePtr surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height),
                       cairo_surface_destroy);
    cairo_surface_flush(surface.get());
    auto* data = cairo_image_surface_get_data(surface.get());
    const int stride = cairo_image_surface_get_stride(surface.get());
    for (int y = 0; y < height; ++y) {
        auto* row =
            reinterpret_cast<std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
        const std::uint8_t* src = rgba + static_cast<std::ptrdiff_t>(y) * rgbaStride;
        for (int x = 0; x < width; ++x, src += 4) {
            const std::uint32_t a = src[3];
            const std::uint32_t r = src[0] * a / 255;
            const std::uint32_t g = src[1] * a / 255;
            const std::uint32_t b = src[2] * a / 255;
            row[x] = (a << 24) | (r << 16) | (g << 8) | b;
        }
    }
    cairo_surface_mark_dirty(surface.get());
    return surface;
}

// Decoded images turned into surfaces once, while the image lives.
class ImageSurfaces {
  public:
    cairo_surface_t* surface(const std::shared_ptr<UIImage>& image) {
        std::erase_if(cache_, [](const auto& entry) { return entry.second.first.expired(); });
        auto found = cache_.find(image.get());
        if (found != cache_.end()) {
            return found->second.second.get();
        }
        const auto w = static_cast<int>(image->pixelSize().width);
        const auto h = static_cast<int>(image->pixelSize().height);
        if (w <= 0 || h <= 0 || image->pixels().size() != static_cast<std::size_t>(w) * h * 4) {
            return nullptr;
        }
        auto made = surfaceFromRGBA(image->pixels().data(), w, h, w * 4);
        auto* raw = made.get();
        cache_.emplace(image.get(), std::make_pair(std::weak_ptr<UIImage>(image), std::move(made)));
        return raw;
    }

  private:
    std::map<const UIImage*, std::pair<std::weak_ptr<UIImage>, SurfacePtr>> cache_;
};

void setColor(cairo_t* cr, const UIColor& c, double alpha = 1) {
    cairo_set_source_rgba(cr, c.redComponent(), c.greenComponent(), c.blueComponent(),
                          c.alphaComponent() * alpha);
}

void roundedRect(cairo_t* cr, CGRect r, CGFloat radius) {
    radius = std::min({radius, r.width() / 2, r.height() / 2});
    if (radius <= 0) {
        cairo_rectangle(cr, r.minX(), r.minY(), r.width(), r.height());
        return;
    }
    constexpr double quarter = std::numbers::pi / 2;
    cairo_new_sub_path(cr);
    cairo_arc(cr, r.maxX() - radius, r.minY() + radius, radius, -quarter, 0);
    cairo_arc(cr, r.maxX() - radius, r.maxY() - radius, radius, 0, quarter);
    cairo_arc(cr, r.minX() + radius, r.maxY() - radius, radius, quarter, 2 * quarter);
    cairo_arc(cr, r.minX() + radius, r.minY() + radius, radius, 2 * quarter, 3 * quarter);
    cairo_close_path(cr);
}

// The rectangle `content` takes inside `box` for a content mode.
CGRect placed(CGSize content, CGRect box, UIViewContentMode mode) {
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
            size = {content.width * std::min(sx, sy), content.height * std::min(sx, sy)};
            break;
        case UIViewContentMode::scaleAspectFill:
            size = {content.width * std::max(sx, sy), content.height * std::max(sx, sy)};
            break;
        default:
            break;
    }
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
void paintSurface(cairo_t* cr, cairo_surface_t* source, CGSize sourceSize, CGRect into,
                  int quarterTurns = 0) {
    if (into.width() <= 0 || into.height() <= 0) {
        return;
    }
    cairo_save(cr);
    cairo_rectangle(cr, into.minX(), into.minY(), into.width(), into.height());
    cairo_clip(cr);
    const bool sideways = quarterTurns % 2 != 0;
    cairo_translate(cr, into.midX(), into.midY());
    cairo_rotate(cr, quarterTurns * std::numbers::pi / 2);
    cairo_scale(cr, (sideways ? into.height() : into.width()) / sourceSize.width,
                (sideways ? into.width() : into.height()) / sourceSize.height);
    cairo_translate(cr, -sourceSize.width / 2, -sourceSize.height / 2);
    cairo_set_source_surface(cr, source, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
    // Scaled up, the edge pixels would otherwise blend with nothing and fade.
    cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
    cairo_paint(cr);
    cairo_restore(cr);
}

bool isDrawn(const UIView& v) {
    return !v.isHidden() && v.alpha() > 0.001 && !v.layer()->isHidden;
}

// The picture a player layer shows, turned into a surface once per picture.
struct ShownPicture {
    std::shared_ptr<const VideoFrame> frame;
    SurfacePtr surface{nullptr, cairo_surface_destroy};
};
using ShownPictures = std::map<const AVPlayerLayer*, ShownPicture>;

// A page's text as the web view shows it: a plain column with a margin, in the
// platform's default page colours.
constexpr CGFloat pageMargin = 8;
constexpr CGFloat pageFontSize = 16;

class Painter {
  public:
    Painter(cairo_t* cr, ImageSurfaces& images, const ShownPictures& pictures,
            const UIView* omitted, bool markOmitted)
        : cr_(cr), images_(images), pictures_(pictures), omitted_(omitted), mark_(markOmitted) {
        layout_ = pango_cairo_create_layout(cr_);
        unhintedMetrics(pango_layout_get_context(layout_));
        pango_layout_context_changed(layout_);
    }
    ~Painter() { g_object_unref(layout_); }
    Painter(const Painter&) = delete;
    Painter& operator=(const Painter&) = delete;

    void view(const UIView& v) {
        if (!isDrawn(v)) {
            return;
        }
        const CGRect frame = v.frame();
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
                groupAlpha *= 0.5;  // dimmed while pressed or disabled
            }
        }
        cairo_save(cr_);
        cairo_translate(cr_, frame.minX(), frame.minY());
        if (outsideClip(v, box)) {
            cairo_restore(cr_);
            return;
        }
        const bool group = groupAlpha < 0.999;
        if (group) {
            cairo_push_group(cr_);
        }
        const auto background = v.backgroundColor() ? v.backgroundColor() : layer.backgroundColor;
        if (background && background->alphaComponent() > 0) {
            roundedRect(cr_, box, layer.cornerRadius);
            setColor(cr_, *background);
            cairo_fill(cr_);
        }
        if (clips(v)) {
            roundedRect(cr_, box, layer.cornerRadius);
            cairo_clip(cr_);
        }
        content(v, box);
        for (const auto& sublayer : layer.sublayers()) {
            if (const auto* player = dynamic_cast<const AVPlayerLayer*>(sublayer.get())) {
                playerLayer(*player);
            }
        }
        if (!v.subviews().empty()) {
            cairo_save(cr_);
            cairo_translate(cr_, -v.bounds().minX(), -v.bounds().minY());
            for (const auto& sub : v.subviews()) {
                view(*sub);
            }
            cairo_restore(cr_);
        }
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
    // Scroll views always clip their content, as on the phone.
    static bool clips(const UIView& v) {
        return v.layer()->masksToBounds || dynamic_cast<const UIScrollView*>(&v) != nullptr;
    }

    // Off-screen rows of a table and the like: skipped when nothing of theirs can reach the
    // visible area (they clip, or are leaves that draw inside their bounds).
    bool outsideClip(const UIView& v, CGRect box) const {
        double x1 = 0;
        double y1 = 0;
        double x2 = 0;
        double y2 = 0;
        cairo_clip_extents(cr_, &x1, &y1, &x2, &y2);
        const bool outside =
            box.maxX() <= x1 || box.minX() >= x2 || box.maxY() <= y1 || box.minY() >= y2;
        if (!outside) {
            return false;
        }
        if (clips(v)) {
            return true;
        }
        const bool staysInside = dynamic_cast<const UIImageView*>(&v) == nullptr &&
                                 dynamic_cast<const UIPageControl*>(&v) == nullptr;
        return staysInside && v.subviews().empty() && v.layer()->sublayers().empty();
    }

    void content(const UIView& v, CGRect box) {
        if (const auto* label = dynamic_cast<const UILabel*>(&v)) {
            text(*label, box);
        } else if (const auto* imageView = dynamic_cast<const UIImageView*>(&v)) {
            image(imageView->displayedImage(), box, imageView->contentMode());
        } else if (const auto* button = dynamic_cast<const UIButton*>(&v)) {
            if (auto background = button->currentBackgroundImage()) {
                image(background, box, UIViewContentMode::scaleToFill);
            }
        } else if (const auto* slider = dynamic_cast<const UISlider*>(&v)) {
            drawSlider(*slider, box);
        } else if (const auto* ring = dynamic_cast<const CircularProgressView*>(&v)) {
            progressRing(*ring, box);
        } else if (const auto* spinner = dynamic_cast<const UIActivityIndicatorView*>(&v)) {
            activity(*spinner, box);
        } else if (const auto* dots = dynamic_cast<const UIPageControl*>(&v)) {
            pageDots(*dots, box);
        } else if (dynamic_cast<const WKWebView*>(&v) != nullptr) {
            cairo_rectangle(cr_, box.minX(), box.minY(), box.width(), box.height());
            cairo_set_source_rgb(cr_, 1, 1, 1);
            cairo_fill(cr_);
        } else if (const auto* scroll = dynamic_cast<const UIScrollView*>(&v)) {
            pdfPages(*scroll);
            pageText(*scroll);
        }
    }

    // A web view's page text in its scroll view's content, wrapped to the view's width and
    // measured once; only what is in view is drawn. The content is as tall as the text, so
    // the scroll view scrolls through all of it.
    void pageText(const UIScrollView& scroll) {
        const auto* web = dynamic_cast<const WKWebView*>(scroll.superview().get());
        if (web == nullptr || web->scrollView().get() != &scroll) {
            return;
        }
        const CGFloat width = scroll.bounds().width();
        auto* font = fontDescription(UIFont::systemFont(pageFontSize), pageFontSize);
        PageText& page = pageTextOf(*web);
        page.layOut(web->text(), font, std::max<CGFloat>(0, width - 2 * pageMargin));
        pango_font_description_free(font);
        cairo_save(cr_);
        cairo_translate(cr_, -scroll.bounds().minX(), -scroll.bounds().minY());
        cairo_move_to(cr_, pageMargin, pageMargin);
        cairo_set_source_rgb(cr_, 0, 0, 0);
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

    // A PDF view's pages, in its document scroll view's content, under the scroll view's subviews.
    void pdfPages(const UIScrollView& scroll) {
        const auto* pdf = dynamic_cast<const PDFView*>(scroll.superview().get());
        if (pdf == nullptr || pdf->documentScrollView().get() != &scroll) {
            return;
        }
        double xx = 1;
        double xy = 0;
        cairo_user_to_device_distance(cr_, &xx, &xy);
        const CGFloat deviceScale = std::hypot(xx, xy);
        cairo_save(cr_);
        cairo_translate(cr_, -scroll.bounds().minX(), -scroll.bounds().minY());
        for (const auto& placed : pdf->visiblePages()) {
            if (auto image = pdf->renderedImage(*placed.page, deviceScale)) {
                this->image(image, placed.frame, UIViewContentMode::scaleToFill);
            }
        }
        cairo_restore(cr_);
    }

    void text(const UILabel& label, CGRect box) {
        if (label.text().empty()) {
            return;
        }
        auto* font = fontDescription(label.font(), label.displayedPointSize());
        pango_layout_set_font_description(layout_, font);
        pango_font_description_free(font);
        pango_layout_set_text(layout_, label.text().c_str(), -1);
        pango_layout_set_width(layout_, static_cast<int>(box.width() * PANGO_SCALE));
        const int lines = label.numberOfLines();
        PangoAlignment alignment = PANGO_ALIGN_LEFT;
        if (label.textAlignment() == NSTextAlignment::center) {
            alignment = PANGO_ALIGN_CENTER;
        } else if (label.textAlignment() == NSTextAlignment::right) {
            alignment = PANGO_ALIGN_RIGHT;
        }
        pango_layout_set_alignment(layout_, alignment);
        pango_layout_set_justify(layout_, label.textAlignment() == NSTextAlignment::justified);
        PangoEllipsizeMode ellipsis = PANGO_ELLIPSIZE_NONE;
        switch (label.lineBreakMode()) {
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
        pango_layout_set_ellipsize(layout_, ellipsis);
        pango_layout_set_wrap(layout_, label.lineBreakMode() == NSLineBreakMode::byCharWrapping
                                           ? PANGO_WRAP_CHAR
                                           : PANGO_WRAP_WORD_CHAR);
        // Lines as far apart as layout measured them, so that a label sized to its text
        // holds every line.
        pango_layout_set_line_spacing(layout_, 0);
        pango_layout_set_height(layout_, -1);
        if (const int count = pango_layout_get_line_count(layout_); count > 1) {
            int naturalWidth = 0;
            int naturalHeight = 0;
            pango_layout_get_pixel_size(layout_, &naturalWidth, &naturalHeight);
            const CGFloat lineHeight =
                UIFont(label.font().fontName(), label.displayedPointSize()).lineHeight();
            pango_layout_set_line_spacing(
                layout_, static_cast<float>(lineHeight * count / std::max(1, naturalHeight)));
        }
        // A negative height is a line count; an unlimited label still stops at its bounds.
        pango_layout_set_height(layout_,
                                lines > 0 ? -lines : static_cast<int>(box.height() * PANGO_SCALE));
        int width = 0;
        int height = 0;
        pango_layout_get_pixel_size(layout_, &width, &height);
        UIColor color = label.isHighlighted() && label.highlightedTextColor
                            ? *label.highlightedTextColor
                            : label.textColor();
        if (!label.isEnabled()) {
            color = color.withAlphaComponent(color.alphaComponent() * 0.5);
        }
        cairo_save(cr_);
        cairo_rectangle(cr_, box.minX(), box.minY(), box.width(), box.height());
        cairo_clip(cr_);
        // Text sits in the middle of the label's height, as on the phone.
        cairo_move_to(cr_, box.minX(), box.minY() + (box.height() - height) / 2);
        setColor(cr_, color);
        pango_cairo_show_layout(cr_, layout_);
        cairo_restore(cr_);
    }

    void image(const std::shared_ptr<UIImage>& img, CGRect box, UIViewContentMode mode) {
        if (!img) {
            return;
        }
        auto* surface = images_.surface(img);
        if (surface == nullptr) {
            return;  // a symbol or an image whose pixels were never decoded
        }
        paintSurface(cr_, surface, img->pixelSize(), placed(img->size(), box, mode));
    }

    void playerLayer(const AVPlayerLayer& layer) {
        const CGRect box = layer.frame;
        cairo_save(cr_);
        cairo_rectangle(cr_, box.minX(), box.minY(), box.width(), box.height());
        cairo_clip(cr_);
        cairo_set_source_rgb(cr_, 0, 0, 0);
        cairo_paint(cr_);
        if (auto found = pictures_.find(&layer); found != pictures_.end()) {
            const VideoFrame& frame = *found->second.frame;
            auto mode = UIViewContentMode::scaleAspectFit;
            if (layer.videoGravity() == AVLayerVideoGravityResizeAspectFill) {
                mode = UIViewContentMode::scaleAspectFill;
            } else if (layer.videoGravity() == AVLayerVideoGravityResize) {
                mode = UIViewContentMode::scaleToFill;
            }
            // Placed at its display size, stretched to its pixels' shape and turned upright.
            const CGSize shown{frame.displayWidth(), frame.displayHeight()};
            const CGSize pixels{static_cast<CGFloat>(frame.width),
                                static_cast<CGFloat>(frame.height)};
            paintSurface(cr_, found->second.surface.get(), pixels, placed(shown, box, mode),
                         frame.quarterTurns);
        }
        cairo_restore(cr_);
    }

    void drawSlider(const UISlider& slider, CGRect box) {
        const double span = slider.maximumValue() - slider.minimumValue();
        const double fraction =
            span > 0 ? std::clamp((slider.value() - slider.minimumValue()) / span, 0.0, 1.0) : 0;
        const CGFloat thumb = std::min<CGFloat>(28, box.height());
        const CGFloat left = box.minX() + thumb / 2;
        const CGFloat right = box.maxX() - thumb / 2;
        const CGFloat x = left + (right - left) * fraction;
        const CGFloat y = box.midY();
        cairo_set_line_width(cr_, 4);
        cairo_set_line_cap(cr_, CAIRO_LINE_CAP_ROUND);
        setColor(cr_, slider.minimumTrackTintColor.value_or(slider.tintColor()));
        cairo_move_to(cr_, left, y);
        cairo_line_to(cr_, x, y);
        cairo_stroke(cr_);
        setColor(cr_, slider.maximumTrackTintColor.value_or(UIColor::lightGray()));
        cairo_move_to(cr_, x, y);
        cairo_line_to(cr_, right, y);
        cairo_stroke(cr_);
        if (auto thumbImage = slider.currentThumbImage()) {
            image(thumbImage, {x - thumb / 2, y - thumb / 2, thumb, thumb},
                  UIViewContentMode::center);
            return;
        }
        cairo_arc(cr_, x, y, thumb / 2 - 1, 0, 2 * std::numbers::pi);
        setColor(cr_, slider.thumbTintColor.value_or(UIColor::white()));
        cairo_fill_preserve(cr_);
        setColor(cr_, UIColor::lightGray());
        cairo_set_line_width(cr_, 1);
        cairo_stroke(cr_);
    }

    void progressRing(const CircularProgressView& ring, CGRect box) {
        const CGFloat width = ring.lineWidth();
        const CGFloat radius = std::min(box.width(), box.height()) / 2 - width / 2;
        if (radius <= 0) {
            return;
        }
        cairo_set_line_width(cr_, width);
        if (ring.trackColor()) {
            cairo_arc(cr_, box.midX(), box.midY(), radius, 0, 2 * std::numbers::pi);
            setColor(cr_, *ring.trackColor());
            cairo_stroke(cr_);
        }
        const double progress = std::clamp(ring.progress(), 0.0, 1.0);
        if (progress > 0) {
            const double start = -std::numbers::pi / 2;
            cairo_new_sub_path(cr_);
            cairo_arc(cr_, box.midX(), box.midY(), radius, start,
                      start + progress * 2 * std::numbers::pi);
            setColor(cr_, ring.progressColor());
            cairo_stroke(cr_);
        }
    }

    void activity(const UIActivityIndicatorView& spinner, CGRect box) {
        if (!spinner.isAnimating() && spinner.hidesWhenStopped()) {
            return;
        }
        const CGFloat radius = std::min(box.width(), box.height()) / 2;
        cairo_set_line_width(cr_, std::max<CGFloat>(2, radius / 5));
        cairo_set_line_cap(cr_, CAIRO_LINE_CAP_ROUND);
        constexpr int spokes = 8;
        for (int i = 0; i < spokes; ++i) {
            const double angle = i * 2 * std::numbers::pi / spokes;
            setColor(cr_, spinner.color(), 0.25 + 0.75 * i / spokes);
            cairo_move_to(cr_, box.midX() + std::cos(angle) * radius * 0.45,
                          box.midY() + std::sin(angle) * radius * 0.45);
            cairo_line_to(cr_, box.midX() + std::cos(angle) * radius * 0.9,
                          box.midY() + std::sin(angle) * radius * 0.9);
            cairo_stroke(cr_);
        }
    }

    void pageDots(const UIPageControl& dots, CGRect box) {
        const long pages = dots.numberOfPages();
        if (pages <= 0 || (pages == 1 && dots.hidesForSinglePage())) {
            return;
        }
        constexpr CGFloat diameter = 7;
        constexpr CGFloat spacing = 9;
        const auto count = static_cast<CGFloat>(pages);
        const CGFloat total = count * diameter + (count - 1) * spacing;
        CGFloat x = box.midX() - total / 2 + diameter / 2;
        for (long page = 0; page < pages; ++page, x += diameter + spacing) {
            cairo_arc(cr_, x, box.midY(), diameter / 2, 0, 2 * std::numbers::pi);
            setColor(cr_, page == dots.currentPage()
                              ? dots.currentPageIndicatorTintColor.value_or(UIColor::white())
                              : dots.pageIndicatorTintColor.value_or(
                                    UIColor::white().withAlphaComponent(0.35)));
            cairo_fill(cr_);
        }
    }

    cairo_t* cr_;
    ImageSurfaces& images_;
    const ShownPictures& pictures_;
    const UIView* omitted_;
    bool mark_;
    PangoLayout* layout_;
};

bool treeNeedsWork(const UIView& view) {
    if (view.isHidden()) {
        return false;
    }
    if (view.needsDisplay() || view.needsLayout()) {
        return true;
    }
    return std::any_of(view.subviews().begin(), view.subviews().end(),
                       [](const auto& sub) { return treeNeedsWork(*sub); });
}

// What a frame shows: a fingerprint of everything the painter reads, and the picture each
// player layer shows now (asking for it is also what lets the decoder go on).
struct Scene {
    std::uint64_t fingerprint = 14695981039346656037ULL;
    std::map<const AVPlayerLayer*, std::shared_ptr<const VideoFrame>> frames;
};

class Survey {
  public:
    explicit Survey(Scene& scene) : scene_(scene) {}

    void view(const UIView& v) {
        if (!isDrawn(v)) {
            return;
        }
        const auto& layer = *v.layer();
        pointer(&v);
        rect(v.frame());
        number(v.bounds().minX());
        number(v.bounds().minY());
        number(layer.opacity);
        number(layer.cornerRadius);
        number(layer.borderWidth);
        number(layer.masksToBounds);
        color(layer.borderColor);
        color(v.backgroundColor());
        color(layer.backgroundColor);
        if (const auto* control = dynamic_cast<const UIControl*>(&v)) {
            number(control->isEnabled());
            number(control->isHighlighted());
        }
        content(v);
        for (const auto& sublayer : layer.sublayers()) {
            if (const auto* player = dynamic_cast<const AVPlayerLayer*>(sublayer.get())) {
                playerLayer(*player);
            }
        }
        number(static_cast<double>(v.subviews().size()));
        for (const auto& sub : v.subviews()) {
            view(*sub);
        }
    }

  private:
    void content(const UIView& v) {
        if (const auto* label = dynamic_cast<const UILabel*>(&v)) {
            text(label->text());
            text(label->font().fontName());
            number(label->displayedPointSize());
            color(label->textColor());
            color(label->highlightedTextColor);
            number(label->isHighlighted());
            number(label->isEnabled());
            number(static_cast<double>(label->textAlignment()));
            number(label->numberOfLines());
            number(static_cast<double>(label->lineBreakMode()));
        } else if (const auto* imageView = dynamic_cast<const UIImageView*>(&v)) {
            pointer(imageView->displayedImage().get());
            number(static_cast<double>(imageView->contentMode()));
        } else if (const auto* button = dynamic_cast<const UIButton*>(&v)) {
            pointer(button->currentBackgroundImage().get());
        } else if (const auto* slider = dynamic_cast<const UISlider*>(&v)) {
            number(slider->value());
            number(slider->minimumValue());
            number(slider->maximumValue());
            pointer(slider->currentThumbImage().get());
            color(slider->minimumTrackTintColor);
            color(slider->maximumTrackTintColor);
            color(slider->thumbTintColor);
            color(slider->tintColor());
        } else if (const auto* ring = dynamic_cast<const CircularProgressView*>(&v)) {
            number(ring->progress());
            number(ring->lineWidth());
            color(ring->trackColor());
            color(ring->progressColor());
        } else if (const auto* spinner = dynamic_cast<const UIActivityIndicatorView*>(&v)) {
            number(spinner->isAnimating());
            number(spinner->hidesWhenStopped());
            color(spinner->color());
        } else if (const auto* dots = dynamic_cast<const UIPageControl*>(&v)) {
            number(static_cast<double>(dots->numberOfPages()));
            number(static_cast<double>(dots->currentPage()));
            number(dots->hidesForSinglePage());
            color(dots->pageIndicatorTintColor);
            color(dots->currentPageIndicatorTintColor);
        } else if (const auto* pdf = dynamic_cast<const PDFView*>(&v)) {
            number(pdf->scaleFactor());
            for (const auto& page : pdf->visiblePages()) {
                pointer(page.page.get());
                rect(page.frame);
            }
        } else if (const auto* web = dynamic_cast<const WKWebView*>(&v)) {
            text(web->text());
        }
    }

    void playerLayer(const AVPlayerLayer& layer) {
        number(layer.isHidden);
        if (layer.isHidden) {
            return;
        }
        rect(layer.frame);
        text(layer.videoGravity());
        auto frame = layer.currentFrame();
        const bool drawable = frame && frame->isComplete();
        pointer(drawable ? frame.get() : nullptr);
        if (drawable) {
            scene_.frames[&layer] = std::move(frame);
        }
    }

    // FNV-1a over the bytes of each value.
    void bytes(const void* data, std::size_t size) {
        const auto* p = static_cast<const unsigned char*>(data);
        for (std::size_t i = 0; i < size; ++i) {
            scene_.fingerprint = (scene_.fingerprint ^ p[i]) * 1099511628211ULL;
        }
    }
    void number(double value) { bytes(&value, sizeof value); }
    void pointer(const void* address) {
        const auto bits = reinterpret_cast<std::uintptr_t>(address);
        bytes(&bits, sizeof bits);
    }
    void text(const std::string& value) {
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
        number(c.has_value());
        if (c) {
            color(*c);
        }
    }

    Scene& scene_;
};

// Whether the root, or the view drawn first at the root's full size inside it, paints every
// pixel with an opaque background: then clearing the frame first is wasted work.
bool coveredByOpaqueBackground(const UIView& root) {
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
        const bool scrolled = v->bounds().origin != CGPoint{};
        v = v->subviews().empty() || scrolled ? nullptr : v->subviews().front().get();
    }
    return false;
}

}  // namespace

// MARK: Compositor

void useGlyphTextMetrics() {
    TextMetrics::setWidthMeasure([](const std::string& text, const UIFont& font) {
        static PangoLayout* const layout = [] {
            auto* context = pango_font_map_create_context(pango_cairo_font_map_get_default());
            unhintedMetrics(context);
            auto* made = pango_layout_new(context);
            g_object_unref(context);
            return made;
        }();
        auto* description = fontDescription(font, font.pointSize());
        pango_layout_set_font_description(layout, description);
        pango_font_description_free(description);
        pango_layout_set_text(layout, text.c_str(), -1);
        PangoRectangle logical{};
        pango_layout_get_extents(layout, nullptr, &logical);
        return std::ceil(static_cast<CGFloat>(logical.width) / PANGO_SCALE);
    });
}

struct Compositor::Surface {
    SurfacePtr surface{nullptr, cairo_surface_destroy};
    ImageSurfaces images;
    ShownPictures pictures;
    Scene scene;  // the latest survey of the tree

    void survey(const UIView& root) {
        scene = Scene{};
        Survey(scene).view(root);
    }
};

Compositor::Compositor(CGFloat scale) : scale_(scale > 0 ? scale : 1), surface_(new Surface) {}

Compositor::~Compositor() = default;

bool Compositor::composeIfNeeded(UIView& root) {
    const bool marked = treeNeedsWork(root);
    root.layoutIfNeeded();
    root.displayIfNeeded();
    surface_->survey(root);
    if (valid_ && !marked && surface_->scene.fingerprint == shown_) {
        return false;
    }
    draw(root);
    return true;
}

void Compositor::compose(UIView& root, const UIView* omitted, bool markOmitted) {
    root.layoutIfNeeded();
    root.displayIfNeeded();
    surface_->survey(root);
    draw(root, omitted, markOmitted);
}

void Compositor::draw(UIView& root, const UIView* omitted, bool markOmitted) {
    // Pictures still shown keep their surfaces; the others are let go.
    ShownPictures pictures;
    for (auto& [layer, frame] : surface_->scene.frames) {
        auto& shown = pictures[layer];
        auto old = surface_->pictures.find(layer);
        if (old != surface_->pictures.end() && old->second.frame == frame) {
            shown = std::move(old->second);
        } else {
            shown.surface =
                surfaceFromRGBA(frame->rgba.data(), frame->width, frame->height, frame->stride);
            shown.frame = frame;
        }
    }
    surface_->pictures = std::move(pictures);

    const CGSize size = root.bounds().size;
    const int width = std::max(1, static_cast<int>(std::lround(size.width * scale_)));
    const int height = std::max(1, static_cast<int>(std::lround(size.height * scale_)));
    if (!surface_->surface || width != width_ || height != height_) {
        surface_->surface = SurfacePtr(
            cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height), cairo_surface_destroy);
        width_ = width;
        height_ = height;
    }
    cairo_t* cr = cairo_create(surface_->surface.get());
    if (omitted != nullptr || !coveredByOpaqueBackground(root)) {
        cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
        cairo_set_source_rgba(cr, 0, 0, 0, 1);  // what lies behind every window
        cairo_paint(cr);
        cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    }
    cairo_scale(cr, scale_, scale_);
    cairo_translate(cr, -root.frame().minX(), -root.frame().minY());
    {
        Painter painter(cr, surface_->images, surface_->pictures, omitted, markOmitted);
        painter.view(root);
    }
    cairo_destroy(cr);
    cairo_surface_flush(surface_->surface.get());
    shown_ = surface_->scene.fingerprint;
    valid_ = omitted == nullptr;
    ++compositions_;
}

const std::uint8_t* Compositor::pixels() const {
    return surface_->surface ? cairo_image_surface_get_data(surface_->surface.get()) : nullptr;
}

int Compositor::stride() const {
    return surface_->surface ? cairo_image_surface_get_stride(surface_->surface.get()) : 0;
}

std::uint32_t Compositor::pixelAt(int x, int y) const {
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
        return a == 0 ? 0U : std::min(255U, (premultiplied * 255 + a / 2) / a);
    };
    return (channel((argb >> 16) & 0xff) << 24) | (channel((argb >> 8) & 0xff) << 16) |
           (channel(argb & 0xff) << 8) | a;
}

std::string Compositor::writePNG(const std::string& path) const {
    if (!surface_->surface) {
        return "nothing composed";
    }
    const auto status = cairo_surface_write_to_png(surface_->surface.get(), path.c_str());
    return status == CAIRO_STATUS_SUCCESS ? std::string() : cairo_status_to_string(status);
}
