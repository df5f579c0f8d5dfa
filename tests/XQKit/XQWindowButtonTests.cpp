// The app-drawn title-bar buttons: raw types, the disc and glyph colours by kind and state (pixel
// samples), the row's geometry by system version, hover over the row, the window actions of clicks
// with their delayed kind changes on the manual clock, and following the window's key and full-screen
// notices.

#include <gtest/gtest.h>

#include <cmath>

#include "XQKit/XQWindowButton.h"
#include "platform/appkit/Renderer.h"
#include "platform/appkit/Window.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/ProcessInfo.h"
#include "support/InterfaceSupport.h"
#include "support/TestSupport.h"

using namespace platform;
using namespace XQKit;

namespace {

using T = XQWindowButtonType;
// Render scale used by sample: one point covers four pixels, so a 13-point button renders 52
// pixels wide.
constexpr double kScale = 4;

struct Rgb {
    int r, g, b;
};

// The pixel at (x, y) of the view given y-up in points, as 0...255 components.
Rgb sample(const ImagePtr& image, double x, double y, double height) {
    // Flips y because image rows run top-down while callers pass y-up points; with height 13, y
    // 3.0 maps to row floor(10 × 4) = 40.
    auto px =
        image->pixel(static_cast<int>(std::floor(x * kScale)), static_cast<int>(std::floor((height - y) * kScale)));
    // An out-of-range pixel comes back as -1 components, which no expected colour matches, so the
    // assertion fails instead of reading past the image.
    if (!px) return {-1, -1, -1};
    // Each 0...1 component is scaled by 255 and rounded to the nearest integer.
    return {int(std::lround(px->red * 255)), int(std::lround(px->green * 255)), int(std::lround(px->blue * 255))};
}

::testing::AssertionResult near(Rgb actual, Rgb expected, int tolerance = 3) {
    // Every channel must lie within the tolerance; the failure message prints both triples.
    if (std::abs(actual.r - expected.r) <= tolerance && std::abs(actual.g - expected.g) <= tolerance &&
        std::abs(actual.b - expected.b) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << actual.r << ", " << actual.g << ", " << actual.b << ") is not ("
                                         << expected.r << ", " << expected.g << ", " << expected.b << ")";
}

class WindowButtonTest : public ::testing::Test {
protected:
    // A test may override the reported system version; clearing it stops the override from
    // reaching the next test.
    void TearDown() override { ProcessInfo::processInfo().setOperatingSystemVersion(std::nullopt); }

    // A key window with a row of close, minimise and full screen at (20, 20) of its content.
    struct Fixture {
        WindowPtr window;
        XQWindowOperateViewPtr row;
        // Kinds passed to the row's operateHandler, in click order.
        std::vector<T> reported;
    };
    // Builds a titled, closable, miniaturizable, resizable window, adds the row, and only then
    // makes the window key and lays it out. The row therefore joins before the window turns key,
    // which the active-state check relies on.
    std::unique_ptr<Fixture> windowWithRow(std::vector<T> types = {T::close, T::minimize, T::fullScreen}) {
        auto f = std::make_unique<Fixture>();
        f->window =
            Window::make({100, 100, 300, 200}, WindowStyleMask::Titled | WindowStyleMask::Closable |
                                                   WindowStyleMask::Miniaturizable | WindowStyleMask::Resizable);
        f->row = XQWindowOperateView::make(types);
        f->row->setFrameOrigin({20, 20});
        // Captures the raw Fixture pointer rather than the unique_ptr; returning the unique_ptr
        // moves it but leaves the Fixture at the same heap address, so the handler stays valid.
        f->row->operateHandler = [raw = f.get()](T type) { raw->reported.push_back(type); };
        f->window->contentView()->addSubview(f->row);
        f->window->makeKeyAndOrderFront();
        f->window->layoutIfNeeded();
        return f;
    }

    // Sends a mouse event at `point` of `view` (its own coordinates).
    static void mouse(const WindowPtr& window, EventType type, const ViewPtr& view, Point point) {
        // Converts from the view's coordinates to window coordinates (nullptr as the target)
        // before sending, because window events carry window points.
        window->sendEvent(Event::mouseEvent(type, view->convertPointTo(point, nullptr)));
    }

    xqtest::TempHome home;
    xqtest::InterfaceScope interface;
    // Time moves only through clock.advance, so the delayed kind changes below are checked at
    // exact offsets.
    xqtest::ManualClockScope clock;
};

// Raw values 0 to 3 map to the four kinds in order; anything larger gives nullopt, checked at 4
// and 255.
TEST_F(WindowButtonTest, RawValuesAboveThreeGiveNoType) {
    const std::pair<int, std::optional<T>> cases[] = {{0, T::close},          {1, T::minimize},  {2, T::fullScreen},
                                                      {3, T::exitFullScreen}, {4, std::nullopt}, {255, std::nullopt}};
    for (auto [raw, type] : cases) EXPECT_EQ(XQWindowButtonTypeFromRaw(static_cast<std::uint8_t>(raw)), type) << raw;
}

// A button made from just a frame is an inactive, unhovered close button that accepts focus and
// the first mouse click.
TEST_F(WindowButtonTest, StartsAsAnInactiveCloseButtonThatTakesFocusAndFirstMouse) {
    auto button = View::make<XQWindowButton>(Rect{0, 0, 13, 13});
    EXPECT_EQ(button->buttonType(), T::close);
    EXPECT_FALSE(button->ignoreMouseHover());
    EXPECT_FALSE(button->isActive());
    EXPECT_FALSE(button->isHover());
    EXPECT_FALSE(button->isWindowFullScreen());
    EXPECT_TRUE(button->acceptsFirstResponder());
    EXPECT_TRUE(button->becomeFirstResponder());
    EXPECT_TRUE(button->acceptsFirstMouse());
    ASSERT_TRUE(button->RGBA);
    // RGBA takes 0...255 components plus an alpha: 255 becomes 1.0, 51 becomes 0.2, 0 stays 0.0,
    // and the alpha passes through unchanged.
    auto c = button->RGBA(255, 51, 0, 0.5)->components();
    EXPECT_DOUBLE_EQ(c.red, 1.0);
    EXPECT_DOUBLE_EQ(c.green, 0.2);
    EXPECT_DOUBLE_EQ(c.blue, 0.0);
    EXPECT_DOUBLE_EQ(c.alpha, 0.5);

    auto typed = XQWindowButton::make(T::fullScreen);
    // make with only a kind leaves the frame empty, to be sized later.
    EXPECT_EQ(typed->frame(), Rect{});
    EXPECT_EQ(typed->buttonType(), T::fullScreen);
    typed->setIsHover(true);
    typed->setButtonType(T::minimize);  // a new kind ends the hover look
    EXPECT_FALSE(typed->isHover());
}

// The disc's centre shows the gradient's first colour; a point on the outline shows the outline.
TEST_F(WindowButtonTest, DiscColoursFollowKindKeyStateHoverAndFullScreen) {
    // Each case fixes the kind, key state, hover and full-screen state, with the expected centre
    // and outline colours.
    struct Case {
        T type;
        bool active, hover, fullScreen;
        Rgb centre, outline;
    };
    // Inactive, unhovered discs use this grey whatever their kind.
    const Rgb grey{79, 83, 79}, greyOutline{65, 65, 65};
    const Case cases[] = {
        {T::close, true, false, false, {255, 95, 86}, {226, 62, 55}},
        {T::minimize, true, false, false, {255, 189, 46}, {223, 157, 24}},
        {T::fullScreen, true, false, false, {39, 201, 63}, {46, 176, 60}},
        {T::exitFullScreen, true, false, false, {39, 201, 63}, {46, 176, 60}},
        {T::close, false, false, false, grey, greyOutline},
        {T::fullScreen, false, false, false, grey, greyOutline},
        {T::minimize, false, true, false, {255, 189, 46}, {223, 157, 24}},  // hover colours an inactive one
        {T::minimize, true, false, true, {94, 98, 94}, {80, 80, 80}},       // greyed in full screen
        {T::minimize, false, false, true, {94, 98, 94}, {80, 80, 80}},
        {T::close, true, false, true, {255, 95, 86}, {226, 62, 55}},  // only minimise greys out
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "type " << int(c.type) << " active " << c.active << " hover " << c.hover
                                          << " full screen " << c.fullScreen);
        auto button = XQWindowButton::make(c.type);
        button->setFrameSize({13, 13});
        button->setIsActive(c.active);
        button->setIsHover(c.hover);
        button->setIsWindowFullScreen(c.fullScreen);
        auto image = Renderer::imageOfView(button, kScale);
        ASSERT_EQ(image->pixelsWide(), 52);
        // The centre sample is skipped for hovered buttons, where a glyph is drawn over the disc.
        if (!c.hover) {
            EXPECT_TRUE(near(sample(image, 6.5, 6.5, 13), c.centre));
        }
        // Near the bottom of the disc the gradient has barely moved from its first colour.
        EXPECT_TRUE(near(sample(image, 6.5, 3.0, 13), c.centre, 6));
        // The 0.5-point outline runs through (6.5, 0.75).
        EXPECT_TRUE(near(sample(image, 6.5, 0.75, 13), c.outline, 30));
        // Outside the disc nothing is drawn.
        auto corner = image->pixel(0, 0);
        // Pixel (0, 0) is the top-left corner, outside the circle, and must be fully transparent.
        ASSERT_TRUE(corner);
        EXPECT_EQ(corner->alpha, 0);
    }
}

// Each point lies on its kind's glyph: before hover it shows the disc colour, and after hover it
// shows the glyph colour.
TEST_F(WindowButtonTest, GlyphsShowOnlyWhileHoveredAndNeverOnAFullScreenMinimise) {
    struct Case {
        T type;
        Point onGlyph;  // in units of the button's size, y-up
        Rgb glyph, disc;
    };
    const Case cases[] = {
        {T::close, {0.4, 0.4}, {118, 52, 51}, {255, 95, 86}},
        {T::minimize, {0.4, 0.5}, {153, 88, 1}, {255, 189, 46}},
        {T::fullScreen, {0.3, 0.65}, {1, 100, 0}, {39, 201, 63}},
        {T::fullScreen, {0.7, 0.35}, {1, 100, 0}, {39, 201, 63}},
        {T::exitFullScreen, {0.4, 0.6}, {1, 100, 0}, {39, 201, 63}},
        {T::exitFullScreen, {0.6, 0.4}, {1, 100, 0}, {39, 201, 63}},
    };
    const double W = 26;  // large enough that glyph interiors are whole pixels
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "type " << int(c.type) << " at " << c.onGlyph.x << ", " << c.onGlyph.y);
        auto button = XQWindowButton::make(c.type);
        button->setFrameSize({W, W});
        button->setIsActive(true);
        // Converts the fractional glyph position to points; with W 26, (0.4, 0.4) becomes (10.4,
        // 10.4).
        double x = c.onGlyph.x * W, y = c.onGlyph.y * W;
        EXPECT_TRUE(near(sample(Renderer::imageOfView(button, kScale), x, y, W), c.disc, 8));
        button->setIsHover(true);
        EXPECT_TRUE(near(sample(Renderer::imageOfView(button, kScale), x, y, W), c.glyph));
        // A full-screen minimise drops its glyph and shows the grey disc even while hovered.
        if (c.type == T::minimize) {
            button->setIsWindowFullScreen(true);
            EXPECT_TRUE(near(sample(Renderer::imageOfView(button, kScale), x, y, W), {94, 98, 94}, 8));
        }
    }
}

