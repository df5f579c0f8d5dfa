// The small controls: the scrolling label's slide read off its text layer at given instants of the
// manual clock, its measuring and settings; the vertically centred text field and its cell, checked
// by geometry and by where its text is inked; the flipped view; and the control that sends its action
// on release anywhere.

#include <gtest/gtest.h>

#include <cmath>

#include "XQKit/XQControl.h"
#include "XQKit/XQScrollLabel.h"
#include "XQKit/XQTextField.h"
#include "platform/appkit/Renderer.h"
#include "platform/appkit/Window.h"
#include "support/InterfaceSupport.h"
#include "support/TestSupport.h"

using namespace platform;
using namespace XQKit;

namespace {

// Base fixture for the small controls: a temporary home, the interface scope and a manual clock
// that moves only on clock.advance, so animation state can be read at exact instants.
class SmallControlsTest : public ::testing::Test {
protected:
    // Sends the event straight to the window, converting the point from the view's coordinates to
    // window coordinates (nullptr as the target).
    static void mouse(const WindowPtr& window, EventType type, const ViewPtr& view, Point point) {
        window->sendEvent(Event::mouseEvent(type, view->convertPointTo(point, nullptr)));
    }

    xqtest::TempHome home;
    xqtest::InterfaceScope interface;
    xqtest::ManualClockScope clock;
};

// ---- the scrolling label ----------------------------------------------------------------------------

class ScrollLabelTest : public SmallControlsTest {
protected:
    // A label in a window whose text is `overflow` points wider than the label.
    void SetUp() override {
        // A 400 by 100 borderless window.
        window = Window::make({0, 0, 400, 100}, WindowStyleMask::Borderless);
        label = View::make<XQScrollLabel>();
        label->setStringValue("A rather long file name that slides.zip");
        // Making the label overflow (80) points narrower than its measured text means each slide
        // has to cover exactly 80 points.
        double tw = label->textSize().width;
        label->setFrame({10, 10, tw - overflow, 30});
        window->contentView()->addSubview(label);
        window->layoutIfNeeded();
    }
    // Reads the translation from the layer's presentation value, which is what the animation shows
    // at the clock's current instant.
    double offset() { return *label->textLayer()->presentationValue("transform.translation.x"); }
    // enter and leave move the pointer 5 points inside or outside the left edge at mid-height (15
    // of 30), so the tracking area sees an entry or an exit.
    void enter() { mouse(window, EventType::MouseMoved, label, {5, 15}); }
    void leave() { mouse(window, EventType::MouseMoved, label, {-5, 15}); }

