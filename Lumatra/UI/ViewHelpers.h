#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "UIKit/Geometry.h"
#include "UIKit/IndexPath.h"
#include "UIKit/NSLayoutConstraint.h"
#include "UIKit/UITableView.h"
#include "UIKit/UIView.h"

// Auto Layout shortcut: pins the given anchors (each only when given) with the padding,
// then fixes the width and height that are not 0. Switches the view to constraints,
// activates what it made and answers it in the order top, leading, bottom, trailing,
// width, height.
std::vector<NSLayoutConstraintPtr> anchor(UIView& view, std::optional<NSLayoutYAxisAnchor> top,
                                          std::optional<NSLayoutXAxisAnchor> leading,
                                          std::optional<NSLayoutYAxisAnchor> bottom,
                                          std::optional<NSLayoutXAxisAnchor> trailing,
                                          UIEdgeInsets padding = {}, CGSize size = {});
// Pins the view to its superview's four edges (to nothing when it has none).
void fillSuperview(UIView& view);

// The next row of the table (row 0 of the next section past a section's end) and the
// previous one (the last row of the previous section before row 0); none past either end.
std::optional<IndexPath> nextIndexPath(const UITableView& tableView, IndexPath after);
std::optional<IndexPath> previousIndexPath(const UITableView& tableView, IndexPath before);

// The top-left corner at which `size` is centred on `point`.
CGPoint originCentering(CGSize size, CGPoint point);

// Properties that storyboards and nibs set on views by name; each reads and writes the
// view's layer.
CGFloat cornerRadiusView(const UIView& view);
void setCornerRadiusView(UIView& view, CGFloat radius);  // clipping is left as it is
CGFloat borderWidth(const UIView& view);
void setBorderWidth(UIView& view, CGFloat width);
std::optional<UIColor> borderColor(const UIView& view);
void setBorderColor(UIView& view, std::optional<UIColor> color);
CGFloat shadowRadius(const UIView& view);
void setShadowRadius(UIView& view, CGFloat radius);
float shadowOpacity(const UIView& view);
void setShadowOpacity(UIView& view, float opacity);
CGSize shadowOffset(const UIView& view);
void setShadowOffset(UIView& view, CGSize offset);
std::optional<UIColor> shadowColor(const UIView& view);
void setShadowColor(UIView& view, std::optional<UIColor> color);
std::optional<UIColor> borderUIColor(const CALayer& layer);
void setBorderUIColor(CALayer& layer, std::optional<UIColor> color);
