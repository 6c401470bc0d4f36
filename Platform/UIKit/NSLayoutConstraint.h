#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "UIKit/Geometry.h"

class UIView;

enum class NSLayoutAttribute {
    notAnAttribute,
    left,
    right,
    top,
    bottom,
    leading,
    trailing,
    width,
    height,
    centerX,
    centerY,
};

enum class NSLayoutRelation { lessThanOrEqual = -1, equal = 0, greaterThanOrEqual = 1 };

using UILayoutPriority = float;
inline constexpr UILayoutPriority UILayoutPriorityRequired = 1000;
inline constexpr UILayoutPriority UILayoutPriorityDefaultHigh = 750;
inline constexpr UILayoutPriority UILayoutPriorityDefaultLow = 250;
inline constexpr UILayoutPriority UILayoutPriorityFittingSizeLevel = 50;

// firstItem.firstAttribute <relation> secondItem.secondAttribute * multiplier + constant.
// The items are held weakly; the views own the constraints that involve them while
// the constraint is active.
//
// Solving takes a view's constraints strongest first; among equal priorities, those
// that read only constants, the superview or its ancestors before those that read other
// views (a sibling may be placed from this view), then the most recently activated
// first. One that contradicts those already taken is set aside while the contradiction
// lasts. An optional one is met as nearly as the taken ones
// allow, silently. Required ones that cannot hold together are printed to standard
// error, once per set of constraints, with the ones set aside. Activating a constraint
// equal to an active one (same views, attributes, relation, multiplier, constant and
// priority) deactivates the older one, so a layout set up again does not pile up.
class NSLayoutConstraint : public std::enable_shared_from_this<NSLayoutConstraint> {
  public:
    NSLayoutConstraint(const std::shared_ptr<UIView>& firstItem, NSLayoutAttribute firstAttribute,
                       NSLayoutRelation relation, const std::shared_ptr<UIView>& secondItem,
                       NSLayoutAttribute secondAttribute, CGFloat multiplier, CGFloat constant);

    std::shared_ptr<UIView> firstItem() const { return firstItem_.lock(); }
    std::shared_ptr<UIView> secondItem() const { return secondItem_.lock(); }
    NSLayoutAttribute firstAttribute() const { return firstAttribute_; }
    NSLayoutAttribute secondAttribute() const { return secondAttribute_; }
    NSLayoutRelation relation() const { return relation_; }
    CGFloat multiplier() const { return multiplier_; }

    CGFloat constant() const { return constant_; }
    void setConstant(CGFloat constant);
    UILayoutPriority priority() const { return priority_; }
    void setPriority(UILayoutPriority priority);
    const std::string& identifier() const { return identifier_; }
    void setIdentifier(std::string identifier) { identifier_ = std::move(identifier); }

    bool isActive() const { return active_; }
    void setActive(bool active);
    // Rises with each activation: the newer of two equal-priority constraints wins.
    std::uint64_t activationOrder() const { return activation_; }
    // Unique to this constraint for the life of the process.
    std::uint64_t serial() const { return serial_; }
    // As console lines show it, e.g. `<UIView#menuView width == UIView#root width * 0.5>`.
    std::string description() const;

    static void activate(const std::vector<std::shared_ptr<NSLayoutConstraint>>& constraints);
    static void deactivate(const std::vector<std::shared_ptr<NSLayoutConstraint>>& constraints);

  private:
    friend class UIView;
    void markLayout() const;
    bool sameAs(const NSLayoutConstraint& other) const;

    std::weak_ptr<UIView> firstItem_;
    NSLayoutAttribute firstAttribute_;
    NSLayoutRelation relation_;
    std::weak_ptr<UIView> secondItem_;
    NSLayoutAttribute secondAttribute_;
    CGFloat multiplier_;
    CGFloat constant_;
    UILayoutPriority priority_ = UILayoutPriorityRequired;
    std::string identifier_;
    bool active_ = false;
    std::uint64_t activation_ = 0;
    std::uint64_t serial_;
};

using NSLayoutConstraintPtr = std::shared_ptr<NSLayoutConstraint>;

// What a view's own width or height constraints allow, for a container that places the
// view itself: an exact length, or bounds.
struct ConstrainedLength {
    std::optional<CGFloat> length;
    CGFloat minimum = 0;
    std::optional<CGFloat> maximum;

    CGFloat clamp(CGFloat value) const {
        value = std::max(value, minimum);
        return maximum ? std::min(value, *maximum) : value;
    }
};

// One attribute of one view, from which constraints are made. The anchor kinds
// (x axis, y axis, dimension) only combine with their own kind.
class NSLayoutAnchorBase {
  public:
    NSLayoutAnchorBase(std::weak_ptr<UIView> item, NSLayoutAttribute attribute)
        : item_(std::move(item)), attribute_(attribute) {}
    std::shared_ptr<UIView> item() const { return item_.lock(); }
    NSLayoutAttribute attribute() const { return attribute_; }

