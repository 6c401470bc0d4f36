#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "UIKit/IndexPath.h"
#include "UIKit/UICellReuseQueue.h"
#include "UIKit/UIScrollView.h"

class UICollectionView;

// An item of a collection view; content goes into contentView.
class UICollectionViewCell : public UIView {
  public:
    UICollectionViewCell();

    const std::string& reuseIdentifier() const { return reuseIdentifier_; }
    void setReuseIdentifier(std::string identifier) { reuseIdentifier_ = std::move(identifier); }
    const std::shared_ptr<UIView>& contentView() const { return contentView_; }
    bool isSelected() const { return selected_; }
    virtual void setSelected(bool selected) { selected_ = selected; }
    virtual void prepareForReuse() {}

    void setFrame(CGRect frame) override;

  private:
    std::string reuseIdentifier_;
    std::shared_ptr<UIView> contentView_;
    bool selected_ = false;
};

// Where a collection view gets its items; names follow the platform's labels.
class UICollectionViewDataSource {
  public:
    virtual ~UICollectionViewDataSource() = default;
    virtual long numberOfSections(UICollectionView& /*collectionView*/) { return 1; }
    virtual long numberOfItemsInSection(UICollectionView& collectionView, long section) = 0;
    virtual std::shared_ptr<UICollectionViewCell> cellForItemAt(UICollectionView& collectionView,
                                                                const IndexPath& indexPath) = 0;
};

class UICollectionViewDelegate {
  public:
    virtual ~UICollectionViewDelegate() = default;
    virtual void didSelectItemAt(UICollectionView& /*collectionView*/,
                                 const IndexPath& /*indexPath*/) {}
};

// A headless collection view with a flow layout: every item is "visible"; items of
// `itemSize` fill rows left to right, sections one after the other.
class UICollectionView : public UIScrollView {
  public:
    using CellFactory = std::function<std::shared_ptr<UICollectionViewCell>()>;

    explicit UICollectionView(CGRect frame = {}) : UIScrollView(frame) {}

    std::shared_ptr<UICollectionViewDataSource> dataSource() const { return dataSource_.lock(); }
    void setDataSource(const std::shared_ptr<UICollectionViewDataSource>& source) {
        dataSource_ = source;
    }
    std::shared_ptr<UICollectionViewDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<UICollectionViewDelegate>& delegate) {
        delegate_ = delegate;
    }

    void registerClass(CellFactory factory, const std::string& identifier) {
        reuse_.registerClass(std::move(factory), identifier);
    }
    void registerNib(const UINib& nib, const std::string& identifier) {
        reuse_.registerNib(nib, identifier);
    }
    // Throws std::invalid_argument when nothing is registered for the identifier.
    std::shared_ptr<UICollectionViewCell> dequeueReusableCell(const std::string& identifier,
                                                              const IndexPath& indexPath);

    CGSize itemSize{50, 50};
    CGFloat minimumInteritemSpacing = 10;
    CGFloat minimumLineSpacing = 10;

    void reloadData();
    long numberOfSections() const { return static_cast<long>(counts_.size()); }
    long numberOfItems(long section) const;
    std::shared_ptr<UICollectionViewCell> cellForItem(const IndexPath& indexPath) const;
    // A user's tap on an item; answers whether the item exists.
    bool tapItem(const IndexPath& indexPath);

    void layoutSubviews() override;
    void dumpState(std::vector<std::string>& parts) const override;

  private:
    void placeItems();

    std::weak_ptr<UICollectionViewDataSource> dataSource_;
    std::weak_ptr<UICollectionViewDelegate> delegate_;
    UICellReuseQueue<UICollectionViewCell> reuse_;
    std::vector<long> counts_;
    std::map<IndexPath, std::shared_ptr<UICollectionViewCell>> cells_;
    bool loaded_ = false;
    CGFloat laidOutWidth_ = -1;
};
