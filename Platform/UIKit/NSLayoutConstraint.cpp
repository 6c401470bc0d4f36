#include "UIKit/NSLayoutConstraint.h"

#include <algorithm>

#include "UIKit/UIView.h"

NSLayoutConstraint::NSLayoutConstraint(const std::shared_ptr<UIView>& firstItem,
                                       NSLayoutAttribute firstAttribute, NSLayoutRelation relation,
                                       const std::shared_ptr<UIView>& secondItem,
                                       NSLayoutAttribute secondAttribute, CGFloat multiplier,
                                       CGFloat constant)
    : firstItem_(firstItem),
      firstAttribute_(firstAttribute),
      relation_(relation),
      secondItem_(secondItem),
      secondAttribute_(secondItem ? secondAttribute : NSLayoutAttribute::notAnAttribute),
      multiplier_(multiplier),
      constant_(constant) {}

void NSLayoutConstraint::markLayout() const {
    for (const auto& item : {firstItem(), secondItem()}) {
        if (!item) {
            continue;
        }
        item->setNeedsLayout();
        if (auto s = item->superview()) {
            s->setNeedsLayout();
        }
    }
}

void NSLayoutConstraint::setConstant(CGFloat constant) {
    constant_ = constant;
    if (active_) {
        markLayout();
    }
}

void NSLayoutConstraint::setPriority(UILayoutPriority priority) {
    priority_ = std::clamp<UILayoutPriority>(priority, 1, UILayoutPriorityRequired);
    if (active_) {
        markLayout();
    }
}

void NSLayoutConstraint::setActive(bool active) {
    if (active == active_) {
        return;
    }
    auto first = firstItem();
    auto second = secondItem();
    if (active && !first) {
        return;  // nothing to constrain any more
    }
    active_ = active;
    auto self = shared_from_this();
    for (const auto& item : {first, second}) {
        if (!item) {
            continue;
        }
        if (active) {
            item->registerConstraint(self);
        } else {
            item->unregisterConstraint(this);
        }
    }
    markLayout();
}

void NSLayoutConstraint::activate(const std::vector<std::shared_ptr<NSLayoutConstraint>>& list) {
    for (const auto& c : list) {
        if (c) {
            c->setActive(true);
        }
    }
}

void NSLayoutConstraint::deactivate(const std::vector<std::shared_ptr<NSLayoutConstraint>>& list) {
    for (const auto& c : list) {
        if (c) {
            c->setActive(false);
        }
    }
}

NSLayoutConstraintPtr NSLayoutAnchorBase::make(NSLayoutRelation relation,
                                               const NSLayoutAnchorBase* other, CGFloat multiplier,
                                               CGFloat constant) const {
    return std::make_shared<NSLayoutConstraint>(
        item(), attribute_, relation, other != nullptr ? other->item() : nullptr,
        other != nullptr ? other->attribute() : NSLayoutAttribute::notAnAttribute, multiplier,
        constant);
}

NSLayoutXAxisAnchor UILayoutGuide::leadingAnchor() const {
    return {owner_, NSLayoutAttribute::leading};
}
NSLayoutXAxisAnchor UILayoutGuide::trailingAnchor() const {
    return {owner_, NSLayoutAttribute::trailing};
}
NSLayoutXAxisAnchor UILayoutGuide::leftAnchor() const {
    return {owner_, NSLayoutAttribute::left};
}
NSLayoutXAxisAnchor UILayoutGuide::rightAnchor() const {
    return {owner_, NSLayoutAttribute::right};
}
NSLayoutXAxisAnchor UILayoutGuide::centerXAnchor() const {
    return {owner_, NSLayoutAttribute::centerX};
}
NSLayoutYAxisAnchor UILayoutGuide::topAnchor() const {
    return {owner_, NSLayoutAttribute::top};
}
NSLayoutYAxisAnchor UILayoutGuide::bottomAnchor() const {
    return {owner_, NSLayoutAttribute::bottom};
}
NSLayoutYAxisAnchor UILayoutGuide::centerYAnchor() const {
    return {owner_, NSLayoutAttribute::centerY};
}
NSLayoutDimension UILayoutGuide::widthAnchor() const {
    return {owner_, NSLayoutAttribute::width};
}
NSLayoutDimension UILayoutGuide::heightAnchor() const {
    return {owner_, NSLayoutAttribute::height};
}

