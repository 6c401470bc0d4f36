/*
 * Keeps layout constraints and solves them into subview frames. Activating a constraint registers
 * it with both of its views and marks them and their superviews for layout. A superview's
 * resolveConstraintFrames then solves each constrained subview one axis at a time through
 * AxisState, taking terms strongest first, and repeats passes while siblings that read each other
 * keep moving. Required constraints that cannot be taken become conflicts, reported once per
 * process for each set. constrainedLength solves a single dimension on its own for callers that
 * measure a view.
 */
#include "UIKit/NSLayoutConstraint.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <iostream>
#include <set>

#include "UIKit/UIView.h"

namespace {

// Each constraint gets the next number at construction and keeps it, so the number identifies it
// in report keys.
std::uint64_t nextSerial() {
    static std::uint64_t serial = 0;
    return ++serial;
}

// Each activation takes the next number, so a constraint activated again becomes the newest.
std::uint64_t nextActivation() {
    static std::uint64_t activation = 0;
    return ++activation;
}

}  // namespace

// Without a second item, the second attribute is forced to notAnAttribute whatever was passed;
// description and the solver test for that value.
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
      constant_(constant),
      serial_(nextSerial()) {}

// Compares items by identity and every number exactly, priority included, so constraints that
// differ only in priority are not the same.
bool NSLayoutConstraint::sameAs(const NSLayoutConstraint& o) const {
    return firstItem() == o.firstItem() && firstAttribute_ == o.firstAttribute_ &&
           relation_ == o.relation_ && secondItem() == o.secondItem() &&
           secondAttribute_ == o.secondAttribute_ && multiplier_ == o.multiplier_ &&
           constant_ == o.constant_ && priority_ == o.priority_;
}

// Marks the superviews too, because a constrained view's frame is solved by its superview's
// layout.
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
    // Keeps priorities from 1 through required: 0 becomes 1, and anything above required becomes
    // required.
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
    // A first item that is gone cannot take a constraint. Switching off still proceeds, so the
    // constraint leaves any view that remains.
    if (active && !first) {
        return;  // nothing to constrain any more
    }
    if (active) {
        // A layout set up again takes the place of its equal; nothing piles up.
        auto existing = first->constraints();
        for (const auto& c : existing) {
            if (c.get() != this && c->sameAs(*this)) {
                c->setActive(false);
            }
        }
        // Numbered before registering, so this constraint sorts first among equal priorities.
        activation_ = nextActivation();
    }
    active_ = active;
    // The constraint must be owned by a shared_ptr here.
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
    // Runs in both directions, so removing a constraint also lays the views out again.
    markLayout();
}

void NSLayoutConstraint::activate(const std::vector<std::shared_ptr<NSLayoutConstraint>>& list) {
    // Null entries are skipped and the rest switch on in list order, so a later twin in the list
    // replaces an earlier one.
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
    // With no other anchor, the constraint has no second item and reads only its constant.
    return std::make_shared<NSLayoutConstraint>(
        item(), attribute_, relation, other != nullptr ? other->item() : nullptr,
        other != nullptr ? other->attribute() : NSLayoutAttribute::notAnAttribute, multiplier,
        constant);
}

// A guide's anchors are owner_'s own attributes, so a constraint made from one lands on owner_.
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

// The slots of one axis are low edge (left, leading, top), high edge, centre and length. Leading
// and trailing fall in the same slots as left and right.
enum class Slot : std::size_t { lo, hi, mid, len };

bool isDimension(NSLayoutAttribute a) {
    return a == NSLayoutAttribute::width || a == NSLayoutAttribute::height;
}

// Every other attribute, notAnAttribute included, counts as horizontal.
bool isVertical(NSLayoutAttribute a) {
    switch (a) {
        case NSLayoutAttribute::top:
        case NSLayoutAttribute::bottom:
        case NSLayoutAttribute::centerY:
        case NSLayoutAttribute::height:
            return true;
        default:
            return false;
    }
}

