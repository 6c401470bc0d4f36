// A 1.25 MB page (the size of a long manual) in a phone-size web view, drawn by the
// compositor: its first frame, a scroll step (40 points, as a finger moves between frames)
// and a jump to the page's end (all of it measured), beside the same text in one plain Pango
// layout at the same width and font, laid out and drawn once.
#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "ContentService.h"
#include "Dispatch/Dispatch.h"
#include "Rendering/Compositor.h"
#include "WebKit/WKWebView.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr CGFloat width = 390;
constexpr CGFloat height = 844;
constexpr CGFloat scale = 3;
constexpr CGFloat margin = 8;  // the web view's page margin

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

std::string longPage() {
    std::string html = "<title>Manual</title>";
    for (int i = 0; html.size() < std::size_t{1250} * 1000; ++i) {
        html += "<h2>Section " + std::to_string(i) +
                "</h2><p>Breathe in, step forward and keep "
                "the guard high while the back foot follows; then settle the weight and look "
                "past the partner, not at the hands.</p><pre>  stance --width=shoulders\n"
                "  turn --quarter</pre>";
    }
    return html;
}

// The baseline: the whole text in one layout, drawn once on a surface of the same size.
double plainLayout(const std::string& text) {
    const auto start = Clock::now();
    auto* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(width * scale),
                                               static_cast<int>(height * scale));
    cairo_t* cr = cairo_create(surface);
    cairo_scale(cr, scale, scale);
    PangoLayout* layout = pango_cairo_create_layout(cr);
    auto* font = pango_font_description_from_string("Open Sans,DejaVu Sans,sans-serif 16px");
    pango_layout_set_font_description(layout, font);
    pango_layout_set_width(layout, static_cast<int>((width - 2 * margin) * PANGO_SCALE));
    pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
    pango_layout_set_text(layout, text.data(), static_cast<int>(text.size()));
    cairo_move_to(cr, margin, margin);
    pango_cairo_show_layout(cr, layout);
    cairo_surface_flush(surface);
    const double ms = msSince(start);
    pango_font_description_free(font);
    g_object_unref(layout);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    return ms;
}

}  // namespace

int main() {
    MainRunLoop::bindToCurrentThread();
    ContentService service;
    service.serve("manual", ContentService::Response::html(longPage()));
    auto root = std::make_shared<UIView>(CGRect{0, 0, width, height});
    auto web = std::make_shared<WKWebView>(CGRect{0, 0, width, height});
    root->addSubview(web);
    web->load(URLRequest(*URL::fromString(service.url("manual"))));
    if (!MainRunLoop::runUntil([&] { return !web->isLoading(); }, 60) || web->text().empty()) {
        std::fprintf(stderr, "the page did not load\n");
        return 1;
    }

    Compositor compositor(scale);
    plainLayout("Fonts are loaded once a process; not in the figures.");
    auto start = Clock::now();
    compositor.compose(*root);
    const double first = msSince(start);

    std::vector<double> steps;
    for (int step = 1; step <= 60; ++step) {
        web->scrollView()->setContentOffset({0, step * 40.0});
        start = Clock::now();
        compositor.composeIfNeeded(*root);
        steps.push_back(msSince(start));
    }
    std::sort(steps.begin(), steps.end());
    const double step = steps[steps.size() / 2];

    web->scrollView()->setContentOffset(web->scrollView()->maximumContentOffset());
    start = Clock::now();
    compositor.composeIfNeeded(*root);
    const double end = msSince(start);
    const double baseline = plainLayout(web->text());

    std::printf("page text: %.2f MB, %zu lines of text\n",
                static_cast<double>(web->text().size()) / 1e6,
                static_cast<std::size_t>(std::count(web->text().begin(), web->text().end(), '\n')));
    std::printf("%-40s %10s %12s %8s %s\n", "figure", "lumatra", "baseline", "ratio", "goal");
    const auto row = [baseline](const char* name, double ours, const char* goal) {
        std::printf("%-40s %7.1f ms %9.1f ms %7.3fx %s\n", name, ours, baseline, ours / baseline,
                    goal);
    };
    row("first frame", first, "under 16 ms, a frame at 60 Hz");
    row("scroll step (median of 60)", step, "under 16 ms");
    row("jump to the end (all measured)", end, "under 0.1x the baseline");
    return 0;
}