    const double overflow = 80;
    WindowPtr window;
    XQScrollLabelPtr label;
};

TEST_F(ScrollLabelTest, StartsLayerBackedAndClippedWithAMiddleTruncatingTextLayer) {
    // A fresh label with no text: layer-backed and clipped, with one text sublayer that truncates
    // in the middle and does not wrap, a 13-point font, speed 40 and scrolling on.
    auto fresh = View::make<XQScrollLabel>(Rect{0, 0, 100, 20});
    EXPECT_TRUE(fresh->wantsLayer());
    EXPECT_TRUE(fresh->layer()->masksToBounds);
    ASSERT_EQ(fresh->layer()->sublayers().size(), 1u);
    EXPECT_EQ(fresh->layer()->sublayers()[0], fresh->textLayer());
    EXPECT_EQ(fresh->textLayer()->truncationMode, TruncationMode::Middle);
    EXPECT_FALSE(fresh->textLayer()->isWrapped);
    EXPECT_DOUBLE_EQ(fresh->textLayer()->fontSize, 13);
    EXPECT_DOUBLE_EQ(fresh->font()->pointSize(), 13);
    // The text layer's scale follows the main screen's backing scale.
    EXPECT_DOUBLE_EQ(fresh->textLayer()->contentsScale, Screen::main()->backingScaleFactor());
    EXPECT_EQ(fresh->speed(), 40u);
    EXPECT_TRUE(fresh->isScrollEnable);
    // Without a string the measured size is zero, layout leaves the text layer's frame empty, and
    // there is no tracking area.
    EXPECT_FALSE(fresh->stringValue());
    EXPECT_EQ(fresh->textSize(), Size{});
    fresh->layoutSubtreeIfNeeded();
    EXPECT_EQ(fresh->textLayer()->frame(), Rect{});
    EXPECT_TRUE(fresh->trackingAreas().empty());
}

TEST_F(ScrollLabelTest, MeasuresInWholePointsAndLaysTheTextOutCentred) {
    Size size = label->textSize();
    // Measured sizes are rounded up to whole points.
    EXPECT_EQ(size.width, std::ceil(size.width));
    EXPECT_EQ(size.height, std::ceil(size.height));
    Rect measured = boundingRect(*label->stringValue(), Font::systemFont(13), {0, 0});
    // The width is the rounded-up bounding width of the text in the 13-point system font.
    EXPECT_EQ(size.width, std::ceil(measured.width()));
    // The text is centred vertically, y = (30 - height) / 2; at rest the layer spans the label's
    // width, and while sliding it spans the full text width.
    double W = label->bounds().width(), y = (30 - size.height) * 0.5;
    EXPECT_EQ(label->originFrame(), (Rect{0, y, W, size.height}));
    EXPECT_EQ(label->textLayer()->frame(), label->originFrame());
    EXPECT_EQ(label->scrollOriginFrame(), (Rect{0, y, size.width, size.height}));
    EXPECT_TRUE(label->canScroll());
    // Duration = overflow / speed = 80 / 40 = 2 seconds for each pass.
    EXPECT_DOUBLE_EQ(label->animationDuration(), overflow / 40);
    // One tracking area covers the label's bounds; its options are compared as the raw value.
    ASSERT_EQ(label->trackingAreas().size(), 1u);
    EXPECT_EQ(label->trackingAreas()[0]->rect(), label->bounds());
    EXPECT_EQ(label->trackingAreas()[0]->options(), 0x81u);

    // A bigger font measures again.
    label->setFont(Font::systemFont(26));
    // A new font is measured at once and layout is requested; twice the point size gives more than
    // 1.8 times the width.
    EXPECT_DOUBLE_EQ(label->textLayer()->fontSize, 26);
    EXPECT_GT(label->textSize().width, size.width * 1.8);
    EXPECT_TRUE(label->needsLayout());
    label->setFont(nullptr);  // ignored
    EXPECT_DOUBLE_EQ(label->font()->pointSize(), 26);

    // sizeToFit returns textSize and resizes the frame to it while keeping the origin; with no
    // overflow left, canScroll is false after layout.
    Size fitted = label->sizeToFit();
    EXPECT_EQ(fitted, label->textSize());
    EXPECT_EQ(label->frame(), (Rect{{10, 10}, fitted}));
    window->layoutIfNeeded();
    EXPECT_FALSE(label->canScroll());
}

// An 80-point overflow at 40 points per second: two seconds to the end, half a second of rest, two
// seconds back, half a second of rest, and again.
TEST_F(ScrollLabelTest, SlidesToTheEndRestsSlidesBackAndRepeatsOnTheClock) {
    // Entering moves the layer to the scroll frame and adds a "scroll" animation to -80 over 2
    // seconds, linear, kept and held in place when it finishes.
    enter();
    EXPECT_EQ(label->textLayer()->frame(), label->scrollOriginFrame());
    auto scroll = label->textLayer()->animation("scroll");
    ASSERT_TRUE(scroll);
    EXPECT_EQ(scroll->keyPath, "transform.translation.x");
    EXPECT_DOUBLE_EQ(*scroll->toValue.doubleValue(), -overflow);
    EXPECT_DOUBLE_EQ(scroll->duration, 2);
    EXPECT_FALSE(scroll->isRemovedOnCompletion);
    EXPECT_EQ(scroll->fillMode, FillMode::Forwards);
    EXPECT_EQ(scroll->timingFunction, TimingFunctionName::Linear);

    using Keys = std::vector<std::string>;
    // The expected key lists: none, the forward pass alone, or both with the reverse pass listed
    // first.
    const Keys none, forward{"scroll"}, both{"reverseScroll", "scroll"};
    struct Instant {
        double at, offset;
        Keys keys;  // a finished forward pass stays on the layer under the backward one
    };
    // One cycle lasts 5 seconds: forward at 40 points per second (-20 at 0.5 s) reaches -80 at
    // 2.0; after a 0.5 s rest the reverse pass starts at 2.5 and reaches 0 at 4.5, where both
    // animations are removed; the next forward pass starts at 5.0.
    const Instant timeline[] = {
        {0.0, 0, forward}, {0.5, -20, forward}, {1.0, -40, forward},  {2.0, -80, forward}, {2.25, -80, forward},
        {2.5, -80, both},  {3.0, -60, both},    {4.0, -20, both},     {4.5, 0, none},      {4.75, 0, none},
        {5.0, 0, forward}, {6.0, -40, forward}, {7.0, -80, forward},  {7.5, -80, both},    {8.5, -40, both},
        {9.5, 0, none},    {10.0, 0, forward},  {11.0, -40, forward},
    };
    double now = 0;
    for (const auto& instant : timeline) {
        // The clock advances by the gap from the previous instant, so each check sees the total
        // time elapsed.
        clock.advance(instant.at - now);
        now = instant.at;
        SCOPED_TRACE(::testing::Message() << "at " << instant.at << " s");
        EXPECT_NEAR(offset(), instant.offset, 1e-6);
        // The presentation frame's left edge moves with the translation, while the model frame
        // stays at the scroll frame.
        EXPECT_NEAR(label->textLayer()->presentationFrame().minX(), instant.offset, 1e-6);
        EXPECT_EQ(label->textLayer()->animationKeys(), instant.keys);
        EXPECT_EQ(label->textLayer()->frame(), label->scrollOriginFrame());
    }
}

TEST_F(ScrollLabelTest, LeavingStopsTheSlideAtOnceAndDuringARest) {
    enter();
    clock.advance(1);
    // Leaving mid-pass removes the animation at once, returning the layer to its rest frame at
    // offset 0; no later pass starts.
    leave();
    EXPECT_EQ(label->textLayer()->frame(), label->originFrame());
    EXPECT_TRUE(label->textLayer()->animationKeys().empty());
    EXPECT_DOUBLE_EQ(offset(), 0);
    clock.advance(10);
    EXPECT_TRUE(label->textLayer()->animationKeys().empty());

    // Entering again starts from the beginning.
    enter();
    // A new entry starts again from 0: one second later the offset is -40, and the earlier pass is
    // not continued.
    clock.advance(1);
    EXPECT_NEAR(offset(), -40, 1e-6);
    clock.advance(1.2);  // resting at the end
    leave();
    clock.advance(0.5);  // the rest ran out: no new pass once the pointer has gone
    EXPECT_TRUE(label->textLayer()->animationKeys().empty());
    EXPECT_DOUBLE_EQ(offset(), 0);
}

TEST_F(ScrollLabelTest, ClearingTheTextStopsTheSlideAndResetsTheMeasures) {
    enter();
    clock.advance(1);
    // Clearing the text stops the slide and zeroes every measure; layout then empties the layer
    // frame and removes the tracking area.
    label->setStringValue(std::nullopt);
    EXPECT_TRUE(label->textLayer()->animationKeys().empty());
    EXPECT_EQ(label->textSize(), Size{});
    EXPECT_FALSE(label->canScroll());
    EXPECT_DOUBLE_EQ(label->animationDuration(), 0);
    EXPECT_EQ(label->originFrame(), Rect{});
    EXPECT_EQ(label->scrollOriginFrame(), Rect{});
    EXPECT_FALSE(label->textLayer()->string);
    window->layoutIfNeeded();
    EXPECT_EQ(label->textLayer()->frame(), Rect{});
    EXPECT_TRUE(label->trackingAreas().empty());
    clock.advance(5);
    EXPECT_TRUE(label->textLayer()->animationKeys().empty());
    enter();  // nothing to slide
    EXPECT_TRUE(label->textLayer()->animationKeys().empty());
    auto image = Renderer::imageOfView(label, 1);  // draws nothing, and does not fail
    // Rendering still returns a non-empty image.
    EXPECT_FALSE(image->isEmpty());
}

TEST_F(ScrollLabelTest, AnEmptyTextOrAZeroSizedLabelIsHandledPlainly) {
    // Empty text measures zero wide, so there is nothing to slide.
    label->setStringValue("");
    EXPECT_EQ(label->textSize().width, 0);
    window->layoutIfNeeded();
    EXPECT_FALSE(label->canScroll());
    enter();
    EXPECT_TRUE(label->textLayer()->animationKeys().empty());
    leave();

    // No room at all: the whole text slides through, and nothing fails on the way.
    label->setStringValue("Wide text");
    // In a zero-sized label the overflow is the whole text width, so duration = width / 40.
    label->setFrameSize({0, 0});
    window->layoutIfNeeded();
    EXPECT_TRUE(label->canScroll());
    EXPECT_DOUBLE_EQ(label->animationDuration(), label->textSize().width / 40);
    // The entered and exited handlers are called directly with a null event.
    label->mouseEntered(nullptr);
    clock.advance(label->animationDuration());
    EXPECT_NEAR(offset(), -label->textSize().width, 1e-6);
    // A zero-sized view renders to an empty image.
    EXPECT_TRUE(Renderer::imageOfView(label, 1)->isEmpty());
    label->mouseExited(nullptr);
    EXPECT_TRUE(label->textLayer()->animationKeys().empty());
}

TEST_F(ScrollLabelTest, NothingSlidesWhenTheTextFitsOrScrollingIsOff) {
    // Text exactly as wide as the label leaves no overflow, so entering starts nothing and the
    // rest frame stays.
    label->setFrameSize({label->textSize().width, 30});
    window->layoutIfNeeded();
    EXPECT_FALSE(label->canScroll());
    enter();
    EXPECT_TRUE(label->textLayer()->animationKeys().empty());
    EXPECT_EQ(label->textLayer()->frame(), label->originFrame());
    leave();

    label->setFrameSize({label->textSize().width - overflow, 30});
    window->layoutIfNeeded();
    // Turning scrolling off does not request layout; entering then starts nothing, and once it is
    // back on the next entry slides.
    label->isScrollEnable = false;
    EXPECT_FALSE(label->needsLayout());
    enter();
    EXPECT_TRUE(label->textLayer()->animationKeys().empty());
    leave();
    label->isScrollEnable = true;
    enter();
    EXPECT_FALSE(label->textLayer()->animationKeys().empty());
}

TEST_F(ScrollLabelTest, SpeedZeroMeansFortyAndAnySpeedAsksForLayout) {
    // Each pair is the speed given and the speed kept: 0 becomes the default 40, and any other
    // value is kept as is; duration = 80 / kept, for example 80 seconds at speed 1.
    const std::pair<unsigned, unsigned> speeds[] = {{0, 40}, {1, 1}, {80, 80}, {40, 40}};
    for (auto [given, stored] : speeds) {
        label->setSpeed(given);
        EXPECT_EQ(label->speed(), stored);
        EXPECT_TRUE(label->needsLayout());
        window->layoutIfNeeded();
        EXPECT_DOUBLE_EQ(label->animationDuration(), overflow / stored);
    }
    // At 80 points per second, half a second covers 40 points.
    label->setSpeed(80);
    window->layoutIfNeeded();
    enter();
    clock.advance(0.5);
    EXPECT_NEAR(offset(), -40, 1e-6);
}

TEST_F(ScrollLabelTest, LineBreakModesMapOntoTheLayersTruncation) {
    struct Case {
        LineBreakMode set;
        std::string truncation;
        LineBreakMode read;
    };
    // Each mode maps to one of three truncations: head and word wrapping to Start, tail and
    // clipping to End, middle and char wrapping to Middle; reading back derives the mode from the
    // layer's truncation.
    const Case cases[] = {
        {LineBreakMode::ByTruncatingHead, TruncationMode::Start, LineBreakMode::ByTruncatingHead},
        {LineBreakMode::ByWordWrapping, TruncationMode::Start, LineBreakMode::ByTruncatingHead},  // ignored
        {LineBreakMode::ByTruncatingTail, TruncationMode::End, LineBreakMode::ByTruncatingTail},
        {LineBreakMode::ByClipping, TruncationMode::End, LineBreakMode::ByTruncatingTail},
        {LineBreakMode::ByTruncatingMiddle, TruncationMode::Middle, LineBreakMode::ByTruncatingMiddle},
        {LineBreakMode::ByCharWrapping, TruncationMode::Middle, LineBreakMode::ByTruncatingMiddle},
    };
    for (const auto& c : cases) {
        label->setLineBreakMode(c.set);
        EXPECT_EQ(label->textLayer()->truncationMode, c.truncation) << int(c.set);
        EXPECT_EQ(label->lineBreakMode(), c.read) << int(c.set);
    }
    // A truncation with no matching mode reads back as truncating middle.
    label->textLayer()->truncationMode = TruncationMode::None;
    EXPECT_EQ(label->lineBreakMode(), LineBreakMode::ByTruncatingMiddle);
}

TEST_F(ScrollLabelTest, ClicksReachTheHandlerAndTheColourReachesTheLayer) {
    int clicks = 0;
    label->clickHandler = [&](const XQScrollLabelPtr& sender) {
        EXPECT_EQ(sender, label);
        ++clicks;
    };
    // The handler runs on each mouse-down and not on the release: two downs give two clicks.
    mouse(window, EventType::LeftMouseDown, label, {5, 15});
    mouse(window, EventType::LeftMouseUp, label, {5, 15});
    mouse(window, EventType::LeftMouseDown, label, {5, 15});
    EXPECT_EQ(clicks, 2);
    auto red = Color::red();
    // The colour is passed on to the text layer and read back unchanged.
    label->setTextColor(red);
    EXPECT_EQ(label->textLayer()->foregroundColor, red);
    EXPECT_EQ(label->textColor(), red);
    label->setTextColor(nullptr);  // drawn in the label colour
    EXPECT_EQ(label->textColor(), nullptr);
}

// What is drawn follows the slide: at the end of a pass the label shows the text's last part.
TEST_F(ScrollLabelTest, TheRenderedTextMovesWithTheSlide) {
    // Black text, so that inked pixels can be told apart by their alpha.
    label->setTextColor(Color::black());
    // A "W", 60 spaces and an "I": ink only at the two ends, so the leftmost inked column shows
    // which end is visible.
    label->setStringValue("W" + std::string(60, ' ') + "I");
    label->setFrameSize({label->textSize().width - overflow, 30});
    window->layoutIfNeeded();
    // Collects each column holding any pixel with alpha above 0.5, scanning left to right, so
    // front() is the leftmost ink.
    auto inkColumns = [&] {
        auto image = Renderer::imageOfView(label, 1);
        std::vector<int> columns;
        for (int x = 0; x < image->pixelsWide(); ++x)
            for (int y = 0; y < image->pixelsHigh(); ++y)
                if (image->pixel(x, y)->alpha > 0.5) {
                    columns.push_back(x);
                    break;
                }
        return columns;
    };
    enter();
    // After 2 seconds the forward pass has reached -80.
    clock.advance(2);
    auto atEnd = inkColumns();
    ASSERT_FALSE(atEnd.empty());
    // The "I" at the text's end now stands at the label's right edge; the "W" has slid out.
    EXPECT_GT(atEnd.front(), label->bounds().width() - 15);
    leave();
    // After leaving, the text is back at rest and the "W" is inked within 5 pixels of the left
    // edge.
    auto atRest = inkColumns();
    ASSERT_FALSE(atRest.empty());
    EXPECT_LT(atRest.front(), 5);
}

TEST_F(ScrollLabelTest, ALabelGoneWhileItSlidesLeavesNothingRunning) {
    enter();
    clock.advance(2);  // resting after the forward pass: the next pass is scheduled
    std::weak_ptr<XQScrollLabel> weak = label;
    label->removeFromSuperview();
    label.reset();
    // The label is freed even with its next pass scheduled, so that schedule keeps no strong
    // reference; advancing the clock then runs whatever was scheduled with the label gone.
    EXPECT_TRUE(weak.expired());
    clock.advance(5);
}

// ---- the centred text field -------------------------------------------------------------------------

TEST_F(SmallControlsTest, TextFieldCentresItsDrawingRectangleAndItsEditor) {
    auto field = View::make<XQTextField>(Rect{0, 0, 200, 30});
    // The field's cell is an XQTextFieldCell whose control view is the field; the field is
    // editable and single-line, and the cell scrolls.
    auto cell = std::dynamic_pointer_cast<XQTextFieldCell>(field->cell());
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->controlView(), field);
    EXPECT_TRUE(field->isEditable);
    EXPECT_FALSE(field->lineFeed());
    EXPECT_TRUE(cell->isScrollable);