std::optional<Slot> slotOf(NSLayoutAttribute a) {
    switch (a) {
        case NSLayoutAttribute::left:
        case NSLayoutAttribute::leading:
        case NSLayoutAttribute::top:
            return Slot::lo;
        case NSLayoutAttribute::right:
        case NSLayoutAttribute::trailing:
        case NSLayoutAttribute::bottom:
            return Slot::hi;
        case NSLayoutAttribute::centerX:
        case NSLayoutAttribute::centerY:
            return Slot::mid;
        case NSLayoutAttribute::width:
        case NSLayoutAttribute::height:
            return Slot::len;
        case NSLayoutAttribute::notAnAttribute:
            break;
    }
    return std::nullopt;
}

// Reads the standardized edges, so a negative size still gives the smaller coordinate as the low
// edge.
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

// A relative tolerance with a floor of 1: 100 and 100.00005 differ by 5e-5, which is within 1e-6 ×
// 100.00005, so they count as the same.
bool same(CGFloat a, CGFloat b) {
    // Thirds and halves of a length come back with rounding noise.
    return std::abs(a - b) <= 1e-6 * std::max<CGFloat>({1, std::abs(a), std::abs(b)});
}

// One constraint read from one of its views: that view's attribute <relation> value.
struct Term {
    const NSLayoutConstraint* constraint;
    NSLayoutAttribute attribute;
    NSLayoutRelation relation;
    // The target attribute's value as solved from the other side, in the placing view's
    // coordinates.
    CGFloat value;
    // Read from a view outside the placing view's superview chain, which may itself
    // still be placed from this view.
    bool fromOther;
};

using Clash = std::vector<const NSLayoutConstraint*>;

// A required constraint set aside, and the taken ones it contradicts.
struct Conflict {
    const NSLayoutConstraint* setAside;
    Clash with;
};

// One axis of a frame: low edge, high edge, centre and length as the taken constraints
// fix them; any two fix all four. Lengths also have bounds.
class AxisState {
  public:
    std::optional<CGFloat>& slot(Slot s) { return known_.at(static_cast<std::size_t>(s)); }
    CGFloat minLength() const { return min_.value_or(0); }
    std::optional<CGFloat> maxLength() const { return max_; }

    // The slot's value as the taken equalities fix it, and which ones fix it.
    std::optional<CGFloat> derive(Slot s, Clash* why) const {
        const auto& k = known_;
        auto at = [&](Slot x) { return k.at(static_cast<std::size_t>(x)); };
        if (auto v = at(s)) {
            *why = {by_.at(static_cast<std::size_t>(s))};
            return v;
        }
        // When the slot is unknown, it is worked out from the first two known slots in lo, hi,
        // mid, len order, and why then names the two constraints behind them.
        std::vector<Slot> pair;
        for (Slot x : {Slot::lo, Slot::hi, Slot::mid, Slot::len}) {
            if (x != s && at(x) && pair.size() < 2) {
                pair.push_back(x);
            }
        }
        if (pair.size() < 2) {
            return std::nullopt;
        }
        CGFloat a = *at(pair[0]);
        CGFloat b = *at(pair[1]);
        CGFloat lo = 0;
        CGFloat len = 0;
        // The slot numbers (lo 0, hi 1, mid 2, len 3) make the key first × 4 + second, and only
        // six ordered pairs occur (mid with len is 11). Example: lo 10 and mid 30 give length 40,
        // so hi derives as 50.
        switch (static_cast<int>(pair[0]) * 4 + static_cast<int>(pair[1])) {
            case 1:  // lo, hi
                lo = a, len = b - a;
                break;
            case 2:  // lo, mid
                lo = a, len = 2 * (b - a);
                break;
            case 3:  // lo, len
                lo = a, len = b;
                break;
            case 6:  // hi, mid
                // With hi 50 and mid 30, the length is 2 × 20 = 40 and the low edge is 10.
                len = 2 * (a - b), lo = a - len;
                break;
            case 7:  // hi, len
                lo = a - b, len = b;
                break;
            default:  // mid, len
                lo = a - b / 2, len = b;
                break;
        }
        *why = {by_.at(static_cast<std::size_t>(pair[0])),
                by_.at(static_cast<std::size_t>(pair[1]))};
        switch (s) {
            case Slot::lo:
                return lo;
            case Slot::hi:
                return lo + len;
            case Slot::mid:
                return lo + len / 2;
            case Slot::len:
                return len;
        }
        return std::nullopt;
    }

