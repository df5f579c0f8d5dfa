// Collection views: the flow layout in either direction, items made only for the visible area, the
// data source's counts held to the maximum, and selection by the user with the delegate's say.

#include <gtest/gtest.h>

#include <vector>

#include "platform/appkit/CollectionView.h"
#include "support/InterfaceSupport.h"
#include "support/TestSupport.h"

using namespace platform;

namespace {

// Serves fixed item counts per section and records every index path an item is made for, so the
// test can see which items were made.
class Source : public CollectionViewDataSource {
public:
    explicit Source(std::vector<long> counts) : counts_(std::move(counts)) {}
    long numberOfSections(CollectionView&) override { return static_cast<long>(counts_.size()); }
    // The section is used as an index without a check; the view must ask only for sections below
    // numberOfSections.
    long numberOfItems(CollectionView&, long section) override { return counts_[static_cast<std::size_t>(section)]; }
    CollectionViewItemPtr itemForIndexPath(CollectionView&, const IndexPath& path) override {
        made.push_back(path);
        return std::make_shared<CollectionViewItem>();
    }
    std::vector<IndexPath> made;

private:
    std::vector<long> counts_;
};

class Delegate : public CollectionViewDelegate {
public:
    // An empty set refuses every deselection; otherwise all requested paths may go.
    IndexPathSet shouldDeselect(CollectionView&, const IndexPathSet& paths) override {
        return refuseDeselect ? IndexPathSet{} : paths;
    }
    void didSelect(CollectionView&, const IndexPathSet& paths) override { selected.push_back(paths); }
    void didDeselect(CollectionView&, const IndexPathSet& paths) override { deselected.push_back(paths); }
    bool refuseDeselect = false;
    std::vector<IndexPathSet> selected, deselected;
};

// make builds a collection view with a flow layout and a fresh Source, then reloads; the same
// Delegate stays for the whole test.
class CollectionViewTest : public ::testing::Test {
protected:
    std::shared_ptr<CollectionView> make(Size size, std::vector<long> counts,
                                         ScrollDirection direction = ScrollDirection::Vertical) {
        auto view = View::make<CollectionView>({0, 0, size.width, size.height});
        auto layout = std::make_shared<CollectionViewFlowLayout>();
        layout->scrollDirection = direction;
        view->setCollectionViewLayout(layout);
        source = std::make_shared<Source>(std::move(counts));
        view->setDataSource(source);
        view->setDelegate(delegate);
        // reloadData reads the counts and makes items only for the visible area, which
        // ItemsAreMadeOnlyForTheVisibleArea counts.
        view->reloadData();
        return view;
    }
    xqtest::TempHome home;
    xqtest::InterfaceScope interface;
    std::shared_ptr<Source> source;
    std::shared_ptr<Delegate> delegate = std::make_shared<Delegate>();
};

}  // namespace

TEST_F(CollectionViewTest, FlowLayoutFillsLinesAcrossTheScrollDirection) {
    struct Case {
        const char* name;
        ScrollDirection direction;
        Size size;
        std::vector<Rect> frames;
    };
    // 50-point items, 10 points apart: three fit on a 170-point line exactly, a fourth starts the next.
    const Case cases[] = {
        {"vertical",
         ScrollDirection::Vertical,
         {170, 400},
         {{0, 0, 50, 50}, {60, 0, 50, 50}, {120, 0, 50, 50}, {0, 60, 50, 50}}},
        {"horizontal",
         ScrollDirection::Horizontal,
         {400, 110},
         {{0, 0, 50, 50}, {0, 60, 50, 50}, {60, 0, 50, 50}, {60, 60, 50, 50}}},
        {"narrower than one item",
         ScrollDirection::Vertical,
         {30, 400},
         {{0, 0, 50, 50}, {0, 60, 50, 50}, {0, 120, 50, 50}, {0, 180, 50, 50}}},
    };
    for (const auto& c : cases) {
        auto view = make(c.size, {4}, c.direction);
        for (long i = 0; i < 4; ++i)
            EXPECT_EQ(view->frameForItem({0, i}), c.frames[static_cast<std::size_t>(i)]) << c.name << " " << i;
        const Rect& second = c.frames[1];
        // The centre of the second item's frame must hit item 1.
        auto hit = view->indexPathForItem({second.origin.x + 25, second.origin.y + 25});
        ASSERT_TRUE(hit) << c.name;
        EXPECT_EQ(hit->item, 1) << c.name;
        EXPECT_FALSE(view->indexPathForItem({-5, -5})) << c.name;
        // An item past the section's count and a section that does not exist both give an empty
        // Rect.
        EXPECT_EQ(view->frameForItem({0, 4}), Rect{}) << c.name;
        EXPECT_EQ(view->frameForItem({1, 0}), Rect{}) << c.name;
    }
}

