/*
 * Places the arranged subviews in a row or column inside the bounds, inset by the margins when
 * margin-relative arrangement is on. Each setter and each change to the arranged list ends in
 * changed(), which only invalidates the intrinsic content size. layoutSubviews works in a fixed
 * order: cross sizes first, then each view's preferred length along the axis, then the
 * distribution's sizes and origins, then alignment offsets and frames. intrinsicContentSize and
 * intrinsicHeight sum the same preferred lengths with spacing and margins. Hidden views are
 * skipped throughout through visibleArranged().
 */
#include "UIKit/UIStackView.h"

#include <algorithm>
#include <numeric>

namespace {

bool horizontal(UILayoutConstraintAxis axis) {
    return axis == UILayoutConstraintAxis::horizontal;
}

// How long an arranged view wants to be along `axis`: what its constraints fix, else
// its intrinsic size (a height at `crossWidth` when known) within their bounds; no
// length when it has neither. Views of `placedWith` are being placed and unknown.
struct Preferred {
    std::optional<CGFloat> length;
    ConstrainedLength range;
};

// A length fixed by constraints wins outright. Otherwise the intrinsic size is clamped into the
// constraint range. crossWidth only matters for heights, so rows never use it. Only layoutSubviews
// passes reportConflicts as true.
Preferred preferredLength(const UIView& view, UILayoutConstraintAxis axis,
                          std::optional<CGFloat> crossWidth,
                          const std::vector<std::shared_ptr<UIView>>& placedWith,
                          bool reportConflicts = false) {
    bool h = horizontal(axis);
    auto range = view.constrainedLength(h ? NSLayoutAttribute::width : NSLayoutAttribute::height,
                                        placedWith, reportConflicts);
    if (range.length) {
        return {range.length, range};
    }
    CGFloat intrinsic =
        h ? view.intrinsicContentSize().width
          : (crossWidth ? view.intrinsicHeight(*crossWidth) : view.intrinsicContentSize().height);
    if (intrinsic == UIView::noIntrinsicMetric) {
        return {std::nullopt, range};
    }
    return {range.clamp(intrinsic), range};
}

// Gives the `flexible` views equal lengths that add up to `room`, each within its
// bounds: the views that a bound stops take that bound and the others share the rest.
// What nobody can take stays unused.
void share(CGFloat room, std::vector<std::size_t> flexible, std::vector<CGFloat>& sizes,
           const std::vector<Preferred>& preferred) {
    // Each pass splits the room evenly. When any view's minimum exceeds that share, only those
    // views are settled, at their minimum. Otherwise the views whose maximum falls below the share
    // are settled at their maximum. Minimums go first because settling them lowers the share,
    // which can free views that a maximum seemed to stop. Example: room 300 with three views, one
    // with minimum 150: the share is 100, so that view takes 150 and the other two split the
    // remaining 150 as 75 each.
    while (!flexible.empty()) {
        CGFloat each = room / static_cast<CGFloat>(flexible.size());
        auto below = [&](std::size_t i) { return preferred[i].range.minimum > each; };
        auto above = [&](std::size_t i) {
            const auto& most = preferred[i].range.maximum;
            return most && *most < each;
        };
        bool anyBelow = std::any_of(flexible.begin(), flexible.end(), below);
        auto stopped = std::partition(flexible.begin(), flexible.end(), [&](std::size_t i) {
            return anyBelow ? !below(i) : !above(i);
        });
        // No view was stopped by a bound, so every remaining view takes the same share and the
        // loop ends.
        if (stopped == flexible.end()) {
            for (auto i : flexible) {
                sizes[i] = each;
            }
            return;
        }
        for (auto it = stopped; it != flexible.end(); ++it) {
            sizes[*it] = preferred[*it].range.clamp(each);
            room -= sizes[*it];
        }
        // Settled views leave the set. If every view was stopped, the loop ends with the rest of
        // the room unused.
        flexible.erase(stopped, flexible.end());
    }
}

// The frame's present length along the axis. Layout falls back to it for views that have no
// preferred length.
CGFloat currentLength(const UIView& view, UILayoutConstraintAxis axis) {
    return horizontal(axis) ? view.frame().size.width : view.frame().size.height;
}

}  // namespace

void UIStackView::setArrangedSubviews(const std::vector<std::shared_ptr<UIView>>& views) {
    for (const auto& v : views) {
        addArrangedSubview(v);
    }
}

void UIStackView::addArrangedSubview(const std::shared_ptr<UIView>& view) {
    insertArrangedSubview(view, arranged_.size());
}