    // Takes the term unless it contradicts what is taken; answers what it contradicts.
    // An optional length that only the bounds refuse is taken as near as they allow.
    Clash offer(const Term& t, Slot s) {
        // Required means a priority at required or above; only an optional length is clamped
        // below.
        bool required = t.constraint->priority() >= UILayoutPriorityRequired;
        Clash why;
        if (t.relation != NSLayoutRelation::equal) {
            // Inequalities on an edge or centre are dropped, not checked.
            if (s != Slot::len) {
                return {};  // edges follow their equalities only
            }
            return bound(t, t.relation == NSLayoutRelation::greaterThanOrEqual);
        }
        // Once two slots are fixed, every other slot derives, so taken equalities never fix more
        // than two; a third one is only checked against them.
        if (auto d = derive(s, &why)) {
            return same(*d, t.value) ? Clash{} : why;
        }
        CGFloat value = t.value;
        if (s == Slot::len) {
            // An optional length outside the bounds becomes the bound itself. A required one is
            // refused, naming the bound's constraint.
            if (min_ && value < *min_ && !same(value, *min_)) {
                if (required) {
                    return {minBy_};
                }
                value = *min_;
            } else if (max_ && value > *max_ && !same(value, *max_)) {
                if (required) {
                    return {maxBy_};
                }
                value = *max_;
            }
        }
        slot(s) = value;
        by_.at(static_cast<std::size_t>(s)) = t.constraint;
        // An edge that completes the length is checked against the bounds too. Example: with width
        // >= 50 and left == 0 taken, offering right == 30 gives length 30, so right is undone and
        // the answer names left's constraint and the bound's.
        if (auto len = derive(Slot::len, &why); len && s != Slot::len) {
            bool under = min_ && *len < *min_ && !same(*len, *min_);
            bool over = max_ && *len > *max_ && !same(*len, *max_);
            if (under || over) {
                // Undone even when the edge is optional; only lengths are clamped.
                slot(s).reset();
                std::erase(why, t.constraint);
                why.push_back(under ? minBy_ : maxBy_);
                return why;
            }
        }
        return {};
    }

  private:
    // When the length is already fixed, the inequality is only checked. Otherwise it narrows the
    // bounds. Example: width <= 80 followed by width >= 100 answers with the <= constraint.
    Clash bound(const Term& t, bool atLeast) {
        Clash why;
        if (auto len = derive(Slot::len, &why)) {
            bool holds = atLeast ? *len >= t.value : *len <= t.value;
            return holds || same(*len, t.value) ? Clash{} : why;
        }
        if (atLeast) {
            if (max_ && *max_ < t.value && !same(*max_, t.value)) {
                return {maxBy_};
            }
            // A weaker lower bound, such as >= 40 after >= 60, leaves the bound and its constraint
            // as they are.
            if (!min_ || t.value > *min_) {
                min_ = t.value;
                minBy_ = t.constraint;
            }
        } else {
            if (min_ && t.value < *min_ && !same(t.value, *min_)) {
                return {minBy_};
            }
            if (!max_ || t.value < *max_) {
                max_ = t.value;
                maxBy_ = t.constraint;
            }
        }
        return {};
    }

    std::array<std::optional<CGFloat>, 4> known_;
    // Records which constraint fixed each slot; an entry stays null for a slot set directly
    // through slot().
    std::array<const NSLayoutConstraint*, 4> by_{};
    std::optional<CGFloat> min_;
    std::optional<CGFloat> max_;
    const NSLayoutConstraint* minBy_ = nullptr;
    const NSLayoutConstraint* maxBy_ = nullptr;
};

// Walks superviews up to the top; views with different roots are in separate trees and cannot read
// each other.
const UIView* rootOf(const UIView* v) {
    while (auto s = v->superview()) {
        v = s.get();
    }
    return v;
}

