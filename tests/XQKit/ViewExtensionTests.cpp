// View, control, screen and save-panel conveniences.

#include <gtest/gtest.h>

#include <limits>

#include "XQKit/StringSize.h"
#include "XQKit/ViewExtension.h"
#include "platform/appkit/Button.h"
#include "platform/appkit/ImageView.h"
#include "platform/appkit/Renderer.h"
#include "platform/appkit/Text.h"
#include "platform/appkit/UserResponses.h"
#include "platform/foundation/RunLoop.h"
#include "support/InterfaceSupport.h"
#include "support/TestSupport.h"

using namespace XQKit;

using namespace platform;

namespace {
class ViewExtensionTest : public ::testing::Test {
protected:
    xqtest::TempHome home;
    xqtest::InterfaceScope interface;
};
}  // namespace

// setBgColor turns layer backing on for a colour and off again for nullptr, and bgColor reads the
// colour back, so wantsLayer follows whether a colour is set.
TEST_F(ViewExtensionTest, BackgroundColourSwitchesLayerBacking) {
    auto view = View::make({0, 0, 10, 10});
    EXPECT_EQ(bgColor(view), nullptr);
    auto red = Color::red();
    setBgColor(view, red);
    EXPECT_TRUE(view->wantsLayer());
    EXPECT_EQ(bgColor(view), red);
    setBgColor(view, nullptr);
    EXPECT_FALSE(view->wantsLayer());
    EXPECT_EQ(bgColor(view), nullptr);
    // viewWithColor builds a view of the given class with the colour already applied, so it is
    // layer-backed from the start.
    auto made = viewWithColor<ImageView>(red);
    EXPECT_TRUE(made->wantsLayer());
    EXPECT_EQ(bgColor(made), red);
    // A null view reads as no colour, and setting a colour on it must not crash.
    EXPECT_EQ(bgColor(nullptr), nullptr);
    setBgColor(nullptr, red);  // absent view: nothing happens
}

// removeSubviews matches by class and includes subclasses, so removing Control also removes the
// Button.
TEST_F(ViewExtensionTest, RemovesSubviewsOfAClassIncludingSubclasses) {
    auto parent = View::make();
    ViewPtr plain = View::make(), control = View::make<Control>(), button = View::make<Button>();
    addSubviews(parent, {plain, control, button});
    EXPECT_EQ(parent->subviews(), (std::vector<ViewPtr>{plain, control, button}));
    // A default-constructed ViewClass matches nothing: all three subviews stay.
    removeSubviews(parent, ViewClass{});
    EXPECT_EQ(parent->subviews().size(), 3u);
    // Control and Button both go; only the plain View is left.
    removeSubviews(parent, ViewClass::of<Control>());
    EXPECT_EQ(parent->subviews(), std::vector<ViewPtr>{plain});
    removeAllSubviews(parent);
    EXPECT_TRUE(parent->subviews().empty());
}

TEST_F(ViewExtensionTest, TrackingAreasCoverTheBoundsWithTheViewAsOwner) {
    // The frame's origin is 5,5, but the area is expected at 0,0 because it covers the bounds and
    // not the frame.
    auto view = View::make({5, 5, 30, 20});
    auto area = addMouseTracking(view);
    EXPECT_EQ(area->rect(), (Rect{0, 0, 30, 20}));
    // The exact option bits that addMouseTracking sets.
    EXPECT_EQ(area->options(), 0x81u);
    EXPECT_EQ(area->owner(), view);
    EXPECT_FALSE(area->userInfo());
    auto owner = std::make_shared<Object>();
    // The second area has its own rect and owner. It is added next to the first, not in place of
    // it, so the count becomes 2.
    addMouseTrackingArea(view, {1, 2, 3, 4}, owner);
    EXPECT_EQ(view->trackingAreas().size(), 2u);
    removeAllTrackingAreas(view);
    EXPECT_TRUE(view->trackingAreas().empty());
}

