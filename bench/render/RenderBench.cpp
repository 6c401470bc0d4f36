// Composing a phone-size frame of the home screen as the application shows it (its chapters
// and their pictures from the local content service), beside a plain Cairo fill with rows of
// text drawn directly with Pango on a surface of the same size: cards with their shadows and
// thumbnails, titles and times. Each is measured five times; the medians' ratio is printed with
// its goal.
#include <benchmark/benchmark.h>
#include <cairo.h>
#include <pango/pangocairo.h>

#include <cstdio>
#include <string>

#include "Rendering/Compositor.h"
#include "Screens/WatchViewCell.h"
#include "UIKit/UIImageView.h"
#include "UIKit/UIScreen.h"
#include "support/HomeScreen.h"
#include "support/ScaleComparison.h"

namespace {

constexpr CGFloat width = 390;
constexpr CGFloat height = 844;
constexpr CGFloat scale = 3;
constexpr int chapters = 40;
constexpr CGFloat rowHeight = 250;  // the home screen's rows on a phone

std::string chapterTitle(long row) {
    return "Chapter " + std::to_string(row + 1) + ": Stances, footwork and the first forms";
}

// A 640x360 picture in PNG, for every chapter's thumbnail.
std::string thumbnailPNG() {
    auto* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 640, 360);
    auto* cr = cairo_create(surface);
    auto* gradient = cairo_pattern_create_linear(0, 0, 640, 360);
    cairo_pattern_add_color_stop_rgb(gradient, 0, 0.6, 0.45, 0.2);
    cairo_pattern_add_color_stop_rgb(gradient, 1, 0.1, 0.1, 0.15);
    cairo_set_source(cr, gradient);
    cairo_paint(cr);
    cairo_pattern_destroy(gradient);
    cairo_destroy(cr);
    std::string png;
    cairo_surface_write_to_png_stream(
        surface,
        [](void* closure, const unsigned char* data, unsigned int length) {
            static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
            return CAIRO_STATUS_SUCCESS;
        },
        &png);
    cairo_surface_destroy(surface);
    return png;
}

// The home screen at phone size with its chapters and their pictures shown; null when the
// chapters or pictures did not arrive.
std::unique_ptr<HomeWithChapters> homeScreen() {
    UIScreen::main().setBounds({0, 0, width, height});
    auto screen = std::make_unique<HomeWithChapters>(chapters, thumbnailPNG());
    if (!screen->ready(chapters)) {
        return nullptr;
    }
    const bool pictures = MainRunLoop::runUntil(
        [&screen] {
            for (const auto& cell : screen->table->visibleCells()) {
                auto watch = std::dynamic_pointer_cast<WatchViewCell>(cell);
                auto image = watch ? watch->thumbnailImage.lock() : nullptr;
                if (!image || !image->image()) {
                    return false;
                }
            }
            return !screen->table->visibleCells().empty();
        },
        30);
    return pictures ? std::move(screen) : nullptr;
}

void BM_ComposeHomeScreen(benchmark::State& state) {
    auto screen = homeScreen();
    if (!screen) {
        state.SkipWithError("the chapters or their pictures did not arrive");
        return;
    }
    Compositor compositor(scale);
    for (auto _ : state) {
        compositor.compose(*screen->window);  // a full redraw each frame
        benchmark::DoNotOptimize(compositor.pixels());
    }
    state.SetLabel("ours");
}
BENCHMARK(BM_ComposeHomeScreen)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// What a window pays each main-queue turn when nothing changed: the check, no drawing.
void BM_UnchangedHomeScreen(benchmark::State& state) {
    auto screen = homeScreen();
    if (!screen) {
        state.SkipWithError("the chapters or their pictures did not arrive");
        return;
    }
    Compositor compositor(scale);
    compositor.compose(*screen->window);
    for (auto _ : state) {
        benchmark::DoNotOptimize(compositor.composeIfNeeded(*screen->window));
    }
    state.SetLabel("ours, nothing to redraw");
}
BENCHMARK(BM_UnchangedHomeScreen)->Unit(benchmark::kMillisecond);

