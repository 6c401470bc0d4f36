/*
 * Implements a headless table on top of a scroll view: the data source gives section and row
 * counts and cells, and the delegate gives heights and answers about selection. rowCounts_ holds
 * the counts, rows_ holds each section's lazily measured geometry, cells_ holds only the cells of
 * rows in view, and selected_ holds the selection. reloadData, layout, scrolling through setBounds
 * and the row updates all end in placeRows, which measures the rows in view, recycles cells
 * through the reuse queue and frames the cells, header and footer. Row updates expect the data
 * source to have changed already: they check its new counts against the change, then remap the
 * cells and the selection onto the new row numbers.
 */
#include "UIKit/UITableView.h"

#include <algorithm>
#include <set>
#include <stdexcept>

#include "UIKit/UIEvent.h"

// The default answer is the table's rowHeight, which starts as automaticDimension, so without an
// override a row takes its cell's height.
CGFloat UITableViewDelegate::heightForRowAt(UITableView& tableView,
                                            const IndexPath& /*indexPath*/) {
    return tableView.rowHeight();
}

UITableView::UITableView(CGRect frame, UITableViewStyle style)
    : UIScrollView(frame), style_(style) {}

// MARK: Cells

void UITableView::registerClass(CellFactory factory, const std::string& identifier) {
    reuse_.registerClass(std::move(factory), identifier);
}

void UITableView::registerNib(const UINib& nib, const std::string& identifier) {
    reuse_.registerNib(nib, identifier);
}

std::shared_ptr<UITableViewCell> UITableView::dequeueReusableCell(const std::string& identifier) {
    return reuse_.dequeue(identifier);
}

std::shared_ptr<UITableViewCell> UITableView::dequeueReusableCell(const std::string& identifier,
                                                                  const IndexPath& /*indexPath*/) {
    return reuse_.dequeueRegistered(identifier);
}

// Clears selection and highlight without animation, so a reused cell never shows another row's
// state.
void UITableView::enqueue(const std::shared_ptr<UITableViewCell>& cell) {
    if (cell) {
        cell->setSelected(false, false);
        cell->setHighlighted(false, false);
    }
    reuse_.enqueue(cell);
}

// MARK: Loading

std::vector<long> UITableView::askCounts() {
    // Counts below zero become zero, and a missing data source answers no sections, which leaves
    // the table empty.
    std::vector<long> counts;
    auto source = dataSource();
    if (!source) {
        return counts;
    }
    long sections = std::max(0L, source->numberOfSections(*this));
    for (long s = 0; s < sections; ++s) {
        counts.push_back(std::max(0L, source->numberOfRowsInSection(*this, s)));
    }
    return counts;
}

// Maps the cell into cells_, adds it as a subview if needed, gives it the table's editing state
// and tells the delegate. Throws when the data source has no cell for the row.
void UITableView::requestCell(const IndexPath& indexPath) {
    auto source = dataSource();
    auto cell = source ? source->cellForRowAt(*this, indexPath) : nullptr;
    if (!cell) {
        throw std::logic_error("The table's data source answered no cell for row " +
                               indexPath.description());
    }
    // A data source may hand out a cell that still shows another row.
    for (auto it = cells_.begin(); it != cells_.end(); ++it) {
        // Drops the cell's old entry so that no cell stands for two rows in cells_.
        if (it->second == cell && it->first != indexPath) {
            cells_.erase(it);
            break;
        }
    }
    cells_[indexPath] = cell;
    if (cell->superview().get() != this) {
        addSubview(cell);
    }
    cell->setEditing(editing_, false);
    if (auto d = delegate()) {
        d->willDisplay(*this, *cell, indexPath);
    }
}

// loaded_ is set first, so a layout or row update reached while reloading places rows instead of
// loading again. Old cells are enqueued from a copy because cells_ is cleared first, and the
// selection does not survive a reload.
void UITableView::reloadData() {
    loaded_ = true;
    auto old = cells_;
    cells_.clear();
    selected_.clear();
    for (auto& [path, cell] : old) {
        enqueue(cell);
    }
    rowCounts_ = askCounts();
    resetGeometry();
    placeRows();
    // Fewer rows than before: the list does not open scrolled past its end.
    clampContentOffset();
}

