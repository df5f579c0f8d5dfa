/*
 * Declares the horizontal-wheel clip view and the wrapper. The wrapper owns its collection and
 * scroll views from construction, while the clip view is made lazily. didCreate wires them
 * together once. Handlers are public std::function fields read afresh on each question, so setting
 * one takes effect at the next question the collection view asks. reloadData makes the collection
 * view ask its data questions again.
 */
#pragma once

// A view holding a scrolling collection view that answers every data-source, delegate and
// flow-layout question of it by calling optional handlers; a question without a handler gets a
// fixed answer. Its clip view turns vertical wheel scrolling sideways when the layout scrolls
// horizontally.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/appkit/ClipView.h"
#include "platform/appkit/CollectionView.h"
#include "platform/appkit/ScrollView.h"
#include "platform/appkit/View.h"
#include "platform/foundation/NotificationCenter.h"

namespace XQKit {

// Only wheel scrolling differs from a plain clip view.
class XQCollectionClipView : public platform::ClipView {
public:
    void scrollWheel(const platform::EventPtr& event) override;
};
using XQCollectionClipViewPtr = std::shared_ptr<XQCollectionClipView>;

// One object serves as data source, delegate and flow-layout delegate of its own collectionView.
class XQCollectionView : public platform::View,
                         public platform::CollectionViewDataSource,
                         public platform::CollectionViewDelegate,
                         public platform::CollectionViewFlowLayoutDelegate {
public:
    using CV = platform::CollectionViewPtr;
    using Paths = platform::IndexPathSet;

    // A wrapper with a zero frame whose collection view uses `layout`.
    static std::shared_ptr<XQCollectionView> makeWithLayout(const platform::CollectionViewLayoutPtr& layout);
    // Removes the clip-view bounds observer registered during setup.
    ~XQCollectionView() override;

    // Both are made by default member initializers before didCreate. Setup wires these instances,
    // so replacing them afterward leaves the new ones unwired.
    platform::CollectionViewPtr collectionView = platform::View::make<platform::CollectionView>();
    platform::ScrollViewPtr scrollView = platform::View::make<platform::ScrollView>();
    // Returns the member itself, made on first call.
    const XQCollectionClipViewPtr& clipView();

    // An unset section count means one section, and an unset item count means zero items.
    std::function<long(const CV&)> numberOfSectionsHandler;
    std::function<long(const CV&, long)> numberOfItemsHandler;
    // A null result is replaced with a blank item (or blank view for supplementary views).
    std::function<platform::CollectionViewItemPtr(const CV&, const platform::IndexPath&)> itemHandler;
    std::function<platform::ViewPtr(const CV&, const std::string&, const platform::IndexPath&)>
        supplementaryViewHandler;
    // Returns the allowed subset of the proposed paths; unset, all proposed paths pass.
    std::function<Paths(const CV&, const Paths&)> shouldSelectHandler;
    std::function<void(const CV&, const Paths&)> selectHandler;
    std::function<Paths(const CV&, const Paths&)> shouldDeselectHandler;
    std::function<void(const CV&, const Paths&)> deselectHandler;
    // Called for each bounds-change notification of the clip view, with the scroll view first.
    std::function<void(const platform::ScrollViewPtr&, const CV&)> scrollHandler;
    std::function<bool(const CV&, const Paths&, const platform::EventPtr&)> canDragHandler;
    std::function<platform::ObjectPtr(const CV&, const platform::IndexPath&)> pasteboardWriterForItemHandler;
    // May rewrite the proposed target path and drop operation through the references. Unset, it
    // answers no operation.
    std::function<platform::DragOperation(const CV&, const platform::DraggingInfoPtr&, platform::IndexPath&,
                                          platform::CollectionViewDropOperation&)>
        validateDropHandler;
    // Unset, every drop is refused.
    std::function<bool(const CV&, const platform::DraggingInfoPtr&, const platform::IndexPath&,
                       platform::CollectionViewDropOperation)>
        acceptDropHandler;
    // These override the flow layout's properties; unset, the layout's values are used.
    std::function<platform::Size(const CV&, const platform::IndexPath&)> itemSizeHandler;
    std::function<platform::EdgeInsets(const CV&, long)> sectionInsetHandler;
    std::function<double(const CV&, long)> lineSpacingHandler;
    std::function<double(const CV&, long)> itemSpacingHandler;
    std::function<platform::Size(const CV&, long)> headerSizeHandler;
    std::function<platform::Size(const CV&, long)> footerSizeHandler;

    // Registration calls pass straight to the inner collection view.
    void registerItem(platform::ItemClass itemClass, const std::string& identifier);
    void registerSupplementary(platform::SupplementaryClass viewClass, const std::string& kind,
                               const std::string& identifier);
    void registerItemNib(const platform::NibPtr& nib, const std::string& identifier);
    void registerSupplementaryNib(const platform::NibPtr& nib, const std::string& kind, const std::string& identifier);
    void registerForDraggedTypes(const std::vector<std::string>& types);
    void reloadData();

    // A bounds change of the clip view: one `scrollHandler` call.
    void clipViewBoundsChanged(const platform::Notification& notification);

    // Setup needs the object owned by a shared_ptr; the setUp_ flag makes repeat calls no-ops.
    void didCreate() override { setupCollectionView(); }
    // Keeps the scroll view filling the wrapper.
    void layout() override;

    // ---- the collection view's questions --------------------------------------------------------
    long numberOfSections(platform::CollectionView& view) override;
    long numberOfItems(platform::CollectionView& view, long section) override;
    platform::CollectionViewItemPtr itemForIndexPath(platform::CollectionView& view,
                                                     const platform::IndexPath& path) override;
    platform::ViewPtr supplementaryView(platform::CollectionView& view, const std::string& kind,
                                        const platform::IndexPath& path) override;
    Paths shouldSelect(platform::CollectionView& view, const Paths& paths) override;
    void didSelect(platform::CollectionView& view, const Paths& paths) override;
    Paths shouldDeselect(platform::CollectionView& view, const Paths& paths) override;
    void didDeselect(platform::CollectionView& view, const Paths& paths) override;
    bool canDrag(platform::CollectionView& view, const Paths& paths, const platform::EventPtr& event) override;
    platform::ObjectPtr pasteboardWriter(platform::CollectionView& view, const platform::IndexPath& path) override;
    platform::DragOperation validateDrop(platform::CollectionView& view, const platform::DraggingInfoPtr& info,
                                         platform::IndexPath& path, platform::CollectionViewDropOperation& op) override;
    bool acceptDrop(platform::CollectionView& view, const platform::DraggingInfoPtr& info,
                    const platform::IndexPath& path, platform::CollectionViewDropOperation op) override;
    platform::Size sizeForItem(platform::CollectionView& view, platform::CollectionViewLayout& layout,
                               const platform::IndexPath& path) override;
    platform::EdgeInsets insetForSection(platform::CollectionView& view, platform::CollectionViewLayout& layout,
                                         long section) override;
    double minimumLineSpacing(platform::CollectionView& view, platform::CollectionViewLayout& layout,
                              long section) override;
    double minimumInteritemSpacing(platform::CollectionView& view, platform::CollectionViewLayout& layout,
                                   long section) override;
    platform::Size headerReferenceSize(platform::CollectionView& view, platform::CollectionViewLayout& layout,
                                       long section) override;
    platform::Size footerReferenceSize(platform::CollectionView& view, platform::CollectionViewLayout& layout,
                                       long section) override;

private:
    // Builds and wires the views; guarded by setUp_.
    void setupCollectionView();
    // Turns the collection view passed by reference into a shared pointer for the handlers.
    CV shared(platform::CollectionView& view);

    // Set on the first setup call so setup never runs twice.
    bool setUp_ = false;
    // Empty until clipView() is first called.
    XQCollectionClipViewPtr clipView_;
    // The token from adding the bounds observer; null before setup.
    platform::ObjectPtr boundsObserver_;
};

using XQCollectionViewPtr = std::shared_ptr<XQCollectionView>;

}  // namespace XQKit
