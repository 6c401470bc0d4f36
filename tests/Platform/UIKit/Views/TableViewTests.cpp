/*
 * Tests for a table view and a collection view. Each fixture builds a view with a fixed frame,
 * registers a cell factory under an identifier, and attaches a plain struct as data source and
 * delegate. The tests then drive reloads, row updates, taps, swipes and scrolling, and check the
 * visible cells, frames, content size and offset. The data sources record each height, cell and
 * selection callback, so the tests can also check which rows the view asked about and in what
 * order.
 */
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "UIKit/UICollectionView.h"
#include "UIKit/UINib.h"
#include "UIKit/UITableView.h"

namespace {

// Counts prepareForReuse and awakeFromNib calls, so a test can tell a recycled cell from a new one
// and a nib-loaded cell from a class-built one. The base prepareForReuse still runs before the
// count goes up.
struct CountingCell : UITableViewCell {
    using UITableViewCell::UITableViewCell;
    int reuses = 0;
    int awakenings = 0;
    void prepareForReuse() override {
        UITableViewCell::prepareForReuse();
        ++reuses;
    }
    void awakeFromNib() override { ++awakenings; }
};

// A list screen in miniature: one section of texts; rows can be swiped away.
struct ListSource : UITableViewDataSource, UITableViewDelegate {
    // Row texts in order. commitEditingStyle erases from this before telling the table, so the
    // count the table checks already matches.
    std::vector<std::string> items;
    // Records delegate selection callbacks in call order, for
    // TappingRowsSelectsThroughTheDelegate.
    std::vector<std::string> log;
    // The single answer canEditRowAt gives for every row. When it is false, swipeToDelete returns
    // false and the items stay.
    bool editable = true;

    long numberOfRowsInSection(UITableView&, long) override { return long(items.size()); }
    std::shared_ptr<UITableViewCell> cellForRowAt(UITableView& table, const IndexPath& p) override {
        auto cell = table.dequeueReusableCell("Row", p);
        cell->textLabel()->setText(items[std::size_t(p.row)]);
        return cell;
    }
    CGFloat heightForRowAt(UITableView&, const IndexPath& p) override {
        // With three rows this gives 60 + 40 + 40 = 140 of content, and row 1 starts at y 60. The
        // height depends only on the index, so whichever text ends up at row 0 is 60 high.
        return p.row == 0 ? 60 : 40;
    }
    void didSelectRowAt(UITableView&, const IndexPath& p) override {
        log.push_back("select " + std::to_string(p.row));
    }
    void didDeselectRowAt(UITableView&, const IndexPath& p) override {
        log.push_back("deselect " + std::to_string(p.row));
    }
    bool canEditRowAt(UITableView&, const IndexPath&) override { return editable; }
    void commitEditingStyle(UITableView& table, UITableViewCellEditingStyle style,
                            const IndexPath& p) override {
        // Other editing styles are ignored.
        if (style != UITableViewCellEditingStyle::delete_) {
            return;
        }
        // The item goes first. A deleteRows call that the data source's count does not reflect
        // throws logic_error, as DeletingRowsShiftsTheRestAndChecksTheDataSource shows.
        items.erase(items.begin() + p.row);
        table.deleteRows({p}, UITableViewRowAnimation::fade);
    }
};

// The table is 320 by 200, which holds all three rows. The table holds its data source weakly, so
// the `source` member is what keeps ListSource alive.
class UITableViewTest : public ::testing::Test {
  protected:
    void SetUp() override {
        table = std::make_shared<UITableView>(CGRect{0, 0, 320, 200});
        source = std::make_shared<ListSource>();
        source->items = {"a", "b", "c"};
        table->registerClass([] { return std::make_shared<CountingCell>(); }, "Row");
        table->setDataSource(source);
        table->setDelegate(source);
    }

    // Texts follow the order of visibleCells.
    std::vector<std::string> texts() const {
        std::vector<std::string> out;
        for (const auto& cell : table->visibleCells()) {
            out.push_back(cell->textLabel()->text());
        }
        return out;
    }