    Rect bounds = field->bounds();
    // h is the cell's natural height, below 30, which leaves room for centring.
    double h = cell->cellSize(bounds).height;
    ASSERT_LT(h, 30);
    // Calling the base TextFieldCell version gives the platform's rectangle to compare against.
    Rect plain = cell->TextFieldCell::drawingRect(bounds);
    Rect centred = cell->drawingRect(bounds);
    // Only the vertical placement changes: y moves by (30 - h) / 2 and the height becomes h, while
    // x and width stay the same.
    EXPECT_DOUBLE_EQ(centred.minY() - plain.minY(), (30 - h) * 0.5);
    EXPECT_DOUBLE_EQ(centred.height(), h);
    EXPECT_DOUBLE_EQ(centred.minX(), plain.minX());
    EXPECT_DOUBLE_EQ(centred.width(), plain.width());

    // Becoming first responder selects everything, the editor sitting where the text is drawn.
    auto window = Window::make({0, 0, 300, 100});
    // The text is 6 characters long, 2 before ".txt", so selecting everything gives a length of 6.
    field->setStringValue("名前.txt");
    window->contentView()->addSubview(field);
    ASSERT_TRUE(window->makeFirstResponder(field));
    ASSERT_TRUE(cell->editorFrame());
    EXPECT_EQ(*cell->editorFrame(), centred);
    EXPECT_EQ(cell->selectionStart(), 0);
    EXPECT_EQ(cell->selectionLength(), 6);
    // Giving up first responder removes the editor.
    window->makeFirstResponder(nullptr);
    EXPECT_FALSE(cell->editorFrame());