// MARK: Row geometry

namespace {

// Rows measured while placing may move others into view; each pass measures at least one
// more row, and this bounds the passes for tables whose heights never settle.
constexpr int maximumPlacingPasses = 8;

}  // namespace

// Estimated rows ignore heights[] and count at the section's estimate; stale, sizesItself and
// measured rows use their stored height.
CGFloat UITableView::SectionRows::height(std::size_t row) const {
    return states[row] == RowState::estimated ? estimate : heights[row];
}

// Extends the running sum from the last valid top up to row, so tops[0..validTops] are always
// right. Row may equal the row count, which gives the section's end. Once the end is reached,
// total is taken from the sum.
CGFloat UITableView::SectionRows::top(std::size_t row) {
    for (; validTops < row; ++validTops) {
        tops[validTops + 1] = tops[validTops] + height(validTops);
    }
    if (validTops == heights.size()) {
        total = tops.back();  // no drift from the running sum
    }
    return tops[row];
}

// Example: heights 10, 20 and 30 give tops 0, 10, 30 and 60; rowsIn(15, 35) brings all tops up to
// date, first = 1 (the first end past 15 is 30) and last = 3 (the first top at or past 35 is past
// row 2), so rows 1 and 2.
UITableView::SectionRows::Range UITableView::SectionRows::rowsIn(CGFloat from, CGFloat to) {
    // Tops are made right only as far as the rows that start before `to`.
    while (validTops < heights.size() && top(validTops) < to) {
        top(validTops + 1);
    }
    const auto valid = static_cast<std::ptrdiff_t>(validTops);
    // The first row ending below `from`, and the first starting at or past `to`.
    const long first =
        std::upper_bound(tops.begin() + 1, tops.begin() + 1 + valid, from) - (tops.begin() + 1);
    const long last = std::lower_bound(tops.begin(), tops.begin() + valid, to) - tops.begin();
    // max keeps the range from being reversed when from lies at or past to.
    return {first, std::max(first, last)};
}

// tops keeps one more entry than the rows. All tops but tops[0] are invalid until top() rebuilds
// them.
void UITableView::SectionRows::reset(std::size_t count, CGFloat rowEstimate) {
    heights.resize(count);
    states.assign(count, RowState::estimated);
    tops.resize(count + 1);
    validTops = 0;
    estimate = rowEstimate;
    total = static_cast<CGFloat>(count) * rowEstimate;
}

// Only a changed height moves total and invalidates the tops below the row; tops[row] itself
// depends only on the rows above it.
void UITableView::SectionRows::set(std::size_t row, CGFloat value, RowState state) {
    const CGFloat before = height(row);
    heights[row] = value;
    states[row] = state;
    if (value != before) {
        total += value - before;
        validTops = std::min(validTops, row);
    }
}

// pop_back keeps tops one longer than the rows; the values beyond validTops get recomputed.
void UITableView::SectionRows::erase(std::size_t row) {
    total -= height(row);
    heights.erase(heights.begin() + static_cast<std::ptrdiff_t>(row));
    states.erase(states.begin() + static_cast<std::ptrdiff_t>(row));
    tops.pop_back();
    validTops = std::min(validTops, row);
}

// The inserted row counts at the estimate until it is measured.
void UITableView::SectionRows::insert(std::size_t row) {
    total += estimate;
    heights.insert(heights.begin() + static_cast<std::ptrdiff_t>(row), estimate);
    states.insert(states.begin() + static_cast<std::ptrdiff_t>(row), RowState::estimated);
    tops.push_back(0);
    validTops = std::min(validTops, row);
}

// An estimated row stays estimated. A measured or self-sizing row keeps its height but is asked
// again by the next measure.
void UITableView::SectionRows::askAgain(std::size_t row) {
    if (states[row] != RowState::estimated) {
        states[row] = RowState::stale;
    }
}

