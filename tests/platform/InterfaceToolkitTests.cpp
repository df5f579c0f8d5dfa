// The interface toolkit: geometry of views and windows, hit testing, layout, events, rendering of a
// few pixels, text measuring, images, and the answers alerts and panels get from the session.

#include <gtest/gtest.h>

#include <cmath>

#include "platform/appkit/Alert.h"
#include "platform/appkit/Application.h"
#include "platform/appkit/Box.h"
#include "platform/appkit/Button.h"
#include "platform/appkit/EventMonitor.h"
#include "platform/appkit/GraphicsContext.h"
#include "platform/appkit/ImageView.h"
#include "platform/appkit/OpenPanel.h"
#include "platform/appkit/Renderer.h"
#include "platform/appkit/ScrollView.h"
#include "platform/appkit/TextField.h"
#include "platform/appkit/UserResponses.h"
#include "platform/appkit/ViewController.h"
#include "platform/appkit/Window.h"
#include "platform/appkit/WindowController.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "support/TestSupport.h"

using namespace platform;

namespace {

// Each test gets a temporary home and an interface scope; the tests that need controlled time open
// their own ManualClockScope.
class Toolkit : public ::testing::Test {
protected:
    xqtest::TempHome home;
    xqtest::InterfaceScope interface;
};

// True only when every channel lies strictly within 2.5/255 of the expected value; alpha defaults
// to opaque.
bool near(const RGBA& c, double r, double g, double b, double a = 1.0) {
    const double e = 2.5 / 255;
    return std::abs(c.red - r) < e && std::abs(c.green - g) < e && std::abs(c.blue - b) < e && std::abs(c.alpha - a) < e;
}

// A view whose y axis runs down from its top, used to test conversion through a flipped parent.
class FlippedView : public View {
public:
    bool isFlipped() const override { return true; }
};

}  // namespace

TEST_F(Toolkit, ConvertsPointsBetweenFlippedAndUnflippedViews) {
    auto window = Window::make({100, 100, 200, 100}, WindowStyleMask::Borderless);
    auto flipped = View::make<FlippedView>({10, 10, 100, 50});
    auto child = View::make({5, 5, 20, 10});
    flipped->addSubview(child);
    window->contentView()->addSubview(flipped);
    // The flipped parent's y=5 is 5 points below its top (60 in window space): the child's bottom-left
    // corner is at 60 - 5 - 10 = 45.
    EXPECT_EQ(child->convertPointTo({0, 0}, nullptr), (Point{15, 45}));
    // Converting back from the window gives the child's origin, and window point (10, 60), the
    // flipped view's top-left corner, is that view's origin (0, 0).
    EXPECT_EQ(child->convertPointFrom({15, 45}, nullptr), (Point{0, 0}));
    EXPECT_EQ(flipped->convertPointFrom({10, 60}, nullptr), (Point{0, 0}));
    EXPECT_EQ(child->window(), window);
}

TEST_F(Toolkit, HitTestingFindsTheDeepestVisibleView) {
    auto root = View::make({0, 0, 100, 100});
    auto a = View::make({10, 10, 50, 50});
    auto b = View::make({20, 20, 10, 10});
    a->addSubview(b);
    root->addSubview(a);
    // Points are in root coordinates: (35, 35) is (25, 25) in a and (5, 5) in b, so b, the deepest
    // view holding it, wins. Once b is hidden the same point returns a.
    EXPECT_EQ(root->hitTest({35, 35}), b);
    EXPECT_EQ(root->hitTest({12, 12}), a);
    EXPECT_EQ(root->hitTest({200, 0}), nullptr);
    b->setHidden(true);
    EXPECT_EQ(root->hitTest({35, 35}), a);
}