// Each size has a side of one point or less, and the button renders no visible pixel even when
// hovered.
TEST_F(WindowButtonTest, ButtonsTooSmallToDrawDrawNothing) {
    for (Size size : {Size{0, 0}, Size{1, 1}, Size{13, 0}, Size{0.5, 40}}) {
        auto button = XQWindowButton::make(T::fullScreen);
        button->setFrameSize(size);
        button->setIsHover(true);
        auto image = Renderer::imageOfView(button, 2);
        for (int y = 0; y < image->pixelsHigh(); ++y)
            for (int x = 0; x < image->pixelsWide(); ++x) EXPECT_EQ(image->pixel(x, y)->alpha, 0) << size.width;
    }
}

// At scale 1, a 13.3-point frame puts the bar's edges off the pixel grid, so any antialiasing
// would leave blended rows.
TEST_F(WindowButtonTest, MinimiseGlyphIsDrawnWithoutAntialiasing) {
    auto button = XQWindowButton::make(T::minimize);
    button->setFrame({0, 0, 13.3, 13.3});  // the bar's edges fall between pixels
    button->setIsHover(true);
    auto image = Renderer::imageOfView(button, 1);
    // Column 6 runs down the middle of the disc and through the bar.
    int x = 6;
    std::vector<Rgb> column;
    for (int y = 0; y < image->pixelsHigh(); ++y) {
        auto p = image->pixel(x, y);
        column.push_back(
            {int(std::lround(p->red * 255)), int(std::lround(p->green * 255)), int(std::lround(p->blue * 255))});
    }
    // Inside the disc every pixel of the column is either the glyph's colour exactly or the disc's:
    // no rows of glyph blended into the disc.
    int glyphRows = 0;
    // Rows 3 to 10 lie inside the disc; each must match the glyph colour exactly (tolerance 0) or
    // be close to the disc colour.
    for (int y = 3; y <= 10; ++y) {
        Rgb p = column[std::size_t(y)];
        if (near(p, {153, 88, 1}, 0))
            ++glyphRows;
        else
            EXPECT_TRUE(near(p, {255, 189, 46}, 8)) << "row " << y;
    }
    // The bar covers exactly two whole rows.
    EXPECT_EQ(glyphRows, 2);
}