// A fixed rowHeight is used as the estimate, never below zero. Otherwise estimatedRowHeight is
// used: for example, -1 gives 44 and 0 stays 0.
CGFloat UITableView::rowEstimate() const {
    if (rowHeight_ != automaticDimension) {
        return std::max<CGFloat>(0, rowHeight_);
    }
    // A negative estimate asks for the platform's own.
    return estimatedRowHeight < 0 ? 44 : estimatedRowHeight;
}

// Without a delegate the table's rowHeight answers. A delegate's automaticDimension falls back to
// rowHeight, so the result is automaticDimension only when rowHeight is automatic too.
CGFloat UITableView::askHeight(const IndexPath& indexPath) {
    auto d = delegate();
    const CGFloat h = d ? d->heightForRowAt(*this, indexPath) : rowHeight_;
    return h == automaticDimension ? rowHeight_ : h;
}

// States move estimated or stale to measured, or to sizesItself when the answer is automatic. A
// sizesItself row becomes measured once cells_ holds its cell. Without a cell it stays sizesItself
// and is tried again on the next call.
bool UITableView::measure(const IndexPath& indexPath) {
    const auto s = static_cast<std::size_t>(indexPath.section);
    const auto row = static_cast<std::size_t>(indexPath.row);
    const RowState state = rows_[s].states[row];
    if (state == RowState::measured) {
        return false;
    }
    const CGFloat before = rows_[s].height(row);
    if (state != RowState::sizesItself) {
        const CGFloat h = askHeight(indexPath);
        if (h != automaticDimension) {
            rows_[s].set(row, std::max<CGFloat>(0, h), RowState::measured);
            return rows_[s].height(row) != before;
        }
        // It keeps its height until its cell arrives.
        rows_[s].set(row, before, RowState::sizesItself);
    }
    // Both fresh and earlier self-sizing rows reach this point, and they take the current cell
    // frame's height.
    if (auto it = cells_.find(indexPath); it != cells_.end()) {
        rows_[s].set(row, std::max<CGFloat>(0, it->second->frame().size.height),
                     RowState::measured);
    }
    return rows_[s].height(row) != before;
}

// For each run of paths in one section, the rows from the run's first path to the section's end
// are marked. After a deletion that row may already lie past the end, and then nothing in that
// section is marked.
void UITableView::askAgainFromFirstOf(const std::set<IndexPath>& changed) {
    // Heights are asked by index path: the rows from the first change on may have others.
    std::optional<long> section;
    for (const auto& p : changed) {
        if (p.section != section) {
            section = p.section;
            auto& rows = rows_[static_cast<std::size_t>(p.section)];
            for (auto r = static_cast<std::size_t>(p.row); r < rows.states.size(); ++r) {
                rows.askAgain(r);
            }
        }
    }
}

// Measured heights are dropped, and sections line up with rowCounts_ again.
void UITableView::resetGeometry() {
    rows_.resize(rowCounts_.size());
    for (std::size_t s = 0; s < rowCounts_.size(); ++s) {
        rows_[s].reset(static_cast<std::size_t>(rowCounts_[s]), rowEstimate());
    }
}

// Only an estimatedRowHeight of exactly 0 measures every row, even when rowHeight is fixed.
void UITableView::measureAllIfUnestimated() {
    if (estimatedRowHeight != 0) {
        return;
    }
    for (long s = 0; s < numberOfSections(); ++s) {
        for (long r = 0; r < rowCounts_[static_cast<std::size_t>(s)]; ++r) {
            measure({r, s});
        }
    }
}

// The table header sits above section 0. Passing numberOfSections gives the end of the last
// section, where the footer goes.
CGFloat UITableView::sectionTop(long section) const {
    CGFloat y = headerView_ ? headerView_->frame().size.height : 0;
    for (long s = 0; s < section; ++s) {
        y += rows_[static_cast<std::size_t>(s)].total;
    }
    return y;
}

// Each section's range is taken in its own coordinates, by shifting the visible span by the
// section's top.
UITableView::RowRanges UITableView::rowsIn(CGFloat top, CGFloat bottom) {
    RowRanges ranges(rows_.size());
    CGFloat y = sectionTop(0);
    for (std::size_t s = 0; s < rows_.size(); ++s) {
        ranges[s] = rows_[s].rowsIn(top - y, bottom - y);
        y += rows_[s].total;
    }
    return ranges;
}