// Another view's attribute as `view`'s constraints read it, in `parent`'s coordinates;
// nothing for a view that cannot say yet.
using ValueOf = std::function<std::optional<CGFloat>(const UIView&, NSLayoutAttribute)>;

// `view`'s constraints read from its side (self references go to `selfRefs`) in the
// order they are taken: strongest first; among equal priorities those read from
// constants and from `placer` or its ancestors before those read from other views
// (siblings placed from this view must not place it), then the most recently
// activated first.
std::vector<Term> termsOf(const UIView& view, const UIView& placer, const ValueOf& valueOf,
                          std::vector<const NSLayoutConstraint*>* selfRefs) {
    std::vector<Term> terms;
    for (const auto& c : view.constraints()) {
        auto first = c->firstItem();
        auto second = c->secondItem();
        bool viewIsFirst = first.get() == &view;
        // A constraint between the view and itself goes to selfRefs, or is dropped when selfRefs
        // is null.
        if (viewIsFirst && second.get() == &view) {
            if (selfRefs != nullptr) {
                selfRefs->push_back(c.get());
            }
            continue;
        }
        NSLayoutAttribute target = viewIsFirst ? c->firstAttribute() : c->secondAttribute();
        std::optional<CGFloat> value;
        // With no second item, only a width or height takes its constant; an edge such as "top ==
        // 20" on its own gives no term.
        if (viewIsFirst && !second) {
            if (isDimension(target)) {
                value = c->constant();
            }
        } else if (viewIsFirst) {
            if (auto other = valueOf(*second, c->secondAttribute())) {
                value = *other * c->multiplier() + c->constant();
            }
        } else if (first && c->multiplier() != 0) {
            if (auto other = valueOf(*first, c->firstAttribute())) {
                value = (*other - c->constant()) / c->multiplier();
            }
        }
        if (!value || !slotOf(target)) {
            continue;
        }
        // With the view as second item the relation reads the other way round.
        auto relation = viewIsFirst
                            ? c->relation()
                            : static_cast<NSLayoutRelation>(-static_cast<int>(c->relation()));
        const auto& other = viewIsFirst ? second : first;
        // A term counts as read from another view unless the placer is a descendant of its other
        // item. A constant term has no other item and never counts.
        bool fromOther = other && !placer.isDescendant(other.get());
        terms.push_back({c.get(), target, relation, *value, fromOther});
    }
    // The sort is stable, so terms that tie on all three keys keep the order of the view's
    // constraint list.
    std::stable_sort(terms.begin(), terms.end(), [](const Term& a, const Term& b) {
        if (a.constraint->priority() != b.constraint->priority()) {
            return a.constraint->priority() > b.constraint->priority();
        }
        if (a.fromOther != b.fromOther) {
            return b.fromOther;
        }
        // Newest first: of two equal-priority equalities that disagree, the later-activated one is
        // taken and the older one is set aside.
        return a.constraint->activationOrder() > b.constraint->activationOrder();
    });
    return terms;
}

void offer(AxisState& axis, const Term& t, std::vector<Conflict>* conflicts) {
    // slotOf cannot be empty here, because termsOf dropped terms without a slot.
    Clash clash = axis.offer(t, *slotOf(t.attribute));
    // Refused optional terms vanish quietly; only required ones become conflicts.
    if (!clash.empty() && conflicts != nullptr &&
        t.constraint->priority() >= UILayoutPriorityRequired) {
        conflicts->push_back({t.constraint, std::move(clash)});
    }
}