// The child outlives its scope because the parent holds it; once the parent is released the
// child's superview reads as null.
TEST_F(Toolkit, ViewsOwnSubviewsAndKnowTheirSuperviewWeakly) {
    auto parent = View::make({0, 0, 10, 10});
    std::weak_ptr<View> weakChild;
    {
        auto child = View::make();
        weakChild = child;
        parent->addSubview(child);
    }
    ASSERT_FALSE(weakChild.expired());
    EXPECT_EQ(weakChild.lock()->superview(), parent);
    std::weak_ptr<View> weakParent = parent;
    auto child = weakChild.lock();
    parent.reset();
    EXPECT_TRUE(weakParent.expired());
    EXPECT_EQ(child->superview(), nullptr);
}

TEST_F(Toolkit, LayoutPassRunsControllerHooksAroundLayout) {
    struct Controller : ViewController {
        std::vector<std::string> calls;
        void loadView() override { setView(View::make({0, 0, 600, 300})); }
        void viewWillLayout() override { calls.push_back("will"); }
        void viewDidLayout() override { calls.push_back("did"); }
    };
    auto controller = ViewController::make<Controller>();
    auto window = Window::make({}, WindowStyleMask::Titled | WindowStyleMask::FullSizeContentView);
    window->setContentViewController(controller);
    // The window takes its size from the controller's 600 × 300 view. The first layoutIfNeeded
    // runs will then did; a second does nothing with no layout pending. setNeedsLayout does not
    // lay out at once; the pass runs when the run loop runs pending work, adding another will/did
    // pair.
    EXPECT_EQ(window->frame().size, (Size{600, 300}));
    window->layoutIfNeeded();
    EXPECT_EQ(controller->calls, (std::vector<std::string>{"will", "did"}));
    window->layoutIfNeeded();
    EXPECT_EQ(controller->calls.size(), 2u);
    controller->view()->setNeedsLayout(true);
    RunLoop::main().runPending();  // the pass is scheduled on the run loop
    EXPECT_EQ(controller->calls.size(), 4u);
}

TEST_F(Toolkit, WindowFrameAndContentFollowTheStyle) {
    auto titled = Window::make({0, 0, 400, 200}, WindowStyleMask::Titled);
    // A titled window adds a 28-point title bar: 200 of content makes a 228-high frame. With
    // full-size content the frame equals the content, and the layout rect leaves out the bar, 200
    // - 28 = 172. center puts x at (1440 - 400) / 2 = 520 and y at two thirds of the free height,
    // floor(675 × 2/3) = 450. Negative sizes become zero.
    EXPECT_EQ(titled->frame().size, (Size{400, 228}));
    EXPECT_EQ(titled->contentView()->frame().size, (Size{400, 200}));
    auto full = Window::make({0, 0, 400, 200}, WindowStyleMask::Titled | WindowStyleMask::FullSizeContentView);
    EXPECT_EQ(full->frame().size, (Size{400, 200}));
    EXPECT_EQ(full->contentLayoutRect().size, (Size{400, 172}));
    full->center();
    // Default screen: visible frame 1440 x 875.
    EXPECT_EQ(full->frame().origin, (Point{520, std::floor(675.0 * 2 / 3)}));
    auto negative = Window::make({0, 0, -10, -5}, WindowStyleMask::Borderless);
    EXPECT_EQ(negative->frame().size, (Size{0, 0}));
}

TEST_F(Toolkit, KeyAndMainWindowRules) {
    struct NeverKey : Window {
        bool canBecomeKeyWindow() const override { return false; }
    };
    auto a = Window::make({0, 0, 100, 100});
    auto hud = Window::make<NeverKey>({0, 0, 10, 10});
    auto borderless = Window::make({0, 0, 10, 10}, WindowStyleMask::Borderless);
    // Every window is ordered front, but a keeps key status: the NeverKey window refuses it, and
    // the borderless one, ordered last, ends frontmost without becoming key.
    a->makeKeyAndOrderFront();
    hud->makeKeyAndOrderFront();
    borderless->makeKeyAndOrderFront();
    EXPECT_EQ(Window::keyWindow(), a);
    EXPECT_TRUE(hud->isVisible());
    EXPECT_FALSE(hud->isKeyWindow());
    EXPECT_EQ(Window::orderedWindows().front(), borderless);
}