// Rows are measured, then cells are handed out, and passes repeat while heights move. All cells
// are then framed and the content size is set to the header, the sections and the footer.
void UITableView::placeRows() {
    const CGFloat width = bounds().size.width;
    if (width != laidOutWidth_) {
        // Rows may be of another height at another width.
        if (laidOutWidth_ >= 0) {
            resetGeometry();
        }
        laidOutWidth_ = width;
    }
    measureAllIfUnestimated();
    const CGFloat visibleTop = contentOffset().y;
    const CGFloat visibleBottom = visibleTop + bounds().size.height;
    RowRanges visible;
    // Captures visible by reference, so it tests against the ranges of the last pass.
    const auto inView = [&visible](const IndexPath& path) {
        const auto s = static_cast<std::size_t>(path.section);
        return s < visible.size() && path.row >= visible[s].first && path.row < visible[s].second;
    };
    for (int pass = 1; pass <= maximumPlacingPasses; ++pass) {
        visible = rowsIn(visibleTop, visibleBottom);
        bool moved = false;
        for (std::size_t s = 0; s < visible.size(); ++s) {
            for (long r = visible[s].first; r < visible[s].second; ++r) {
                moved = measure({r, static_cast<long>(s)}) || moved;
            }
        }
        // A height change shifts rows, so the visible ranges are computed again before any cell is
        // handed out. The last pass goes on with whatever ranges it has.
        if (moved && pass < maximumPlacingPasses) {
            continue;
        }
        // Cells of rows that left the visible bounds wait for reuse; rows that came into
        // them get theirs, and those that size themselves take their cell's height.
        for (auto it = cells_.begin(); it != cells_.end();) {
            if (inView(it->first)) {
                ++it;
            } else {
                enqueue(it->second);
                it = cells_.erase(it);
            }
        }
        std::vector<IndexPath> arriving;
        for (std::size_t s = 0; s < visible.size(); ++s) {
            for (long r = visible[s].first; r < visible[s].second; ++r) {
                if (!cells_.contains({r, static_cast<long>(s)})) {
                    arriving.emplace_back(r, static_cast<long>(s));
                }
            }
        }
        for (const auto& path : arriving) {
            requestCell(path);
        }
        // Self-sizing rows become measured now that their cells exist; any change sends the loop
        // round again.
        for (const auto& path : arriving) {
            moved = (exists(path) && measure(path)) || moved;
        }
        if (!moved) {
            break;
        }
    }
    // Every cell is framed from the current geometry and raised above the header.
    for (auto& [path, cell] : cells_) {
        cell->setFrame(rectForRow(path));
        bringSubviewToFront(cell);
    }
    CGFloat y = sectionTop(numberOfSections());
    if (headerView_) {
        // The header keeps its own height and takes the table's width at y 0.
        headerView_->setFrame({0, 0, width, headerView_->frame().size.height});
    }
    if (footerView_) {
        footerView_->setFrame({0, y, width, footerView_->frame().size.height});
        bringSubviewToFront(footerView_);
        y += footerView_->frame().size.height;
    }
    setContentSize({width, y});
}

void UITableView::layoutSubviews() {
    // Only the first layout loads; later ones place rows, which also catches a change of width.
    UIScrollView::layoutSubviews();
    // The platform loads a table on its first layout.
    if (!loaded_) {
        reloadData();
    } else {
        placeRows();
    }
}

void UITableView::setBounds(CGRect bounds) {
    const CGRect old = this->bounds();
    UIScrollView::setBounds(bounds);
    // Scrolling brings other rows into view.
    if (loaded_ && !placing_ && old.origin != bounds.origin) {
        placing_ = true;
        placeRows();
        placing_ = false;
    }
}

// MARK: Updates

