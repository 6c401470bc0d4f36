#pragma once

#include <cairo.h>

#include <string>

// The glyph of a symbol image as an alpha mask `width` by `height` pixels (a new surface the
// caller destroys), drawn from the desktop's symbolic icon set. A name the set lacks, or a
// set that cannot be read, gives a placeholder: a framed square crossed corner to corner.
cairo_surface_t* drawSymbol(const std::string& name, int width, int height);

// The module's function that draws an SVG file to fill `width` by `height` in `cr`; false
// when the file cannot be read.
using SymbolFileDrawer = bool(const char* path, cairo_t* cr, double width, double height);
