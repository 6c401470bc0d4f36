/*
 * Plain value types for points, sizes, insets and rectangles. A rectangle reads its edges and
 * lengths from its standardized form, so a negative size behaves like a positive one in tests and
 * insets, while offsetBy and equality keep the stored signs.
 */
#pragma once

#include <algorithm>
#include <cmath>

using CGFloat = double;

struct CGPoint {
    CGFloat x = 0;
    CGFloat y = 0;

    static constexpr CGPoint zero() { return {}; }
    bool operator==(const CGPoint&) const = default;
};

struct CGSize {
    CGFloat width = 0;
    CGFloat height = 0;

    static constexpr CGSize zero() { return {}; }
    bool operator==(const CGSize&) const = default;
};

struct UIEdgeInsets {
    CGFloat top = 0;
    CGFloat left = 0;
    CGFloat bottom = 0;
    CGFloat right = 0;

    static constexpr UIEdgeInsets zero() { return {}; }
    bool operator==(const UIEdgeInsets&) const = default;
};

struct CGRect {
    CGPoint origin;
    CGSize size;

    constexpr CGRect() = default;
    constexpr CGRect(CGPoint origin, CGSize size) : origin(origin), size(size) {}
    constexpr CGRect(CGFloat x, CGFloat y, CGFloat width, CGFloat height)
        : origin{x, y}, size{width, height} {}

    static constexpr CGRect zero() { return {}; }

    // A rectangle with a negative size still covers the same area; these read it
    // as the platform does, from its standardized form.
    CGFloat minX() const { return std::min(origin.x, origin.x + size.width); }
    CGFloat maxX() const { return std::max(origin.x, origin.x + size.width); }
    // The centre needs no standardizing: {10, 0, -4, 0} has midX 10 - 2 = 8, the same as its
    // standard form {6, 0, 4, 0}.
    CGFloat midX() const { return origin.x + size.width / 2; }
    CGFloat minY() const { return std::min(origin.y, origin.y + size.height); }
    CGFloat maxY() const { return std::max(origin.y, origin.y + size.height); }
    CGFloat midY() const { return origin.y + size.height / 2; }
    CGFloat width() const { return std::abs(size.width); }
    CGFloat height() const { return std::abs(size.height); }

    // Empty when either stored side is zero, whatever the sign of the other.
    bool isEmpty() const { return size.width == 0 || size.height == 0; }
    // Half-open, like the platform: the maximum edges are outside.
    bool contains(CGPoint p) const {
        return p.x >= minX() && p.x < maxX() && p.y >= minY() && p.y < maxY();
    }
    bool intersects(const CGRect& other) const {
        // Strict comparisons: rectangles that only share an edge, such as {0, 0, 10, 10} and {10,
        // 0, 5, 5}, do not intersect.
        return minX() < other.maxX() && other.minX() < maxX() && minY() < other.maxY() &&
               other.minY() < maxY();
    }
    // The overlap; empty (at the origin) when there is none.
    CGRect intersection(const CGRect& other) const {
        if (!intersects(other)) {
            return {};
        }
        // For example, {0, 0, 10, 10} with {5, 5, 10, 10} gives {5, 5, 5, 5}.
        const CGFloat x = std::max(minX(), other.minX());
        const CGFloat y = std::max(minY(), other.minY());
        return {x, y, std::min(maxX(), other.maxX()) - x, std::min(maxY(), other.maxY()) - y};
    }
    CGRect insetBy(CGFloat dx, CGFloat dy) const {
        // Lengths stop at zero but the origin still moves: {0, 0, 10, 10}.insetBy(6, 0) is {6, 0,
        // 0, 10}.
        return {minX() + dx, minY() + dy, std::max<CGFloat>(0, width() - 2 * dx),
                std::max<CGFloat>(0, height() - 2 * dy)};
    }
    CGRect inset(const UIEdgeInsets& insets) const {
        return {minX() + insets.left, minY() + insets.top,
                std::max<CGFloat>(0, width() - insets.left - insets.right),
                std::max<CGFloat>(0, height() - insets.top - insets.bottom)};
    }
    CGRect offsetBy(CGFloat dx, CGFloat dy) const {
        // Moves the stored origin and keeps the size's sign, unlike the inset methods, which
        // return a standardized rectangle.
        return {origin.x + dx, origin.y + dy, size.width, size.height};
    }

    bool operator==(const CGRect&) const = default;
};