bool UITableView::exists(const IndexPath& p) const {
    // Checks against rowCounts_, the counts known to the table, not the data source's current
    // answer.
    return p.section >= 0 && p.section < numberOfSections() && p.row >= 0 &&
           p.row < rowCounts_[static_cast<std::size_t>(p.section)];
}

long UITableView::numberOfRows(long section) const {
    if (section < 0 || section >= numberOfSections()) {
        return 0;
    }
    return rowCounts_[static_cast<std::size_t>(section)];
}

namespace {

// Builds the message naming the section, the counts before and after, and the number of rows
// changed, joined by verb.
std::logic_error invalidUpdate(long section, long before, long after, long changed,
                               const char* verb) {
    return std::logic_error("Invalid update: invalid number of rows in section " +
                            std::to_string(section) + ". The number of rows after the update (" +
                            std::to_string(after) + ") must equal the number before (" +
                            std::to_string(before) + ") " + verb + " the rows changed (" +
                            std::to_string(changed) + ")");
}

}  // namespace

void UITableView::deleteRows(const std::vector<IndexPath>& indexPaths,
                             UITableViewRowAnimation animation) {
    // Before the first load there are no cells to adjust, so a full reload takes the new counts.
    if (!loaded_) {
        reloadData();
        return;
    }
    // Duplicates collapse in the set, so each row counts once against the data source's new count.
    std::set<IndexPath> gone(indexPaths.begin(), indexPaths.end());
    for (const auto& p : gone) {
        if (!exists(p)) {
            throw std::logic_error("Attempt to delete row " + p.description() +
                                   ", which the table does not have");
        }
    }
    auto counts = askCounts();
    if (counts.size() != rowCounts_.size()) {
        throw std::logic_error("Invalid update: the number of sections changed");
    }
    for (std::size_t s = 0; s < counts.size(); ++s) {
        auto removed = static_cast<long>(std::count_if(
            gone.begin(), gone.end(), [s](const auto& p) { return p.section == long(s); }));
        // Example: 5 rows with 2 deleted means the data source must now answer 3.
        if (counts[s] != rowCounts_[s] - removed) {
            throw invalidUpdate(long(s), rowCounts_[s], counts[s], removed, "minus");
        }
    }
    // A surviving row moves up by the deleted rows above it in its section.
    auto shifted = [&gone](const IndexPath& p) {
        auto before = std::count_if(gone.begin(), gone.end(), [&p](const auto& g) {
            return g.section == p.section && g.row < p.row;
        });
        return IndexPath{p.row - long(before), p.section};
    };
    std::map<IndexPath, std::shared_ptr<UITableViewCell>> moved;
    for (auto& entry : cells_) {
        if (gone.contains(entry.first)) {
            // Cells of deleted rows go back to the reuse queue, and selection on deleted rows is
            // dropped.
            enqueue(entry.second);
        } else {
            moved[shifted(entry.first)] = entry.second;
        }
    }
    std::vector<IndexPath> selection;
    for (const auto& p : selected_) {
        if (!gone.contains(p)) {
            selection.push_back(shifted(p));
        }
    }
    cells_ = std::move(moved);
    selected_ = std::move(selection);
    // Erasing from the last path back leaves the row numbers of paths still to erase unchanged.
    for (auto it = gone.rbegin(); it != gone.rend(); ++it) {
        rows_[static_cast<std::size_t>(it->section)].erase(static_cast<std::size_t>(it->row));
    }
    askAgainFromFirstOf(gone);
    rowCounts_ = counts;
    lastAnimation_ = animation;
    placeRows();
    clampContentOffset();
}