    // Editing directly also puts the editor in the centred rectangle.
    cell->edit(bounds, field, nullptr);
    EXPECT_EQ(*cell->editorFrame(), centred);
    cell->endEditing();

    // Wrapping lines: the cell stops scrolling and edits in the frame it is given.
    field->setLineFeed(true);
    EXPECT_FALSE(cell->isScrollable);
    // While lines wrap, select and edit use the given bounds unchanged.
    cell->select(bounds, field, 1, 2);
    EXPECT_EQ(*cell->editorFrame(), bounds);
    cell->edit(bounds, field, nullptr);
    EXPECT_EQ(*cell->editorFrame(), bounds);
    // Turning line feed off makes the cell scroll again.
    field->setLineFeed(false);
    EXPECT_TRUE(cell->isScrollable);
}

TEST_F(SmallControlsTest, TextFieldNoTallerThanItsTextKeepsThePlatformsRectangle) {
    // At 0 and 10 points high the field is no taller than its text, so the centred rectangle is
    // the platform's.
    for (double height : {0.0, 10.0}) {
        auto field = View::make<XQTextField>(Rect{0, 0, 120, height});
        Rect bounds = field->bounds();
        EXPECT_EQ(field->cell()->drawingRect(bounds), field->cell()->TextFieldCell::drawingRect(bounds)) << height;
    }
    auto empty = View::make<XQTextField>(Rect{0, 0, 0, 0});
    empty->setStringValue("");
    EXPECT_TRUE(Renderer::imageOfView(empty, 1)->isEmpty());  // nothing to render, and no failure
}