// A null view and the stack itself are ignored. A view that is already arranged is moved rather
// than duplicated. Once it is erased, the slots after its old place shift down by one, hence the
// decrement. Example: moving A in [A,B,C] to index 2 gives index 1 and the order [B,A,C]. An index
// past the end appends.
void UIStackView::insertArrangedSubview(const std::shared_ptr<UIView>& view, std::size_t index) {
    if (!view || view.get() == this) {
        return;
    }
    auto it = std::find(arranged_.begin(), arranged_.end(), view);
    if (it != arranged_.end()) {
        auto old = static_cast<std::size_t>(it - arranged_.begin());
        arranged_.erase(it);
        if (old < index) {
            --index;
        }
    }
    index = std::min(index, arranged_.size());
    arranged_.insert(arranged_.begin() + static_cast<std::ptrdiff_t>(index), view);
    view->setTranslatesAutoresizingMaskIntoConstraints(false);
    if (view->superview().get() != this) {
        addSubview(view);
    }
    changed();
}

void UIStackView::removeArrangedSubview(const std::shared_ptr<UIView>& view) {
    std::erase(arranged_, view);
    changed();
}

// Keeps arranged_ in step when a subview leaves the stack, matching by raw pointer because only
// that is given.
void UIStackView::willRemoveSubview(UIView* subview) {
    std::erase_if(arranged_, [subview](const auto& v) { return v.get() == subview; });
    changed();
}

void UIStackView::setAxis(UILayoutConstraintAxis axis) {
    axis_ = axis;
    changed();
}

void UIStackView::setAlignment(UIStackViewAlignment alignment) {
    alignment_ = alignment;
    changed();
}

void UIStackView::setDistribution(UIStackViewDistribution distribution) {
    distribution_ = distribution;
    changed();
}

void UIStackView::setSpacing(CGFloat spacing) {
    spacing_ = spacing;
    changed();
}

void UIStackView::setLayoutMarginsRelativeArrangement(bool relative) {
    marginsRelative_ = relative;
    changed();
}

void UIStackView::setLayoutMargins(UIEdgeInsets margins) {
    margins_ = margins;
    changed();
}

void UIStackView::changed() {
    invalidateIntrinsicContentSize();
}

bool UIStackView::arrangesSubview(const UIView& view) const {
    return std::any_of(arranged_.begin(), arranged_.end(),
                       [&view](const auto& v) { return v.get() == &view; });
}

std::vector<std::shared_ptr<UIView>> UIStackView::visibleArranged() const {
    std::vector<std::shared_ptr<UIView>> result;
    std::copy_if(arranged_.begin(), arranged_.end(), std::back_inserter(result),
                 [](const auto& v) { return !v->isHidden(); });
    return result;
}

