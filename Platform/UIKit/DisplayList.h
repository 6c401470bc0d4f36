#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "UIKit/Geometry.h"
#include "UIKit/UIColor.h"
#include "UIKit/UIFont.h"

class UIImage;
enum class NSTextAlignment;
enum class NSLineBreakMode;
enum class UIViewContentMode;

// One step of a path: move to (x, y), line to (x, y), an arc around (x, y) of `radius` from
// angle `start` to `end` (radians, clockwise on screen), or a close.
struct DisplayPathStep {
    enum class Kind { move, line, arc, close };
    Kind kind;
    CGFloat x = 0;
    CGFloat y = 0;
    CGFloat radius = 0;
    CGFloat start = 0;
    CGFloat end = 0;
};

// One thing a view draws, in its own coordinates (the origin at its frame's top-left corner,
// whatever its bounds' origin): a rectangle (filled, or stroked when `lineWidth` is set, with
// rounded corners), a run of text laid out in a rectangle, an image placed in a rectangle by a
// content mode (tinted with `color` when `tinted`), a path (filled, or stroked), a blurred
// shadow of a rounded rectangle, or a picture of straight RGBA pixels that `owner` keeps
// alive (a video frame).
struct DisplayItem {
    enum class Kind { rect, text, image, path, shadow, picture };
    Kind kind = Kind::rect;
    CGRect rect;
    UIColor color;
    CGFloat cornerRadius = 0;
    CGFloat lineWidth = 0;

    // Text.
    std::string text;
    UIFont font = UIFont::systemFont(UIFont::labelFontSize);
    int lines = 1;  // 0: as many as the rectangle holds
    NSTextAlignment alignment{};
    NSLineBreakMode lineBreak{};

    // Image and picture.
    std::shared_ptr<UIImage> image;
    UIViewContentMode contentMode{};
    bool tinted = false;
    std::shared_ptr<const void> owner;
    const std::uint8_t* rgba = nullptr;
    int pixelWidth = 0;
    int pixelHeight = 0;
    int rowBytes = 0;
    int quarterTurns = 0;  // turns clockwise that show the picture upright
    CGRect clip;           // the picture's rectangle is cut to this one

    // Path.
    std::vector<DisplayPathStep> steps;
    bool roundCaps = false;

    // Shadow: the blur radius and the offset of the shadow of `rect`; hollow when the shape
    // itself is opaque and covers the shadow's middle.
    CGFloat blur = 0;
    CGSize offset;
    bool hollow = false;
};

// What a view draws of its own, between its background and its subviews; the compositor
// paints it and compares it with the last frame's to decide whether to draw again.
struct DisplayList {
    // Pixels per point of the frame being drawn, for views that rasterize at that scale.
    CGFloat scale = 1;
    std::vector<DisplayItem> items;

    DisplayItem& add(DisplayItem::Kind kind, CGRect rect) {
        items.emplace_back();
        items.back().kind = kind;
        items.back().rect = rect;
        return items.back();
    }
    void fill(CGRect rect, const UIColor& color, CGFloat cornerRadius = 0) {
        auto& item = add(DisplayItem::Kind::rect, rect);
        item.color = color;
        item.cornerRadius = cornerRadius;
    }
    DisplayItem& path(const UIColor& color, CGFloat lineWidth = 0) {
        auto& item = add(DisplayItem::Kind::path, {});
        item.color = color;
        item.lineWidth = lineWidth;
        return item;
    }
    void image(const std::shared_ptr<UIImage>& image, CGRect rect, UIViewContentMode mode,
               const UIColor* tint = nullptr) {
        if (!image) {
            return;
        }
        auto& item = add(DisplayItem::Kind::image, rect);
        item.image = image;
        item.contentMode = mode;
        if (tint != nullptr) {
            item.tinted = true;
            item.color = *tint;
        }
    }
};