TEST_F(Toolkit, CloseNotifiesAndDetachesChildWindows) {
    auto parent = Window::make({0, 0, 300, 300});
    auto child = Window::make({0, 0, 50, 50}, WindowStyleMask::Borderless);
    parent->makeKeyAndOrderFront();
    parent->addChildWindow(child, WindowOrderingMode::Above);
    EXPECT_TRUE(child->isVisible());
    // The child follows the parent's move to (10, 20). Closing the child posts WillClose once,
    // detaches it from the parent and hides it; the observer is removed right after so it does not
    // see later closes.
    parent->setFrameOrigin({10, 20});
    EXPECT_EQ(child->frame().origin, (Point{10, 20}));
    int willClose = 0;
    auto token = NotificationCenter::defaultCenter().addObserver(WindowNotification::WillClose, child, nullptr,
                                                                 [&](const Notification&) { ++willClose; });
    child->close();
    NotificationCenter::defaultCenter().removeObserver(token);
    EXPECT_EQ(willClose, 1);
    EXPECT_TRUE(parent->childWindows().empty());
    EXPECT_FALSE(child->isVisible());
}

TEST_F(Toolkit, ClickSendsActionOnMouseUpInsideAnEnabledControl) {
    auto window = Window::make({0, 0, 200, 100}, WindowStyleMask::Borderless);
    auto target = std::make_shared<Object>();
    int clicks = 0;
    target->defineAction("pressed:", [&](const ObjectPtr&) { ++clicks; });
    auto button = Button::withTitle("Go", target, "pressed:");
    button->setFrame({10, 10, 80, 24});
    window->contentView()->addSubview(button);
    // Points are in window coordinates and the button spans 10–90 by 10–34. The action fires on
    // mouse-up only, only when the up lands inside the button, (150, 80) does not, and only while
    // it is enabled.
    window->sendEvent(Event::mouseEvent(EventType::LeftMouseDown, {20, 20}));
    EXPECT_EQ(clicks, 0);
    window->sendEvent(Event::mouseEvent(EventType::LeftMouseUp, {20, 20}));
    EXPECT_EQ(clicks, 1);
    // Released outside: no action.
    window->sendEvent(Event::mouseEvent(EventType::LeftMouseDown, {20, 20}));
    window->sendEvent(Event::mouseEvent(EventType::LeftMouseUp, {150, 80}));
    EXPECT_EQ(clicks, 1);
    button->setEnabled(false);
    window->sendEvent(Event::mouseEvent(EventType::LeftMouseDown, {20, 20}));
    window->sendEvent(Event::mouseEvent(EventType::LeftMouseUp, {20, 20}));
    EXPECT_EQ(clicks, 1);
}

TEST_F(Toolkit, LocalMonitorMaySwallowAnEventBeforeTheWindow) {
    auto window = Window::make({0, 0, 200, 100}, WindowStyleMask::Borderless);
    auto button = Button::withTitle("Go");
    auto target = std::make_shared<Object>();
    int clicks = 0;
    target->defineAction("go", [&](const ObjectPtr&) { ++clicks; });
    button->setTarget(target);
    button->setAction("go");
    button->setFrame({0, 0, 100, 100});
    window->contentView()->addSubview(button);
    // The monitor returns null for left-mouse-up, which drops that event: dispatch reports it
    // unhandled, and the button, having seen only the down, sends no action. Removing the monitor
    // keeps it from swallowing later events.
    auto token = EventMonitor::addLocalMonitor(EventMaskBits::LeftMouseUp, [](const EventPtr&) { return nullptr; });
    auto down = Event::mouseEvent(EventType::LeftMouseDown, {5, 5});
    down->setWindow(window);
    auto up = Event::mouseEvent(EventType::LeftMouseUp, {5, 5});
    up->setWindow(window);
    EXPECT_TRUE(Window::dispatchApplicationEvent(down));
    EXPECT_FALSE(Window::dispatchApplicationEvent(up));
    EXPECT_EQ(clicks, 0);
    EventMonitor::removeMonitor(token);
}