// Reports each set of constraints that cannot hold together once per process: conflicts
// that share a constraint make one set.
void report(const std::vector<Conflict>& conflicts) {
    static std::set<std::vector<std::uint64_t>> reported;
    std::vector<bool> done(conflicts.size(), false);
    for (std::size_t i = 0; i < conflicts.size(); ++i) {
        if (done[i]) {
            continue;
        }
        std::vector<const NSLayoutConstraint*> involved;
        std::vector<const NSLayoutConstraint*> setAside;
        auto take = [&](const Conflict& c) {
            setAside.push_back(c.setAside);
            involved.push_back(c.setAside);
            involved.insert(involved.end(), c.with.begin(), c.with.end());
        };
        take(conflicts[i]);
        done[i] = true;
        // Repeats until no conflict joins, since one taken late can link to one passed over
        // earlier in the same sweep. Example: with A clashing with B, C with D, and E with B and
        // D, starting at A takes E, and a second sweep then takes C through D.
        for (bool grew = true; grew;) {
            grew = false;
            for (std::size_t j = i + 1; j < conflicts.size(); ++j) {
                const auto& c = conflicts[j];
                bool shares = std::any_of(involved.begin(), involved.end(), [&](auto* x) {
                    return x == c.setAside ||
                           std::find(c.with.begin(), c.with.end(), x) != c.with.end();
                });
                if (!done[j] && shares) {
                    take(c);
                    done[j] = true;
                    grew = true;
                }
            }
        }
        auto byActivation = [](auto& list) {
            // A null entry marks a slot that no constraint fixed.
            std::erase(list, nullptr);
            std::sort(list.begin(), list.end(),
                      [](auto* a, auto* b) { return a->activationOrder() < b->activationOrder(); });
            // A repeated pointer has the same activation number, so sorting places repeats side by
            // side for unique to drop.
            list.erase(std::unique(list.begin(), list.end()), list.end());
        };
        byActivation(involved);
        byActivation(setAside);
        // Keyed by sorted serials, which never change, so the same set found again on a later
        // layout prints nothing.
        std::vector<std::uint64_t> key;
        key.reserve(involved.size());
        for (const auto* c : involved) {
            key.push_back(c->serial());
        }
        std::sort(key.begin(), key.end());
        if (!reported.insert(key).second) {
            continue;
        }
        std::string text = "Unable to satisfy these constraints together:\n";
        for (const auto* c : involved) {
            text += "    " + c->description() + "\n";
        }
        text += "Setting aside, until the conflict goes away:\n";
        for (const auto* c : setAside) {
            text += "    " + c->description() + "\n";
        }
        std::cerr << text << std::flush;
    }
}

// Length comes from the derived length, else the intrinsic length, else the current one. The
// bounds are then applied and the result is kept at or above zero. The origin comes from the first
// stored edge or centre. Example: with only right == 300 and an intrinsic width of 80, the frame
// runs from 220 to 300.
void resolveAxis(AxisState& axis, CGFloat intrinsic, CGFloat currentOrigin, CGFloat currentLength,
                 CGFloat& origin, CGFloat& length) {
    Clash ignored;
    if (auto len = axis.derive(Slot::len, &ignored)) {
        length = *len;
    } else if (intrinsic != UIView::noIntrinsicMetric) {
        length = intrinsic;
    } else {
        length = currentLength;
    }
    length = std::max(length, axis.minLength());
    if (auto most = axis.maxLength()) {
        // The upper bound is applied last; bound() never lets it fall below the lower one.
        length = std::min(length, *most);
    }
    length = std::max<CGFloat>(0, length);
    // The low edge is read first, so a length cut by the bounds keeps the low edge and moves the
    // high one. Example: lo 0 and hi 100 with a maximum of 60 give origin 0 and length 60.
    if (auto lo = axis.slot(Slot::lo)) {
        origin = *lo;
    } else if (auto hi = axis.slot(Slot::hi)) {
        origin = *hi - length;
    } else if (auto mid = axis.slot(Slot::mid)) {
        origin = *mid - length / 2;
    } else {
        origin = currentOrigin;
    }
}