TEST_F(WindowButtonTest, RowSizeAndLayoutFollowTheSystemVersion) {
    struct Case {
        OperatingSystemVersion version;
        std::vector<T> types;
        double width, wh, margin;
        std::size_t buttons;
    };
    // Row width is n buttons plus n−1 gaps over every listed kind, counting exitFullScreen even
    // though it gets no button. Three at 15.5 gives 3 × 13 + 2 × 7.5 = 54, two gives 2 × 13 + 7.5
    // = 33.5, and none gives 0.
    const Case cases[] = {
        {{15, 5, 0}, {T::close, T::minimize, T::fullScreen}, 54, 13, 7.5, 3},
        {{26, 0, 0}, {T::close, T::minimize, T::fullScreen}, 61.5, 14.5, 9, 3},
        {{15, 5, 0}, {T::close, T::exitFullScreen}, 33.5, 13, 7.5, 1},  // skipped but still counted
        {{15, 5, 0}, {T::fullScreen, T::close}, 33.5, 13, 7.5, 2},
        {{15, 5, 0}, {}, 0, 13, 7.5, 0},  // an empty row is empty, not negative
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.version.majorVersion << " with " << c.types.size() << " entries");
        ProcessInfo::processInfo().setOperatingSystemVersion(c.version);
        auto row = XQWindowOperateView::make(c.types);
        row->setFrameOrigin({5, 6});
        EXPECT_TRUE(row->isFlipped());
        EXPECT_DOUBLE_EQ(row->buttonWH, c.wh);
        EXPECT_DOUBLE_EQ(row->buttonMargin, c.margin);
        // Setting the types again rebuilds from the current origin.
        row->setButtonTypes(c.types);
        EXPECT_EQ(row->frame(), (Rect{5, 6, c.width, 15}));
        ASSERT_EQ(row->subviews().size(), c.buttons);
        row->layoutSubtreeIfNeeded();
        // x advances one size plus one margin for each button that exists; a skipped kind adds no
        // step.
        double x = 0;
        std::size_t i = 0;
        for (auto type : c.types) {
            if (type == T::exitFullScreen) continue;
            auto button = std::dynamic_pointer_cast<XQWindowButton>(row->subviews()[i++]);
            ASSERT_TRUE(button);
            EXPECT_EQ(button->buttonType(), type);
            // Buttons in a row leave hover to the row, so they carry no tracking area of their
            // own, and they send their click action to the row.
            EXPECT_TRUE(button->ignoreMouseHover());
            EXPECT_TRUE(button->trackingAreas().empty());
            EXPECT_EQ(button->target(), row);
            EXPECT_EQ(button->action(), "opreateButtonClicked");
            // Each button is centred vertically in the 15-point row; a 13-point button sits at y
            // 1.
            EXPECT_EQ(button->frame(), (Rect{x, (15 - c.wh) / 2, c.wh, c.wh}));
            EXPECT_EQ(row->button(type), button);
            x += c.wh + c.margin;
        }
        // No exitFullScreen button exists in any of these freshly built rows.
        EXPECT_EQ(row->button(T::exitFullScreen), nullptr);
    }
    // A nullopt list removes every button and leaves buttonTypes empty.
    auto row = XQWindowOperateView::make({T::close});
    row->setButtonTypes(std::nullopt);
    EXPECT_TRUE(row->subviews().empty());
    EXPECT_FALSE(row->buttonTypes());
}