TEST_F(Toolkit, TrackingAreasTellTheirOwnerAboutEnteringAndLeaving) {
    struct Owner : Responder {
        int entered = 0, exited = 0;
        void mouseEntered(const EventPtr&) override { ++entered; }
        void mouseExited(const EventPtr&) override { ++exited; }
    };
    auto window = Window::make({0, 0, 200, 100}, WindowStyleMask::Borderless);
    auto view = View::make({50, 0, 50, 50});
    window->contentView()->addSubview(view);
    auto owner = std::make_shared<Owner>();
    // The view spans x 50–100 of the window, so of the moves at 10, 60, 70 and 120 the one at 60
    // enters and the one at 120 leaves, once each.
    view->addTrackingArea(TrackingArea::make(view->bounds(), 0x81, owner));
    for (Point p : {Point{10, 10}, Point{60, 10}, Point{70, 20}, Point{120, 10}})
        window->sendEvent(Event::mouseEvent(EventType::MouseMoved, p));
    EXPECT_EQ(owner->entered, 1);
    EXPECT_EQ(owner->exited, 1);
}

TEST_F(Toolkit, TextFieldFittingSizesFollowTheMeasuredText) {
    auto label = TextField::labelWithString("Hello");
    Size text = measureText("Hello", Font::systemFont(13));
    // A label's frame is its measured text rounded up, with 4 points more width. A wrapping label
    // fitted to 80 points stays within 80 and grows past two lines. Empty text measures zero wide
    // yet still has a positive line height.
    EXPECT_EQ(label->frame().size, (Size{std::ceil(text.width) + 4, std::ceil(text.height)}));
    auto wrapping = TextField::wrappingLabelWithString("one two three four five six seven eight nine ten");
    Size narrow = wrapping->sizeThatFits({80, 0});
    EXPECT_LE(narrow.width, 80);
    EXPECT_GT(narrow.height, 2 * lineHeight(Font::systemFont(13)));
    EXPECT_EQ(measureText("", Font::systemFont(13)).width, 0);
    EXPECT_GT(measureText("", Font::systemFont(13)).height, 0);
}

TEST_F(Toolkit, ImagesFromMissingOrNonPngFilesAreAbsent) {
    EXPECT_EQ(Image::contentsOfFile(home / "missing.png"), nullptr);
    xqtest::writeFile(home / "fake.png", "not a png at all");
    EXPECT_EQ(Image::contentsOfFile(home / "fake.png"), nullptr);
    auto drawn = Image::drawn({4, 4}, 1, [](GraphicsContext& g) { g.fillRect({0, 0, 4, 4}, Color::red()); });
    // The @2x suffix makes the 4-pixel image read back as 2 × 2 points. A zero or negative size
    // gives an empty image, and an image view with no image renders to an empty image.
    ASSERT_TRUE(drawn->writePNG(home / "red@2x.png"));
    auto read = Image::contentsOfFile(home / "red@2x.png");
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->size(), (Size{2, 2}));
    EXPECT_TRUE(Image::withSize({0, 10})->isEmpty());
    EXPECT_TRUE(Image::withSize({-1, -1})->isEmpty());
    auto view = ImageView::withImage(nullptr);
    EXPECT_TRUE(Renderer::imageOfView(view)->isEmpty());
}