TEST_F(ViewExtensionTest, BorderAndCornersStyleTheLayerAndTheSnapshot) {
    auto view = View::make({0, 0, 20, 20});
    setBgColor(view, Color::red());
    // setBorder also clips: both the view and its layer are expected to clip to bounds, so the
    // rounded corners cut the content.
    setBorder(view, Color::blue(), 2, 6);
    EXPECT_TRUE(view->clipsToBounds);
    EXPECT_TRUE(view->layer()->masksToBounds);
    EXPECT_EQ(view->layer()->cornerRadius, 6);
    EXPECT_EQ(view->layer()->borderWidth, 2);
    // A later setCornerRadius with a mask limits the rounding to the corners given.
    setCornerRadius(view, 6, CornerMask::MaxXMaxY);
    EXPECT_EQ(view->layer()->maskedCorners, CornerMask::MaxXMaxY);
    auto thumb = thumbImage(view);
    ASSERT_NE(thumb, nullptr);
    EXPECT_EQ(thumb->size(), (Size{20, 20}));
    // 20 points at a scale of 2 give 40 pixels.
    EXPECT_EQ(thumb->pixelsWide(), 40);  // the screen's scale
    // Pixel 20,20 is the middle of the 40×40 image, well inside the 2-point border, so the red
    // background shows there rather than the blue border.
    EXPECT_GT(thumb->pixel(20, 20)->red, 0.95);
    // A view with zero width yields no thumbnail.
    EXPECT_EQ(thumbImage(View::make({0, 0, 0, 10})), nullptr);
}

TEST_F(ViewExtensionTest, WindowShortcutsAndDarkness) {
    auto view = View::make();
    // A view outside any window has no controller, window controller or screen.
    EXPECT_EQ(vc(view), nullptr);
    EXPECT_EQ(wc(view), nullptr);
    EXPECT_EQ(screen(view), nullptr);
    auto controller = ViewController::make();
    auto window = Window::make({0, 0, 100, 100});
    window->setContentViewController(controller);
    auto windowController = WindowController::make(window);
    // Once the view sits inside the controller's view, vc, wc and screen resolve through its
    // window.
    controller->view()->addSubview(view);
    EXPECT_EQ(vc(view), controller);
    EXPECT_EQ(wc(view), windowController);
    // The 100-point window at the origin lies on the first screen.
    EXPECT_EQ(screen(view), Screen::screens().front());
    EXPECT_FALSE(isDark(view));
    // The appearance is set on the window, not the view, yet isDark reports it for the view.
    window->setAppearance(Appearance::named(AppearanceName::VibrantDark));
    EXPECT_TRUE(isDark(view));
}

TEST_F(ViewExtensionTest, GestureCallbacksOnePerKindWithBothRecognisersKept) {
    auto window = Window::make({0, 0, 100, 100}, WindowStyleMask::Borderless);
    auto view = View::make({0, 0, 50, 50});
    window->contentView()->addSubview(view);
    std::vector<std::string> calls;
    addClickGesture(view, [&](const ViewPtr& v, const GestureRecognizerPtr& r) {
        EXPECT_EQ(v, view);
        EXPECT_EQ(r->view(), view);
        calls.push_back("first");
    });
    // The second registration adds another recogniser, which makes two, but the stored click
    // callback is the second closure.
    addClickGesture(view, [&](const ViewPtr&, const GestureRecognizerPtr&) { calls.push_back("second"); });
    EXPECT_EQ(view->gestureRecognizers().size(), 2u);
    // The press and release at 10,10 fall inside the 50×50 view.
    window->sendEvent(Event::mouseEvent(EventType::LeftMouseDown, {10, 10}));
    window->sendEvent(Event::mouseEvent(EventType::LeftMouseUp, {10, 10}));
    // Both recognisers fire; both reach the one stored callback.
    EXPECT_EQ(calls, (std::vector<std::string>{"second", "second"}));
    calls.clear();
    addPanGesture(view, [&](const ViewPtr&, const GestureRecognizerPtr& r) {
        // Each pan callback records the recogniser's state as its integer value.
        calls.push_back("pan" + std::to_string(static_cast<int>(r->state())));
    });
    window->sendEvent(Event::mouseEvent(EventType::LeftMouseDown, {10, 10}));
    window->sendEvent(Event::mouseEvent(EventType::LeftMouseDragged, {20, 10}));
    // The release at 70,70 lies outside the view. Since the pan began inside, it still produces a
    // callback, and calls hold one entry for the drag and one for the release.
    window->sendEvent(Event::mouseEvent(EventType::LeftMouseUp, {70, 70}));
    EXPECT_EQ(calls, (std::vector<std::string>{"pan1", "pan3"}));
}

