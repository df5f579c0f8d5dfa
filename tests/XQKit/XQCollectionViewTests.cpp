// The collection view wrapper: its handlers, the answer of each question without one, selection,
// visible-area reports and sideways wheel scrolling.

#include <gtest/gtest.h>

#include "XQKit/XQCollectionView.h"
#include "platform/appkit/Window.h"
#include "platform/foundation/NotificationCenter.h"
#include "support/InterfaceSupport.h"
#include "support/TestSupport.h"

using namespace XQKit;
using namespace platform;

namespace {

// A layout that is not a flow layout, for the defaults that depend on it.
class GridLayout : public CollectionViewLayout {
public:
    // Lays out nothing; only its type matters, as a layout that is not a flow layout.
    void prepare(CollectionView&) override {}
};

class XQCollectionViewTest : public ::testing::Test {
protected:
    xqtest::TempHome home;
    xqtest::InterfaceScope interface;

    // A wrapper of 200 × 100 with a flow layout of 40 × 30 items, 10 apart, in one section.
    XQCollectionViewPtr makeGrid(long items, ScrollDirection direction = ScrollDirection::Vertical) {
        // The layout stays in the fixture. In 200 × 100, four 40-wide items fit a line (4·40 +
        // 3·10 = 190; five would need 240), and lines start at y 0, 40 and 80. That gives 12
        // visible items vertically, or columns of two when horizontal (30 + 10 + 30 = 70; three
        // would need 110).
        flow = std::make_shared<CollectionViewFlowLayout>();
        flow->itemSize = {40, 30};
        flow->minimumInteritemSpacing = 10;
        flow->minimumLineSpacing = 10;
        flow->scrollDirection = direction;
        auto view = XQCollectionView::makeWithLayout(flow);
        view->setFrame({0, 0, 200, 100});
        // The count ignores the section; with no sections handler there is one section.
        view->numberOfItemsHandler = [items](const auto&, long) { return items; };
        // Layout before reloadData sizes the collection view, so the reload works at its real
        // size; the layout after it places the items the tests then look for.
        view->layoutSubtreeIfNeeded();
        view->reloadData();
        view->layoutSubtreeIfNeeded();
        return view;
    }
    // mouseDown takes window coordinates, so the point is converted from the collection view's
    // space (a nullptr target means the window).
    static void click(const XQCollectionViewPtr& view, Point inCollection, ModifierFlags flags = {}) {
        Point inWindow = view->collectionView->convertPointTo(inCollection, nullptr);
        view->collectionView->mouseDown(Event::mouseEvent(EventType::LeftMouseDown, inWindow, flags));
    }

    CollectionViewFlowLayoutPtr flow;
};

}  // namespace

