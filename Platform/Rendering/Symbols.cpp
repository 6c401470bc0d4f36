/*
 * Renders a named symbol in black into a new ARGB32 Cairo image surface, which the caller owns.
 * The SVG drawing function is loaded from a separate module on first use. A crossed box is drawn
 * instead when the name has no icon file, the module is unavailable, or the drawing fails.
 */
#include "Rendering/Symbols.h"

#include <algorithm>
#include <filesystem>

#include "Foundation/LoadableModule.h"
#include "UIKit/UIImage.h"

namespace {

// The icon set ships with the desktop (Debian's adwaita-icon-theme).
std::filesystem::path iconFolder() {
    return "/usr/share/icons/Adwaita/scalable";
}

// librsvg and what it pulls in are loaded with the first symbol drawn, not at start.
SymbolFileDrawer* drawer() {
    // The lookup runs only on the first call, and its result is kept for every later call.
    static SymbolFileDrawer* const draw = loadModuleFunctionOrReport<SymbolFileDrawer>(
        "libRenderingSymbols.so", "RenderingDrawSymbolFile",
        reinterpret_cast<const void*>(&drawSymbol), "Rendering: symbol images are placeholders");
    return draw;
}

void placeholder(cairo_t* cr, int width, int height) {
    // The line width is a twelfth of the shorter side, at least 1, so 24x24 gives 2. The rectangle
    // is inset by half a line so the stroke stays inside the image.
    const double line = std::max(1.0, std::min(width, height) / 12.0);
    cairo_set_line_width(cr, line);
    cairo_rectangle(cr, line / 2, line / 2, width - line, height - line);
    cairo_move_to(cr, 0, 0);
    cairo_line_to(cr, width, height);
    cairo_move_to(cr, width, 0);
    cairo_line_to(cr, 0, height);
    cairo_stroke(cr);
}

}  // namespace

cairo_surface_t* drawSymbol(const std::string& name, int width, int height) {
    auto* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 0, 0, 0);
    const std::string file = UIImage::symbolIconFile(name);
    auto* draw = file.empty() ? nullptr : drawer();
    if (draw == nullptr || !draw((iconFolder() / file).c_str(), cr, width, height)) {
        placeholder(cr, width, height);
    }
    cairo_destroy(cr);
    // Flushes before returning so the surface's pixel data is complete for direct reads.
    cairo_surface_flush(surface);
    return surface;
}