TEST_F(ViewExtensionTest, GestureDelegateMayRefuse) {
    // A delegate that refuses shouldBegin stops the recogniser, so the callback never runs.
    struct Refuser : Object, GestureRecognizerDelegate {
        bool gestureRecognizerShouldBegin(GestureRecognizer&) override { return false; }
    };
    auto window = Window::make({0, 0, 100, 100}, WindowStyleMask::Borderless);
    auto view = View::make({0, 0, 50, 50});
    window->contentView()->addSubview(view);
    auto refuser = std::make_shared<Refuser>();
    int calls = 0;
    // The third argument installs the delegate on the new recogniser.
    addClickGesture(
        view, [&](const ViewPtr&, const GestureRecognizerPtr&) { ++calls; }, refuser);
    window->sendEvent(Event::mouseEvent(EventType::LeftMouseDown, {10, 10}));
    window->sendEvent(Event::mouseEvent(EventType::LeftMouseUp, {10, 10}));
    EXPECT_EQ(calls, 0);
}

TEST_F(ViewExtensionTest, ClickedHandlerKeepsTargetAndActionWhenCleared) {
    auto button = Button::withTitle("x");
    int clicks = 0;
    // setClickedHandler points the button's target at itself with the action "controlClicked", and
    // that action calls the stored closure with the control.
    setClickedHandler(button, [&](const std::shared_ptr<Control>& c) {
        EXPECT_EQ(c, button);
        ++clicks;
    });
    EXPECT_EQ(button->target(), button);
    EXPECT_EQ(button->action(), "controlClicked");
    button->performClick();
    EXPECT_EQ(clicks, 1);
    // Clearing the handler leaves target and action in place, so a click still reaches the action
    // but finds no closure and counts nothing.
    setClickedHandler(button, nullptr);
    EXPECT_EQ(button->target(), button);
    EXPECT_EQ(button->action(), "controlClicked");
    button->performClick();
    EXPECT_EQ(clicks, 1);
    EXPECT_FALSE(clickedHandler(button));
}

TEST_F(ViewExtensionTest, IgnoringControlLetsClicksFallThrough) {
    auto root = View::make({0, 0, 100, 100});
    auto under = View::make({0, 0, 100, 100});
    auto button = Button::withTitle("x");
    button->setFrame({10, 10, 50, 30});
    root->addSubview(under);
    root->addSubview(button);
    EXPECT_FALSE(ignoresMouseEvents(button));
    // The button is on top, so it wins the hit test at 20,20.
    EXPECT_EQ(root->hitTest({20, 20}), button);
    // Ignoring mouse events makes the hit test skip the button and land on the view beneath.
    // Turning it off brings the button back.
    setIgnoresMouseEvents(button, true);
    EXPECT_EQ(root->hitTest({20, 20}), under);
    setIgnoresMouseEvents(button, false);
    EXPECT_EQ(root->hitTest({20, 20}), button);
}