// With no handlers set, the wrapper gives the fixed answers: one section, no items, a non-null
// item and header, proposed selections passed through unchanged, dragging allowed, no pasteboard
// writer, and drops refused.
TEST_F(XQCollectionViewTest, WithoutHandlersEveryQuestionHasItsFixedAnswer) {
    auto view = View::make<XQCollectionView>(Rect{0, 0, 120, 80});
    view->layoutSubtreeIfNeeded();
    auto& cv = *view->collectionView;
    EXPECT_EQ(view->numberOfSections(cv), 1);
    EXPECT_EQ(view->numberOfItems(cv, 0), 0);
    // Even with no item handler an item is returned, so the collection view is never handed null.
    EXPECT_NE(view->itemForIndexPath(cv, {0, 0}), nullptr);
    EXPECT_NE(view->supplementaryView(cv, CollectionElementKindSectionHeader, {0, 0}), nullptr);
    IndexPathSet proposed{{0, 1}, {0, 3}};
    EXPECT_EQ(view->shouldSelect(cv, proposed), proposed);
    EXPECT_EQ(view->shouldDeselect(cv, proposed), proposed);
    view->didSelect(cv, proposed);
    view->didDeselect(cv, proposed);
    EXPECT_TRUE(view->canDrag(cv, proposed, nullptr));
    EXPECT_EQ(view->pasteboardWriter(cv, {0, 0}), nullptr);
    IndexPath path{0, 2};
    auto op = CollectionViewDropOperation::On;
    EXPECT_EQ(view->validateDrop(cv, std::make_shared<DraggingInfo>(), path, op), DragOperationNone);
    EXPECT_FALSE(view->acceptDrop(cv, std::make_shared<DraggingInfo>(), path, op));

    // Sizes and spacings: the asking flow layout's own values, zero for any other layout.
    CollectionViewFlowLayout flowLayout;
    flowLayout.itemSize = {33, 44};
    flowLayout.sectionInset = {1, 2, 3, 4};
    flowLayout.minimumLineSpacing = 5;
    flowLayout.minimumInteritemSpacing = 6;
    flowLayout.headerReferenceSize = {7, 8};
    flowLayout.footerReferenceSize = {9, 10};
    // For a flow layout the wrapper echoes the asking layout's own properties; the grid layout
    // below gets zero for every size, inset and spacing.
    EXPECT_EQ(view->sizeForItem(cv, flowLayout, {0, 0}), (Size{33, 44}));
    EdgeInsets inset = view->insetForSection(cv, flowLayout, 0);
    EXPECT_EQ((std::array{inset.top, inset.left, inset.bottom, inset.right}), (std::array{1.0, 2.0, 3.0, 4.0}));
    EXPECT_EQ(view->minimumLineSpacing(cv, flowLayout, 0), 5);
    EXPECT_EQ(view->minimumInteritemSpacing(cv, flowLayout, 0), 6);
    EXPECT_EQ(view->headerReferenceSize(cv, flowLayout, 0), (Size{7, 8}));
    EXPECT_EQ(view->footerReferenceSize(cv, flowLayout, 0), (Size{9, 10}));
    GridLayout grid;
    EXPECT_EQ(view->sizeForItem(cv, grid, {0, 0}), (Size{}));
    inset = view->insetForSection(cv, grid, 0);
    EXPECT_EQ((std::array{inset.top, inset.left, inset.bottom, inset.right}), (std::array{0.0, 0.0, 0.0, 0.0}));
    EXPECT_EQ(view->minimumLineSpacing(cv, grid, 0), 0);
    EXPECT_EQ(view->minimumInteritemSpacing(cv, grid, 0), 0);
    EXPECT_EQ(view->headerReferenceSize(cv, grid, 0), (Size{}));
    EXPECT_EQ(view->footerReferenceSize(cv, grid, 0), (Size{}));
}

TEST_F(XQCollectionViewTest, SetUpGivesTheScrollViewItsPartsOnce) {
    auto view = View::make<XQCollectionView>(Rect{0, 0, 120, 80});
    EXPECT_EQ(view->scrollView->contentView(), view->clipView());
    EXPECT_EQ(view->scrollView->documentView(), view->collectionView);
    EXPECT_FALSE(view->scrollView->drawsBackground);
    EXPECT_EQ(view->scrollView->scrollerStyle, ScrollView::ScrollerStyle::Overlay);
    EXPECT_EQ(view->collectionView->delegate().get(), static_cast<CollectionViewDelegate*>(view.get()));
    EXPECT_EQ(view->collectionView->dataSource().get(), static_cast<CollectionViewDataSource*>(view.get()));
    EXPECT_TRUE(view->collectionView->isSelectable);
    EXPECT_FALSE(view->collectionView->allowsMultipleSelection);
    EXPECT_TRUE(view->collectionView->allowsEmptySelection);
    ASSERT_EQ(view->collectionView->backgroundColors.size(), 1u);
    EXPECT_EQ(view->collectionView->backgroundColors[0]->components().alpha, 0);
    // The second call finds the set-up done and adds nothing, so the scroll view stays the only
    // subview.
    view->didCreate();  // a second set-up is ignored
    EXPECT_EQ(view->subviews().size(), 1u);
    view->layoutSubtreeIfNeeded();
    // After layout the scroll view fills the wrapper's whole frame.
    EXPECT_EQ(view->scrollView->frame(), (Rect{0, 0, 120, 80}));
}

