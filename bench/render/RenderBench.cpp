// Composing a phone-size frame of a screen with a table of chapters, beside a plain
// Cairo fill with the same rows of text on a surface of the same size.
#include <benchmark/benchmark.h>
#include <cairo.h>
#include <pango/pangocairo.h>

#include <string>
#include <vector>

#include "Dispatch/Dispatch.h"
#include "Rendering/Compositor.h"
#include "UIKit/UILabel.h"
#include "UIKit/UITableView.h"
#include "UIKit/UITableViewCell.h"

namespace {

constexpr CGFloat width = 390;
constexpr CGFloat height = 844;
constexpr CGFloat scale = 3;
constexpr int chapters = 40;
constexpr CGFloat rowHeight = 80;

std::string chapterTitle(long row) {
    return "Chapter " + std::to_string(row + 1) + ": Stances, footwork and the first forms";
}

class Chapters : public UITableViewDataSource {
  public:
    long numberOfRowsInSection(UITableView& /*table*/, long /*section*/) override {
        return chapters;
    }
    std::shared_ptr<UITableViewCell> cellForRowAt(UITableView& table,
                                                  const IndexPath& indexPath) override {
        auto cell = table.dequeueReusableCell("Chapter");
        if (!cell) {
            cell = std::make_shared<UITableViewCell>(UITableViewCellStyle::subtitle, "Chapter");
        }
        cell->textLabel()->setText(chapterTitle(indexPath.row));
        cell->textLabel()->setFont(UIFont("OpenSans-SemiBold", 17));
        cell->detailTextLabel()->setText("12:34 · downloaded");
        cell->setBackgroundColor(UIColor::white());
        return cell;
    }
};

struct Screen {
    std::shared_ptr<UIView> root;
    std::shared_ptr<UITableView> table;
    std::shared_ptr<Chapters> source = std::make_shared<Chapters>();

    Screen() {
        root = std::make_shared<UIView>(CGRect{0, 0, width, height});
        root->setBackgroundColor(UIColor(0.95, 0.95, 0.97));
        auto title = std::make_shared<UILabel>(CGRect{16, 50, width - 32, 40});
        title->setText("Chapters");
        title->setFont(UIFont("OpenSans-SemiBold", 28));
        root->addSubview(title);
        table = std::make_shared<UITableView>(CGRect{0, 100, width, height - 100});
        table->setRowHeight(rowHeight);
        table->setDataSource(source);
        root->addSubview(table);
        table->reloadData();
        root->layoutIfNeeded();
    }
};

void BM_ComposeChapterScreen(benchmark::State& state) {
    Screen screen;
    Compositor compositor(scale);
    for (auto _ : state) {
        screen.root->setNeedsDisplay();  // a full redraw each frame
        compositor.composeIfNeeded(*screen.root);
        benchmark::DoNotOptimize(compositor.pixels());
    }
    state.SetLabel("ours");
}
BENCHMARK(BM_ComposeChapterScreen)->Unit(benchmark::kMillisecond);

// The same surface filled, with the visible rows' backgrounds and texts drawn directly.
void BM_PlainCairoBaseline(benchmark::State& state) {
    auto* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(width * scale),
                                               static_cast<int>(height * scale));
    auto* font = pango_font_description_from_string("Open Sans SemiBold 17px");
    for (auto _ : state) {
        cairo_t* cr = cairo_create(surface);
        cairo_scale(cr, scale, scale);
        cairo_set_source_rgb(cr, 0.95, 0.95, 0.97);
        cairo_paint(cr);
        PangoLayout* layout = pango_cairo_create_layout(cr);
        pango_layout_set_font_description(layout, font);
        pango_layout_set_width(layout, static_cast<int>((width - 32) * PANGO_SCALE));
        pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_END);
        const int visible = static_cast<int>((height - 100) / rowHeight) + 1;
        for (int row = 0; row < visible; ++row) {
            const double y = 100 + row * rowHeight;
            cairo_set_source_rgb(cr, 1, 1, 1);
            cairo_rectangle(cr, 0, y, width, rowHeight);
            cairo_fill(cr);
            cairo_set_source_rgb(cr, 0, 0, 0);
            const std::string title = chapterTitle(row);
            pango_layout_set_text(layout, title.c_str(), -1);
            cairo_move_to(cr, 16, y + 14);
            pango_cairo_show_layout(cr, layout);
            pango_layout_set_text(layout, "12:34 · downloaded", -1);
            cairo_move_to(cr, 16, y + 44);
            pango_cairo_show_layout(cr, layout);
        }
        g_object_unref(layout);
        cairo_destroy(cr);
        cairo_surface_flush(surface);
        benchmark::DoNotOptimize(cairo_image_surface_get_data(surface));
    }
    pango_font_description_free(font);
    cairo_surface_destroy(surface);
    state.SetLabel("baseline");
}
BENCHMARK(BM_PlainCairoBaseline)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    MainRunLoop::bindToCurrentThread();
    MainRunLoop::useManualClock(true);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