TEST_F(Toolkit, RenderingAppliesBackgroundCornersMasksAndBorders) {
    auto view = View::make({0, 0, 40, 40});
    view->setWantsLayer(true);
    view->layer()->backgroundColor = Color::red();
    view->layer()->cornerRadius = 10;
    view->layer()->masksToBounds = true;
    view->layer()->borderColor = Color::blue();
    view->layer()->borderWidth = 2;
    // At scale 1 the 40-point view is 40 pixels wide. Pixel (0, 0) falls outside the 10-point
    // rounded corner, while the top row lies within the 2-point blue border.
    auto image = Renderer::imageOfView(view, 1);
    ASSERT_EQ(image->pixelsWide(), 40);
    EXPECT_TRUE(near(*image->pixel(20, 20), 1, 0, 0));     // inside
    EXPECT_EQ(image->pixel(0, 0)->alpha, 0);               // rounded corner left out
    EXPECT_TRUE(near(*image->pixel(20, 0), 0, 0, 1));      // border along the top edge
    // Only the top-left corner (min x, max y in a y-up layer) rounded.
    view->layer()->maskedCorners = CornerMask::MinXMaxY;
    image = Renderer::imageOfView(view, 1);
    EXPECT_EQ(image->pixel(0, 0)->alpha, 0);
    EXPECT_TRUE(near(*image->pixel(39, 39), 0, 0, 1));
    // A shape mask: only the left half shows.
    auto mask = ShapeLayer::make();
    mask->setFrame({0, 0, 40, 40});
    mask->path = BezierPath::rect({0, 0, 20, 40});
    view->layer()->mask = mask;
    view->layer()->borderWidth = 0;
    // Scale 2 makes 80 pixels; the mask's 20 points are 40 pixels, so pixel 20 is inside the shown
    // half and pixel 60 outside.
    image = Renderer::imageOfView(view, 2);
    ASSERT_EQ(image->pixelsWide(), 80);
    EXPECT_TRUE(near(*image->pixel(20, 40), 1, 0, 0));
    EXPECT_EQ(image->pixel(60, 40)->alpha, 0);
}

TEST_F(Toolkit, DynamicColoursResolvePerAppearance) {
    auto view = View::make({0, 0, 4, 4});
    view->setWantsLayer(true);
    // The dynamic colour is resolved against the view's appearance each time it renders: dark
    // gives black, aqua white. VibrantDark's best match among Aqua and DarkAqua is DarkAqua; aqua
    // has none among dark names.
    view->layer()->backgroundColor = Color::dynamic("test", [](const AppearancePtr& a) {
        return a->isDarkFamily() ? Color::black() : Color::whiteColor();
    });
    view->setAppearance(Appearance::darkAqua());
    EXPECT_TRUE(near(*Renderer::imageOfView(view, 1)->pixel(1, 1), 0, 0, 0));
    view->setAppearance(Appearance::aqua());
    EXPECT_TRUE(near(*Renderer::imageOfView(view, 1)->pixel(1, 1), 1, 1, 1));
    EXPECT_EQ(Appearance::named(AppearanceName::VibrantDark)->bestMatch({AppearanceName::Aqua, AppearanceName::DarkAqua}),
              AppearanceName::DarkAqua);
    EXPECT_EQ(Appearance::aqua()->bestMatch({AppearanceName::DarkAqua, AppearanceName::VibrantDark}), std::nullopt);
}

TEST_F(Toolkit, ColourClampFilterRecoloursContentKeepingOpacity) {
    auto view = View::make({0, 0, 4, 4});
    view->setWantsLayer(true);
    view->layer()->backgroundColor = Color::rgb(0.2, 0.4, 0.6, 0.5);
    auto clamp = Filter::named("CIColorClamp");
    clamp->setDefaults();
    // The minimum raises red, green and blue to 1 while the 0–1 alpha range leaves alpha alone, so
    // half-transparent blue-grey becomes half-transparent white.
    clamp->setValue("inputMinComponents", Value(Array{Value(1.0), Value(1.0), Value(1.0), Value(0.0)}));
    clamp->setValue("inputMaxComponents", Value(Array{Value(1.0), Value(1.0), Value(1.0), Value(1.0)}));
    view->contentFilters = {clamp};
    EXPECT_TRUE(near(*Renderer::imageOfView(view, 1)->pixel(1, 1), 1, 1, 1, 0.5));
}