TEST_F(XQCollectionViewTest, HandlersDriveTheFlowLayout) {
    struct Case {
        const char* name;
        ScrollDirection direction;
        IndexPath path;
        Rect frame;
    };
    // Two sections of 5 items of 40 × 30 (item 3 of section 1 is 60 wide), inset 5 all round, items
    // 10 apart, lines 4 apart, a 12-point header; the visible area is 200 × 100.
    const Case cases[] = {
        {"first item", ScrollDirection::Vertical, {0, 0}, {5, 17, 40, 30}},
        {"fourth item still on line 1", ScrollDirection::Vertical, {0, 3}, {155, 17, 40, 30}},
        {"fifth item wraps", ScrollDirection::Vertical, {0, 4}, {5, 51, 40, 30}},
        {"second section after footer-less end", ScrollDirection::Vertical, {1, 0}, {5, 103, 40, 30}},
        {"wide item", ScrollDirection::Vertical, {1, 3}, {5, 137, 60, 30}},
        {"horizontal first", ScrollDirection::Horizontal, {0, 0}, {17, 5, 40, 30}},
        {"horizontal wraps into a column", ScrollDirection::Horizontal, {0, 2}, {61, 5, 40, 30}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto layout = std::make_shared<CollectionViewFlowLayout>();
        layout->scrollDirection = c.direction;
        auto view = XQCollectionView::makeWithLayout(layout);
        view->setFrame({0, 0, 200, 100});
        view->numberOfSectionsHandler = [](const auto&) { return 2; };
        view->numberOfItemsHandler = [](const auto&, long) { return 5; };
        // Only item 3 of section 1 differs, so the wrapping it causes is the only effect of the
        // size handler on that line.
        view->itemSizeHandler = [](const auto&, const IndexPath& p) {
            return p == IndexPath{1, 3} ? Size{60, 30} : Size{40, 30};
        };
        view->sectionInsetHandler = [](const auto&, long) { return EdgeInsets{5, 5, 5, 5}; };
        view->itemSpacingHandler = [](const auto&, long) { return 10.0; };
        view->lineSpacingHandler = [](const auto&, long) { return 4.0; };
        view->headerSizeHandler = [](const auto&, long) { return Size{12, 12}; };
        view->footerSizeHandler = [](const auto&, long) { return Size{}; };
        view->layoutSubtreeIfNeeded();
        EXPECT_EQ(view->collectionView->frameForItem(c.path), c.frame);
    }
}

// The item handler is asked once per visible path, and its answer is what the view shows; makeItem
// builds from the factory registered as "cell" and carries that identifier. Section 1 has no items
// but still gets a 20-tall header from the layout's reference size, so the supplementary handler
// is asked twice.
TEST_F(XQCollectionViewTest, ItemAndSupplementaryHandlersSupplyTheShownViews) {
    auto layout = std::make_shared<CollectionViewFlowLayout>();
    layout->headerReferenceSize = {0, 20};
    auto view = XQCollectionView::makeWithLayout(layout);
    view->setFrame({0, 0, 200, 100});
    view->numberOfSectionsHandler = [](const auto&) { return 2; };
    view->numberOfItemsHandler = [](const auto&, long section) { return section == 0 ? 2 : 0; };
    std::vector<IndexPath> asked;
    auto special = std::make_shared<CollectionViewItem>();
    view->registerItem([] { return std::make_shared<CollectionViewItem>(); }, "cell");
    view->itemHandler = [&](const CollectionViewPtr& cv, const IndexPath& p) {
        asked.push_back(p);
        return p.item == 1 ? special : cv->makeItem("cell", p);
    };
    auto header = View::make();
    std::vector<std::string> kinds;
    view->supplementaryViewHandler = [&](const auto&, const std::string& kind, const IndexPath& p) {
        kinds.push_back(kind);
        return p.section == 0 ? header : nullptr;  // none for section 1: a plain view stands in
    };
    view->layoutSubtreeIfNeeded();
    EXPECT_EQ(asked, (std::vector<IndexPath>{{0, 0}, {0, 1}}));
    EXPECT_EQ(view->collectionView->itemAt({0, 1}), special);
    EXPECT_EQ(view->collectionView->itemAt({0, 0})->identifier, "cell");
    EXPECT_EQ(view->collectionView->supplementaryViewAt(CollectionElementKindSectionHeader, 0), header);
    auto plain = view->collectionView->supplementaryViewAt(CollectionElementKindSectionHeader, 1);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->superview(), view->collectionView);
    EXPECT_EQ(kinds, (std::vector<std::string>(2, CollectionElementKindSectionHeader)));
}