// The same surface drawn directly: a fill, a title and three segment titles, then for each
// visible row a card with the thumbnail scaled into it, the chapter's title and its time.
void BM_PlainCairoBaseline(benchmark::State& state) {
    auto* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(width * scale),
                                               static_cast<int>(height * scale));
    struct Reader {
        std::string png = thumbnailPNG();
        std::size_t read = 0;
    } reader;
    auto* thumbnail = cairo_image_surface_create_from_png_stream(
        [](void* closure, unsigned char* data, unsigned int length) {
            auto* source = static_cast<Reader*>(closure);
            if (source->read + length > source->png.size()) {
                return CAIRO_STATUS_READ_ERROR;
            }
            source->png.copy(reinterpret_cast<char*>(data), length, source->read);
            source->read += length;
            return CAIRO_STATUS_SUCCESS;
        },
        &reader);
    auto* titleFont = pango_font_description_from_string("Open Sans SemiBold 24px");
    auto* font = pango_font_description_from_string("Open Sans SemiBold 17px");
    for (auto _ : state) {
        cairo_t* cr = cairo_create(surface);
        cairo_scale(cr, scale, scale);
        cairo_set_source_rgb(cr, 0.95, 0.95, 0.97);
        cairo_paint(cr);
        PangoLayout* layout = pango_cairo_create_layout(cr);
        pango_layout_set_font_description(layout, titleFont);
        pango_layout_set_text(layout, "Lumatra", -1);
        cairo_set_source_rgb(cr, 0, 0, 0);
        cairo_move_to(cr, 16, 50);
        pango_cairo_show_layout(cr, layout);
        pango_layout_set_font_description(layout, font);
        pango_layout_set_width(layout, static_cast<int>((width - 32) * PANGO_SCALE));
        pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_END);
        for (int segment = 0; segment < 3; ++segment) {
            pango_layout_set_text(layout, segment == 2 ? "Downloads" : "Watch Online", -1);
            cairo_move_to(cr, 16 + segment * 125, 110);
            pango_cairo_show_layout(cr, layout);
        }
        const double top = 160;
        const int visible = static_cast<int>((height - top) / rowHeight) + 1;
        for (int row = 0; row < visible; ++row) {
            const double y = top + row * rowHeight;
            // The card's shadow: a few faint rectangles stepping out under it.
            for (int step = 3; step >= 1; --step) {
                cairo_set_source_rgba(cr, 0, 0, 0, 0.06);
                cairo_rectangle(cr, 12 - step, y + 6 - step + 2, width - 24 + 2 * step,
                                rowHeight - 12 + 2 * step);
                cairo_fill(cr);
            }
            cairo_set_source_rgb(cr, 1, 1, 1);
            cairo_rectangle(cr, 12, y + 6, width - 24, rowHeight - 12);
            cairo_fill(cr);
            cairo_save(cr);
            cairo_rectangle(cr, 12, y + 6, width - 24, rowHeight - 80);
            cairo_clip(cr);
            cairo_translate(cr, 12, y + 6);
            cairo_scale(cr, (width - 24) / 640, (rowHeight - 80) / 360);
            cairo_set_source_surface(cr, thumbnail, 0, 0);
            cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
            cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
            cairo_paint(cr);
            cairo_restore(cr);
            cairo_set_source_rgb(cr, 0, 0, 0);
            const std::string title = chapterTitle(row);
            pango_layout_set_text(layout, title.c_str(), -1);
            cairo_move_to(cr, 24, y + rowHeight - 70);
            pango_cairo_show_layout(cr, layout);
            pango_layout_set_text(layout, "Watch Time: 04:05", -1);
            cairo_move_to(cr, 24, y + rowHeight - 40);
            pango_cairo_show_layout(cr, layout);
        }
        g_object_unref(layout);
        cairo_destroy(cr);
        cairo_surface_flush(surface);
        benchmark::DoNotOptimize(cairo_image_surface_get_data(surface));
    }
    pango_font_description_free(font);
    pango_font_description_free(titleFont);
    cairo_surface_destroy(thumbnail);
    cairo_surface_destroy(surface);
    state.SetLabel("baseline");
}
BENCHMARK(BM_PlainCairoBaseline)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
    MainRunLoop::bindToCurrentThread();
    MainRunLoop::useManualClock(true);
    useGlyphTextMetrics();  // laid out as the application lays it out
    benchmark::Initialize(&argc, argv);
    TimeCollector collector;
    benchmark::RunSpecifiedBenchmarks(&collector);
    const auto ours = collector.microseconds.find("BM_ComposeHomeScreen/repeats:5_median");
    const auto plain = collector.microseconds.find("BM_PlainCairoBaseline/repeats:5_median");
    if (ours != collector.microseconds.end() && plain != collector.microseconds.end()) {
        std::printf(
            "\nframe compose (median of 5): ours %.2f ms, plain Cairo/Pango %.2f ms, "
            "%.2fx (goal <= 1.00x)\n",
            ours->second, plain->second, ours->second / plain->second);
    }
    benchmark::Shutdown();
    return 0;
}