// The frame that `view`'s constraints give it in `parent`'s coordinates; what the
// constraints leave open keeps the intrinsic size or the current frame.
CGRect solveFrame(const UIView& view, const UIView& parent, std::vector<Conflict>& conflicts) {
    const UIView* parentRoot = rootOf(&parent);
    ValueOf valueOf = [&](const UIView& other, NSLayoutAttribute a) -> std::optional<CGFloat> {
        // The parent is read through its bounds, so a subview pinned to its top sits at the
        // bounds' minimum.
        if (&other == &parent) {
            return attributeOf(parent.bounds(), a);
        }
        // Views in another tree share no coordinates and give no term.
        if (other.isDescendant(&view) || rootOf(&other) != parentRoot) {
            return std::nullopt;  // a view is not sized by its own subviews
        }
        // Reads the other view's current frame, which may be from before this pass;
        // resolveConstraintFrames passes again for that reason.
        return attributeOf(other.convertRectTo(other.bounds(), &parent), a);
    };
    std::vector<const NSLayoutConstraint*> selfRefs;
    AxisState h;
    AxisState v;
    for (const auto& t : termsOf(view, parent, valueOf, &selfRefs)) {
        offer(isVertical(t.attribute) ? v : h, t, &conflicts);
    }

    auto slotFor = [&](NSLayoutAttribute a) -> std::optional<CGFloat>* {
        auto s = slotOf(a);
        return s ? &(isVertical(a) ? v : h).slot(*s) : nullptr;
    };
    // Ratios between the view's own dimensions, once one side is known.
    for (int round = 0; round < 2; ++round) {
        for (const auto* c : selfRefs) {
            auto* a = slotFor(c->firstAttribute());
            auto* b = slotFor(c->secondAttribute());
            if (a == nullptr || b == nullptr || c->relation() != NSLayoutRelation::equal) {
                continue;
            }
            // Only an empty side is filled; a ratio between two sides that are both fixed is not
            // checked.
            if (!*a && *b) {
                *a = **b * c->multiplier() + c->constant();
            } else if (*a && !*b && c->multiplier() != 0) {
                *b = (**a - c->constant()) / c->multiplier();
            }
        }
    }

    CGRect current = view.frame();
    CGRect result;
    // Horizontal comes first, because the height may depend on the width.
    resolveAxis(h, view.intrinsicContentSize().width, current.origin.x, current.size.width,
                result.origin.x, result.size.width);
    // A height ratio may depend on a width found only now.
    for (const auto* c : selfRefs) {
        if (c->relation() == NSLayoutRelation::equal &&
            c->firstAttribute() == NSLayoutAttribute::height &&
            c->secondAttribute() == NSLayoutAttribute::width && !v.slot(Slot::len)) {
            // Set straight into the slot, so resolveAxis still clamps it to the vertical bounds.
            // Example: height == width × 0.5 with a resolved width of 320 gives 160.
            v.slot(Slot::len) = result.size.width * c->multiplier() + c->constant();
        }
    }
    // intrinsicHeight receives the solved width, for content whose height follows its width.
    resolveAxis(v, view.intrinsicHeight(result.size.width), current.origin.y, current.size.height,
                result.origin.y, result.size.height);
    return result;
}

std::string nameOf(const std::shared_ptr<UIView>& view) {
    if (!view) {
        return "(gone)";
    }
    const auto& id = view->accessibilityIdentifier();
    // The view's kind, followed by "#" and its identifier when it has one.
    return view->dumpKind() + (id.empty() ? "" : "#" + id);
}

const char* nameOf(NSLayoutAttribute a) {
    switch (a) {
        case NSLayoutAttribute::left:
            return "left";
        case NSLayoutAttribute::right:
            return "right";
        case NSLayoutAttribute::top:
            return "top";
        case NSLayoutAttribute::bottom:
            return "bottom";
        case NSLayoutAttribute::leading:
            return "leading";
        case NSLayoutAttribute::trailing:
            return "trailing";
        case NSLayoutAttribute::width:
            return "width";
        case NSLayoutAttribute::height:
            return "height";
        case NSLayoutAttribute::centerX:
            return "centerX";
        case NSLayoutAttribute::centerY:
            return "centerY";
        case NSLayoutAttribute::notAnAttribute:
            break;
    }
    return "notAnAttribute";
}

}  // namespace