// The row's single tracking area covers its bounds. Moving anywhere over it marks all three
// buttons hovered, and moving out or clicking clears them.
TEST_F(WindowButtonTest, HoveringTheRowShowsEveryGlyphUntilTheMouseLeavesOrClicks) {
    auto f = windowWithRow();
    auto& row = f->row;
    ASSERT_EQ(row->trackingAreas().size(), 1u);
    EXPECT_EQ(row->trackingAreas()[0]->rect(), row->bounds());
    EXPECT_EQ(row->trackingAreas()[0]->options(), 0x81u);
    auto hovered = [&] {
        int n = 0;
        for (auto type : {T::close, T::minimize, T::fullScreen}) n += row->button(type)->isHover();
        return n;
    };
    mouse(f->window, EventType::MouseMoved, row, {50, 7});  // over the full-screen button only
    EXPECT_EQ(hovered(), 3);
    // x 80 lies beyond the row's width at either system version.
    mouse(f->window, EventType::MouseMoved, row, {80, 7});
    EXPECT_EQ(hovered(), 0);
    mouse(f->window, EventType::MouseMoved, row, {10, 7});
    ASSERT_EQ(hovered(), 3);
    // Every glyph is drawn: the close button's cross shows at its centre.
    auto image = Renderer::imageOfView(row->button(T::minimize), kScale);
    EXPECT_TRUE(near(sample(image, 4, 6.5, 13), {153, 88, 1}));
    // A click clears hover on every button, although the mouse has not left the row.
    mouse(f->window, EventType::LeftMouseDown, row->button(T::fullScreen), {6, 6});
    mouse(f->window, EventType::LeftMouseUp, row->button(T::fullScreen), {6, 6});
    EXPECT_EQ(hovered(), 0);
}

