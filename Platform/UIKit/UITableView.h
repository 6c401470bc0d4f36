#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "UIKit/IndexPath.h"
#include "UIKit/UICellReuseQueue.h"
#include "UIKit/UINib.h"
#include "UIKit/UIScrollView.h"
#include "UIKit/UITableViewCell.h"

class UITableView;

enum class UITableViewStyle { plain, grouped, insetGrouped };
enum class UITableViewRowAnimation { fade, right, left, top, bottom, none, middle, automatic };
enum class UITableViewScrollPosition { none, top, middle, bottom };
enum class UITableViewCellSeparatorStyle { none, singleLine, singleLineEtched };

// Where a table gets its rows. The methods carry the platform's labels as names
// (numberOfRowsInSection for tableView:numberOfRowsInSection:); the optional ones
// answer the platform's defaults.
class UITableViewDataSource {
  public:
    virtual ~UITableViewDataSource() = default;

    virtual long numberOfSections(UITableView& /*tableView*/) { return 1; }
    virtual long numberOfRowsInSection(UITableView& tableView, long section) = 0;
    virtual std::shared_ptr<UITableViewCell> cellForRowAt(UITableView& tableView,
                                                          const IndexPath& indexPath) = 0;
    // The platform offers editing only to data sources that commit edits; here a
    // data source that overrides commitEditingStyle should also answer this.
    virtual bool canEditRowAt(UITableView& /*tableView*/, const IndexPath& /*indexPath*/) {
        return false;
    }
    virtual void commitEditingStyle(UITableView& /*tableView*/,
                                    UITableViewCellEditingStyle /*editingStyle*/,
                                    const IndexPath& /*indexPath*/) {}
    virtual std::optional<std::string> titleForHeaderInSection(UITableView& /*tableView*/,
                                                               long /*section*/) {
        return std::nullopt;
    }
};

// What a table tells about its rows and asks of their look.
class UITableViewDelegate {
  public:
    virtual ~UITableViewDelegate() = default;

    // Answer UITableView::automaticDimension for the table's rowHeight.
    virtual CGFloat heightForRowAt(UITableView& tableView, const IndexPath& indexPath);
    // Answer another index path to select that row instead, nothing to refuse.
    virtual std::optional<IndexPath> willSelectRowAt(UITableView& /*tableView*/,
                                                     const IndexPath& indexPath) {
        return indexPath;
    }
    virtual void didSelectRowAt(UITableView& /*tableView*/, const IndexPath& /*indexPath*/) {}
    virtual void didDeselectRowAt(UITableView& /*tableView*/, const IndexPath& /*indexPath*/) {}
    virtual void willDisplay(UITableView& /*tableView*/, UITableViewCell& /*cell*/,
                             const IndexPath& /*indexPath*/) {}
    virtual UITableViewCellEditingStyle editingStyleForRowAt(UITableView& /*tableView*/,
                                                             const IndexPath& /*indexPath*/) {
        return UITableViewCellEditingStyle::delete_;
    }
};

// A headless table: rows are placed one under the other, and only the rows inside the
// table's bounds (at its content offset) have cells: reloadData and layout ask the data
// source for those alone, and scrolling asks for the rows that come into view while
// the cells of rows that left it wait for reuse. A table of zero height shows no row.
// Cells are reused through their reuse identifiers, as on the platform.
// Heights are asked lazily, as on the platform: a row counts at the estimate (rowHeight
// when one is set, else estimatedRowHeight) until it comes into view or code asks for
// its rect, and its real height then moves the rows below. Measured heights are kept
// until reloadData, reloadRows, setRowHeight or a change of width. With an
// estimatedRowHeight of 0 every row is measured at reload.
class UITableView : public UIScrollView {
  public:
    static constexpr CGFloat automaticDimension = -1;
    using CellFactory = std::function<std::shared_ptr<UITableViewCell>()>;

    explicit UITableView(CGRect frame = {}, UITableViewStyle style = UITableViewStyle::plain);

