#pragma once

// Collection views: items laid out by a layout object inside a scroll view's clip view, in sections,
// with selection by click and the data-source, delegate and flow-layout-delegate questions asked of
// objects held weakly. The flow layout places items in lines along its scroll direction.

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/appkit/Color.h"
#include "platform/appkit/Event.h"
#include "platform/appkit/Geometry.h"
#include "platform/appkit/View.h"

namespace platform {

struct IndexPath {
    long section = 0;
    long item = 0;
    friend auto operator<=>(const IndexPath&, const IndexPath&) = default;
};
using IndexPathSet = std::set<IndexPath>;

// An item: a view shown for one index path, and whether it is selected.
class CollectionViewItem : public Object {
public:
    ViewPtr view() {
        if (!view_) view_ = View::make();
        return view_;
    }
    void setView(const ViewPtr& view) { view_ = view; }
    bool isSelected = false;
    std::string identifier;

private:
    ViewPtr view_;
};
using CollectionViewItemPtr = std::shared_ptr<CollectionViewItem>;

// An interface file that makes objects (an item or a supplementary view) when loaded.
class Nib : public Object {
public:
    explicit Nib(std::function<ObjectPtr()> instantiate) : instantiate_(std::move(instantiate)) {}
    ObjectPtr instantiate() const { return instantiate_ ? instantiate_() : nullptr; }

private:
    std::function<ObjectPtr()> instantiate_;
};
using NibPtr = std::shared_ptr<Nib>;

// Registered classes are factories in this toolkit.
using ItemClass = std::function<CollectionViewItemPtr()>;
using SupplementaryClass = std::function<ViewPtr()>;

inline constexpr const char* CollectionElementKindSectionHeader = "UICollectionElementKindSectionHeader";
inline constexpr const char* CollectionElementKindSectionFooter = "UICollectionElementKindSectionFooter";

using DragOperation = unsigned long;
inline constexpr DragOperation DragOperationNone = 0;
inline constexpr DragOperation DragOperationCopy = 1;
inline constexpr DragOperation DragOperationMove = 16;

enum class CollectionViewDropOperation { On = 0, Before = 1 };

// What a drop brings: the pasteboard types offered and where the pointer is in the collection view.
class DraggingInfo : public Object {
public:
    std::vector<std::string> types;
    Point location;
    DragOperation sourceOperationMask = DragOperationCopy | DragOperationMove;
};
using DraggingInfoPtr = std::shared_ptr<DraggingInfo>;

class CollectionView;
using CollectionViewPtr = std::shared_ptr<CollectionView>;

class CollectionViewLayout : public Object {
public:
    // Computes the frames of every item and supplementary view for `view`, and the content size.
    virtual void prepare(CollectionView& view) = 0;
    virtual Size contentSize() const { return contentSize_; }

protected:
    Size contentSize_;
};
using CollectionViewLayoutPtr = std::shared_ptr<CollectionViewLayout>;

enum class ScrollDirection { Vertical = 0, Horizontal = 1 };

class CollectionViewFlowLayout : public CollectionViewLayout {
public:
    Size itemSize{50, 50};
    double minimumLineSpacing = 10;
    double minimumInteritemSpacing = 10;
    EdgeInsets sectionInset;
    Size headerReferenceSize;
    Size footerReferenceSize;
    ScrollDirection scrollDirection = ScrollDirection::Vertical;

    void prepare(CollectionView& view) override;
};
using CollectionViewFlowLayoutPtr = std::shared_ptr<CollectionViewFlowLayout>;

class CollectionViewDataSource {
public:
    virtual ~CollectionViewDataSource() = default;
    virtual long numberOfSections(CollectionView&) { return 1; }
    virtual long numberOfItems(CollectionView& view, long section) = 0;
    virtual CollectionViewItemPtr itemForIndexPath(CollectionView& view, const IndexPath& path) = 0;
    virtual ViewPtr supplementaryView(CollectionView&, const std::string& /*kind*/, const IndexPath&) {
        return nullptr;
    }
};

class CollectionViewDelegate {
public:
    virtual ~CollectionViewDelegate() = default;
    virtual IndexPathSet shouldSelect(CollectionView&, const IndexPathSet& paths) { return paths; }
    virtual void didSelect(CollectionView&, const IndexPathSet&) {}
    virtual IndexPathSet shouldDeselect(CollectionView&, const IndexPathSet& paths) { return paths; }
    virtual void didDeselect(CollectionView&, const IndexPathSet&) {}
    virtual bool canDrag(CollectionView&, const IndexPathSet&, const EventPtr&) { return true; }
    virtual ObjectPtr pasteboardWriter(CollectionView&, const IndexPath&) { return nullptr; }
    virtual DragOperation validateDrop(CollectionView&, const DraggingInfoPtr&, IndexPath&,
                                       CollectionViewDropOperation&) {
        return DragOperationNone;
    }
    virtual bool acceptDrop(CollectionView&, const DraggingInfoPtr&, const IndexPath&, CollectionViewDropOperation) {
        return false;
    }
};

// The flow layout asks these of the collection view's delegate when it answers them; `layout` is the
// layout asking.
class CollectionViewFlowLayoutDelegate {
public:
    virtual ~CollectionViewFlowLayoutDelegate() = default;
    virtual Size sizeForItem(CollectionView&, CollectionViewLayout&, const IndexPath&) = 0;
    virtual EdgeInsets insetForSection(CollectionView&, CollectionViewLayout&, long section) = 0;
    virtual double minimumLineSpacing(CollectionView&, CollectionViewLayout&, long section) = 0;
    virtual double minimumInteritemSpacing(CollectionView&, CollectionViewLayout&, long section) = 0;
    virtual Size headerReferenceSize(CollectionView&, CollectionViewLayout&, long section) = 0;
    virtual Size footerReferenceSize(CollectionView&, CollectionViewLayout&, long section) = 0;
};

class CollectionView : public View {
public:
    // The most items shown, in all sections together (and the most sections): a data source's counts
    // beyond it are cut, the later sections' first. A layout of more would not fit in memory or on
    // screen anyway.
    static constexpr long MaximumCount = 100'000;