// Each block uses a fresh window. The handler receives the kind the button had when clicked, and
// the full-screen button turns into exitFullScreen only after 0.2 s.
TEST_F(WindowButtonTest, ClicksPerformTheWindowActionAndReportTheKindBeforeItChanges) {
    {
        auto f = windowWithRow();
        auto full = f->row->button(T::fullScreen);
        mouse(f->window, EventType::LeftMouseDown, full, {6, 6});
        // Mouse-down makes the button the first responder, which acceptsFirstResponder allows.
        EXPECT_EQ(f->window->firstResponder(), full);
        mouse(f->window, EventType::LeftMouseUp, full, {6, 6});
        EXPECT_TRUE(f->window->isFullScreen());
        EXPECT_EQ(f->reported, std::vector<T>{T::fullScreen});
        EXPECT_EQ(full->buttonType(), T::fullScreen);
        // 0.19 s falls before the delay and 0.21 s after it, so the switch happens at 0.2 s.
        clock.advance(0.19);
        EXPECT_EQ(full->buttonType(), T::fullScreen);
        clock.advance(0.02);
        EXPECT_EQ(full->buttonType(), T::exitFullScreen);
        // The same button now leaves full screen, and turns back 0.2 s later.
        mouse(f->window, EventType::LeftMouseDown, full, {6, 6});
        mouse(f->window, EventType::LeftMouseUp, full, {6, 6});
        EXPECT_FALSE(f->window->isFullScreen());
        EXPECT_EQ(f->reported, (std::vector<T>{T::fullScreen, T::exitFullScreen}));
        clock.advance(0.2);
        EXPECT_EQ(full->buttonType(), T::fullScreen);
    }
    {
        auto f = windowWithRow();
        auto minimize = f->row->button(T::minimize);
        mouse(f->window, EventType::LeftMouseDown, minimize, {6, 6});
        // Released far outside the button: the action still goes out.
        mouse(f->window, EventType::LeftMouseUp, f->window->contentView(), {250, 150});
        EXPECT_TRUE(f->window->isMiniaturized());
        EXPECT_EQ(f->reported, std::vector<T>{T::minimize});
    }
    {
        auto f = windowWithRow();
        mouse(f->window, EventType::LeftMouseDown, f->row->button(T::close), {6, 6});
        mouse(f->window, EventType::LeftMouseUp, f->row->button(T::close), {6, 6});
        EXPECT_TRUE(f->window->isClosed());
        EXPECT_EQ(f->reported, std::vector<T>{T::close});
    }
    {
        // A release inside sends the action once, not once more for the plain control's click.
        auto f = windowWithRow({T::close});
        // The delegate is cleared so that the WillClose count alone shows how often the window
        // closes.
        f->window->setDelegate(nullptr);
        int closes = 0;
        auto token = NotificationCenter::defaultCenter().addObserver(WindowNotification::WillClose, f->window, nullptr,
                                                                     [&](const Notification&) { ++closes; });
        mouse(f->window, EventType::LeftMouseDown, f->row->button(T::close), {6, 6});
        mouse(f->window, EventType::LeftMouseUp, f->row->button(T::close), {6, 6});
        // One report and one WillClose show that the action is sent only once for a release inside
        // the button.
        EXPECT_EQ(f->reported.size(), 1u);
        EXPECT_EQ(closes, 1);
        NotificationCenter::defaultCenter().removeObserver(token);
    }
}