// Selection is single, so the second click must deselect item 0 before selecting item 1. Refusing
// deselection therefore keeps item 0 and also blocks item 1, and refusing selection leaves nothing
// selected with nothing reported.
TEST_F(XQCollectionViewTest, SelectionGoesThroughTheHandlers) {
    struct Case {
        const char* name;
        bool refuseSelect, refuseDeselect;
        IndexPathSet selectedAfterSecondClick;
        std::vector<IndexPathSet> selectReports, deselectReports;
    };
    const Case cases[] = {
        {"free", false, false, {{0, 1}}, {{{0, 0}}, {{0, 1}}}, {{{0, 0}}}},
        {"selection refused", true, false, {}, {}, {}},
        {"deselection refused keeps the first", false, true, {{0, 0}}, {{{0, 0}}}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto view = makeGrid(8);
        std::vector<IndexPathSet> selected, deselected;
        // An empty set from a should-handler refuses every proposed path.
        if (c.refuseSelect) view->shouldSelectHandler = [](const auto&, const IndexPathSet&) { return IndexPathSet{}; };
        if (c.refuseDeselect)
            view->shouldDeselectHandler = [](const auto&, const IndexPathSet&) { return IndexPathSet{}; };
        view->selectHandler = [&](const auto&, const IndexPathSet& p) { selected.push_back(p); };
        view->deselectHandler = [&](const auto&, const IndexPathSet& p) { deselected.push_back(p); };
        // With makeGrid's layout, item 0 spans x 0–40 and item 1 x 50–90, both within y 0–30.
        click(view, {20, 15});  // item 0
        click(view, {70, 15});  // item 1
        EXPECT_EQ(view->collectionView->selectionIndexPaths(), c.selectedAfterSecondClick);
        EXPECT_EQ(selected, c.selectReports);
        EXPECT_EQ(deselected, c.deselectReports);
    }
}

TEST_F(XQCollectionViewTest, ClickOnEmptySpaceClearsTheSelection) {
    auto view = makeGrid(2);
    std::vector<IndexPathSet> deselected;
    view->deselectHandler = [&](const auto&, const IndexPathSet& p) { deselected.push_back(p); };
    click(view, {20, 15});
    ASSERT_EQ(view->collectionView->selectionIndexPaths(), (IndexPathSet{{0, 0}}));
    // (150, 80) is where item 11 would be, but only two items exist, so the click lands on empty
    // space.
    click(view, {150, 80});
    EXPECT_TRUE(view->collectionView->selectionIndexPaths().empty());
    EXPECT_EQ(deselected, (std::vector<IndexPathSet>{{{0, 0}}}));
    // Item 1 still exists while item 0's selected flag is cleared.
    EXPECT_TRUE(view->collectionView->itemAt({0, 1}) && !view->collectionView->itemAt({0, 0})->isSelected);
}

TEST_F(XQCollectionViewTest, WheelScrollsSidewaysOnHorizontalFlowLayouts) {
    struct Case {
        const char* name;
        ScrollDirection direction;
        double dx, dy;
        bool precise;
        Point origin;
    };
    // Precise events carry tenths of the scrolled points in this toolkit (the platform's convention).
    const Case cases[] = {
        {"wheel line down", ScrollDirection::Horizontal, 0, -1, false, {20, 0}},
        {"wheel line up", ScrollDirection::Horizontal, 0, 1, false, {-20, 0}},
        {"trackpad 3 points", ScrollDirection::Horizontal, 0, -0.3, true, {3, 0}},
        {"mostly horizontal swipe", ScrollDirection::Horizontal, -0.5, 0.2, true, {5, 0}},
        {"diagonal uses vertical", ScrollDirection::Horizontal, -0.4, 0.4, true, {-4, 0}},
        {"vertical layout scrolls as usual", ScrollDirection::Vertical, 0, -1, false, {0, 10}},
    };
    // On horizontal layouts vertical wheel motion becomes horizontal: a line step moves 20 points,
    // and a precise 0.3 moves 3. The larger of dx and dy is used, with a tie going to dy: −0.5
    // beats 0.2 and gives +5, while ±0.4 takes dy and gives −4. A vertical layout scrolls
    // normally, 10 points down, and posts no live-scroll notification.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto view = makeGrid(40, c.direction);
        int live = 0;
        // Listens only to this case's scroll view, counting live-scroll notifications.
        auto token = NotificationCenter::defaultCenter().addObserver(
            ScrollViewDidLiveScrollNotification, view->scrollView, nullptr, [&](const Notification&) { ++live; });
        view->collectionView->scrollWheel(Event::scrollEvent(c.dx, c.dy, c.precise));
        EXPECT_DOUBLE_EQ(view->clipView()->bounds().origin.x, c.origin.x);
        EXPECT_DOUBLE_EQ(view->clipView()->bounds().origin.y, c.origin.y);
        EXPECT_EQ(live, c.direction == ScrollDirection::Horizontal ? 1 : 0);
        // Removed before live goes out of scope at the end of the iteration, since the block holds
        // it by reference.
        NotificationCenter::defaultCenter().removeObserver(token);
    }
}

