#pragma once

#include <string>
#include <vector>

#include "UIKit/Geometry.h"

class UIView;

// What a person could not see or read on a screen: a view that has an accessibility
// identifier or a text and draws nothing that differs from what lies behind it, or a text
// cut where its view ends.
struct LegibilityFault {
    std::string view;     // its kind, identifier and text, as dumps show them
    std::string problem;  // "draws nothing" or "text cut"
};

// Draws the tree as it stands, then once without each visible view that has an identifier
// or a text, and compares the pixels inside the part of its frame that is on screen. Labels
// (a button's title too) are laid out with the fonts they are drawn in, at their width and
// line limit: a text that needs more lines or room than its frame has is cut. Labels
// without text, clear views that draw nothing by design (a tap area), and views that other views or
// their clipping ancestors hide in part (a tenth or more of what lies inside the screen), are not
// judged.
std::vector<LegibilityFault> legibilityFaults(UIView& root, CGFloat scale = 1);