    std::shared_ptr<UITableView> table;
    std::shared_ptr<ListSource> source;
};

TEST_F(UITableViewTest, FirstLayoutLoadsEveryRowStackedByHeight) {
    table->layoutIfNeeded();
    EXPECT_EQ(texts(), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(table->rectForRow({1, 0}), (CGRect{0, 60, 320, 40}));
    EXPECT_EQ(table->contentSize(), (CGSize{320, 140}));
    EXPECT_EQ(table->cellForRow({2, 0})->reuseIdentifier(), "Row");
    // Row 3 is past the three items, so no cell is returned.
    EXPECT_EQ(table->cellForRow({3, 0}), nullptr);
}

TEST_F(UITableViewTest, ReloadReusesCellsAfterPreparingThem) {
    table->reloadData();
    std::vector<UITableViewCell*> first;
    for (const auto& c : table->visibleCells()) {
        first.push_back(c.get());
    }
    // Two items where three cells exist, so one cell is left over.
    source->items = {"x", "y"};
    table->reloadData();
    EXPECT_EQ(texts(), (std::vector<std::string>{"x", "y"}));
    int reused = 0;
    for (const auto& c : table->visibleCells()) {
        EXPECT_NE(std::find(first.begin(), first.end(), c.get()), first.end());
        // The registered factory only makes CountingCell, so the cast matches.
        reused += static_cast<CountingCell&>(*c).reuses;
    }
    // The two cells shown again came from the first load, and their prepareForReuse counts add up
    // to 2.
    EXPECT_EQ(reused, 2);
    // The cell left over waits in the pool, off the table.
    EXPECT_EQ(table->subviews().size(), 2U);
    // The dequeue without an index path finds the leftover cell in the pool.
    EXPECT_NE(table->dequeueReusableCell("Row"), nullptr);
}

TEST_F(UITableViewTest, DeletingRowsShiftsTheRestAndChecksTheDataSource) {
    table->reloadData();
    auto cellC = table->cellForRow({2, 0});
    // The selection is made from code. After row 0 is deleted it follows the cell "c" down to
    // index 1.
    table->selectRow(IndexPath{2, 0}, false, UITableViewScrollPosition::none);

    source->items.erase(source->items.begin());
    table->deleteRows({{0, 0}}, UITableViewRowAnimation::fade);
    EXPECT_EQ(texts(), (std::vector<std::string>{"b", "c"}));
    EXPECT_EQ(table->cellForRow({1, 0}), cellC);  // the surviving cell moved up, not rebuilt
    EXPECT_EQ(table->indexPathForSelectedRow(), (IndexPath{1, 0}));
    // "b" is now row 0, so it takes the 60 height that heightForRowAt gives index 0.
    EXPECT_EQ(table->rectForRow({0, 0}), (CGRect{0, 0, 320, 60}));
    EXPECT_EQ(table->lastRowAnimation(), UITableViewRowAnimation::fade);

    // A deletion the data source does not reflect is refused, as on the platform.
    EXPECT_THROW(table->deleteRows({{0, 0}}, UITableViewRowAnimation::fade), std::logic_error);
    // An index past the end also throws logic_error.
    EXPECT_THROW(table->deleteRows({{5, 0}}, UITableViewRowAnimation::fade), std::logic_error);
}

TEST_F(UITableViewTest, InsertingRowsAsksOnlyForTheNewCells) {
    table->reloadData();
    auto cellA = table->cellForRow({0, 0});
    source->items.insert(source->items.begin(), "new");
    // Row "a" keeps its cell and moves to index 1, and only the new row is built.
    table->insertRows({{0, 0}}, UITableViewRowAnimation::automatic);
    EXPECT_EQ(texts(), (std::vector<std::string>{"new", "a", "b", "c"}));
    EXPECT_EQ(table->cellForRow({1, 0}), cellA);
}

TEST_F(UITableViewTest, SwipeToDeleteCommitsThroughTheDataSource) {
    table->reloadData();
    // Each swipe passes canEditRowAt, then commitEditingStyle erases the item and deletes the row.
    // Three swipes empty the list.
    EXPECT_TRUE(table->swipeToDelete({1, 0}));
    EXPECT_EQ(texts(), (std::vector<std::string>{"a", "c"}));
    EXPECT_TRUE(table->swipeToDelete({1, 0}));
    EXPECT_TRUE(table->swipeToDelete({0, 0}));
    EXPECT_EQ(table->numberOfRows(0), 0);

    source->items = {"kept"};
    source->editable = false;
    table->reloadData();
    // With editable false the swipe is refused and the row stays.
    EXPECT_FALSE(table->swipeToDelete({0, 0}));
    EXPECT_EQ(texts(), (std::vector<std::string>{"kept"}));
}

TEST_F(UITableViewTest, TappingRowsSelectsThroughTheDelegate) {
    table->reloadData();
    EXPECT_TRUE(table->tapRow({0, 0}));
    // Tapping row 2 while row 0 is selected deselects row 0 first, hence "deselect 0" before
    // "select 2".
    EXPECT_TRUE(table->tapRow({2, 0}));
    // Row 7 does not exist, so the tap returns false and nothing is logged.
    EXPECT_FALSE(table->tapRow({7, 0}));
    EXPECT_EQ(source->log, (std::vector<std::string>{"select 0", "deselect 0", "select 2"}));
    EXPECT_TRUE(table->cellForRow({2, 0})->isSelected());
    EXPECT_FALSE(table->cellForRow({0, 0})->isSelected());

    // Selection from code tells nobody.
    source->log.clear();
    table->deselectRow({2, 0}, false);
    EXPECT_TRUE(source->log.empty());
    EXPECT_EQ(table->indexPathForSelectedRow(), std::nullopt);
}

TEST_F(UITableViewTest, NibCellsAwakeOnceAndUnregisteredIdentifiersFailClearly) {
    // The nib is registered globally by name, and unregistered at the end of the test so later
    // tests do not see it.
    UINib::registerNib("TestCellNib", [] {
        return std::vector<std::shared_ptr<UIView>>{std::make_shared<CountingCell>()};
    });
    table->registerNib(UINib("TestCellNib"), "Row");
    table->reloadData();
    auto cell = std::dynamic_pointer_cast<CountingCell>(table->cellForRow({0, 0}));
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->awakenings, 1);
    table->reloadData();
    // The second reload reuses the nib cell without waking it again.
    EXPECT_EQ(cell->awakenings, 1);
    UINib::unregisterNib("TestCellNib");

    // With an index path an unregistered identifier throws invalid_argument. Without one the call
    // just returns null.
    EXPECT_THROW(table->dequeueReusableCell("Nothing", {0, 0}), std::invalid_argument);
    EXPECT_EQ(table->dequeueReusableCell("Nothing"), nullptr);
}

TEST_F(UITableViewTest, ScrollToRowStaysWithinTheContent) {
    source->items = std::vector<std::string>(10, "row");  // 60 + 9 * 40 = 420 high
    table->reloadData();
    // Row 3 starts at 60 + 2 * 40 = 140, so top puts the offset at 140.
    table->scrollToRow({3, 0}, UITableViewScrollPosition::top, false);
    EXPECT_EQ(table->contentOffset().y, 140);
    table->scrollToRow({3, 0}, UITableViewScrollPosition::middle, false);
    // Row 3 spans 140 to 180 with its centre at 160. Middle centres it in the 200-high view: 160 -
    // 100 = 60.
    EXPECT_EQ(table->contentOffset().y, 60);
    table->scrollToRow({9, 0}, UITableViewScrollPosition::top, false);
    // Row 9 starts at 380, but the offset is capped at 420 - 200 = 220.
    EXPECT_EQ(table->contentOffset().y, 220);  // the last screenful
    // Index 10 is past the last row.
    EXPECT_THROW(table->scrollToRow({10, 0}, UITableViewScrollPosition::top, false),
                 std::invalid_argument);
}

// A list that another, longer one had scrolled opens at its top, and one whose last rows go
// stays at its end: never scrolled past its content.
TEST_F(UITableViewTest, FewerRowsBringTheOffsetBackInsideTheContent) {
    source->items = std::vector<std::string>(10, "row");  // 420 high in 200
    table->reloadData();
    table->setContentOffset({0, 200});
    source->items = {"a", "b"};  // 100 high: fits
    table->reloadData();
    // 100 of content fits in 200, so the offset goes back to 0.
    EXPECT_EQ(table->contentOffset().y, 0);
    EXPECT_EQ(texts(), (std::vector<std::string>{"a", "b"}));

    source->items = std::vector<std::string>(10, "row");
    table->reloadData();
    table->setContentOffset({0, 220});  // the last screenful
    source->items.pop_back();
    table->deleteRows({{9, 0}}, UITableViewRowAnimation::fade);
    // 380 of content minus 200 of view leaves 180 as the largest offset.
    EXPECT_EQ(table->contentOffset().y, 180);
}

TEST_F(UITableViewTest, DataSourceIsHeldWeakly) {
    table->reloadData();
    // Once the only owner is gone, the next reload sees no data source: no sections and no cells.
    source.reset();
    table->reloadData();
    EXPECT_EQ(table->numberOfSections(), 0);
    EXPECT_TRUE(table->visibleCells().empty());
}

// A long list whose rows are 100 high except the ones given; it records what the table asks.
struct LongList : UITableViewDataSource, UITableViewDelegate {
    // Rows in the single section; tests change it before reloading or updating.
    long count = 10'000;
    // Height overrides by row index. Since the key is the index and not the content, a row that
    // moves to a tall index takes the tall height.
    std::map<long, CGFloat> tallRows;
    // Rows whose height was asked; tests clear it to see whether scrolling measures again.
    std::set<long> heightsAsked;
    std::set<long> cellsAsked;