// Unlike deleteRows, the inserted paths are checked against the new counts, since they name rows
// after the insertion.
void UITableView::insertRows(const std::vector<IndexPath>& indexPaths,
                             UITableViewRowAnimation animation) {
    if (!loaded_) {
        reloadData();
        return;
    }
    std::set<IndexPath> added(indexPaths.begin(), indexPaths.end());
    auto counts = askCounts();
    if (counts.size() != rowCounts_.size()) {
        throw std::logic_error("Invalid update: the number of sections changed");
    }
    for (std::size_t s = 0; s < counts.size(); ++s) {
        auto inserted = static_cast<long>(std::count_if(
            added.begin(), added.end(), [s](const auto& p) { return p.section == long(s); }));
        if (counts[s] != rowCounts_[s] + inserted) {
            throw invalidUpdate(long(s), rowCounts_[s], counts[s], inserted, "plus");
        }
    }
    for (const auto& p : added) {
        if (p.section < 0 || p.section >= long(counts.size()) || p.row < 0 ||
            p.row >= counts[std::size_t(p.section)]) {
            throw std::logic_error("Attempt to insert row " + p.description() +
                                   ", outside the table");
        }
    }
    // Old row k of a section becomes the k-th new row that is not an inserted one.
    auto newRow = [&added](long section, long oldRow) {
        long row = -1;
        for (long k = 0; k <= oldRow; ++k) {
            do {
                ++row;
            } while (added.contains({row, section}));
        }
        return row;
    };
    std::map<IndexPath, std::shared_ptr<UITableViewCell>> moved;
    for (auto& [p, cell] : cells_) {
        moved[{newRow(p.section, p.row), p.section}] = cell;
    }
    for (auto& p : selected_) {
        p = {newRow(p.section, p.row), p.section};
    }
    cells_ = std::move(moved);
    for (const auto& p : added) {  // in order, so each lands at its new row
        rows_[static_cast<std::size_t>(p.section)].insert(static_cast<std::size_t>(p.row));
    }
    askAgainFromFirstOf(added);
    rowCounts_ = counts;
    lastAnimation_ = animation;
    placeRows();
}

// The reloaded rows lose their cells and their selection. Their heights are asked again on the
// next measure, and they keep their old height until then.
void UITableView::reloadRows(const std::vector<IndexPath>& indexPaths,
                             UITableViewRowAnimation animation) {
    for (const auto& p : indexPaths) {
        if (!exists(p)) {
            throw std::logic_error("Attempt to reload row " + p.description() +
                                   ", which the table does not have");
        }
    }
    for (const auto& p : indexPaths) {
        auto it = cells_.find(p);
        if (it != cells_.end()) {
            auto cell = it->second;
            cells_.erase(it);
            enqueue(cell);
        }
        std::erase(selected_, p);
        rows_[static_cast<std::size_t>(p.section)].askAgain(static_cast<std::size_t>(p.row));
    }
    // The visible ones among them get fresh cells.
    lastAnimation_ = animation;
    placeRows();
}

// MARK: Queries

std::shared_ptr<UITableViewCell> UITableView::cellForRow(const IndexPath& indexPath) const {
    // Only rows in view have cells, so a row outside the visible bounds answers null.
    auto it = cells_.find(indexPath);
    return it == cells_.end() ? nullptr : it->second;
}

std::optional<IndexPath> UITableView::indexPathForCell(const UITableViewCell& cell) const {
    for (const auto& [p, c] : cells_) {
        if (c.get() == &cell) {
            return p;
        }
    }
    return std::nullopt;
}

// Cells come in the map's index path order, and only rows in view are included.
std::vector<std::shared_ptr<UITableViewCell>> UITableView::visibleCells() const {
    std::vector<std::shared_ptr<UITableViewCell>> result;
    for (const auto& [p, c] : cells_) {
        result.push_back(c);
    }
    return result;
}

std::vector<IndexPath> UITableView::indexPathsForVisibleRows() const {
    std::vector<IndexPath> result;
    for (const auto& [p, c] : cells_) {
        result.push_back(p);
    }
    return result;
}

// A row the table does not have answers a zero rect. Measuring first can move the row's height,
// and top() then brings the section's tops up to date.
CGRect UITableView::rectForRow(const IndexPath& indexPath) {
    if (!exists(indexPath)) {
        return {};
    }
    measure(indexPath);
    auto& rows = rows_[static_cast<std::size_t>(indexPath.section)];
    const auto row = static_cast<std::size_t>(indexPath.row);
    return {0, sectionTop(indexPath.section) + rows.top(row), bounds().size.width,
            rows.height(row)};
}

// MARK: Selection

