/*
 * Lays out a collection view's cells in a fixed-size grid, section after section. reloadData
 * recycles every cell through the reuse queue, asks the data source for counts and cells, and
 * calls placeItems to set their frames and the content size. The first layout triggers the load,
 * and a later width change only re-places the cells. cells_ and counts_ are shared state that
 * reloadData rebuilds together.
 */
#include "UIKit/UICollectionView.h"

#include <algorithm>
#include <stdexcept>

// A 50×50 default, with the content view filling the cell.
UICollectionViewCell::UICollectionViewCell()
    : UIView(CGRect{0, 0, 50, 50}), contentView_(std::make_shared<UIView>(CGRect{0, 0, 50, 50})) {
    addSubview(contentView_);
}

void UICollectionViewCell::setFrame(CGRect frame) {
    UIView::setFrame(frame);
    // Keeps the content view at the cell's full size, at origin zero.
    contentView_->setFrame({0, 0, frame.size.width, frame.size.height});
}

std::shared_ptr<UICollectionViewCell> UICollectionView::dequeueReusableCell(
    const std::string& identifier, const IndexPath& /*indexPath*/) {
    // The index path is ignored; an unregistered identifier throws.
    return reuse_.dequeueRegistered(identifier);
}

void UICollectionView::reloadData() {
    loaded_ = true;
    for (auto& entry : cells_) {
        // Cells are deselected before they wait for reuse, so a reused cell never arrives
        // selected.
        entry.second->setSelected(false);
        reuse_.enqueue(entry.second);
    }
    cells_.clear();
    counts_.clear();
    auto source = dataSource();
    if (source) {
        // Negative section and item counts from the data source are treated as zero.
        long sections = std::max(0L, source->numberOfSections(*this));
        for (long s = 0; s < sections; ++s) {
            counts_.push_back(std::max(0L, source->numberOfItemsInSection(*this, s)));
        }
    }
    for (long s = 0; s < numberOfSections(); ++s) {
        for (long i = 0; i < counts_[static_cast<std::size_t>(s)]; ++i) {
            IndexPath path{i, s};
            auto cell = source->cellForItemAt(*this, path);
            // A null cell from the data source is an error, not an empty slot.
            if (!cell) {
                throw std::logic_error("The collection's data source answered no cell for item " +
                                       path.description());
            }
            cells_[path] = cell;
            addSubview(cell);
        }
    }
    placeItems();
}

void UICollectionView::placeItems() {
    CGFloat width = bounds().size.width;
    laidOutWidth_ = width;
    // Example: a width of 320, an item width of 100 and spacing of 10 give a step of 110 and
    // (320+10)/110 = 3 items per row, since the last item needs no trailing spacing. At least one
    // per row is kept.
    CGFloat step = itemSize.width + minimumInteritemSpacing;
    long perRow = std::max(1L, static_cast<long>((width + minimumInteritemSpacing) / step));
    CGFloat y = 0;
    for (long s = 0; s < numberOfSections(); ++s) {
        long count = counts_[static_cast<std::size_t>(s)];
        for (long i = 0; i < count; ++i) {
            CGFloat x = static_cast<CGFloat>(i % perRow) * step;
            long row = i / perRow;  // whole rows above the item
            CGFloat rowY = y + static_cast<CGFloat>(row) * (itemSize.height + minimumLineSpacing);
            cells_[{i, s}]->setFrame({x, rowY, itemSize.width, itemSize.height});
        }
        // Rounds up: 7 items at 3 per row make 3 rows.
        long rows = (count + perRow - 1) / perRow;
        if (rows > 0) {
            // Drops the spacing after the last row. Sections stack with no gap between them; with
            // 3 rows 100 high and spacing of 10, y advances 320.
            y += static_cast<CGFloat>(rows) * (itemSize.height + minimumLineSpacing) -
                 minimumLineSpacing;
        }
    }
    // The content is exactly as wide as the bounds, so it never scrolls sideways.
    setContentSize({width, y});
}

long UICollectionView::numberOfItems(long section) const {
    if (section < 0 || section >= numberOfSections()) {
        return 0;
    }
    return counts_[static_cast<std::size_t>(section)];
}

std::shared_ptr<UICollectionViewCell> UICollectionView::cellForItem(
    const IndexPath& indexPath) const {
    auto it = cells_.find(indexPath);
    return it == cells_.end() ? nullptr : it->second;
}

// Selects only the tapped cell and deselects every other one. It answers false without telling the
// delegate when no cell exists at that path.
bool UICollectionView::tapItem(const IndexPath& indexPath) {
    auto cell = cellForItem(indexPath);
    if (!cell) {
        return false;
    }
    for (auto& entry : cells_) {
        entry.second->setSelected(entry.first == indexPath);
    }
    if (auto d = delegate()) {
        d->didSelectItemAt(*this, indexPath);
    }
    return true;
}

void UICollectionView::layoutSubviews() {
    UIScrollView::layoutSubviews();
    // The first layout loads the data. Later layouts re-place cells only when the width changed
    // since the last placement.
    if (!loaded_) {
        reloadData();
    } else if (bounds().size.width != laidOutWidth_) {
        placeItems();
    }
}

void UICollectionView::dumpState(std::vector<std::string>& parts) const {
    long items = 0;
    // Sums the items of all sections.
    for (auto c : counts_) {
        items += c;
    }
    parts.push_back("items=" + std::to_string(items));
    UIScrollView::dumpState(parts);
}