    long numberOfRowsInSection(UITableView&, long) override { return count; }
    std::shared_ptr<UITableViewCell> cellForRowAt(UITableView& table, const IndexPath& p) override {
        cellsAsked.insert(p.row);
        return table.dequeueReusableCell("Row", p);
    }
    CGFloat heightForRowAt(UITableView&, const IndexPath& p) override {
        heightsAsked.insert(p.row);
        auto tall = tallRows.find(p.row);
        return tall == tallRows.end() ? 100 : tall->second;
    }
};

class LongTableTest : public ::testing::Test {
  protected:
    void SetUp() override {
        table->registerClass([] { return std::make_shared<UITableViewCell>(); }, "Row");
        table->setDataSource(list);
        table->setDelegate(list);
    }

    // Both members are initialised before SetUp runs, so SetUp can register and attach them.
    std::shared_ptr<UITableView> table = std::make_shared<UITableView>(CGRect{0, 0, 320, 450});
    std::shared_ptr<LongList> list = std::make_shared<LongList>();
};

TEST_F(LongTableTest, ReloadAsksOnlyForTheRowsOnScreenAndCountsTheRestAtTheEstimate) {
    table->estimatedRowHeight = 50;
    table->reloadData();
    // Five rows of 100 fill 450; at 50 a row, the first guess reached row 8.
    EXPECT_EQ(list->cellsAsked, (std::set<long>{0, 1, 2, 3, 4}));
    // The 450-high view at the 50 estimate covers 9 rows, so at most rows 0 to 8 are measured.
    EXPECT_LE(list->heightsAsked.size(), 9U);
    const auto measured = static_cast<CGFloat>(list->heightsAsked.size());  // the first rows
    // Measured rows count at 100 and the rest at 50. With 9 measured, that is 900 + 9,991 * 50 =
    // 500,450.
    EXPECT_EQ(table->contentSize().height, measured * 100 + (10'000 - measured) * 50);
    EXPECT_EQ(table->rectForRow({20, 0}),
              (CGRect{0, measured * 100 + (20 - measured) * 50, 320, 100}))
        << "measured when asked, with the rows above it still at the estimate";

    table->setContentOffset({0, 700});
    table->setContentOffset({0, 0});
    list->heightsAsked.clear();
    // Heights are cached, so returning to 700 asks for none.
    table->setContentOffset({0, 700});
    EXPECT_TRUE(list->heightsAsked.empty()) << "each row is measured once";
}

TEST_F(LongTableTest, ARowMeasuredTallerPushesTheRowsBelowIt) {
    list->tallRows = {{12, 300}};
    table->reloadData();
    table->setContentOffset({0, 1'000});  // row 12 comes into view at the estimate of 44
    // Rows 0 to 11 are measured at 100 each, so row 12 starts at 1,200 and takes its real 300.
    EXPECT_EQ(table->cellForRow({12, 0})->frame(), (CGRect{0, 1'200, 320, 300}));
    EXPECT_EQ(table->rectForRow({13, 0}).minY(), 1'500);
    // Row 13 now starts at 1,500, past the visible 1,000 to 1,450, so its cell is never requested.
    EXPECT_FALSE(list->cellsAsked.contains(13)) << "pushed out of view before its cell was asked";
}

TEST_F(LongTableTest, ScrollingToTheLastRowPlacesItOnceItsNeighboursAreMeasured) {
    table->reloadData();
    for (const auto position : {UITableViewScrollPosition::bottom, UITableViewScrollPosition::top,
                                UITableViewScrollPosition::none}) {
        table->setContentOffset({0, 0});
        table->scrollToRow({9'999, 0}, position, false);
        const CGRect last = table->rectForRow({9'999, 0});
        EXPECT_EQ(last.maxY(), table->contentSize().height);
        EXPECT_EQ(table->contentOffset().y, last.maxY() - 450) << "the last screenful";
        EXPECT_EQ(table->cellForRow({9'999, 0})->frame(), last);
    }
    // Fewer than 30 of the 10,000 rows are measured across all three scrolls.
    EXPECT_LT(list->heightsAsked.size(), 30U);
    EXPECT_TRUE(table->tapRow({0, 0})) << "and back at the top";
}

TEST_F(LongTableTest, WithoutAnEstimateEveryRowIsMeasuredAtReload) {
    list->count = 50;
    list->tallRows = {{49, 300}};
    table->estimatedRowHeight = 0;
    table->reloadData();
    // An estimate of 0 makes reload measure all 50 rows: 49 * 100 + 300 = 5,200.
    EXPECT_EQ(list->heightsAsked.size(), 50U);
    EXPECT_EQ(table->contentSize().height, 49 * 100 + 300);
}

TEST_F(LongTableTest, UpdatesAskAgainForTheHeightsOfRowsThatMoved) {
    list->count = 3;
    list->tallRows = {{1, 300}};
    table->reloadData();
    // Row 1 is 300 high, so row 2 starts at 100 + 300 = 400.
    ASSERT_EQ(table->rectForRow({2, 0}).minY(), 400);
    list->count = 4;
    table->insertRows({{0, 0}}, UITableViewRowAnimation::automatic);  // row 1 is new and tall
    EXPECT_EQ(table->rectForRow({1, 0}).height(), 300);
    EXPECT_EQ(table->rectForRow({2, 0}), (CGRect{0, 400, 320, 100}));
    // After the insert: 100 + 300 + 100 + 100 = 600.
    EXPECT_EQ(table->contentSize().height, 600);
    list->count = 2;
    table->deleteRows({{0, 0}, {1, 0}}, UITableViewRowAnimation::automatic);
    // Two rows remain, and index 1 is asked again and is tall: 100 + 300 = 400.
    EXPECT_EQ(table->contentSize().height, 400);
}

}  // namespace

namespace {

struct Grid : UICollectionViewDataSource {
    // Items per section. The empty middle section adds no height to the layout.
    std::vector<long> counts{5, 0, 2};
    long numberOfSections(UICollectionView&) override { return long(counts.size()); }
    long numberOfItemsInSection(UICollectionView&, long s) override {
        return counts[std::size_t(s)];
    }
    std::shared_ptr<UICollectionViewCell> cellForItemAt(UICollectionView& view,
                                                        const IndexPath& p) override {
        return view.dequeueReusableCell("Item", p);
    }
};

TEST(UICollectionViewTest, ItemsFlowInRowsSectionBySectionAndCellsAreReused) {
    auto grid = std::make_shared<Grid>();
    auto view = std::make_shared<UICollectionView>(CGRect{0, 0, 170, 300});  // 3 items a row
    view->registerClass([] { return std::make_shared<UICollectionViewCell>(); }, "Item");
    view->setDataSource(grid);
    view->layoutIfNeeded();

    EXPECT_EQ(view->numberOfSections(), 3);
    EXPECT_EQ(view->numberOfItems(1), 0);
    // Items are 50 wide with 10 between them, and 3 * 50 + 2 * 10 = 170 fills the width, so item 2
    // sits at x 120.
    EXPECT_EQ(view->cellForItem({2, 0})->frame(), (CGRect{120, 0, 50, 50}));
    EXPECT_EQ(view->cellForItem({3, 0})->frame(), (CGRect{0, 60, 50, 50}));
    // Section 0 fills two rows ending at 110, and the empty section 1 adds nothing, so section 2
    // begins at 110 and ends at 160.
    EXPECT_EQ(view->cellForItem({0, 2})->frame(), (CGRect{0, 110, 50, 50}));
    EXPECT_EQ(view->contentSize().height, 160);

    auto first = view->cellForItem({0, 0});
    grid->counts = {1};
    view->reloadData();
    // After a reload down to one item, the first cell is reused and only it stays on the view.
    EXPECT_EQ(view->cellForItem({0, 0}), first);
    EXPECT_EQ(view->subviews().size(), 1U);
}

}  // namespace