TEST_F(SmallControlsTest, TextFieldCellCallsEveryPointEditableText) {
    auto field = View::make<XQTextField>(Rect{0, 0, 100, 30});
    auto window = Window::make({0, 0, 300, 100});
    window->contentView()->addSubview(field);
    // Points inside, at the far corner, outside and at negative coordinates, and also a null
    // event: every one hits the editable-text area.
    const Point points[] = {{5, 5}, {99, 29}, {250, 90}, {-40, -40}};
    for (Point p : points) {
        auto event = Event::mouseEvent(EventType::LeftMouseDown, p);
        EXPECT_EQ(field->cell()->hitTest(event, field->bounds(), field), CellHitResult::EditableTextArea);
        EXPECT_EQ(field->cell()->hitTest(nullptr, {}, nullptr), CellHitResult::EditableTextArea);
    }
    // The plain cell tells text from the rest.
    auto plain = TextField::labelWithString("label");
    window->contentView()->addSubview(plain);
    // The plain label reports the content area for a point on its text.
    auto event = Event::mouseEvent(EventType::LeftMouseDown, plain->convertPointTo({2, 2}, nullptr));
    EXPECT_EQ(plain->cell()->hitTest(event, plain->bounds(), plain), CellHitResult::ContentArea);
}

// Where the text is inked: centred in a tall field, at the top in a plain one.
TEST_F(SmallControlsTest, TextFieldTextIsDrawnInTheMiddleOfATallField) {
    // Finds the first and last rows holding any pixel with alpha above 0.3, or -1 when there is no
    // ink.
    auto inkRows = [](const ViewPtr& view) {
        auto image = Renderer::imageOfView(view, 1);
        int first = -1, last = -1;
        for (int y = 0; y < image->pixelsHigh(); ++y)
            for (int x = 0; x < image->pixelsWide(); ++x)
                if (image->pixel(x, y)->alpha > 0.3) {
                    if (first < 0) first = y;
                    last = y;
                    break;
                }
        return std::pair{first, last};
    };
    // Both fields are 60 points high, so their ink positions can be compared directly.
    auto centred = View::make<XQTextField>(Rect{0, 0, 200, 60});
    centred->setStringValue("Hg");
    auto plain = TextField::labelWithString("Hg");
    plain->setFrame({0, 0, 200, 60});
    auto [top, bottom] = inkRows(centred);
    auto [plainTop, plainBottom] = inkRows(plain);
    ASSERT_GE(top, 0);
    ASSERT_GE(plainTop, 0);
    // The plain label inks near the top, with its last row above 25.
    EXPECT_LT(plainBottom, 25);
    // The centred field's ink midpoint lies within 4 rows of 30, the middle of the field.
    EXPECT_NEAR((top + bottom) / 2.0, 30, 4);
    double h = centred->cell()->cellSize(centred->bounds()).height;
    // The shift from the plain label matches the centring offset (60 - h) / 2 to within a pixel.
    EXPECT_NEAR(top - plainTop, (60 - h) * 0.5, 1);
}