void UITableView::selectRow(std::optional<IndexPath> indexPath, bool animated,
                            UITableViewScrollPosition position) {
    // A null path clears the whole selection. With single selection, every other row is deselected
    // before the new one is added.
    if (!indexPath || !allowsMultiple_) {
        for (auto p : std::vector<IndexPath>(selected_)) {
            if (!indexPath || p != *indexPath) {
                deselectRow(p, animated);
            }
        }
    }
    if (!indexPath || !exists(*indexPath)) {
        return;
    }
    // A row is kept in selected_ once, however often it is selected.
    if (std::find(selected_.begin(), selected_.end(), *indexPath) == selected_.end()) {
        selected_.push_back(*indexPath);
    }
    if (auto cell = cellForRow(*indexPath)) {
        cell->setSelected(true, animated);
    }
    if (position != UITableViewScrollPosition::none) {
        scrollToRow(*indexPath, position, animated);
    }
}

void UITableView::deselectRow(const IndexPath& indexPath, bool animated) {
    std::erase(selected_, indexPath);
    if (auto cell = cellForRow(indexPath)) {
        cell->setSelected(false, animated);
    }
}

// Answers the smallest selected path, not the one selected first.
std::optional<IndexPath> UITableView::indexPathForSelectedRow() const {
    if (selected_.empty()) {
        return std::nullopt;
    }
    return *std::min_element(selected_.begin(), selected_.end());
}

std::vector<IndexPath> UITableView::indexPathsForSelectedRows() const {
    auto result = selected_;
    std::sort(result.begin(), result.end());
    return result;
}

bool UITableView::tapRow(const IndexPath& indexPath) {
    if (!exists(indexPath)) {
        return false;
    }
    // Keeps the table alive while delegate and data source calls made during the tap run.
    auto keep = shared_from_this();
    if (!cellForRow(indexPath)) {
        scrollToRow(indexPath, UITableViewScrollPosition::none, false);
    }
    auto cell = cellForRow(indexPath);
    if (!cell) {
        return false;
    }
    // A tap can land and still select nothing, when willSelectRowAt refuses or a
    // multiple-selection tap deselects. Only a rise in userSelections_ counts as a selection.
    const auto selectedBefore = userSelections_;
    return SimulatedTouch::tapView(cell) && userSelections_ != selectedBefore;
}

void UITableView::touchesEnded(const UITouchSet& touches, const UIEvent& event) {
    const auto touched = touches.empty() ? nullptr : touches.front()->view();
    for (const auto& [path, cell] : cells_) {
        // The first cell that contains the touched view takes the touch. The loop returns at once
        // because the selection callbacks may change cells_ under the iterator.
        if (touched && touched->isDescendant(cell.get())) {
            const IndexPath row = path;  // the selection may change the cells
            selectRowByUser(row);
            return;
        }
    }
    UIScrollView::touchesEnded(touches, event);
}

bool UITableView::selectRowByUser(const IndexPath& indexPath) {
    if (!allowsSelection_ || !exists(indexPath)) {
        return false;
    }
    auto keep = shared_from_this();
    auto d = delegate();
    bool isSelected = std::find(selected_.begin(), selected_.end(), indexPath) != selected_.end();
    // With multiple selection, a tap on a selected row toggles it off and counts as no selection.
    if (allowsMultiple_ && isSelected) {
        deselectRow(indexPath, false);
        if (d) {
            d->didDeselectRowAt(*this, indexPath);
        }
        return false;
    }
    // The delegate may send the selection to another row or refuse it. A redirected row must exist
    // too.
    std::optional<IndexPath> target = d ? d->willSelectRowAt(*this, indexPath) : indexPath;
    if (!target || !exists(*target)) {
        return false;
    }
    if (!allowsMultiple_) {
        // Loops over a copy because deselectRow erases from selected_.
        for (auto p : std::vector<IndexPath>(selected_)) {
            if (p != *target) {
                deselectRow(p, false);
                if (d) {
                    d->didDeselectRowAt(*this, p);
                }
            }
        }
    }
    selectRow(*target, false, UITableViewScrollPosition::none);
    // This counter is what tapRow compares to tell whether a tap selected.
    ++userSelections_;
    if (d) {
        d->didSelectRowAt(*this, *target);
    }
    return true;
}

