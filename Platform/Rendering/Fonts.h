#pragma once

#include <pango/pangocairo.h>

#include "UIKit/UIFont.h"

// The Pango font for a font of the platform at a size: "OpenSans-SemiBold" is the family
// "Open Sans" in semibold, and the system font is the same family. Fontconfig substitutes a
// packaged font for a family it does not have. The caller frees the answer.
PangoFontDescription* fontDescription(const UIFont& font, CGFloat size);

// Glyph advances unrounded, so that text is as wide at every scale as it was measured.
void unhintedMetrics(PangoContext* context);

// A new layout for measuring text off screen, with unhinted metrics; the caller keeps it.
PangoLayout* makeMeasuringLayout();
