/*
 * Implements the flow layout and the collection view's loading, view placement, selection and drag
 * and drop. reloadData reads capped counts from the data source and drops stale selection. It then
 * has the layout's prepare compute every frame and hand them back through setLayoutFrames.
 * placeViews then makes views only for frames that can be seen. Later layout() passes repeat
 * prepare and placeViews. Clicks go through selectItemsByUser and deselectItemsByUser, which ask
 * the delegate. Every selection change ends in changeSelection, which filters the paths and
 * refreshes each shown item's isSelected.
 */
#include "platform/appkit/CollectionView.h"

#include <algorithm>

#include "platform/appkit/ClipView.h"
#include "platform/appkit/GraphicsContext.h"

namespace platform {

// ---- flow layout --------------------------------------------------------------------------------

void CollectionViewFlowLayout::prepare(CollectionView& view) {
    // The delegate is asked layout questions only if it also derives from
    // CollectionViewFlowLayoutDelegate; otherwise the layout's own properties apply to every
    // section.
    auto* asked = dynamic_cast<CollectionViewFlowLayoutDelegate*>(view.delegate().get());
    bool horizontal = scrollDirection == ScrollDirection::Horizontal;
    Rect visible = view.visibleRect();
    // Lines run across the scroll direction and are as long as the visible area is wide (or high).
    double lineLength = horizontal ? visible.size.height : visible.size.width;

    std::vector<std::vector<Rect>> frames(static_cast<std::size_t>(view.numberOfSections()));
    std::map<CollectionView::SupplementaryKey, Rect> supplementary;
    double along = 0;  // position along the scroll direction
    // Starting at the line length keeps the content at least as wide (or high) as the visible
    // area; it grows only when a line runs past it.
    double across = lineLength;
    for (long section = 0; section < view.numberOfSections(); ++section) {
        EdgeInsets inset = asked ? asked->insetForSection(view, *this, section) : sectionInset;
        double lineGap = asked ? asked->minimumLineSpacing(view, *this, section) : minimumLineSpacing;
        double itemGap = asked ? asked->minimumInteritemSpacing(view, *this, section) : minimumInteritemSpacing;
        Size header = asked ? asked->headerReferenceSize(view, *this, section) : headerReferenceSize;
        Size footer = asked ? asked->footerReferenceSize(view, *this, section) : footerReferenceSize;

        double headerExtent = horizontal ? header.width : header.height;
        // A header spans the whole line length, ignoring the section inset, and is recorded only
        // when its extent is positive.
        if (headerExtent > 0)
            supplementary[{CollectionElementKindSectionHeader, section}] =
                horizontal ? Rect{along, 0, headerExtent, lineLength} : Rect{0, along, lineLength, headerExtent};
        // A negative header extent adds nothing.
        along += std::max(0.0, headerExtent);
        along += horizontal ? inset.left : inset.top;

        double lineStart = horizontal ? inset.top : inset.left;
        // Items fit between the two insets across the line.
        double lineEnd = lineLength - (horizontal ? inset.bottom : inset.right);
        double position = lineStart;  // across the line
        double lineThickness = 0;
        bool lineEmpty = true;
        auto& sectionFrames = frames[static_cast<std::size_t>(section)];
        long count = view.numberOfItems(section);
        sectionFrames.reserve(static_cast<std::size_t>(count));
        for (long item = 0; item < count; ++item) {
            Size size = asked ? asked->sizeForItem(view, *this, {section, item}) : itemSize;
            size.width = std::max(0.0, size.width);
            size.height = std::max(0.0, size.height);
            double extentAcross = horizontal ? size.height : size.width;
            double extentAlong = horizontal ? size.width : size.height;
            // A new line when this item does not fit after the others; a lone item always stays.
            if (!lineEmpty && position + itemGap + extentAcross > lineEnd) {
                // The next line starts past the thickest item of this line plus the line gap.
                along += lineThickness + lineGap;
                position = lineStart;
                lineThickness = 0;
                lineEmpty = true;
            }
            // The gap goes only between items, never before the first item of a line.
            if (!lineEmpty) position += itemGap;
            sectionFrames.push_back(horizontal ? Rect{along, position, size.width, size.height}
                                               : Rect{position, along, size.width, size.height});
            position += extentAcross;
            lineThickness = std::max(lineThickness, extentAlong);
            lineEmpty = false;
            // An oversized lone item widens the content across, including the closing inset.
            across = std::max(across, position + (horizontal ? inset.bottom : inset.right));
        }
        // The last line adds no line gap, and an empty section adds no thickness.
        along += lineThickness;
        along += horizontal ? inset.right : inset.bottom;
        double footerExtent = horizontal ? footer.width : footer.height;
        if (footerExtent > 0)
            supplementary[{CollectionElementKindSectionFooter, section}] =
                horizontal ? Rect{along, 0, footerExtent, lineLength} : Rect{0, along, lineLength, footerExtent};
        along += std::max(0.0, footerExtent);
    }
    // Swaps the axes back so width and height match the scroll direction.
    contentSize_ = horizontal ? Size{along, across} : Size{across, along};
    view.setLayoutFrames(std::move(frames), std::move(supplementary), contentSize_);
}

// ---- collection view ----------------------------------------------------------------------------

void CollectionView::setDataSource(const std::shared_ptr<CollectionViewDataSource>& source) {
    dataSource_ = source;
    // Each setter marks layout as needed, and layout() then reloads or prepares again.
    setNeedsLayout(true);
}

void CollectionView::setDelegate(const std::shared_ptr<CollectionViewDelegate>& delegate) {
    delegate_ = delegate;
    setNeedsLayout(true);
}

void CollectionView::setCollectionViewLayout(const CollectionViewLayoutPtr& layout) {
    layout_ = layout;
    setNeedsLayout(true);
}

void CollectionView::registerItemClass(ItemClass itemClass, const std::string& identifier) {
    // A null factory unregisters the identifier.
    if (itemClass)
        itemClasses_[identifier] = std::move(itemClass);
    else
        itemClasses_.erase(identifier);
}

void CollectionView::registerItemNib(const NibPtr& nib, const std::string& identifier) {
    if (!nib) {
        itemClasses_.erase(identifier);
        return;
    }
    registerItemClass(
        [nib] {
            // Whatever the nib makes that is not an item gives way to a plain item, so this
            // factory never returns null.
            auto item = std::dynamic_pointer_cast<CollectionViewItem>(nib->instantiate());
            return item ? item : std::make_shared<CollectionViewItem>();
        },
        identifier);
}

void CollectionView::registerSupplementaryClass(SupplementaryClass viewClass, const std::string& kind,
                                                const std::string& identifier) {
    if (viewClass)
        supplementaryClasses_[{kind, identifier}] = std::move(viewClass);
    else
        supplementaryClasses_.erase({kind, identifier});
}

void CollectionView::registerSupplementaryNib(const NibPtr& nib, const std::string& kind,
                                              const std::string& identifier) {
    if (!nib) {
        supplementaryClasses_.erase({kind, identifier});
        return;
    }
    registerSupplementaryClass(
        [nib] {
            auto view = std::dynamic_pointer_cast<View>(nib->instantiate());
            return view ? view : View::make();
        },
        kind, identifier);
}

CollectionViewItemPtr CollectionView::makeItem(const std::string& identifier, const IndexPath&) {
    auto found = itemClasses_.find(identifier);
    CollectionViewItemPtr item = found != itemClasses_.end() ? found->second() : nullptr;
    // A factory that returns null also falls back to a plain item.
    if (!item) item = std::make_shared<CollectionViewItem>();
    item->identifier = identifier;
    return item;
}

ViewPtr CollectionView::makeSupplementaryView(const std::string& kind, const std::string& identifier,
                                              const IndexPath&) {
    auto found = supplementaryClasses_.find({kind, identifier});
    ViewPtr view = found != supplementaryClasses_.end() ? found->second() : nullptr;
    return view ? view : View::make();
}

void CollectionView::reloadData() {
    // Old views leave the view hierarchy before the maps forget them, so none stay on screen.
    for (auto& [path, item] : items_) item->view()->removeFromSuperview();
    for (auto& [key, view] : supplementary_) view->removeFromSuperview();
    items_.clear();
    supplementary_.clear();
    counts_.clear();
    auto source = dataSource();
    // A negative section count becomes zero.
    long sections = source ? std::clamp(source->numberOfSections(*this), 0L, MaximumCount) : 0;
    // The limit holds for all sections together: many huge sections are as unshowable as one.
    long budget = MaximumCount;
    for (long s = 0; s < sections; ++s) {
        // The budget shrinks with each section. For example, sections of 60,000 and 70,000 items
        // get 60,000 and 40,000, and any later section gets 0.
        long count = budget > 0 ? std::clamp(source->numberOfItems(*this, s), 0L, budget) : 0;
        counts_.push_back(count);
        budget -= count;
    }
    // Selected paths that no longer exist are dropped.
    std::erase_if(selection_, [this](const IndexPath& p) { return p.item < 0 || p.item >= numberOfItems(p.section); });
    // Cleared first, so without a layout nothing is placed.
    itemFrames_.clear();
    supplementaryFrames_.clear();
    if (layout_) layout_->prepare(*this);
    placeViews();
}

long CollectionView::numberOfItems(long section) const {
    // Any section may be passed; sections out of range have no items.
    if (section < 0 || section >= numberOfSections()) return 0;
    return counts_[static_cast<std::size_t>(section)];
}

CollectionViewItemPtr CollectionView::itemAt(const IndexPath& path) const {
    auto found = items_.find(path);
    return found != items_.end() ? found->second : nullptr;
}

Rect CollectionView::frameForItem(const IndexPath& path) const {
    // An empty rect comes back for paths without a frame, as before the first prepare.
    if (path.section < 0 || path.section >= static_cast<long>(itemFrames_.size())) return {};
    const auto& frames = itemFrames_[static_cast<std::size_t>(path.section)];
    if (path.item < 0 || path.item >= static_cast<long>(frames.size())) return {};
    return frames[static_cast<std::size_t>(path.item)];
}

Rect CollectionView::frameForSupplementary(const std::string& kind, long section) const {
    auto found = supplementaryFrames_.find({kind, section});
    return found != supplementaryFrames_.end() ? found->second : Rect{};
}

ViewPtr CollectionView::supplementaryViewAt(const std::string& kind, long section) const {
    auto found = supplementary_.find({kind, section});
    return found != supplementary_.end() ? found->second : nullptr;
}

std::optional<IndexPath> CollectionView::indexPathForItem(Point point) const {
    // A linear scan over every frame; where frames overlap, the lowest section and item wins.
    for (std::size_t s = 0; s < itemFrames_.size(); ++s)
        for (std::size_t i = 0; i < itemFrames_[s].size(); ++i)
            if (itemFrames_[s][i].contains(point)) return IndexPath{static_cast<long>(s), static_cast<long>(i)};
    return std::nullopt;
}

Rect CollectionView::visibleRect() const {
    if (auto clip = std::dynamic_pointer_cast<ClipView>(superview())) return clip->bounds();
    return bounds();
}

void CollectionView::setLayoutFrames(std::vector<std::vector<Rect>> items,
                                     std::map<SupplementaryKey, Rect> supplementary, Size contentSize) {
    itemFrames_ = std::move(items);
    supplementaryFrames_ = std::move(supplementary);
    // Inside a clip view the collection view is as large as its content, at least as the clip view.
    if (auto clip = std::dynamic_pointer_cast<ClipView>(superview())) {
        Size shown = clip->bounds().size;
        Size size{std::max(contentSize.width, shown.width), std::max(contentSize.height, shown.height)};
        // The frame is set only when it changes.
        if (size != frame().size) setFrame({frame().origin, size});
    }
}

void CollectionView::placeViews() {
    // Stops a nested call from running while views are being placed.
    if (placing_) return;
    placing_ = true;
    Rect visible = visibleRect();
    // Items are made for what can be seen, so a huge data source costs only its frames.
    auto shown = [&](const Rect& r) {
        // A zero-sized frame counts as shown when its origin is visible; any other frame must
        // overlap the visible area.
        return r.size.width <= 0 || r.size.height <= 0 ? visible.contains(r.origin)
                                                       : !r.intersection(visible).isEmpty();
    };
    auto source = dataSource();
    // Drops the items that are no longer visible and removes their views.
    for (auto it = items_.begin(); it != items_.end();) {
        if (!shown(frameForItem(it->first))) {
            it->second->view()->removeFromSuperview();
            it = items_.erase(it);
        } else {
            ++it;
        }
    }
    for (std::size_t s = 0; s < itemFrames_.size(); ++s) {
        for (std::size_t i = 0; i < itemFrames_[s].size(); ++i) {
            IndexPath path{static_cast<long>(s), static_cast<long>(i)};
            const Rect& r = itemFrames_[s][i];
            if (!shown(r)) continue;
            // operator[] inserts an empty entry, which is filled just below.
            auto& item = items_[path];
            if (!item) {
                // The data source is asked only for items that have just become visible; a null
                // answer becomes a plain item.
                item = source ? source->itemForIndexPath(*this, path) : nullptr;
                if (!item) item = std::make_shared<CollectionViewItem>();
                addSubview(item->view());
            }
            // Selection is reapplied on every pass, so reused items stay right.
            item->isSelected = selection_.count(path) > 0;
            item->view()->setFrame(r);
        }
    }
    // Supplementary views are made for every frame, visible or not.
    for (auto& [key, r] : supplementaryFrames_) {
        auto& view = supplementary_[key];
        if (!view) {
            // The data source gets the section with item 0.
            view = source ? source->supplementaryView(*this, key.first, {key.second, 0}) : nullptr;
            if (!view) view = View::make();
            addSubview(view);
        }
        view->setFrame(r);
    }
    placing_ = false;
}

void CollectionView::layout() {
    View::layout();
    // The first layout with a data source reloads, and reloadData prepares and places by itself.
    if (counts_.empty() && dataSource()) {
        reloadData();
        return;
    }
    if (layout_) layout_->prepare(*this);
    placeViews();
}

void CollectionView::draw(GraphicsContext& context, const Rect& dirtyRect) {
    // Only the first background colour is used; with none or a null one, nothing is filled.
    if (!backgroundColors.empty() && backgroundColors.front()) context.fillRect(dirtyRect, backgroundColors.front());
}

void CollectionView::setSelectionIndexPaths(const IndexPathSet& paths) { changeSelection(paths); }

void CollectionView::changeSelection(const IndexPathSet& paths) {
    // Replaces the selection rather than merging into it.
    selection_.clear();
    for (const auto& p : paths)
        if (p.section >= 0 && p.item >= 0 && p.item < numberOfItems(p.section)) selection_.insert(p);
    // Only items already shown are updated here; placeViews sets the rest.
    for (auto& [path, item] : items_) item->isSelected = selection_.count(path) > 0;
    setNeedsDisplay(true);
}

void CollectionView::selectItemsByUser(const IndexPathSet& paths) {
    if (!isSelectable || paths.empty()) return;
    auto d = delegate();
    // The delegate may narrow the set, and an empty answer stops the change.
    IndexPathSet allowed = d ? d->shouldSelect(*this, paths) : paths;
    if (allowed.empty()) return;
    if (!allowsMultipleSelection) {
        // Single selection keeps only the first allowed path, the lowest section and item.
        allowed = {*allowed.begin()};
        IndexPathSet others;
        for (const auto& p : selection_)
            if (!allowed.count(p)) others.insert(p);
        if (!others.empty()) {
            // One item at a time: when the others may not all go, the new one is not selected.
            IndexPathSet leaving = d ? d->shouldDeselect(*this, others) : others;
            // All or nothing: if the delegate keeps any other selected item, nothing changes.
            if (leaving != others) return;
            IndexPathSet next = selection_;
            for (const auto& p : leaving) next.erase(p);
            changeSelection(next);
            // Here didDeselect is reported before the didSelect below.
            if (d) d->didDeselect(*this, leaving);
        }
    }
    IndexPathSet added;
    for (const auto& p : allowed)
        if (!selection_.count(p) && p.item < numberOfItems(p.section)) added.insert(p);
    if (added.empty()) return;
    IndexPathSet next = selection_;
    next.insert(added.begin(), added.end());
    changeSelection(next);
    if (d) d->didSelect(*this, added);
}

void CollectionView::deselectItemsByUser(const IndexPathSet& paths) {
    if (!isSelectable || paths.empty()) return;
    auto d = delegate();
    IndexPathSet leaving = d ? d->shouldDeselect(*this, paths) : paths;
    IndexPathSet next = selection_;
    IndexPathSet removed;
    for (const auto& p : leaving)
        if (next.erase(p)) removed.insert(p);
    // Without empty selection the last selected item stays.
    if (next.empty() && !allowsEmptySelection) return;
    // When nothing was actually removed, there is neither a change nor a report.
    if (removed.empty()) return;
    changeSelection(next);
    if (d) d->didDeselect(*this, removed);
}

void CollectionView::mouseDown(const EventPtr& event) {
    if (!event) return;
    Point p = convertPointFrom(event->locationInWindow(), nullptr);
    auto path = indexPathForItem(p);
    // Command or Shift makes the click toggle.
    bool toggle = event->modifierFlags().containsAny({ModifierFlag::Command, ModifierFlag::Shift});
    if (path) {
        // With multiple selection, a toggle click on a selected item deselects it. Any other click
        // on an item selects it, and in single selection it replaces the old one.
        if (allowsMultipleSelection && toggle && selection_.count(*path))
            deselectItemsByUser({*path});
        else
            selectItemsByUser({*path});
    } else if (!toggle) {
        // A plain click on empty space asks to clear the whole selection; allowsEmptySelection and
        // the delegate may keep some of it.
        deselectItemsByUser(selection_);
    }
}

std::vector<ObjectPtr> CollectionView::beginDrag(const IndexPathSet& paths, const EventPtr& event) {
    std::vector<ObjectPtr> writers;
    auto d = delegate();
    // Without a delegate the drag is not refused, but there are no writers, so the result is still
    // empty.
    if (paths.empty() || (d && !d->canDrag(*this, paths, event))) return writers;
    for (const auto& p : paths)
        if (auto writer = d ? d->pasteboardWriter(*this, p) : nullptr) writers.push_back(writer);
    return writers;
}

DragOperation CollectionView::validateDrop(const DraggingInfoPtr& info, IndexPath& path,
                                           CollectionViewDropOperation& op) {
    auto d = delegate();
    return d ? d->validateDrop(*this, info, path, op) : DragOperationNone;
}

bool CollectionView::performDrop(const DraggingInfoPtr& info) {
    if (!info) return false;
    // With no registered types, every drop is wanted; otherwise one offered type must match.
    bool wanted = draggedTypes_.empty();
    for (const auto& t : info->types)
        if (std::find(draggedTypes_.begin(), draggedTypes_.end(), t) != draggedTypes_.end()) wanted = true;
    if (!wanted) return false;
    auto hit = indexPathForItem(info->location);
    IndexPath path =
        hit ? *hit : IndexPath{std::max(0L, numberOfSections() - 1), numberOfItems(numberOfSections() - 1)};
    auto op = hit ? CollectionViewDropOperation::On : CollectionViewDropOperation::Before;
    // The delegate may rewrite the path and operation through the references before acceptance.
    if (validateDrop(info, path, op) == DragOperationNone) return false;
    auto d = delegate();
    // Without a delegate, no drop is accepted.
    return d && d->acceptDrop(*this, info, path, op);
}

}  // namespace platform
