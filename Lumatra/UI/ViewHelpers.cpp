/*
 * Shortcuts for views and tables on the UI toolkit. anchor() turns optional edges, padding and a
 * size into activated Auto Layout constraints, and fillSuperview() uses it for all four edges. The
 * index-path pair converts to and from SectionRow and leaves the walk across sections to the
 * formatting helpers. The remaining functions read and write look properties kept on each view's
 * layer.
 */
#include "UI/ViewHelpers.h"

#include "UI/Formatting.h"

namespace {

// Reorders the pair for IndexPath::forRow, which takes the row before the section; an empty answer
// stays empty.
std::optional<IndexPath> toIndexPath(std::optional<SectionRow> position) {
    if (!position) {
        return std::nullopt;
    }
    return IndexPath::forRow(static_cast<long>(position->row),
                             static_cast<long>(position->section));
}

}  // namespace

std::vector<NSLayoutConstraintPtr> anchor(UIView& view, std::optional<NSLayoutYAxisAnchor> top,
                                          std::optional<NSLayoutXAxisAnchor> leading,
                                          std::optional<NSLayoutYAxisAnchor> bottom,
                                          std::optional<NSLayoutXAxisAnchor> trailing,
                                          UIEdgeInsets padding, CGSize size) {
    // Without this the autoresizing mask would be turned into constraints that clash with the ones
    // made below.
    view.setTranslatesAutoresizingMaskIntoConstraints(false);
    std::vector<NSLayoutConstraintPtr> constraints;
    if (top) {
        constraints.push_back(view.topAnchor().constraint(*top, padding.top));
    }
    if (leading) {
        constraints.push_back(view.leadingAnchor().constraint(*leading, padding.left));
    }
    // Bottom and trailing insets are negated: padding.bottom 8 gives constant -8, which puts the
    // view's bottom 8 points above the anchor rather than below it.
    if (bottom) {
        constraints.push_back(view.bottomAnchor().constraint(*bottom, -padding.bottom));
    }
    if (trailing) {
        constraints.push_back(view.trailingAnchor().constraint(*trailing, -padding.right));
    }
    // A size of 0 means "leave free", so a width or height cannot be fixed at 0 through this
    // function.
    if (size.width != 0) {
        constraints.push_back(view.widthAnchor().constraintEqualToConstant(size.width));
    }
    if (size.height != 0) {
        constraints.push_back(view.heightAnchor().constraintEqualToConstant(size.height));
    }
    // Activated together; the returned list lets the caller adjust or deactivate them later.
    NSLayoutConstraint::activate(constraints);
    return constraints;
}

void fillSuperview(UIView& view) {
    const std::shared_ptr<UIView> superview = view.superview();
    if (!superview) {
        // With no superview nothing is pinned, but the view is still switched to constraints.
        anchor(view, std::nullopt, std::nullopt, std::nullopt, std::nullopt);
        return;
    }
    anchor(view, superview->topAnchor(), superview->leadingAnchor(), superview->bottomAnchor(),
           superview->trailingAnchor());
}

std::optional<IndexPath> nextIndexPath(const UITableView& tableView, IndexPath after) {
    // The section count bounds the forward walk; the lambda answers each section's row count on
    // demand.
    return toIndexPath(nextSectionRow({after.section, after.row}, tableView.numberOfSections(),
                                      [&tableView](std::int64_t section) {
                                          return tableView.numberOfRows(static_cast<long>(section));
                                      }));
}

std::optional<IndexPath> previousIndexPath(const UITableView& tableView, IndexPath before) {
    // Going backwards needs no section count, since section 0 is the lower end.
    return toIndexPath(
        previousSectionRow({before.section, before.row}, [&tableView](std::int64_t section) {
            return tableView.numberOfRows(static_cast<long>(section));
        }));
}

// For example, a 100×40 size centred on (50, 50) starts at (0, 30).
CGPoint originCentering(CGSize size, CGPoint point) {
    return {point.x - size.width / 2, point.y - size.height / 2};
}

CGFloat cornerRadiusView(const UIView& view) {
    return view.layer()->cornerRadius;
}
void setCornerRadiusView(UIView& view, CGFloat radius) {
    view.layer()->cornerRadius = radius;
}
CGFloat borderWidth(const UIView& view) {
    return view.layer()->borderWidth;
}
void setBorderWidth(UIView& view, CGFloat width) {
    view.layer()->borderWidth = width;
}
std::optional<UIColor> borderColor(const UIView& view) {
    // Goes through the layer helper, so views and bare layers reach the border colour the same
    // way.
    return borderUIColor(*view.layer());
}
void setBorderColor(UIView& view, std::optional<UIColor> color) {
    setBorderUIColor(*view.layer(), color);
}
CGFloat shadowRadius(const UIView& view) {
    return view.layer()->shadowRadius;
}
void setShadowRadius(UIView& view, CGFloat radius) {
    view.layer()->shadowRadius = radius;
}
float shadowOpacity(const UIView& view) {
    return view.layer()->shadowOpacity;
}
void setShadowOpacity(UIView& view, float opacity) {
    view.layer()->shadowOpacity = opacity;
}
CGSize shadowOffset(const UIView& view) {
    return view.layer()->shadowOffset;
}
void setShadowOffset(UIView& view, CGSize offset) {
    view.layer()->shadowOffset = offset;
}
std::optional<UIColor> shadowColor(const UIView& view) {
    return view.layer()->shadowColor;
}
void setShadowColor(UIView& view, std::optional<UIColor> color) {
    view.layer()->shadowColor = color;
}
std::optional<UIColor> borderUIColor(const CALayer& layer) {
    return layer.borderColor;
}
void setBorderUIColor(CALayer& layer, std::optional<UIColor> color) {
    layer.borderColor = color;
}