TEST_F(ViewExtensionTest, ScreenGeometryAndIdentity) {
    // builtin and noNumber are both made with the last flag true, but noNumber has no display
    // number. isBuiltin(noNumber) is expected false, so being built in also needs a number.
    auto builtin = Screen::make({0, 0, 1512, 982}, 2, 1u, true);
    auto external = Screen::make({1512, -100, 2560, 1440}, 1, 7u, false);
    auto noNumber = Screen::make({0, 1000, 800, 600}, 1, std::nullopt, true);
    auto textNumber = Screen::make({0, 2000, 800, 600}, 1, std::nullopt, true);
    // A screen number stored as text does not count as a display ID.
    textNumber->setDeviceDescription({{"NSScreenNumber", Value("1")}});
    // external is listed first, which is why isMain holds for it and not for builtin.
    Screen::setScreens({external, builtin, noNumber, textNumber});
    EXPECT_EQ(x(external), 1512);
    EXPECT_EQ(y(external), -100);
    // The centre is the origin plus half the size: 1512 + 2560/2 and -100 + 1440/2.
    EXPECT_EQ(center(external), (Point{1512 + 1280, -100 + 720}));
    EXPECT_EQ(maxX(external), 1512 + 2560);
    // maxY is y plus height: -100 + 1440 = 1340.
    EXPECT_EQ(maxY(external), 1340);
    EXPECT_EQ(size(builtin), (Size{1512, 982}));
    EXPECT_TRUE(isMain(external));
    EXPECT_FALSE(isMain(builtin));
    EXPECT_EQ(displayID(external), 7u);
    EXPECT_EQ(displayID(noNumber), std::nullopt);
    EXPECT_EQ(displayID(textNumber), std::nullopt);
    EXPECT_FALSE(isBuiltin(noNumber));
    EXPECT_FALSE(isBuiltin(external));
    EXPECT_EQ(builtinScreen(), builtin);
    Screen::setScreens({external});
    // Without a built-in screen in the list, builtinScreen gives nullptr, and the same holds for
    // an empty list.
    EXPECT_EQ(builtinScreen(), nullptr);
    Screen::setScreens({});
    EXPECT_FALSE(isMain(nullptr));
    EXPECT_EQ(builtinScreen(), nullptr);
}

TEST_F(ViewExtensionTest, SavePanelsSetWhatIsGivenAndReportTheURL) {
    auto folder = URL::fileURLWithPath(home.path(), true);
    std::optional<std::pair<long, std::optional<URL>>> got;
    // The asynchronous form returns the panel at once with the given options applied, and reports
    // later through the closure.
    auto panel = SavePanelExtension::save(nullptr, std::string("Save"), std::nullopt, std::nullopt,
                                          std::string("Name:"), folder, "notes.txt", false, true, true, false, nullptr,
                                          std::nullopt, [&](long r, const std::optional<URL>& url) {
                                              got = {r, url};
                                          });
    EXPECT_EQ(panel->title, "Save");
    EXPECT_EQ(panel->nameFieldLabel, "Name:");
    EXPECT_FALSE(panel->canCreateDirectories);
    EXPECT_TRUE(panel->canSelectHiddenExtension);
    EXPECT_TRUE(panel->showsHiddenFiles);
    EXPECT_FALSE(panel->isExtensionHidden);
    // No identifier was given, so none is set.
    EXPECT_FALSE(panel->identifier);
    // The answer is queued for the panel, but the completion arrives only when the run loop runs
    // its pending work.
    UserResponses::shared().answer(UserResponse::ok());
    RunLoop::main().runPending();
    ASSERT_TRUE(got);
    EXPECT_EQ(got->first, 1);
    ASSERT_TRUE(got->second);
    // The reported URL is the starting folder joined with the suggested name.
    EXPECT_EQ(got->second->path(), home / "notes.txt");

    // The answer is queued before the call because this overload has no closure and returns the
    // response and URL directly.
    UserResponses::shared().answer(UserResponse::cancel());
    auto [response, url] = SavePanelExtension::save(std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                                    std::nullopt, "a", true, false, false, true, nullptr, std::nullopt);
    // Cancel reads as 0 and gives no URL.
    EXPECT_EQ(response, 0);
    EXPECT_FALSE(url);
}

TEST(StringSize, MeasuresWrappedUnroundedSize) {
    auto font = Font::systemFont(13);
    Size one = sizeWith("Hello", 1000, font);
    // With 1000 points of room nothing wraps, so the result equals the plain measurement.
    EXPECT_EQ(one, measureText("Hello", font));
    Size wrapped = sizeWith("a long line of words that has to wrap", 60, font);
    EXPECT_LE(wrapped.width, 60);
    // At 60 points the text needs more than two lines.
    EXPECT_GT(wrapped.height, 2 * one.height);
    Size empty = sizeWith("", 100, font);
    // An empty string has no width but keeps one line's height.
    EXPECT_EQ(empty.width, 0);
    EXPECT_GT(empty.height, 0);
    // Degenerate widths measure without wrapping instead of failing.
    EXPECT_EQ(sizeWith("Hello", 0, font), one);
    EXPECT_EQ(sizeWith("Hello", -5, font), one);
    EXPECT_EQ(sizeWith("Hello", std::numeric_limits<double>::infinity(), font), one);
}