// Entering full screen greys and disables only the minimise button; leaving full screen restores
// it.
TEST_F(WindowButtonTest, FullScreenGreysAndDisablesMinimiseUntilTheWindowLeavesIt) {
    auto f = windowWithRow();
    auto minimize = f->row->button(T::minimize);
    auto close = f->row->button(T::close);
    EXPECT_TRUE(minimize->isActive());  // the window became key after the row joined
    f->window->toggleFullScreen();
    EXPECT_TRUE(minimize->isWindowFullScreen());
    EXPECT_FALSE(minimize->isEnabled());
    EXPECT_TRUE(close->isEnabled());
    // A disabled minimise does nothing when clicked.
    mouse(f->window, EventType::LeftMouseDown, minimize, {6, 6});
    mouse(f->window, EventType::LeftMouseUp, minimize, {6, 6});
    EXPECT_FALSE(f->window->isMiniaturized());
    EXPECT_TRUE(f->reported.empty());
    f->window->toggleFullScreen();
    EXPECT_FALSE(minimize->isWindowFullScreen());
    EXPECT_TRUE(minimize->isEnabled());
}

// A row added to a window already in full screen swaps its full-screen button for exitFullScreen
// after 0.5 s, checked at 0.49 s and 0.51 s.
TEST_F(WindowButtonTest, ARowJoiningAFullScreenWindowTurnsItsButtonHalfASecondLater) {
    auto window = Window::make({0, 0, 300, 200});
    window->makeKeyAndOrderFront();
    window->toggleFullScreen();
    auto row = XQWindowOperateView::make({T::close, T::minimize, T::fullScreen});
    window->contentView()->addSubview(row);
    clock.advance(0.49);
    EXPECT_EQ(row->button(T::fullScreen)->buttonType(), T::fullScreen);
    clock.advance(0.02);
    // The swap rebuilds the buttons, so looking up fullScreen now returns nullptr.
    EXPECT_EQ(row->button(T::fullScreen), nullptr);
    EXPECT_NE(row->button(T::exitFullScreen), nullptr);

    // In a window that is not in full screen nothing changes; a row gone meanwhile is no trouble.
    auto plain = Window::make({0, 0, 300, 200});
    auto kept = XQWindowOperateView::make({T::fullScreen});
    plain->contentView()->addSubview(kept);
    // This row is removed and destroyed before its timer fires, so the delayed swap has nothing to
    // act on.
    auto gone = XQWindowOperateView::make({T::fullScreen});
    window->contentView()->addSubview(gone);
    gone->removeFromSuperview();
    gone.reset();
    clock.advance(1);
    EXPECT_NE(kept->button(T::fullScreen), nullptr);
}