void UIStackView::layoutSubviews() {
    UIView::layoutSubviews();
    auto views = visibleArranged();
    if (views.empty()) {
        return;
    }
    bool h = horizontal(axis_);
    UILayoutConstraintAxis crossAxis =
        h ? UILayoutConstraintAxis::vertical : UILayoutConstraintAxis::horizontal;
    CGRect area = marginsRelative_ ? bounds().inset(margins_) : bounds();
    CGFloat length = h ? area.size.width : area.size.height;
    CGFloat cross = h ? area.size.height : area.size.width;
    std::size_t n = views.size();
    bool rightToLeft =
        h && semanticContentAttribute() == UISemanticContentAttribute::forceRightToLeft;
    // views is non-empty here, so n - 1 cannot wrap around.
    CGFloat gaps = spacing_ * static_cast<CGFloat>(n - 1);

    // Cross sizes first: a column's heights may depend on the widths.
    std::vector<CGFloat> crossSizes;
    for (const auto& v : views) {
        CGFloat size = cross;
        // Non-fill alignments use the view's preferred cross length, or its current one, capped at
        // the stack's cross extent.
        if (alignment_ != UIStackViewAlignment::fill) {
            auto preferred = preferredLength(*v, crossAxis, std::nullopt, views);
            size = std::min(cross, preferred.length.value_or(currentLength(*v, crossAxis)));
        } else if (const auto fixed = v->fixedDimension(h ? NSLayoutAttribute::height
                                                          : NSLayoutAttribute::width)) {
            // The view's own fixed size across the stack wins over filling it, as a
            // required constraint would; the view keeps the stack's leading edge.
            size = std::clamp<CGFloat>(*fixed, 0, cross);
        }
        crossSizes.push_back(size);
    }

    std::vector<Preferred> preferred;
    // In a column, each view is measured at the width just chosen, so text-like views can report
    // their height for that width. Rows pass no width.
    for (std::size_t i = 0; i < n; ++i) {
        preferred.push_back(preferredLength(
            *views[i], axis_, h ? std::nullopt : std::optional(crossSizes[i]), views, true));
    }
    std::vector<CGFloat> sizes(n, 0);
    std::vector<CGFloat> origins(n, 0);

    // The length a view would take on its own: its preferred length, else its current length
    // clamped into its bounds.
    auto natural = [&](std::size_t i) {
        return preferred[i].length.value_or(
            preferred[i].range.clamp(currentLength(*views[i], axis_)));
    };
    auto stackInOrder = [&](CGFloat gap) {
        CGFloat at = 0;
        for (std::size_t i = 0; i < n; ++i) {
            origins[i] = at;
            at += sizes[i] + gap;
        }
    };

    switch (distribution_) {
        case UIStackViewDistribution::fill: {
            std::vector<std::size_t> flexible;
            CGFloat used = 0;
            // Example: length 200, no spacing, one fixed view of 80 and two flexible views with
            // minimum 0. used is 80 and extra is 120, so share gets room 120 and gives each
            // flexible view 60.
            for (std::size_t i = 0; i < n; ++i) {
                // Flexible views start at their minimum and share what is left.
                sizes[i] = preferred[i].length.value_or(preferred[i].range.minimum);
                used += sizes[i];
                if (!preferred[i].length) {
                    flexible.push_back(i);
                }
            }
            CGFloat extra = length - gaps - used;
            if (!flexible.empty() && extra >= 0) {
                // The flexible views' starting minimums are added back, so share divides the whole
                // space they can cover.
                CGFloat room = extra;
                for (auto i : flexible) {
                    room += sizes[i];
                }
                share(room, flexible, sizes, preferred);
            } else if (extra != 0) {
                // One view gives or takes the difference: the least hugging when
                // growing, the least resistant when shrinking; the last of equals.
                bool grow = extra > 0;
                // Also reached when flexible views exist but the fixed lengths overflow. The scan
                // uses <=, so the last of equal priorities wins. Example: growing with hugging
                // priorities 250, 250, 750 picks index 1.
                std::size_t pick = 0;
                for (std::size_t i = 0; i < n; ++i) {
                    auto p = grow ? views[i]->contentHuggingPriority(axis_)
                                  : views[i]->contentCompressionResistancePriority(axis_);
                    auto best = grow ? views[pick]->contentHuggingPriority(axis_)
                                     : views[pick]->contentCompressionResistancePriority(axis_);
                    if (p <= best) {
                        pick = i;
                    }
                }
                // The clamp to the view's bounds, and to zero, can leave part of the difference
                // unabsorbed, as overflow or empty space.
                sizes[pick] =
                    std::max<CGFloat>(0, preferred[pick].range.clamp(sizes[pick] + extra));
            }
            stackInOrder(spacing_);
            break;
        }
        // Ignores preferred lengths and bounds entirely. A negative result from a too-large
        // spacing becomes zero.
        case UIStackViewDistribution::fillEqually:
            std::fill(sizes.begin(), sizes.end(),
                      std::max<CGFloat>(0, (length - gaps) / static_cast<CGFloat>(n)));
            stackInOrder(spacing_);
            break;
        case UIStackViewDistribution::fillProportionally: {
            CGFloat total = 0;
            for (std::size_t i = 0; i < n; ++i) {
                sizes[i] = natural(i);
                total += sizes[i];
            }
            // Example: natural lengths 50 and 150, length 300 and no spacing give scale 1.5, so 75
            // and 225. A total of zero makes every size zero.
            CGFloat scale = total > 0 ? std::max<CGFloat>(0, length - gaps) / total : 0;
            for (auto& s : sizes) {
                s *= scale;
            }
            stackInOrder(spacing_);
            break;
        }
        case UIStackViewDistribution::equalSpacing: {
            CGFloat total = 0;
            for (std::size_t i = 0; i < n; ++i) {
                sizes[i] = natural(i);
                total += sizes[i];
            }
            // Example: length 300 with three naturals of 60 gives gaps of (300 - 180) / 2 = 60.
            // When the views overflow, the gap stays at spacing_ and the views run past the end.
            CGFloat gap =
                n > 1 ? std::max(spacing_, (length - total) / static_cast<CGFloat>(n - 1)) : 0;
            stackInOrder(gap);
            break;
        }
        case UIStackViewDistribution::equalCentering: {
            for (std::size_t i = 0; i < n; ++i) {
                sizes[i] = natural(i);
            }
            if (n == 1) {
                origins[0] = 0;
                break;
            }
            // Centres run evenly from half the first view's length to the length minus half the
            // last's. Example: length 300 and sizes 40, 60, 100 give centres 20, 135, 250 and
            // origins 0, 105, 200.
            CGFloat first = sizes.front() / 2;
            CGFloat last = length - sizes.back() / 2;
            CGFloat step = (last - first) / static_cast<CGFloat>(n - 1);
            for (std::size_t i = 0; i < n; ++i) {
                origins[i] = first + step * static_cast<CGFloat>(i) - sizes[i] / 2;
            }
            break;
        }
    }

    for (std::size_t i = 0; i < n; ++i) {
        CGFloat c = crossSizes[i];
        CGFloat offset = 0;
        // fill, leading and firstBaseline fall to the default offset of 0. lastBaseline is placed
        // like trailing.
        switch (alignment_) {
            case UIStackViewAlignment::center:
                offset = (cross - c) / 2;
                break;
            case UIStackViewAlignment::trailing:
            case UIStackViewAlignment::lastBaseline:
                offset = cross - c;
                break;
            default:
                break;
        }
        // A row forced right-to-left starts at the right edge.
        CGFloat along = rightToLeft ? length - origins[i] - sizes[i] : origins[i];
        // Frames are offset by the area's origin, so margins shift every view.
        CGRect f = h ? CGRect{area.origin.x + along, area.origin.y + offset, sizes[i], c}
                     : CGRect{area.origin.x + offset, area.origin.y + origins[i], c, sizes[i]};
        views[i]->setFrame(f);
    }
}