    UITableViewStyle style() const { return style_; }
    std::shared_ptr<UITableViewDataSource> dataSource() const { return dataSource_.lock(); }
    void setDataSource(const std::shared_ptr<UITableViewDataSource>& source) {
        dataSource_ = source;
    }
    std::shared_ptr<UITableViewDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<UITableViewDelegate>& delegate) { delegate_ = delegate; }

    // Cells of an identifier come from a class (a factory) or from a nib whose first
    // top-level view is the cell. Registering again replaces the source.
    void registerClass(CellFactory factory, const std::string& identifier);
    void registerNib(const UINib& nib, const std::string& identifier);
    // A reused cell (after prepareForReuse) or a new one. Throws std::invalid_argument
    // naming the identifier when nothing is registered for it (the platform raises).
    std::shared_ptr<UITableViewCell> dequeueReusableCell(const std::string& identifier,
                                                         const IndexPath& indexPath);
    // Without an index path: nothing when no cell is waiting and nothing is registered.
    std::shared_ptr<UITableViewCell> dequeueReusableCell(const std::string& identifier);

    // Asks the data source for every section, row and cell again.
    void reloadData();
    bool hasLoaded() const { return loaded_; }
    // After the data source dropped these rows: removes their cells. Throws
    // std::logic_error when the data source's counts do not match the deletion.
    void deleteRows(const std::vector<IndexPath>& indexPaths, UITableViewRowAnimation animation);
    // After the data source added these rows: asks for their cells.
    void insertRows(const std::vector<IndexPath>& indexPaths, UITableViewRowAnimation animation);
    void reloadRows(const std::vector<IndexPath>& indexPaths, UITableViewRowAnimation animation);
    void beginUpdates() {}
    void endUpdates() {}
    // The animation kind of the last deletion, insertion or reload of rows.
    std::optional<UITableViewRowAnimation> lastRowAnimation() const { return lastAnimation_; }

    long numberOfSections() const { return static_cast<long>(rowCounts_.size()); }
    long numberOfRows(long section) const;
    std::shared_ptr<UITableViewCell> cellForRow(const IndexPath& indexPath) const;
    std::optional<IndexPath> indexPathForCell(const UITableViewCell& cell) const;
    std::vector<std::shared_ptr<UITableViewCell>> visibleCells() const;
    std::vector<IndexPath> indexPathsForVisibleRows() const;
    // Measures the row when it was not yet measured.
    CGRect rectForRow(const IndexPath& indexPath);

    // Selection from code tells the delegate nothing, as on the platform.
    void selectRow(std::optional<IndexPath> indexPath, bool animated,
                   UITableViewScrollPosition position);
    void deselectRow(const IndexPath& indexPath, bool animated);
    std::optional<IndexPath> indexPathForSelectedRow() const;
    std::vector<IndexPath> indexPathsForSelectedRows() const;
    bool allowsSelection() const { return allowsSelection_; }
    void setAllowsSelection(bool allows) { allowsSelection_ = allows; }
    bool allowsMultipleSelection() const { return allowsMultiple_; }
    void setAllowsMultipleSelection(bool allows) { allowsMultiple_ = allows; }

    // A person's tap on a row: the row is scrolled into view, then a finger touches the
    // middle of its cell through hit-testing (SimulatedTouch), so a hidden or covered
    // table takes no tap. A touch ending on a cell makes willSelectRowAt, the previous
    // row's deselection (didDeselectRowAt), then selection and didSelectRowAt. Answers
    // whether a row was selected.
    bool tapRow(const IndexPath& indexPath);
    // A user's swipe on a row and tap on its Delete button: answers false (and does
    // nothing) unless the data source can edit the row and its style is delete.
    bool swipeToDelete(const IndexPath& indexPath);

    bool isEditing() const { return editing_; }
    void setEditing(bool editing, bool animated);

    CGFloat rowHeight() const { return rowHeight_; }
    void setRowHeight(CGFloat height);
    CGFloat estimatedRowHeight = 44;
    UITableViewCellSeparatorStyle separatorStyle() const { return separatorStyle_; }
    void setSeparatorStyle(UITableViewCellSeparatorStyle style) { separatorStyle_ = style; }
    std::optional<UIColor> separatorColor;
    UIEdgeInsets separatorInset{0, 16, 0, 0};
    const std::shared_ptr<UIView>& tableHeaderView() const { return headerView_; }
    void setTableHeaderView(std::shared_ptr<UIView> view);
    const std::shared_ptr<UIView>& tableFooterView() const { return footerView_; }
    void setTableFooterView(std::shared_ptr<UIView> view);
    std::shared_ptr<UIView> backgroundView;

    // Scrolls so the row shows at `position` (none: just into view), within the
    // offsets the content allows.
    void scrollToRow(const IndexPath& indexPath, UITableViewScrollPosition position, bool animated);

    void layoutSubviews() override;
    void setBounds(CGRect bounds) override;
    void touchesEnded(const UITouchSet& touches, const UIEvent& event) override;
    void dumpState(std::vector<std::string>& parts) const override;

  private:
    // estimated: counts at the estimate; stale: keeps its height until asked again;
    // sizesItself: takes its cell's height when the cell arrives.
    enum class RowState : unsigned char { estimated, stale, sizesItself, measured };
    // One section's row geometry. tops has one more entry than the rows (the section's
    // end) and is right only up to validTops: it is brought up to date as far as asked,
    // so measuring a row costs nothing for the rows below until they are needed.
    struct SectionRows {
        using Range = std::pair<long, long>;  // first row, one past the last

        std::vector<CGFloat> heights;  // of rows not estimated
        std::vector<RowState> states;
        std::vector<CGFloat> tops{0};
        std::size_t validTops = 0;
        CGFloat estimate = 0;
        CGFloat total = 0;  // the section's height

        CGFloat height(std::size_t row) const;
        CGFloat top(std::size_t row);
        // The rows inside [from, to), measured from the section's top.
        Range rowsIn(CGFloat from, CGFloat to);
        void reset(std::size_t count, CGFloat rowEstimate);
        void set(std::size_t row, CGFloat value, RowState state);
        void erase(std::size_t row);
        void insert(std::size_t row);
        void askAgain(std::size_t row);
    };
    using RowRanges = std::vector<SectionRows::Range>;

    CGFloat rowEstimate() const;
    // The delegate's answer, or automaticDimension when the row sizes itself.
    CGFloat askHeight(const IndexPath& indexPath);
    // Measures the row unless it is; answers whether its height changed.
    bool measure(const IndexPath& indexPath);
    // Every row back at the estimate.
    void resetGeometry();
    void askAgainFromFirstOf(const std::set<IndexPath>& changed);
    void measureAllIfUnestimated();
    CGFloat sectionTop(long section) const;
    RowRanges rowsIn(CGFloat top, CGFloat bottom);
    void enqueue(const std::shared_ptr<UITableViewCell>& cell);
    void requestCell(const IndexPath& indexPath);
    // Places the rows, gives the visible ones cells and lets the others' go.
    void placeRows();
    // The selection a person's tap on the row makes.
    bool selectRowByUser(const IndexPath& indexPath);
    void refreshCounts();
    std::vector<long> askCounts();
    bool exists(const IndexPath& indexPath) const;

    UITableViewStyle style_;
    std::weak_ptr<UITableViewDataSource> dataSource_;
    std::weak_ptr<UITableViewDelegate> delegate_;
    UICellReuseQueue<UITableViewCell> reuse_;
    std::vector<long> rowCounts_;
    std::map<IndexPath, std::shared_ptr<UITableViewCell>> cells_;
    std::vector<SectionRows> rows_;
    bool placing_ = false;
    std::uint64_t userSelections_ = 0;
    std::vector<IndexPath> selected_;
    bool loaded_ = false;
    bool editing_ = false;
    bool allowsSelection_ = true;
    bool allowsMultiple_ = false;
    CGFloat rowHeight_ = automaticDimension;
    CGFloat laidOutWidth_ = -1;
    UITableViewCellSeparatorStyle separatorStyle_ = UITableViewCellSeparatorStyle::singleLine;
    std::shared_ptr<UIView> headerView_;
    std::shared_ptr<UIView> footerView_;
    std::optional<UITableViewRowAnimation> lastAnimation_;
};