TEST_F(Toolkit, AlertTakesAnAnswerGivenBeforehand) {
    auto alert = Alert::make();
    alert->messageText = "Title";
    alert->addButton("A");
    alert->addButton("B");
    alert->showsSuppressionButton = true;
    // The answer given beforehand picks button index 1 with the suppression box ticked; runModal
    // returns 1001, the second button counting from 1000. presented records the one alert with its
    // button titles.
    UserResponses::shared().answer(UserResponse::button(1, true));
    EXPECT_EQ(alert->runModal(), 1001);
    EXPECT_EQ(alert->suppressionButton()->state(), ControlState::On);
    auto presented = UserResponses::shared().presented();
    ASSERT_EQ(presented.size(), 1u);
    EXPECT_EQ(presented[0].buttons, (std::vector<std::string>{"A", "B"}));
}

namespace {

// A square image of the given side in points at scale 1, filled with one colour.
ImagePtr solidImage(double size, const ColorPtr& color) {
    return Image::drawn({size, size}, 1, [&](GraphicsContext& context) { context.fillRect({0, 0, size, size}, color); });
}

// The pixel at the middle of the alert's icon band, from the alert rendered to a PNG file and read back.
RGBA iconBandPixel(const AlertPtr& alert, const std::string& png, double dx = 0, double dy = 0) {
    auto window = alert->window();
    EXPECT_TRUE(Renderer::writePNG(window, png, 1));
    auto image = Image::contentsOfFile(png);
    if (!image) return {};
    // The icon is 64 points wide, centred, 20 points below the top edge.
    double width = window->frame().width();
    // The sample point is the window's horizontal centre plus dx and 20 + 32 = 52 pixels down plus
    // dy: the top margin plus half the 64-point icon.
    auto pixel = image->pixel(static_cast<int>(width / 2 + dx), static_cast<int>(20 + 32 + dy));
    return pixel.value_or(RGBA{});
}

}  // namespace

TEST_F(Toolkit, AlertsShowTheApplicationsIcon) {
    auto app = Application::shared();
    // No icon of its own (this test program has none): the generic application icon, a white sheet
    // on a blue ground.
    auto generic = Application::genericApplicationIcon();
    ASSERT_FALSE(generic->isEmpty());
    EXPECT_EQ(generic->size(), (Size{64, 64}));
    auto alert = Alert::make();
    alert->messageText = "Title";
    // Fourteen points above the icon's centre lies the white sheet; 24 to its left lies the blue
    // ground.
    RGBA sheet = iconBandPixel(alert, home / "generic.png", 0, -14);
    EXPECT_TRUE(near(sheet, 0.97, 0.97, 0.98, 1)) << sheet.red << " " << sheet.green << " " << sheet.blue << " " << sheet.alpha;
    RGBA ground = iconBandPixel(alert, home / "generic.png", -24);
    EXPECT_GT(ground.blue, ground.red + 0.3) << "blue ground left of the sheet";

    // The application's own icon, and an icon given to the alert, take its place.
    app->setApplicationIconImage(solidImage(128, Color::red()));
    EXPECT_TRUE(near(iconBandPixel(Alert::make(), home / "app.png"), 1, 0, 0));
    auto withIcon = Alert::make();
    withIcon->icon = solidImage(16, Color::rgb(0, 0, 1));
    EXPECT_TRUE(near(iconBandPixel(withIcon, home / "own.png"), 0, 0, 1));
    app->setApplicationIconImage(nullptr);
}

