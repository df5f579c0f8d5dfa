// Text fields: fitting sizes from the measured text, and the cell that lays them out and edits them.

#include "ToolkitFixture.h"

using namespace platform;
using namespace toolkit_test;

TEST_F(Toolkit, TextFieldFittingSizesFollowTheMeasuredText) {
    auto label = TextField::labelWithString("Hello");
    Size text = measureText("Hello", Font::systemFont(13));
    // The frame is the measured text rounded up to whole points, with 4 more points in width only:
    // a measured width of 30.2 gives 31 + 4 = 35.
    EXPECT_EQ(label->frame().size, (Size{std::ceil(text.width) + 4, std::ceil(text.height)}));
    auto wrapping = TextField::wrappingLabelWithString("one two three four five six seven eight nine ten");
    // With the width held to 80, the ten words must wrap, so the fitted height has to exceed two
    // lines of the 13-point system font.
    Size narrow = wrapping->sizeThatFits({80, 0});
    EXPECT_LE(narrow.width, 80);
    EXPECT_GT(narrow.height, 2 * lineHeight(Font::systemFont(13)));
    // Empty text has no width, yet its measured height is still above zero.
    EXPECT_EQ(measureText("", Font::systemFont(13)).width, 0);
    EXPECT_GT(measureText("", Font::systemFont(13)).height, 0);
}

TEST_F(Drawing, TextFieldsRunTopDownAndEditWhereTheCellSays) {
    auto window = Window::make({0, 0, 300, 100});
    auto field = TextField::textFieldWithString("hello");
    field->setFrame({10, 10, 200, 40});
    window->contentView()->addSubview(field);
    EXPECT_TRUE(field->isFlipped());
    auto cell = field->cell();
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->controlView(), field);
    EXPECT_FALSE(cell->isScrollable);
    // The drawing rect insets the 200 x 40 bounds by 4 at each side and 3 at top and bottom: 200 -
    // 8 = 192 and 40 - 6 = 34.
    EXPECT_EQ(cell->drawingRect(field->bounds()), (Rect{4, 3, 192, 34}));
    EXPECT_DOUBLE_EQ(cell->cellSize(field->bounds()).height, field->intrinsicContentSize().height);
    // Until the field is being edited, the cell has no editor frame.
    EXPECT_FALSE(cell->editorFrame());
    // A click makes the field first responder, which edits with the whole text selected.
    window->sendEvent(Event::mouseEvent(EventType::LeftMouseDown, field->convertPointTo({20, 20}, nullptr)));
    EXPECT_EQ(window->firstResponder(), field);
    ASSERT_TRUE(cell->editorFrame());
    EXPECT_EQ(*cell->editorFrame(), field->bounds());
    EXPECT_EQ(cell->selectionLength(), 5);
    // Resigning first responder ends editing, which removes the editor frame again.
    window->makeFirstResponder(nullptr);
    EXPECT_FALSE(cell->editorFrame());

    field->setCell(nullptr);  // a plain cell again
    ASSERT_TRUE(field->cell());
    // Passing null installs a new default cell rather than leaving the field without one, and that
    // cell is attached to the same field.
    EXPECT_NE(field->cell(), cell);
    EXPECT_EQ(field->cell()->controlView(), field);
    auto label = TextField::labelWithString("x");
    // A label refuses first responder, unlike the text field that was clicked above.
    EXPECT_FALSE(label->becomeFirstResponder());
}