// The wheel as a user turns it: the window sends it to the view under the pointer (an item), and it
// climbs to the wrapper's clip view.
TEST_F(XQCollectionViewTest, WheelOverAnItemInAWindowScrollsTheStripSideways) {
    auto view = makeGrid(40, ScrollDirection::Horizontal);
    auto window = Window::make({0, 0, 200, 100}, WindowStyleMask::Borderless);
    window->setContentView(view);
    view->layoutSubtreeIfNeeded();
    // (65, 15) lies in the second column (x 50–90), on its first item, item 2.
    Point overItem = view->collectionView->convertPointTo({65, 15}, nullptr);
    ASSERT_TRUE(view->collectionView->itemAt({0, 2}));  // two to a column: the second column's first
    int scrolls = 0;
    view->scrollHandler = [&](const ScrollViewPtr&, const CollectionViewPtr&) { ++scrolls; };
    // A two-line non-precise step goes from the window to the item under the pointer and up to the
    // clip view: 2 × 20 = 40 points sideways, reported once.
    window->sendEvent(Event::scrollEvent(0, -2, false, {}, overItem));
    EXPECT_DOUBLE_EQ(view->clipView()->bounds().origin.x, 40);
    EXPECT_EQ(scrolls, 1);
}

TEST_F(XQCollectionViewTest, ScrollHandlerIsCalledOncePerVisibleAreaChange) {
    auto view = makeGrid(40, ScrollDirection::Horizontal);
    int calls = 0;
    view->scrollHandler = [&](const ScrollViewPtr& scroll, const CollectionViewPtr& cv) {
        EXPECT_EQ(scroll, view->scrollView);
        EXPECT_EQ(cv, view->collectionView);
        ++calls;
    };
    // One line step moves the strip to x 20, a change of the visible area, so the handler is
    // called.
    view->collectionView->scrollWheel(Event::scrollEvent(0, -1, false));
    EXPECT_EQ(calls, 1);
    view->clipView()->scrollToPoint({60, 0});
    EXPECT_EQ(calls, 2);
    view->clipView()->scrollToPoint({60, 0});  // no change, no call
    EXPECT_EQ(calls, 2);
    // Newly visible items are made as the area moves.
    view->layoutSubtreeIfNeeded();
    // The area now spans x 60–260; item 8 heads the fifth column, at x 4 · 50 = 200, and is made
    // by this layout pass.
    EXPECT_NE(view->collectionView->itemAt({0, 8}), nullptr);

    // A wrapper that has gone hears nothing more.
    auto clip = view->clipView();
    // The clip view lives on through the local reference, but the wrapper's report of its changes
    // ends with the wrapper.
    view.reset();
    clip->scrollToPoint({0, 0});
    clip->setBoundsOrigin({1, 0});
    EXPECT_EQ(calls, 2);
}