TEST_F(Toolkit, ABundlesIconIsTheImageItsInfoNames) {
    std::string resources = home / "X.app/Contents/Resources";
    xqtest::makeDirectories(resources);
    ASSERT_TRUE(solidImage(32, Color::green())->writePNG(resources + "/AppIcon.png"));
    xqtest::writeFile(resources + "/Legacy.icns", "icns");
    xqtest::writeFile(resources + "/Both.icns", "icns");
    ASSERT_TRUE(solidImage(8, Color::red())->writePNG(resources + "/Both.icns.png"));
    struct Case {
        std::optional<std::string> iconFile;
        std::optional<RGBA> colour;  // absent: the generic icon
    };
    for (const auto& c : std::vector<Case>{
             {"AppIcon", RGBA{0, 1, 0, 1}},       // the extension left out
             {"AppIcon.png", RGBA{0, 1, 0, 1}},
             {"Legacy.icns", std::nullopt},     // a format this platform does not read
             {"Both.icns", RGBA{1, 0, 0, 1}},   // then the same name as PNG
             {"Missing", std::nullopt},
             {"", std::nullopt},
             {std::nullopt, std::nullopt},
         }) {
        // Each case rewrites Info.plist and opens a fresh Bundle, so nothing carries over. The
        // cases show a name is tried as given and with ".png" added: "AppIcon" finds AppIcon.png
        // and "Both.icns" finds Both.icns.png, since .icns itself is not read. Missing, empty or
        // absent names give the generic icon, recognised by its name.
        Dictionary info{{"CFBundleIdentifier", Value("com.example.X")}};
        if (c.iconFile) info["CFBundleIconFile"] = Value(*c.iconFile);
        xqtest::writePlist(home / "X.app/Contents/Info.plist", info);
        Bundle bundle(home / "X.app");
        auto icon = Application::iconOfBundle(bundle);
        ASSERT_NE(icon, nullptr);
        std::string name = c.iconFile.value_or("(none)");
        if (c.colour) {
            EXPECT_TRUE(near(*icon->pixel(1, 1), c.colour->red, c.colour->green, c.colour->blue)) << name;
        } else {
            EXPECT_EQ(icon->name, "GenericApplicationIcon@2x.png") << name;
        }
    }
}

TEST_F(Toolkit, ModalRunWaitsInModalModeWhileDefaultTimersWait) {
    xqtest::ManualClockScope clock;
    bool defaultTimerFired = false;
    auto timer = Timer::make(0.1, false, [&](const std::shared_ptr<Timer>&) { defaultTimerFired = true; });
    // The default-mode timer is due after the one-second advance, but runModal runs the loop in
    // ModalPanel mode, so only the work queued for that mode runs, answering button 0 = 1000. The
    // timer fires only on the later runPending.
    RunLoop::main().addTimer(timer, RunLoopMode::Default);
    clock.clock().advance(1);
    // The answer arrives from work the run loop performs while the alert is up.
    RunLoop::main().perform([] { UserResponses::shared().answer(UserResponse::button(0)); },
                            RunLoopMode::ModalPanel);
    auto alert = Alert::make();
    EXPECT_EQ(alert->runModal(), 1000);
    EXPECT_FALSE(defaultTimerFired);
    RunLoop::main().runPending();
    EXPECT_TRUE(defaultTimerFired);
}

TEST_F(Toolkit, SheetsWaitForTheirAnswerWithoutBlocking) {
    auto window = Window::make({0, 0, 300, 200});
    auto panel = OpenPanel::make();
    panel->allowsMultipleSelection = false;
    std::optional<long> response;
    // beginSheetModal returns at once; after running the loop the handler has not run and one
    // dialog waits. The answer offers two URLs but, with single selection, only the first is kept,
    // and the handler gets 1 on the next runPending.
    panel->beginSheetModal(window, [&](long r) { response = r; });
    RunLoop::main().runPending();
    EXPECT_FALSE(response);
    EXPECT_EQ(UserResponses::shared().waitingDialogs(), 1u);
    UserResponses::shared().answer(UserResponse::ok({URL::fileURLWithPath("/a"), URL::fileURLWithPath("/b")}));
    RunLoop::main().runPending();
    EXPECT_EQ(response, 1);
    ASSERT_EQ(panel->urls().size(), 1u);
    EXPECT_EQ(panel->urls()[0].path(), "/a");
}