// The axis length is the sum of preferred lengths plus spacing, and the cross length is their
// maximum. Either becomes noIntrinsicMetric as soon as one view lacks a preferred length on that
// axis. Margins count only when margin-relative arrangement is on.
CGSize UIStackView::intrinsicContentSize() const {
    auto views = visibleArranged();
    if (views.empty()) {
        return {noIntrinsicMetric, noIntrinsicMetric};
    }
    bool h = horizontal(axis_);
    UILayoutConstraintAxis crossAxis =
        h ? UILayoutConstraintAxis::vertical : UILayoutConstraintAxis::horizontal;
    CGFloat along = spacing_ * static_cast<CGFloat>(views.size() - 1);
    CGFloat across = 0;
    bool alongKnown = true;
    bool acrossKnown = true;
    for (const auto& v : views) {
        auto a = preferredLength(*v, axis_, std::nullopt, views).length;
        auto c = preferredLength(*v, crossAxis, std::nullopt, views).length;
        alongKnown = alongKnown && a.has_value();
        acrossKnown = acrossKnown && c.has_value();
        along += a.value_or(0);
        across = std::max(across, c.value_or(0));
    }
    CGFloat mw = marginsRelative_ ? margins_.left + margins_.right : 0;
    CGFloat mh = marginsRelative_ ? margins_.top + margins_.bottom : 0;
    CGFloat alongValue = alongKnown ? along + (h ? mw : mh) : noIntrinsicMetric;
    CGFloat acrossValue = acrossKnown ? across + (h ? mh : mw) : noIntrinsicMetric;
    return h ? CGSize{alongValue, acrossValue} : CGSize{acrossValue, alongValue};
}

// A column measures each view at the width minus the side margins, then adds spacing and the top
// and bottom margins. One view without a height makes the whole result unknown.
CGFloat UIStackView::intrinsicHeight(CGFloat width) const {
    if (horizontal(axis_)) {
        return intrinsicContentSize().height;
    }
    auto views = visibleArranged();
    if (views.empty()) {
        return noIntrinsicMetric;
    }
    CGFloat inner = width - (marginsRelative_ ? margins_.left + margins_.right : 0);
    CGFloat total = spacing_ * static_cast<CGFloat>(views.size() - 1) +
                    (marginsRelative_ ? margins_.top + margins_.bottom : 0);
    for (const auto& v : views) {
        auto p = preferredLength(*v, UILayoutConstraintAxis::vertical, inner, views).length;
        if (!p) {
            return noIntrinsicMetric;
        }
        total += *p;
    }
    return total;
}

void UIStackView::dumpState(std::vector<std::string>& parts) const {
    parts.emplace_back(horizontal(axis_) ? "axis=horizontal" : "axis=vertical");
    UIView::dumpState(parts);
}