TEST_F(XQCollectionViewTest, BadCountsGiveAClearResult) {
    struct Case {
        const char* name;
        long sections, items;
        long expectSections, expectItems, expectItemsInLast;
    };
    // Negative counts become zero and large ones are clamped to CollectionView::MaximumCount
    // across all sections together. Two sections of huge size give the first the whole limit and
    // the last none, while 30,000 sections of 3 keep every item.
    const Case cases[] = {
        {"empty", 1, 0, 1, 0, 0},
        {"negative items", 1, -7, 1, 0, 0},
        {"negative sections", -3, 5, 0, 0, 0},
        {"huge", 2, 1'000'000'000'000, 2, CollectionView::MaximumCount, 0},
        {"huge in every way", 1'000'000'000'000, 1'000'000'000'000, CollectionView::MaximumCount,
         CollectionView::MaximumCount, 0},
        {"many small sections", 30'000, 3, 30'000, 3, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The grid is built empty, then the count handlers are replaced and read again by the
        // reload.
        auto view = makeGrid(0);
        view->numberOfSectionsHandler = [&](const auto&) { return c.sections; };
        view->numberOfItemsHandler = [&](const auto&, long) { return c.items; };
        view->reloadData();
        view->layoutSubtreeIfNeeded();
        auto& cv = *view->collectionView;
        EXPECT_EQ(cv.numberOfSections(), c.expectSections);
        EXPECT_EQ(cv.numberOfItems(0), c.expectItems);
        // The limit is for all sections together.
        if (c.expectSections > 0) {
            EXPECT_EQ(cv.numberOfItems(c.expectSections - 1), c.expectItemsInLast);
        }
        // Only what can be seen is made: 4 items a line, 3 lines reach into 100 points.
        EXPECT_LE(cv.subviews().size(), 12u);
        // The index just past the last item of section 0 never has an item, whatever the count.
        EXPECT_EQ(cv.itemAt({0, c.expectItems}), nullptr);
    }
}

TEST_F(XQCollectionViewTest, DragAndDropAskTheHandlers) {
    auto view = makeGrid(4);
    view->registerForDraggedTypes({"public.file-url"});
    EXPECT_EQ(view->collectionView->registeredDraggedTypes(), (std::vector<std::string>{"public.file-url"}));
    auto writer = std::make_shared<Object>();
    view->pasteboardWriterForItemHandler = [&](const auto&, const IndexPath& p) {
        return p.item == 1 ? writer : nullptr;
    };
    // Writers come from the handler per dragged path, and null answers are dropped: item 0 gives
    // none, so only item 1's writer is returned.
    EXPECT_EQ(view->collectionView->beginDrag({{0, 0}, {0, 1}}, nullptr), (std::vector<ObjectPtr>{writer}));
    view->canDragHandler = [](const auto&, const IndexPathSet&, const EventPtr&) { return false; };
    EXPECT_TRUE(view->collectionView->beginDrag({{0, 1}}, nullptr).empty());

    auto info = std::make_shared<DraggingInfo>();
    info->types = {"public.file-url"};
    info->location = {70, 15};                              // over item 1
    // With no validation handler the drop gets no operation, so it is refused before the accept
    // handler is asked.
    EXPECT_FALSE(view->collectionView->performDrop(info));  // no validation handler: no operation
    // Starts at a path no item has, so an unchanged value would show the accept handler was never
    // called.
    IndexPath accepted{-1, -1};
    view->validateDropHandler = [](const auto&, const DraggingInfoPtr&, IndexPath& path,
                                   CollectionViewDropOperation& op) {
        // The validation handler may change the target path and drop operation in place, and the
        // accept handler receives the changed values: item 3, dropped before.
        path.item = 3;  // moved by the handler
        op = CollectionViewDropOperation::Before;
        return DragOperationCopy;
    };
    view->acceptDropHandler = [&](const auto&, const DraggingInfoPtr&, const IndexPath& path,
                                  CollectionViewDropOperation op) {
        accepted = path;
        return op == CollectionViewDropOperation::Before;
    };
    EXPECT_TRUE(view->collectionView->performDrop(info));
    EXPECT_EQ(accepted, (IndexPath{0, 3}));
    info->types = {"public.plain-text"};  // not registered
    // A dragged type not registered with the view makes the drop fail even with both handlers set.
    EXPECT_FALSE(view->collectionView->performDrop(info));
}
