/*
 * The clip view turns wheel deltas into sideways movement for horizontal flow layouts. The wrapper
 * builds its views once, on creation: the custom clip view becomes the scroll view's content view,
 * the wrapper becomes the collection view's delegate and data source, and a bounds observer on the
 * clip view calls scrollHandler. Registration and reload calls pass straight to the collection
 * view. Each question is forwarded to its handler with the collection view as a shared pointer.
 * Without a handler it gets a fixed answer, or for layout metrics the flow layout's own property.
 */
#include "XQKit/XQCollectionView.h"

#include <cmath>

#include "platform/appkit/Color.h"

namespace XQKit {

using namespace platform;

// ---- clip view ----------------------------------------------------------------------------------

void XQCollectionClipView::scrollWheel(const EventPtr& event) {
    // Only a document view that is a collection view with a horizontal flow layout is handled
    // here. Any other view, another layout, or a null event gets default scrolling.
    auto collection = std::dynamic_pointer_cast<CollectionView>(documentView());
    auto flow =
        collection ? std::dynamic_pointer_cast<CollectionViewFlowLayout>(collection->collectionViewLayout()) : nullptr;
    if (!event || !flow || flow->scrollDirection != ScrollDirection::Horizontal) {
        ClipView::scrollWheel(event);
        return;
    }
    double dx = event->scrollingDeltaX(), dy = event->scrollingDeltaY();
    // The axis with the larger magnitude wins, so a plain vertical wheel moves sideways. For
    // example, dx 0.5 and dy -3 give a delta of -3.
    double delta = std::abs(dx) > std::abs(dy) ? dx : dy;
    // Trackpads report points, wheels report lines.
    delta *= event->hasPreciseScrollingDeltas() ? 1.0 : 20.0;
    // Subtracting moves the origin left for a positive delta. The y origin is kept, and no
    // clamping to the document's width is done here.
    setBoundsOrigin({bounds().origin.x - delta, bounds().origin.y});
    // The object is the superview, the enclosing scroll view, so live-scroll observers hear of
    // this custom movement.
    NotificationCenter::defaultCenter().post(ScrollViewDidLiveScrollNotification, superview());
}

// ---- wrapper ------------------------------------------------------------------------------------

std::shared_ptr<XQCollectionView> XQCollectionView::makeWithLayout(const CollectionViewLayoutPtr& layout) {
    // The layout is set only after the wrapper and its subviews have been made.
    auto view = View::make<XQCollectionView>(Rect{});
    view->collectionView->setCollectionViewLayout(layout);
    return view;
}

XQCollectionView::~XQCollectionView() {
    // Drops the notification center's hold on the observing closure. The closure itself only keeps
    // a weak pointer.
    if (boundsObserver_) NotificationCenter::defaultCenter().removeObserver(boundsObserver_);
}

const XQCollectionClipViewPtr& XQCollectionView::clipView() {
    // Made once. Bounds-change posting is switched on so the observer installed during setup
    // receives changes.
    if (!clipView_) {
        clipView_ = View::make<XQCollectionClipView>();
        clipView_->postsBoundsChangedNotifications = true;
    }
    return clipView_;
}

void XQCollectionView::setupCollectionView() {
    // Setup runs at most once, however often didCreate is called.
    if (setUp_) return;
    setUp_ = true;
    // Installing the custom clip view as the content view makes the horizontal wheel handling
    // apply to this collection view.
    scrollView->setContentView(clipView());
    scrollView->setDocumentView(collectionView);
    scrollView->borderType = BorderType::NoBorder;
    scrollView->contentInsets = {};
    scrollView->drawsBackground = false;
    scrollView->scrollerStyle = ScrollView::ScrollerStyle::Overlay;
    addSubview(scrollView);

    // shared_from_this requires the wrapper to be owned by a shared_ptr already when setup runs.
    auto self = std::static_pointer_cast<XQCollectionView>(shared_from_this());
    collectionView->setDelegate(self);
    collectionView->setDataSource(self);
    // At most one item selected at a time; clearing the selection is allowed.
    collectionView->allowsMultipleSelection = false;
    collectionView->allowsEmptySelection = true;
    collectionView->isSelectable = true;
    collectionView->backgroundColors = {Color::clear()};

    // A weak capture: the notification center keeps the closure, and a strong pointer would keep
    // the wrapper alive, so its destructor (which removes the observer) would never run.
    std::weak_ptr<XQCollectionView> weak = self;
    boundsObserver_ = NotificationCenter::defaultCenter().addObserver(
        ViewBoundsDidChangeNotification, scrollView->contentView(), nullptr, [weak](const Notification& n) {
            if (auto me = weak.lock()) me->clipViewBoundsChanged(n);
        });
}

void XQCollectionView::clipViewBoundsChanged(const Notification& notification) {
    // Ignores notifications whose object is not the scroll view's current content view.
    if (notification.object != std::static_pointer_cast<Object>(scrollView->contentView())) return;
    if (scrollHandler) scrollHandler(scrollView, collectionView);
}

void XQCollectionView::layout() {
    View::layout();
    // The scroll view is resized to fill the wrapper on each layout pass; nothing else here sizes
    // it.
    scrollView->setFrame(bounds());
}

void XQCollectionView::registerItem(ItemClass itemClass, const std::string& identifier) {
    collectionView->registerItemClass(std::move(itemClass), identifier);
}
void XQCollectionView::registerSupplementary(SupplementaryClass viewClass, const std::string& kind,
                                             const std::string& identifier) {
    collectionView->registerSupplementaryClass(std::move(viewClass), kind, identifier);
}
void XQCollectionView::registerItemNib(const NibPtr& nib, const std::string& identifier) {
    collectionView->registerItemNib(nib, identifier);
}
void XQCollectionView::registerSupplementaryNib(const NibPtr& nib, const std::string& kind,
                                                const std::string& identifier) {
    collectionView->registerSupplementaryNib(nib, kind, identifier);
}
void XQCollectionView::registerForDraggedTypes(const std::vector<std::string>& types) {
    collectionView->registerForDraggedTypes(types);
}
void XQCollectionView::reloadData() { collectionView->reloadData(); }

// ---- questions ----------------------------------------------------------------------------------

CollectionViewPtr XQCollectionView::shared(CollectionView& view) {
    // Questions pass the collection view by reference, while handlers take shared pointers,
    // recovered through shared_from_this.
    return std::static_pointer_cast<CollectionView>(view.shared_from_this());
}

long XQCollectionView::numberOfSections(CollectionView& view) {
    // With no handlers, the view shows one section with no items.
    return numberOfSectionsHandler ? numberOfSectionsHandler(shared(view)) : 1;
}
long XQCollectionView::numberOfItems(CollectionView& view, long section) {
    return numberOfItemsHandler ? numberOfItemsHandler(shared(view), section) : 0;
}
CollectionViewItemPtr XQCollectionView::itemForIndexPath(CollectionView& view, const IndexPath& path) {
    CollectionViewItemPtr item = itemHandler ? itemHandler(shared(view), path) : nullptr;
    // A missing handler or a null result is replaced by a blank item, so the collection view never
    // receives null.
    return item ? item : std::make_shared<CollectionViewItem>();
}
ViewPtr XQCollectionView::supplementaryView(CollectionView& view, const std::string& kind, const IndexPath& path) {
    ViewPtr made = supplementaryViewHandler ? supplementaryViewHandler(shared(view), kind, path) : nullptr;
    // Likewise, a blank view is returned in place of a null one.
    return made ? made : View::make();
}
IndexPathSet XQCollectionView::shouldSelect(CollectionView& view, const Paths& paths) {
    // Without a handler, every proposed path may be selected.
    return shouldSelectHandler ? shouldSelectHandler(shared(view), paths) : paths;
}
void XQCollectionView::didSelect(CollectionView& view, const Paths& paths) {
    if (selectHandler) selectHandler(shared(view), paths);
}
IndexPathSet XQCollectionView::shouldDeselect(CollectionView& view, const Paths& paths) {
    return shouldDeselectHandler ? shouldDeselectHandler(shared(view), paths) : paths;
}
void XQCollectionView::didDeselect(CollectionView& view, const Paths& paths) {
    if (deselectHandler) deselectHandler(shared(view), paths);
}
bool XQCollectionView::canDrag(CollectionView& view, const Paths& paths, const EventPtr& event) {
    // Drags are allowed by default, but with no writer handler the item gives a null writer.
    return canDragHandler ? canDragHandler(shared(view), paths, event) : true;
}
ObjectPtr XQCollectionView::pasteboardWriter(CollectionView& view, const IndexPath& path) {
    return pasteboardWriterForItemHandler ? pasteboardWriterForItemHandler(shared(view), path) : nullptr;
}
DragOperation XQCollectionView::validateDrop(CollectionView& view, const DraggingInfoPtr& info, IndexPath& path,
                                             CollectionViewDropOperation& op) {
    // The handler may retarget the drop by changing path and op through the references. Without
    // it, and without acceptDropHandler, every drop is refused.
    return validateDropHandler ? validateDropHandler(shared(view), info, path, op) : DragOperationNone;
}
bool XQCollectionView::acceptDrop(CollectionView& view, const DraggingInfoPtr& info, const IndexPath& path,
                                  CollectionViewDropOperation op) {
    return acceptDropHandler ? acceptDropHandler(shared(view), info, path, op) : false;
}

// The size and spacing defaults come from the layout asking, when it is a flow layout.
Size XQCollectionView::sizeForItem(CollectionView& view, CollectionViewLayout& layout, const IndexPath& path) {
    // The handler wins over the layout. A layout that is not a flow layout yields a zero size.
    if (itemSizeHandler) return itemSizeHandler(shared(view), path);
    auto* flow = dynamic_cast<CollectionViewFlowLayout*>(&layout);
    return flow ? flow->itemSize : Size{};
}
EdgeInsets XQCollectionView::insetForSection(CollectionView& view, CollectionViewLayout& layout, long section) {
    if (sectionInsetHandler) return sectionInsetHandler(shared(view), section);
    auto* flow = dynamic_cast<CollectionViewFlowLayout*>(&layout);
    // The same fallback order: handler, then the flow layout's property, then zero insets.
    return flow ? flow->sectionInset : EdgeInsets{};
}
double XQCollectionView::minimumLineSpacing(CollectionView& view, CollectionViewLayout& layout, long section) {
    if (lineSpacingHandler) return lineSpacingHandler(shared(view), section);
    auto* flow = dynamic_cast<CollectionViewFlowLayout*>(&layout);
    // For example, a flow layout with minimumLineSpacing 10 and no handler answers 10 for every
    // section.
    return flow ? flow->minimumLineSpacing : 0;
}
double XQCollectionView::minimumInteritemSpacing(CollectionView& view, CollectionViewLayout& layout, long section) {
    if (itemSpacingHandler) return itemSpacingHandler(shared(view), section);
    auto* flow = dynamic_cast<CollectionViewFlowLayout*>(&layout);
    return flow ? flow->minimumInteritemSpacing : 0;
}
Size XQCollectionView::headerReferenceSize(CollectionView& view, CollectionViewLayout& layout, long section) {
    if (headerSizeHandler) return headerSizeHandler(shared(view), section);
    auto* flow = dynamic_cast<CollectionViewFlowLayout*>(&layout);
    // Header and footer sizes fall back to the flow layout's reference sizes; zero means no
    // supplementary view space.
    return flow ? flow->headerReferenceSize : Size{};
}
Size XQCollectionView::footerReferenceSize(CollectionView& view, CollectionViewLayout& layout, long section) {
    if (footerSizeHandler) return footerSizeHandler(shared(view), section);
    auto* flow = dynamic_cast<CollectionViewFlowLayout*>(&layout);
    return flow ? flow->footerReferenceSize : Size{};
}

}  // namespace XQKit