TEST_F(Toolkit, DefaultAnswerServesEveryDialogWithoutWaiting) {
    // With cancel as the default answer, runModal returns 0 at once with no URL; an answer given
    // explicitly is used for the next run instead: OK returns 1 and the URL ends with the name
    // field's text.
    UserResponses::shared().setDefaultAnswer(UserResponse::cancel());
    auto save = SavePanel::make();
    save->nameFieldStringValue = "x.txt";
    EXPECT_EQ(save->runModal(), 0);
    EXPECT_FALSE(save->url());
    UserResponses::shared().answer(UserResponse::ok());
    EXPECT_EQ(save->runModal(), 1);
    ASSERT_TRUE(save->url());
    EXPECT_EQ(save->url()->lastPathComponent(), "x.txt");
}

TEST_F(Toolkit, SystemSettingChangeReachesViewsThatInheritIt) {
    struct Watching : View {
        int changes = 0;
        void viewDidChangeEffectiveAppearance() override { ++changes; }
    };
    auto window = Window::make({0, 0, 100, 100});
    auto view = View::make<Watching>({0, 0, 10, 10});
    auto pinned = View::make<Watching>({0, 0, 10, 10});
    pinned->setAppearance(Appearance::aqua());
    window->contentView()->addSubview(view);
    window->contentView()->addSubview(pinned);
    EXPECT_EQ(view->effectiveAppearance(), Appearance::aqua());
    // Writing Dark into the global preferences and signalling the change moves inheriting views to
    // darkAqua and calls their hook once; the pinned view, with its own aqua appearance, is not
    // called.
    xqtest::writePlist(home / "Library/Preferences/.GlobalPreferences.plist", {{"AppleInterfaceStyle", Value("Dark")}});
    Appearance::systemSettingChanged();
    EXPECT_EQ(view->effectiveAppearance(), Appearance::darkAqua());
    EXPECT_EQ(view->changes, 1);
    EXPECT_EQ(pinned->changes, 0);
    Appearance::systemSettingChanged();  // no change, no call
    EXPECT_EQ(view->changes, 1);
}

TEST_F(Toolkit, KeyedAnimationsRunOnTheLoopClockAndTellTheirDelegate) {
    xqtest::ManualClockScope clock;
    struct Delegate : AnimationDelegate {
        std::vector<std::string> calls;
        void animationDidStart(const AnimationPtr&) override { calls.push_back("start"); }
        void animationDidStop(const AnimationPtr&, bool finished) override {
            calls.push_back(finished ? "finished" : "stopped");
        }
    };
    auto layer = Layer::make();
    auto delegate = std::make_shared<Delegate>();
    auto fade = Animation::make("opacity");
    fade->duration = 2;
    fade->delegate = delegate;
    layer->addAnimation(fade, "fade");
    EXPECT_EQ(layer->animationKeys(), std::vector<std::string>{"fade"});
    // At 1.9 s of a 2-second animation only the start has been reported; passing 2 s reports
    // finished and drops its key. A kept, forward-filled animation stays under its key after its
    // time, and removing one by key reports stopped rather than finished.
    clock.advance(1.9);
    EXPECT_EQ(delegate->calls, std::vector<std::string>{"start"});
    clock.advance(0.2);
    EXPECT_EQ(delegate->calls, (std::vector<std::string>{"start", "finished"}));
    EXPECT_TRUE(layer->animationKeys().empty());

    auto kept = Animation::make("position");
    kept->isRemovedOnCompletion = false;
    kept->fillMode = FillMode::Forwards;
    kept->delegate = delegate;
    layer->addAnimation(kept, "move");
    clock.advance(1);
    EXPECT_NE(layer->animation("move"), nullptr);
    auto spin = Animation::make("transform");
    spin->delegate = delegate;
    layer->addAnimation(spin, "spin");
    layer->removeAnimation("spin");
    EXPECT_EQ(delegate->calls.back(), "stopped");
}