    std::shared_ptr<CollectionViewDataSource> dataSource() const { return dataSource_.lock(); }
    void setDataSource(const std::shared_ptr<CollectionViewDataSource>& source);
    std::shared_ptr<CollectionViewDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<CollectionViewDelegate>& delegate);

    const CollectionViewLayoutPtr& collectionViewLayout() const { return layout_; }
    void setCollectionViewLayout(const CollectionViewLayoutPtr& layout);

    bool isSelectable = false;
    bool allowsMultipleSelection = false;
    bool allowsEmptySelection = true;
    std::vector<ColorPtr> backgroundColors{Color::controlBackground()};

    void registerItemClass(ItemClass itemClass, const std::string& identifier);
    void registerItemNib(const NibPtr& nib, const std::string& identifier);
    void registerSupplementaryClass(SupplementaryClass viewClass, const std::string& kind,
                                    const std::string& identifier);
    void registerSupplementaryNib(const NibPtr& nib, const std::string& kind, const std::string& identifier);
    // A new item of the class registered for `identifier` (a plain item when none is registered).
    CollectionViewItemPtr makeItem(const std::string& identifier, const IndexPath& path);
    ViewPtr makeSupplementaryView(const std::string& kind, const std::string& identifier, const IndexPath& path);

    void registerForDraggedTypes(const std::vector<std::string>& types) { draggedTypes_ = types; }
    const std::vector<std::string>& registeredDraggedTypes() const { return draggedTypes_; }

    // Asks the data source again and lays out.
    void reloadData();
    long numberOfSections() const { return static_cast<long>(counts_.size()); }
    long numberOfItems(long section) const;
    // The item shown for `path`, null when there is none.
    CollectionViewItemPtr itemAt(const IndexPath& path) const;
    Rect frameForItem(const IndexPath& path) const;
    Rect frameForSupplementary(const std::string& kind, long section) const;
    ViewPtr supplementaryViewAt(const std::string& kind, long section) const;
    // The index path of the item under `point` (in this view's coordinates), if any.
    std::optional<IndexPath> indexPathForItem(Point point) const;

    const IndexPathSet& selectionIndexPaths() const { return selection_; }
    // Programmatic selection: no delegate questions, no reports.
    void setSelectionIndexPaths(const IndexPathSet& paths);
    // What a click does: proposes the change to the delegate and reports what was done.
    void selectItemsByUser(const IndexPathSet& paths);
    void deselectItemsByUser(const IndexPathSet& paths);

    // The start of a drag of `paths`: the pasteboard writers of the items, empty when the delegate
    // refuses the drag.
    std::vector<ObjectPtr> beginDrag(const IndexPathSet& paths, const EventPtr& event);
    // A drop over the collection view: validated, then (when an operation results) accepted.
    DragOperation validateDrop(const DraggingInfoPtr& info, IndexPath& path, CollectionViewDropOperation& op);
    bool performDrop(const DraggingInfoPtr& info);

    // Used by layouts.
    using SupplementaryKey = std::pair<std::string, long>;
    void setLayoutFrames(std::vector<std::vector<Rect>> items, std::map<SupplementaryKey, Rect> supplementary,
                         Size contentSize);
    // The area shown: the clip view's bounds when inside one, else the own bounds.
    Rect visibleRect() const;

    bool isFlipped() const override { return true; }
    void layout() override;
    void draw(GraphicsContext& context, const Rect& dirtyRect) override;
    void mouseDown(const EventPtr& event) override;

private:
    void changeSelection(const IndexPathSet& paths);
    void placeViews();
    bool placing_ = false;

    std::weak_ptr<CollectionViewDataSource> dataSource_;
    std::weak_ptr<CollectionViewDelegate> delegate_;
    CollectionViewLayoutPtr layout_;
    std::map<std::string, ItemClass> itemClasses_;
    std::map<std::pair<std::string, std::string>, SupplementaryClass> supplementaryClasses_;
    std::vector<std::string> draggedTypes_;
    std::vector<long> counts_;
    std::map<IndexPath, CollectionViewItemPtr> items_;
    std::map<SupplementaryKey, ViewPtr> supplementary_;
    std::vector<std::vector<Rect>> itemFrames_;
    std::map<SupplementaryKey, Rect> supplementaryFrames_;
    IndexPathSet selection_;
};

// Posted by a scroll view while the user scrolls it, with the scroll view as object.
inline constexpr const char* ScrollViewDidLiveScrollNotification = "NSScrollViewDidLiveScrollNotification";

}  // namespace platform