bool UITableView::swipeToDelete(const IndexPath& indexPath) {
    auto source = dataSource();
    if (!source || !exists(indexPath) || !source->canEditRowAt(*this, indexPath)) {
        return false;
    }
    auto d = delegate();
    // Without a delegate every editable row offers deletion.
    auto style =
        d ? d->editingStyleForRowAt(*this, indexPath) : UITableViewCellEditingStyle::delete_;
    if (style != UITableViewCellEditingStyle::delete_) {
        return false;
    }
    auto keep = shared_from_this();
    // The data source commits the deletion; the table itself removes nothing here.
    source->commitEditingStyle(*this, UITableViewCellEditingStyle::delete_, indexPath);
    return true;
}

// Only cells in view are updated now; requestCell gives editing_ to cells that arrive later.
void UITableView::setEditing(bool editing, bool animated) {
    editing_ = editing;
    for (auto& [p, cell] : cells_) {
        cell->setEditing(editing, animated);
    }
}

// A new rowHeight discards every measured height, because rows are measured again from the new
// estimate.
void UITableView::setRowHeight(CGFloat height) {
    rowHeight_ = height;
    if (loaded_) {
        resetGeometry();
        placeRows();
    }
}

void UITableView::setTableHeaderView(std::shared_ptr<UIView> view) {
    if (headerView_) {
        headerView_->removeFromSuperview();
    }
    headerView_ = std::move(view);
    if (headerView_) {
        // The header goes beneath the other subviews, while the footer is added on top and raised
        // again by placeRows.
        insertSubview(headerView_, 0);
    }
    if (loaded_) {
        placeRows();
    }
}

void UITableView::setTableFooterView(std::shared_ptr<UIView> view) {
    if (footerView_) {
        footerView_->removeFromSuperview();
    }
    footerView_ = std::move(view);
    if (footerView_) {
        addSubview(footerView_);
    }
    if (loaded_) {
        placeRows();
    }
}

// Throws std::invalid_argument for a row the table does not have.
void UITableView::scrollToRow(const IndexPath& indexPath, UITableViewScrollPosition position,
                              bool animated) {
    if (!exists(indexPath)) {
        throw std::invalid_argument("Attempt to scroll to row " + indexPath.description() +
                                    ", which the table does not have");
    }
    // The rows measured on arrival move the row and the content's end: aim again until
    // the row stays where it was asked to be.
    for (int pass = 1; pass <= maximumPlacingPasses; ++pass) {
        const CGRect row = rectForRow(indexPath);
        const CGFloat height = bounds().size.height;
        CGFloat y = contentOffset().y;
        switch (position) {
            case UITableViewScrollPosition::top:
                y = row.minY();
                break;
            case UITableViewScrollPosition::middle:
                // Example: a row from 200 to 244 in a bounds 400 high gives y = 222 - 200 = 22.
                y = row.midY() - height / 2;
                break;
            case UITableViewScrollPosition::bottom:
                y = row.maxY() - height;
                break;
            case UITableViewScrollPosition::none:
                // With none the offset moves only as far as needed to show the row, and a row
                // already in full view leaves it unchanged.
                if (row.minY() < y) {
                    y = row.minY();
                } else if (row.maxY() > y + height) {
                    y = row.maxY() - height;
                }
                break;
        }
        y = std::clamp(y, minimumContentOffset().y, maximumContentOffset().y);
        // An offset that no longer moves ends the passes, and so does the pass limit.
        if (y == contentOffset().y) {
            break;
        }
        setContentOffset({contentOffset().x, y}, animated);
    }
}

void UITableView::dumpState(std::vector<std::string>& parts) const {
    // Totals the rows over every section before the scroll view adds its own state.
    long rows = 0;
    for (auto c : rowCounts_) {
        rows += c;
    }
    parts.push_back("rows=" + std::to_string(rows));
    if (editing_) {
        parts.emplace_back("editing");
    }
    UIScrollView::dumpState(parts);
}