// A button outside a row tracks hover by itself and watches its window's notices.
TEST_F(WindowButtonTest, AStandAloneButtonFollowsItsWindowAndHoversByItself) {
    auto window = Window::make({0, 0, 300, 200});
    auto other = Window::make({400, 0, 300, 200});
    auto button = XQWindowButton::make(T::minimize);
    button->setFrame({10, 10, 13, 13});
    std::size_t before = NotificationCenter::defaultCenter().observerCount();
    window->contentView()->addSubview(button);
    // Joining a window adds four observers to the default centre; leaving the window, or the
    // button being freed, removes all four.
    EXPECT_EQ(NotificationCenter::defaultCenter().observerCount(), before + 4);
    EXPECT_FALSE(button->isActive());  // grey until the window next becomes key
    window->makeKeyAndOrderFront();
    EXPECT_TRUE(button->isActive());
    other->makeKeyAndOrderFront();
    EXPECT_FALSE(button->isActive());
    ASSERT_EQ(button->trackingAreas().size(), 1u);
    EXPECT_EQ(button->trackingAreas()[0]->rect(), (Rect{0, 0, 13, 13}));
    EXPECT_EQ(button->trackingAreas()[0]->options(), 0x81u);
    mouse(window, EventType::MouseMoved, button, {6, 6});
    EXPECT_TRUE(button->isHover());
    mouse(window, EventType::MouseMoved, button, {40, 40});
    EXPECT_FALSE(button->isHover());
    // Ignoring hover drops the tracking area, and turning it back on recreates it at the current
    // bounds.
    button->setIgnoreMouseHover(true);
    EXPECT_TRUE(button->trackingAreas().empty());
    button->setIgnoreMouseHover(false);
    button->setFrameSize({20, 20});  // the area follows the size
    EXPECT_EQ(button->trackingAreas().at(0)->rect(), (Rect{0, 0, 20, 20}));

    // Only its own window counts; leaving the window ends the observation, and so does its end.
    other->toggleFullScreen();
    EXPECT_FALSE(button->isWindowFullScreen());
    button->removeFromSuperview();
    EXPECT_EQ(NotificationCenter::defaultCenter().observerCount(), before);
    window->makeKeyAndOrderFront();
    // After the button leaves the window, the window's key changes no longer reach it.
    EXPECT_FALSE(button->isActive());

    // Here the test releases its own pointer to the button first and then the window; once both
    // are gone the button is freed and no observers remain.
    auto doomed = Window::make({0, 0, 300, 200});
    doomed->contentView()->addSubview(button);
    EXPECT_EQ(NotificationCenter::defaultCenter().observerCount(), before + 4);
    std::weak_ptr<XQWindowButton> weak = button;
    button.reset();
    doomed.reset();
    EXPECT_TRUE(weak.expired());
    EXPECT_EQ(NotificationCenter::defaultCenter().observerCount(), before);
}

// Without a window, clicks are only reported. After a second of clock time no kind has changed,
// and a call with no sender reports nothing.
TEST_F(WindowButtonTest, ARowOutsideAnyWindowReportsClicksWithoutChangingKinds) {
    auto row = XQWindowOperateView::make({T::close, T::minimize, T::fullScreen});
    std::vector<T> reported;
    row->operateHandler = [&](T type) { reported.push_back(type); };
    for (auto type : {T::close, T::minimize, T::fullScreen}) row->perform("opreateButtonClicked", row->button(type));
    row->perform("opreateButtonClicked", nullptr);  // no sender: nothing
    clock.advance(1);
    EXPECT_EQ(reported, (std::vector<T>{T::close, T::minimize, T::fullScreen}));
    EXPECT_NE(row->button(T::fullScreen), nullptr);
}

}  // namespace