TEST_F(CollectionViewTest, ItemsAreMadeOnlyForTheVisibleArea) {
    // 170 points hold three items per line; lines start at 0 and 60 within the 120-point height,
    // so six items are made.
    auto view = make({170, 120}, {1000});
    // Two lines of three are visible; the third line starts at 120, just outside.
    EXPECT_EQ(source->made.size(), 6u);
    EXPECT_NE(view->itemAt({0, 5}), nullptr);
    EXPECT_EQ(view->itemAt({0, 6}), nullptr);
    EXPECT_EQ(view->frameForItem({0, 999}).origin.y, 333 * 60.0);
}

TEST_F(CollectionViewTest, CountsAreHeldToTheMaximumOverAllSections) {
    struct Case {
        const char* name;
        std::vector<long> counts;
        std::vector<long> shown;
    };
    // MaximumCount bounds the total of all sections: earlier sections keep their counts and later
    // ones get what is left, so max - 10 then 20 becomes max - 10 then 10, and a third section
    // gets 0.
    const long max = CollectionView::MaximumCount;
    const Case cases[] = {
        {"within", {3, 4}, {3, 4}},
        {"negative", {-5, 2}, {0, 2}},
        {"one huge section", {max + 1}, {max}},
        {"the later sections are cut first", {max - 10, 20, 5}, {max - 10, 10, 0}},
    };
    for (const auto& c : cases) {
        auto view = make({170, 120}, c.counts);
        ASSERT_EQ(view->numberOfSections(), static_cast<long>(c.shown.size())) << c.name;
        for (std::size_t s = 0; s < c.shown.size(); ++s)
            EXPECT_EQ(view->numberOfItems(static_cast<long>(s)), c.shown[s]) << c.name << " " << s;
    }
}

TEST_F(CollectionViewTest, UserSelectionAsksTheDelegateAndReportsWhatChanged) {
    auto view = make({170, 120}, {6});
    // Without isSelectable the user's selections are ignored, as the last test shows.
    view->isSelectable = true;
    view->selectItemsByUser({{0, 1}});
    EXPECT_EQ(view->selectionIndexPaths(), (IndexPathSet{{0, 1}}));
    ASSERT_EQ(delegate->selected.size(), 1u);

    // One at a time: the new item replaces the old, which is reported as deselected.
    view->selectItemsByUser({{0, 2}});
    EXPECT_EQ(view->selectionIndexPaths(), (IndexPathSet{{0, 2}}));
    ASSERT_EQ(delegate->deselected.size(), 1u);
    EXPECT_EQ(delegate->deselected[0], (IndexPathSet{{0, 1}}));
    EXPECT_TRUE(view->itemAt({0, 2})->isSelected);
    EXPECT_FALSE(view->itemAt({0, 1})->isSelected);

    // When the old one may not go, the new one is not taken.
    delegate->refuseDeselect = true;
    // The delegate refuses to let {0, 2} go, so {0, 3} is not selected and no change is made.
    view->selectItemsByUser({{0, 3}});
    EXPECT_EQ(view->selectionIndexPaths(), (IndexPathSet{{0, 2}}));

    // Without an empty selection, the last item stays selected.
    delegate->refuseDeselect = false;
    view->allowsEmptySelection = false;
    // With empty selection disallowed, deselecting the only selected item leaves it selected.
    view->deselectItemsByUser({{0, 2}});
    EXPECT_EQ(view->selectionIndexPaths(), (IndexPathSet{{0, 2}}));

    // Paths past the data are never selected, by the user or by the program.
    view->allowsMultipleSelection = true;
    // Six items means valid items 0 to 5, so {0, 6} and section 1 are rejected;
    // setSelectionIndexPaths drops {0, 99} and {-1, 0} and keeps only {0, 0}.
    view->selectItemsByUser({{0, 6}, {1, 0}});
    view->setSelectionIndexPaths({{0, 0}, {0, 99}, {-1, 0}});
    EXPECT_EQ(view->selectionIndexPaths(), (IndexPathSet{{0, 0}}));
}

TEST_F(CollectionViewTest, ANotSelectableViewIgnoresTheUser) {
    auto view = make({170, 120}, {3});
    view->selectItemsByUser({{0, 0}});
    EXPECT_TRUE(view->selectionIndexPaths().empty());
    EXPECT_TRUE(delegate->selected.empty());
}