  protected:
    NSLayoutConstraintPtr make(NSLayoutRelation relation, const NSLayoutAnchorBase* other,
                               CGFloat multiplier, CGFloat constant) const;

  private:
    std::weak_ptr<UIView> item_;
    NSLayoutAttribute attribute_;
};

template <class Kind>
class NSLayoutAnchor : public NSLayoutAnchorBase {
  public:
    using NSLayoutAnchorBase::NSLayoutAnchorBase;

    NSLayoutConstraintPtr constraint(const Kind& other, CGFloat constant = 0) const {
        return make(NSLayoutRelation::equal, &other, 1, constant);
    }
    NSLayoutConstraintPtr constraintEqualTo(const Kind& other, CGFloat constant = 0) const {
        return make(NSLayoutRelation::equal, &other, 1, constant);
    }
    NSLayoutConstraintPtr constraintGreaterThanOrEqualTo(const Kind& other,
                                                         CGFloat constant = 0) const {
        return make(NSLayoutRelation::greaterThanOrEqual, &other, 1, constant);
    }
    NSLayoutConstraintPtr constraintLessThanOrEqualTo(const Kind& other,
                                                      CGFloat constant = 0) const {
        return make(NSLayoutRelation::lessThanOrEqual, &other, 1, constant);
    }
};

class NSLayoutXAxisAnchor : public NSLayoutAnchor<NSLayoutXAxisAnchor> {
  public:
    using NSLayoutAnchor::NSLayoutAnchor;
};

class NSLayoutYAxisAnchor : public NSLayoutAnchor<NSLayoutYAxisAnchor> {
  public:
    using NSLayoutAnchor::NSLayoutAnchor;
};

class NSLayoutDimension : public NSLayoutAnchor<NSLayoutDimension> {
  public:
    using NSLayoutAnchor::NSLayoutAnchor;
    using NSLayoutAnchor::constraint;

    NSLayoutConstraintPtr constraint(const NSLayoutDimension& other, CGFloat multiplier,
                                     CGFloat constant) const {
        return make(NSLayoutRelation::equal, &other, multiplier, constant);
    }
    NSLayoutConstraintPtr constraintEqualTo(const NSLayoutDimension& other, CGFloat multiplier,
                                            CGFloat constant) const {
        return make(NSLayoutRelation::equal, &other, multiplier, constant);
    }
    using NSLayoutAnchor::constraintGreaterThanOrEqualTo;
    NSLayoutConstraintPtr constraintGreaterThanOrEqualTo(const NSLayoutDimension& other,
                                                         CGFloat multiplier,
                                                         CGFloat constant) const {
        return make(NSLayoutRelation::greaterThanOrEqual, &other, multiplier, constant);
    }
    using NSLayoutAnchor::constraintLessThanOrEqualTo;
    NSLayoutConstraintPtr constraintLessThanOrEqualTo(const NSLayoutDimension& other,
                                                      CGFloat multiplier, CGFloat constant) const {
        return make(NSLayoutRelation::lessThanOrEqual, &other, multiplier, constant);
    }
    NSLayoutConstraintPtr constraintEqualToConstant(CGFloat constant) const {
        return make(NSLayoutRelation::equal, nullptr, 1, constant);
    }
    NSLayoutConstraintPtr constraintGreaterThanOrEqualToConstant(CGFloat constant) const {
        return make(NSLayoutRelation::greaterThanOrEqual, nullptr, 1, constant);
    }
    NSLayoutConstraintPtr constraintLessThanOrEqualToConstant(CGFloat constant) const {
        return make(NSLayoutRelation::lessThanOrEqual, nullptr, 1, constant);
    }
};

// A rectangle that constraints can refer to. Headless screens have no bars or
// notches, so the safe area guide covers its whole view.
class UILayoutGuide {
  public:
    explicit UILayoutGuide(std::weak_ptr<UIView> owner) : owner_(std::move(owner)) {}
    NSLayoutXAxisAnchor leadingAnchor() const;
    NSLayoutXAxisAnchor trailingAnchor() const;
    NSLayoutXAxisAnchor leftAnchor() const;
    NSLayoutXAxisAnchor rightAnchor() const;
    NSLayoutXAxisAnchor centerXAnchor() const;
    NSLayoutYAxisAnchor topAnchor() const;
    NSLayoutYAxisAnchor bottomAnchor() const;
    NSLayoutYAxisAnchor centerYAnchor() const;
    NSLayoutDimension widthAnchor() const;
    NSLayoutDimension heightAnchor() const;

  private:
    std::weak_ptr<UIView> owner_;
};