// Reads like "<'id' first width == second width * m + c @p>". A constraint with only a constant
// prints just the number. A multiplier of 1, a zero constant and a required priority are left out.
std::string NSLayoutConstraint::description() const {
    std::string text = "<";
    if (!identifier_.empty()) {
        text += "'" + identifier_ + "' ";
    }
    text += nameOf(firstItem()) + " " + nameOf(firstAttribute_);
    switch (relation_) {
        case NSLayoutRelation::lessThanOrEqual:
            text += " <= ";
            break;
        case NSLayoutRelation::equal:
            text += " == ";
            break;
        case NSLayoutRelation::greaterThanOrEqual:
            text += " >= ";
            break;
    }
    if (secondAttribute_ == NSLayoutAttribute::notAnAttribute) {
        text += dumpNumber(constant_);
    } else {
        text += nameOf(secondItem()) + " " + nameOf(secondAttribute_);
        if (multiplier_ != 1) {
            text += " * " + dumpNumber(multiplier_);
        }
        if (constant_ != 0) {
            // A negative constant prints as " - " followed by its magnitude.
            text += (constant_ > 0 ? " + " : " - ") + dumpNumber(std::abs(constant_));
        }
    }
    if (priority_ < UILayoutPriorityRequired) {
        text += " @" + dumpNumber(priority_);
    }
    return text + ">";
}

// Solves one dimension from this view's own constraints alone. Other views contribute only their
// width or height, and only when they are settled: not in placedWith, not inside this view, and in
// the same tree. Returns the fixed length, if any, with the bounds.
ConstrainedLength UIView::constrainedLength(NSLayoutAttribute dimension,
                                            const std::vector<std::shared_ptr<UIView>>& placedWith,
                                            bool reportConflicts) const {
    const UIView* root = rootOf(this);
    ValueOf valueOf = [&](const UIView& other, NSLayoutAttribute a) -> std::optional<CGFloat> {
        bool placedNow = std::any_of(placedWith.begin(), placedWith.end(),
                                     [&](const auto& p) { return p.get() == &other; });
        // Edges are left out, so only size ties such as width == other.width × 2 count.
        if (!isDimension(a) || placedNow || other.isDescendant(this) || rootOf(&other) != root) {
            return std::nullopt;
        }
        return attributeOf(other.bounds(), a);
    };
    AxisState axis;
    std::vector<Conflict> conflicts;
    // A view with no superview ranks terms against itself. Self-references are dropped, since
    // selfRefs is null here.
    for (const auto& t :
         termsOf(*this, superview_ != nullptr ? *superview_ : *this, valueOf, nullptr)) {
        if (t.attribute == dimension) {
            offer(axis, t, &conflicts);
        }
    }
    if (reportConflicts) {
        report(conflicts);
    }
    // Only lengths are offered, so the length slot is the only one that can be set.
    return {axis.slot(Slot::len), axis.minLength(), axis.maxLength()};
}

// Places each subview that has constraints, does not translate its mask and is not arranged by
// this view; other subviews keep their frames.
void UIView::resolveConstraintFrames() {
    std::vector<std::shared_ptr<UIView>> targets;
    for (const auto& sub : subviews_) {
        if (!sub->translatesMask_ && !sub->constraints_.empty() && !arrangesSubview(*sub)) {
            targets.push_back(sub);
        }
    }
    // Siblings may depend on each other: repeat until nothing moves (bounded). Only the
    // last pass's conflicts are real: earlier ones may read siblings not placed yet.
    std::vector<Conflict> conflicts;
    // Runs at most one pass more than there are targets, so three targets give four passes. It
    // stops early after a pass that moves nothing.
    for (std::size_t pass = 0; pass <= targets.size(); ++pass) {
        bool changed = false;
        conflicts.clear();
        for (const auto& t : targets) {
            CGRect f = solveFrame(*t, *this, conflicts);
            if (f != t->frame_) {
                // Only a changed frame is set, so a settled layout ends with a pass that sets
                // nothing.
                t->setFrame(f);
                changed = true;
            }
        }
        if (!changed) {
            break;
        }
    }
    // Reported after the loop, so only the last pass's conflicts are shown, even when the passes
    // ran out before the frames stopped moving.
    report(conflicts);
}
