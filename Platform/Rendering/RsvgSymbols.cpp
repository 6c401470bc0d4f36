#include <librsvg/rsvg.h>

#include "Rendering/Symbols.h"

// Draws an SVG file with librsvg, scaled to fill the area; a module of its own so that
// librsvg and its libraries load with the first symbol drawn.
extern "C" bool RenderingDrawSymbolFile(const char* path, cairo_t* cr, double width,
                                        double height) {
    GError* error = nullptr;
    RsvgHandle* handle = rsvg_handle_new_from_file(path, &error);
    if (handle == nullptr) {
        g_clear_error(&error);
        return false;
    }
    const RsvgRectangle viewport{0, 0, width, height};
    const bool drawn = rsvg_handle_render_document(handle, cr, &viewport, &error) != FALSE;
    g_clear_error(&error);
    g_object_unref(handle);
    return drawn;
}