// MARK: Solving

namespace {

// One axis of a frame: the low edge, high edge, centre and length, each known or not.
struct Axis {
    std::optional<CGFloat> lo, hi, mid, len;
    CGFloat minLen = 0;
    CGFloat maxLen = -1;  // none
};

struct Slots {
    Axis h, v;

    std::optional<CGFloat>* slot(NSLayoutAttribute a) {
        switch (a) {
            case NSLayoutAttribute::left:
            case NSLayoutAttribute::leading:
                return &h.lo;
            case NSLayoutAttribute::right:
            case NSLayoutAttribute::trailing:
                return &h.hi;
            case NSLayoutAttribute::centerX:
                return &h.mid;
            case NSLayoutAttribute::width:
                return &h.len;
            case NSLayoutAttribute::top:
                return &v.lo;
            case NSLayoutAttribute::bottom:
                return &v.hi;
            case NSLayoutAttribute::centerY:
                return &v.mid;
            case NSLayoutAttribute::height:
                return &v.len;
            case NSLayoutAttribute::notAnAttribute:
                break;
        }
        return nullptr;
    }
};

std::optional<CGFloat> attributeOf(CGRect r, NSLayoutAttribute a) {
    switch (a) {
        case NSLayoutAttribute::left:
        case NSLayoutAttribute::leading:
            return r.minX();
        case NSLayoutAttribute::right:
        case NSLayoutAttribute::trailing:
            return r.maxX();
        case NSLayoutAttribute::centerX:
            return r.midX();
        case NSLayoutAttribute::width:
            return r.width();
        case NSLayoutAttribute::top:
            return r.minY();
        case NSLayoutAttribute::bottom:
            return r.maxY();
        case NSLayoutAttribute::centerY:
            return r.midY();
        case NSLayoutAttribute::height:
            return r.height();
        case NSLayoutAttribute::notAnAttribute:
            break;
    }
    return std::nullopt;
}

bool isDimension(NSLayoutAttribute a) {
    return a == NSLayoutAttribute::width || a == NSLayoutAttribute::height;
}

void resolveAxis(Axis& axis, CGFloat intrinsic, CGFloat currentOrigin, CGFloat currentLength,
                 CGFloat& origin, CGFloat& length) {
    if (axis.len) {
        length = *axis.len;
    } else if (axis.lo && axis.hi) {
        length = *axis.hi - *axis.lo;
    } else if (axis.lo && axis.mid) {
        length = 2 * (*axis.mid - *axis.lo);
    } else if (axis.hi && axis.mid) {
        length = 2 * (*axis.hi - *axis.mid);
    } else if (intrinsic != UIView::noIntrinsicMetric) {
        length = intrinsic;
    } else {
        length = currentLength;
    }
    length = std::max(length, axis.minLen);
    if (axis.maxLen >= 0) {
        length = std::min(length, axis.maxLen);
    }
    length = std::max<CGFloat>(0, length);
    if (axis.lo) {
        origin = *axis.lo;
    } else if (axis.hi) {
        origin = *axis.hi - length;
    } else if (axis.mid) {
        origin = *axis.mid - length / 2;
    } else {
        origin = currentOrigin;
    }
}

// The frame that `view`'s constraints give it in `parent`'s coordinates; what the
// constraints leave open keeps the intrinsic size or the current frame.
CGRect solveFrame(const UIView& view, const UIView& parent) {
    std::vector<NSLayoutConstraintPtr> list(view.constraints().begin(), view.constraints().end());
    std::stable_sort(list.begin(), list.end(),
                     [](const auto& a, const auto& b) { return a->priority() > b->priority(); });

    Slots slots;
    std::vector<NSLayoutConstraint*> selfRefs;
    const UIView* parentRoot = &parent;
    while (auto s = parentRoot->superview()) {
        parentRoot = s.get();
    }

    auto valueOf = [&](const std::shared_ptr<UIView>& other,
                       NSLayoutAttribute a) -> std::optional<CGFloat> {
        if (other.get() == &parent) {
            return attributeOf(parent.bounds(), a);
        }
        if (other->isDescendant(&view)) {
            return std::nullopt;  // a view is not sized by its own subviews
        }
        const UIView* root = other.get();
        while (auto s = root->superview()) {
            root = s.get();
        }
        if (root != parentRoot) {
            return std::nullopt;
        }
        return attributeOf(other->convertRectTo(other->bounds(), &parent), a);
    };

    for (const auto& c : list) {
        auto first = c->firstItem();
        auto second = c->secondItem();
        bool viewIsFirst = first.get() == &view;
        bool viewIsSecond = second.get() == &view;
        if (viewIsFirst && viewIsSecond) {
            selfRefs.push_back(c.get());
            continue;
        }
        NSLayoutAttribute target = viewIsFirst ? c->firstAttribute() : c->secondAttribute();
        std::optional<CGFloat>* slot = slots.slot(target);
        if (slot == nullptr) {
            continue;
        }
        std::optional<CGFloat> value;
        if (viewIsFirst && !second) {
            if (!isDimension(target)) {
                continue;
            }
            value = c->constant();
        } else if (viewIsFirst) {
            auto other = valueOf(second, c->secondAttribute());
            if (other) {
                value = *other * c->multiplier() + c->constant();
            }
        } else if (first && c->multiplier() != 0) {
            auto other = valueOf(first, c->firstAttribute());
            if (other) {
                value = (*other - c->constant()) / c->multiplier();
            }
        }
        if (!value) {
            continue;
        }
        if (c->relation() == NSLayoutRelation::equal) {
            if (!*slot) {
                *slot = value;
            }
            continue;
        }
        // Inequalities bound the lengths only; edges follow their equalities.
        if (!isDimension(target)) {
            continue;
        }
        Axis& axis = target == NSLayoutAttribute::width ? slots.h : slots.v;
        // With the view as second item the relation reads the other way round.
        bool atLeast = (c->relation() == NSLayoutRelation::greaterThanOrEqual) == viewIsFirst;
        if (atLeast) {
            axis.minLen = std::max(axis.minLen, *value);
        } else {
            axis.maxLen = axis.maxLen < 0 ? *value : std::min(axis.maxLen, *value);
        }
    }

    // Ratios between the view's own dimensions, once one side is known.
    for (int round = 0; round < 2; ++round) {
        for (auto* c : selfRefs) {
            auto* a = slots.slot(c->firstAttribute());
            auto* b = slots.slot(c->secondAttribute());
            if (a == nullptr || b == nullptr || c->relation() != NSLayoutRelation::equal) {
                continue;
            }
            if (!*a && *b) {
                *a = **b * c->multiplier() + c->constant();
            } else if (*a && !*b && c->multiplier() != 0) {
                *b = (**a - c->constant()) / c->multiplier();
            }
        }
    }

    CGRect current = view.frame();
    CGRect result;
    resolveAxis(slots.h, view.intrinsicContentSize().width, current.origin.x, current.size.width,
                result.origin.x, result.size.width);
    // A height ratio may depend on a width found only now.
    for (auto* c : selfRefs) {
        if (c->relation() == NSLayoutRelation::equal &&
            c->firstAttribute() == NSLayoutAttribute::height &&
            c->secondAttribute() == NSLayoutAttribute::width && !slots.v.len) {
            slots.v.len = result.size.width * c->multiplier() + c->constant();
        }
    }
    resolveAxis(slots.v, view.intrinsicHeight(result.size.width), current.origin.y,
                current.size.height, result.origin.y, result.size.height);
    return result;
}

}  // namespace

void UIView::resolveConstraintFrames() {
    std::vector<std::shared_ptr<UIView>> targets;
    for (const auto& sub : subviews_) {
        if (!sub->translatesMask_ && !sub->constraints_.empty() && !arrangesSubview(*sub)) {
            targets.push_back(sub);
        }
    }
    // Siblings may depend on each other: repeat until nothing moves (bounded).
    for (std::size_t pass = 0; pass <= targets.size(); ++pass) {
        bool changed = false;
        for (const auto& t : targets) {
            CGRect f = solveFrame(*t, *this);
            if (f != t->frame_) {
                t->setFrame(f);
                changed = true;
            }
        }
        if (!changed) {
            break;
        }
    }
}
