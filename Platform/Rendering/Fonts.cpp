/*
 * Turns a platform font name into a Pango font description, and prepares Pango contexts and
 * layouts that measure text with unrounded glyph advances. fontDescription splits the name at its
 * first dash into a family and a style. It then maps words found in the style to a Pango weight
 * and to italic. makeMeasuringLayout builds a context on the default Cairo font map and applies
 * unhintedMetrics to it before creating a layout.
 */
#include "Rendering/Fonts.h"

#include <cctype>
#include <string>

PangoFontDescription* fontDescription(const UIFont& font, CGFloat size) {
    std::string name = font.fontName();
    std::string family;
    std::string style;
    // A name starting with a dot gets the family "Open Sans", and its style is whatever follows
    // the first dash, or empty when there is no dash: ".X-Bold" gives "Bold".
    if (!name.empty() && name[0] == '.') {
        family = "Open Sans";
        style = name.substr(name.find('-') == std::string::npos ? name.size() : name.find('-') + 1);
    } else {
        const auto dash = name.find('-');
        const std::string base = name.substr(0, dash);
        style = dash == std::string::npos ? "" : name.substr(dash + 1);
        // Inserts a space where an uppercase letter follows a lowercase one, so "OpenSans" becomes
        // "Open Sans".
        for (std::size_t i = 0; i < base.size(); ++i) {
            const bool split = i > 0 && std::isupper(static_cast<unsigned char>(base[i])) != 0 &&
                               std::islower(static_cast<unsigned char>(base[i - 1])) != 0;
            if (split) {
                family += ' ';
            }
            family += base[i];
        }
    }
    auto* description = pango_font_description_new();
    pango_font_description_set_family(description, (family + ",DejaVu Sans,sans-serif").c_str());
    auto has = [&style](const char* word) { return style.find(word) != std::string::npos; };
    PangoWeight weight = PANGO_WEIGHT_NORMAL;
    // The order matters because "ExtraBold" and "SemiBold" both contain "Bold", so they must be
    // tested before it.
    if (has("ExtraBold") || has("Heavy") || has("Black")) {
        weight = PANGO_WEIGHT_ULTRABOLD;
    } else if (has("SemiBold") || has("Semibold")) {
        weight = PANGO_WEIGHT_SEMIBOLD;
    } else if (has("Bold")) {
        weight = PANGO_WEIGHT_BOLD;
    } else if (has("Medium")) {
        weight = PANGO_WEIGHT_MEDIUM;
    } else if (has("Light")) {
        weight = PANGO_WEIGHT_LIGHT;
    }
    pango_font_description_set_weight(description, weight);
    if (has("Italic")) {
        pango_font_description_set_style(description, PANGO_STYLE_ITALIC);
    }
    // The size is absolute, in Pango units: 14 becomes 14 * PANGO_SCALE.
    pango_font_description_set_absolute_size(description, size * PANGO_SCALE);
    return description;
}

void unhintedMetrics(PangoContext* context) {
    auto* options = cairo_font_options_create();
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    pango_cairo_context_set_font_options(context, options);
    // Pango copies the options when they are set, so they can be destroyed at once.
    cairo_font_options_destroy(options);
}

PangoLayout* makeMeasuringLayout() {
    auto* context = pango_font_map_create_context(pango_cairo_font_map_get_default());
    unhintedMetrics(context);
    auto* layout = pango_layout_new(context);
    // The layout holds its own reference to the context, so dropping this one leaves the context
    // owned by the layout.
    g_object_unref(context);
    return layout;
}