// ---- flipped view and control -----------------------------------------------------------------------

TEST_F(SmallControlsTest, FlipViewIsFlippedWithATag) {
    auto view = View::make<XQFlipView>(Rect{0, 0, 50, 50});
    EXPECT_TRUE(view->isFlipped());
    // The tag starts at 0 and may be negative, and viewWithTag finds the view by it.
    EXPECT_EQ(view->tag(), 0);
    view->setTag(-7);
    EXPECT_EQ(view->tag(), -7);
    // In the 50-point flipped view, y 10 from the top is 50 - 10 = 40 up from the bottom in the
    // unflipped parent.
    auto parent = View::make({0, 0, 100, 100});
    parent->addSubview(view);
    EXPECT_EQ(parent->viewWithTag(-7), view);
    // Flipped: y runs down from the top.
    EXPECT_EQ(view->convertPointTo({0, 10}, parent), (Point{0, 40}));
}

TEST_F(SmallControlsTest, ControlTakesFocusOnPressAndSendsOnReleaseAnywhere) {
    auto window = Window::make({0, 0, 300, 200});
    auto control = View::make<XQControl>(Rect{20, 20, 60, 30});
    window->contentView()->addSubview(control);
    // The control is flipped and takes first responder.
    EXPECT_TRUE(control->isFlipped());
    EXPECT_TRUE(control->acceptsFirstResponder());
    EXPECT_TRUE(control->becomeFirstResponder());
    // A plain object whose "go:" action records each sender.
    auto target = std::make_shared<Object>();
    std::vector<ObjectPtr> senders;
    target->defineAction("go:", [&](const ObjectPtr& sender) { senders.push_back(sender); });
    control->setTarget(target);
    control->setAction("go:");

    struct Case {
        Point release;  // in the control's coordinates
        bool enabled;
        std::size_t sends;
    };
    const Case cases[] = {
        {{10, 10}, true, 1},    // inside: once, not twice
        {{200, 150}, true, 1},  // dragged outside: still sent
        {{10, 10}, false, 0},   // disabled: nothing, and no focus
    };
    // Each case starts with no first responder and the chosen enabled state, presses at (10, 10),
    // then drags to and releases at the case's point.
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.release.x << ", " << c.release.y << " enabled " << c.enabled);
        senders.clear();
        window->makeFirstResponder(nullptr);
        control->setEnabled(c.enabled);
        mouse(window, EventType::LeftMouseDown, control, {10, 10});
        // An enabled control takes focus on the press; a disabled one does not.
        EXPECT_EQ(window->firstResponder() == control, c.enabled);
        mouse(window, EventType::LeftMouseDragged, control, c.release);
        mouse(window, EventType::LeftMouseUp, control, c.release);
        EXPECT_EQ(senders.size(), c.sends);
        if (!senders.empty()) {
            EXPECT_EQ(senders[0], control);
        }
        // After the release the control is not left highlighted in any case.
        EXPECT_FALSE(control->isHighlighted());
    }
    // Without an action nothing is sent; without a target the responder chain is asked.
    control->setEnabled(true);
    // With no target, the action goes up the responder chain, where the content view defines
    // "go:".
    control->setTarget(nullptr);
    window->contentView()->defineAction("go:", [&](const ObjectPtr& sender) { senders.push_back(sender); });
    senders.clear();
    mouse(window, EventType::LeftMouseDown, control, {10, 10});
    mouse(window, EventType::LeftMouseUp, control, {10, 10});
    EXPECT_EQ(senders.size(), 1u);
    // An empty action sends nothing, so the count stays at 1.
    control->setAction("");
    mouse(window, EventType::LeftMouseDown, control, {10, 10});
    mouse(window, EventType::LeftMouseUp, control, {10, 10});
    EXPECT_EQ(senders.size(), 1u);
}

}  // namespace
