// The permission window: its window, layout to the point, rows, refresh, actions and resources.

#include <gtest/gtest.h>

#include "XQKit/XQPermissionManager.h"
#include "XQKit/XQPermissionWindowController.h"
#include "platform/appkit/Application.h"
#include "platform/appkit/Desktop.h"
#include "platform/foundation/Bundle.h"
#include "platform/system/Session.h"
#include "platform/system/WindowServer.h"
#include "support/InterfaceSupport.h"
#include "support/TestSupport.h"

using namespace XQKit;

using namespace platform;
using T = XQPermissionAuthType;

namespace {

// Fixture for every test below. The shared session and the shared manager's tutorial link are
// reached through shared(), so both are cleared before and after each test, and no test sees the
// trust or link left by another.
class PermissionWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        Session::shared().reset();
        XQPermissionManager::shared().tutorialLink.reset();
    }
    void TearDown() override {
        Session::shared().reset();
        XQPermissionManager::shared().tutorialLink.reset();
        Application::shared()->resetForTesting();
    }

    // A window showing `models`, laid out.
    XQPermissionWindowControllerPtr show(std::vector<XQPermissionModelPtr> models) {
        auto controller = XQPermissionWindowController::make();
        controller->permissionVc()->authTypes = std::move(models);
        // authTypes must be set before reloadItems, which builds the rows from it; layoutIfNeeded
        // then settles every frame so the tests can compare positions exactly.
        controller->permissionVc()->reloadItems();
        controller->window()->orderFrontRegardless();
        controller->window()->layoutIfNeeded();
        return controller;
    }
    // Builds one model per kind, in the given order, all sharing the same explanation; a kind
    // listed twice gives two rows.
    static std::vector<XQPermissionModelPtr> rows(std::initializer_list<T> types, const std::string& desc = {}) {
        std::vector<XQPermissionModelPtr> models;
        for (auto type : types) models.push_back(XQPermissionModel::make(type, desc));
        return models;
    }

    // Apps made by the tests are created under home / "Applications".
    xqtest::TempHome home;
    xqtest::InterfaceScope interface;
};

TEST_F(PermissionWindowTest, WindowIsAFloatingTransparentTitledWindowSizedToItsRows) {
    // Height grows 75 points per row from 205: 0 rows give 205, 1 row 280, and 3 rows 205 + 3 * 75
    // = 430. This equals a box of 25 * (n + 1) + 50 * n points plus 180 points for the title and
    // buttons.
    for (auto [count, height] : std::vector<std::pair<std::size_t, double>>{{0, 205}, {1, 280}, {3, 430}}) {
        std::vector<XQPermissionModelPtr> models;
        for (std::size_t i = 0; i < count; ++i) models.push_back(XQPermissionModel::make(T::accessibility, ""));
        auto controller = XQPermissionWindowController::make();
        auto window = controller->window();
        // The window starts at 600 by 300 before any rows are loaded; reloading changes only its
        // height, so width and origin are compared with the values read before the reload.
        EXPECT_EQ(window->frame().size, (Size{600, 300})) << "before the rows are known";
        Point origin = window->frame().origin;
        controller->permissionVc()->authTypes = models;
        controller->permissionVc()->reloadItems();
        EXPECT_EQ(window->frame().height(), height) << count << " rows";
        EXPECT_EQ(window->frame().width(), 600);
        EXPECT_EQ(window->frame().origin, origin);
    }
    auto controller = XQPermissionWindowController::make();
    auto window = controller->window();
    // The style mask and level are compared as raw values.
    EXPECT_EQ(window->styleMask(), 0x8007u);
    EXPECT_EQ(window->level, 3);
    EXPECT_TRUE(window->titlebarAppearsTransparent);
    EXPECT_FALSE(window->isOpaque);
    EXPECT_TRUE(window->isMovableByWindowBackground);
    EXPECT_TRUE(window->standardWindowButton(WindowButtonKind::Zoom)->isHidden());
    EXPECT_FALSE(window->standardWindowButton(WindowButtonKind::Close)->isHidden());
    EXPECT_EQ(window->title, XQPermissionLocalizedFormat("Permission Title"));
    EXPECT_EQ(window->delegate(), controller);
    EXPECT_EQ(window->contentViewController(), controller->permissionVc());
    // Centred horizontally on the 1440-point screen.
    EXPECT_EQ(window->frame().midX(), 720);
}

TEST_F(PermissionWindowTest, LayoutPlacesEveryViewToThePoint) {
    auto controller = show(rows({T::accessibility, T::fullDiskAccess, T::screenCapture}));
    auto vc = controller->permissionVc();
    const auto& root = vc->view();
    // The root view is flipped, so y grows downward: the title sits 60 points from the top and
    // later views stack below it.
    ASSERT_TRUE(root->isFlipped());
    EXPECT_EQ(root->frame().size, (Size{600, 430}));
    EXPECT_EQ(vc->effectView()->frame(), root->bounds());
    EXPECT_EQ(vc->openBtn()->frame(), Rect(574, 8, 18, 18));

    Rect title = vc->titleLabel()->frame();
    EXPECT_EQ(title.origin.y, 60);
    EXPECT_DOUBLE_EQ(title.midX(), 300);
    EXPECT_LE(title.width(), 520);
    Rect box = vc->box()->frame();
    // The box spans x 40 to 560 and starts 20 points under the title. With 3 rows its height is 25
    // * 4 + 50 * 3 = 250: a 25-point gap above, between and below the 50-point rows.
    EXPECT_EQ(box, Rect(40, title.maxY() + 20, 520, 25 * 4 + 50 * 3));

    // The box's content view is not flipped: the first model's row is at the top.
    auto items = vc->items();
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0]->model->authType, T::accessibility);
    // The content view is 250 high and unflipped, so row 0's origin y is 250 - 25 - 50 = 175, then
    // 100 and 25. An x of 30 and a width of 460 leave 30 points on each side of the 520-point box.
    EXPECT_EQ(items[0]->frame(), Rect(30, 175, 460, 50));
    EXPECT_EQ(items[1]->frame(), Rect(30, 100, 460, 50));
    EXPECT_EQ(items[2]->frame(), Rect(30, 25, 460, 50));

    Rect look = vc->lookBtn()->frame(), skip = vc->skipBtn()->frame(), quit = vc->quitBtn()->frame();
    // The buttons sit 10 points below the box. The tutorial button starts at the box's left edge,
    // skip is right-aligned to the box's right edge at 560, and quit sits 5 points left of skip at
    // the same y.
    EXPECT_EQ(look.origin, (Point{40, box.maxY() + 10}));
    EXPECT_EQ(skip.maxX(), 560);
    EXPECT_EQ(skip.origin.y, box.maxY() + 10);
    EXPECT_EQ(quit.maxX(), skip.minX() - 5);
    EXPECT_EQ(quit.origin.y, skip.origin.y);
    EXPECT_EQ(skip.size, vc->skipBtn()->fittingSize());
    EXPECT_LE(quit.maxY(), 430) << "the buttons fit in the window";
}

// Both paths are run in turn: a non-empty explanation and an empty one.
TEST_F(PermissionWindowTest, RowLayoutDependsOnTheExplanation) {
    for (const std::string desc : {"Needed to see key presses", ""}) {
        auto controller = show(rows({T::accessibility}, desc));
        auto item = controller->permissionVc()->items().at(0);
        double W = item->frame().width();
        EXPECT_TRUE(item->isFlipped());
        Rect icon = item->iconView()->frame(), check = item->checkBtn()->frame(), auth = item->authBtn()->frame();
        if (!desc.empty()) {
            // The explanation is shown with a leading asterisk. With it, the icon sits at the top,
            // the check box is centred on the icon, and the label starts at (30, 30) below them.
            EXPECT_EQ(item->infoLabel()->stringValue(), "*" + desc);
            EXPECT_EQ(icon, Rect(0, 0, 20, 20));
            EXPECT_DOUBLE_EQ(check.midY(), icon.midY());
            EXPECT_EQ(item->infoLabel()->frame().origin, (Point{30, 30}));
        } else {
            EXPECT_EQ(item->infoLabel()->stringValue(), "");
            // Without an explanation, the 20-point icon is centred in the 50-point row: (50 - 20)
            // / 2 = 15.
            EXPECT_EQ(icon, Rect(0, 15, 20, 20));
            EXPECT_EQ(check.origin.y, 15);
        }
        EXPECT_EQ(check.origin.x, 30);
        EXPECT_EQ(check.size, item->checkBtn()->fittingSize());
        // In both cases the authorize button is right-aligned to the row and centred at y 25, half
        // the row height.
        EXPECT_EQ(auth.maxX(), W);
        EXPECT_DOUBLE_EQ(auth.midY(), 25);
        // Each window is closed before the next iteration, so the two windows never coexist.
        controller->close();
    }
}

TEST_F(PermissionWindowTest, RowsAreConfiguredByKind) {
    // The fourth kind, none, gets no title and no icon, so only the first three rows are checked
    // against titles and image files.
    auto controller = show(rows({T::accessibility, T::fullDiskAccess, T::screenCapture, T::none}));
    auto items = controller->permissionVc()->items();
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"Accessibility permission authorization", "Accessbility@2x.png"},
        {"Full disk access authorization", "Folder@2x.png"},
        {"Screen recording permission authorization", "ScreenRecording@2x.png"},
    };
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(items[i]->checkBtn()->title(), XQPermissionLocalized(expected[i].first));
        auto icon = items[i]->iconView()->image();
        ASSERT_NE(icon, nullptr);
        // Each icon is expected at 20 by 20 points, whatever its file.
        EXPECT_EQ(icon->size(), (Size{20, 20})) << expected[i].second;
        EXPECT_EQ(items[i]->authBtn()->title(), XQPermissionLocalized("Authorize"));
    }
    EXPECT_EQ(items[3]->checkBtn()->title(), "");
    EXPECT_EQ(items[3]->iconView()->image(), nullptr);
}

TEST_F(PermissionWindowTest, RefreshReportsAllGrantedOnlyWithoutMissingOrNoneRows) {
    // Trust is granted, so accessibility rows come up granted; full disk access stays off in this
    // setup, and none never passes.
    Session::shared().setTrusted(true);
    struct Case {
        std::vector<XQPermissionModelPtr> models;
        bool passes;
    };
    // An empty list passes, as does one granted row; any none row or ungranted row keeps the
    // handler from firing.
    for (const auto& c : std::vector<Case>{{{}, true},
                                           {rows({T::accessibility}), true},
                                           {rows({T::none}), false},
                                           {rows({T::accessibility, T::none}), false},
                                           {rows({T::fullDiskAccess, T::accessibility}), false}}) {
        auto controller = show(c.models);
        int passed = 0;
        controller->permissionVc()->allAuthPassedHandler = [&] { ++passed; };
        controller->permissionVc()->refreshItems();
        EXPECT_EQ(passed, c.passes ? 1 : 0) << c.models.size() << " rows";
        for (const auto& item : controller->permissionVc()->items()) {
            bool granted = item->model->authType == T::accessibility;
            EXPECT_EQ(item->checkBtn()->state(), granted ? ControlState::On : ControlState::Off);
            // A granted row checks its box and hides its authorize button; any other row leaves
            // the box off and the button shown.
            EXPECT_EQ(item->authBtn()->isHidden(), granted);
        }
        controller->close();
    }
}

// A Full Disk Access whose answer changes at every test, as when the user flips it in System Settings
// while the window refreshes.
class FlippingManager : public XQPermissionManager {
public:
    // Even counts answer granted: call 0 gives on, 1 off, 2 on, 3 off, 4 on.
    bool getFullDiskAccessIsEnabled() override { return (tests++ % 2) == 0; }
    int tests = 0;
};

TEST_F(PermissionWindowTest, EachRowIsTestedOnceAndItsAnswerDecides) {
    auto flipping = std::make_shared<FlippingManager>();
    auto controller = XQPermissionWindowController::make();
    const auto& vc = controller->permissionVc();
    vc->permissionManager = flipping;
    vc->authTypes = rows({T::fullDiskAccess});
    vc->reloadItems();  // configuring the row tests it once (granted)
    int passed = 0;
    vc->allAuthPassedHandler = [&] { ++passed; };
    auto row = vc->items().at(0);
    // Reloading used count 0, so the four refreshes use counts 1 to 4, which gives off, on, off,
    // on in that order.
    for (bool granted : {false, true, false, true}) {
        int before = flipping->tests;
        vc->refreshItems();
        EXPECT_EQ(flipping->tests, before + 1) << "one test per row and refresh";
        EXPECT_EQ(row->checkBtn()->state(), granted ? ControlState::On : ControlState::Off);
        EXPECT_EQ(row->authBtn()->isHidden(), granted);
        // The handler fires exactly when the single row shows granted, with one query per refresh.
        // Pass or fail therefore comes from the same answer the row displays, not from a second
        // query.
        EXPECT_EQ(passed, granted ? 1 : 0) << "the decision follows what the row shows";
        passed = 0;
    }
    // The row's buttons open the pane through the same manager.
    EXPECT_EQ(row->manager.lock(), flipping);
}

TEST_F(PermissionWindowTest, ClickingTheCheckBoxOpensThePaneWithoutChangingIt) {
    xqtest::LaunchRecorder launcher;
    // A System Settings bundle declaring the x-apple.systempreferences scheme lets the recorder
    // see the privacy pane URLs being opened.
    Dictionary urlType{{"CFBundleURLSchemes", Array{Value("x-apple.systempreferences")}}};
    xqtest::makeAppBundle(home / "Applications", "System Settings", "com.apple.systempreferences", "15.0",
                          Dictionary{{"CFBundleURLTypes", Array{Value(urlType)}}});
    auto controller = show(rows({T::accessibility, T::fullDiskAccess}));
    auto items = controller->permissionVc()->items();
    // Clicking the untrusted accessibility box leaves it off instead of toggling it, posts one
    // synthetic event and opens the accessibility pane. The full disk row's authorize button then
    // opens the all-files pane, in that order.
    items[0]->checkBtn()->performClick();
    EXPECT_EQ(items[0]->checkBtn()->state(), ControlState::Off);
    EXPECT_EQ(Session::shared().postedSyntheticEvents().size(), 1u) << "the Accessibility pane's mouse-up";
    items[1]->authBtn()->performClick();
    EXPECT_EQ(launcher.openedURLs(), (std::vector<std::string>{kXQPrivacyAccessibilityURL, kXQPrivacyAllFilesURL}));

    Session::shared().setTrusted(true);
    controller->permissionVc()->refreshItems();
    EXPECT_EQ(items[0]->checkBtn()->state(), ControlState::On);
    // Once trusted and refreshed, the box is on, and a click keeps it on: clicking never changes
    // the box's state in either direction.
    items[0]->checkBtn()->performClick();
    EXPECT_EQ(items[0]->checkBtn()->state(), ControlState::On);
}

TEST_F(PermissionWindowTest, TutorialButtonIsDecidedWhenBuilt) {
    struct Case {
        std::optional<std::string> link;
        bool hidden;
    };
    // No link and an empty link both hide the tutorial button; only a non-empty link shows it.
    for (const auto& c : std::vector<Case>{{std::nullopt, true}, {"", true}, {"xqtutorial://permissions", false}}) {
        XQPermissionManager::shared().tutorialLink = c.link;
        auto controller = show({});
        EXPECT_EQ(controller->permissionVc()->lookBtn()->isHidden(), c.hidden);
        // Changing the link after the window is built leaves visibility as it was, because it is
        // decided when the buttons are built.
        XQPermissionManager::shared().tutorialLink = "xqtutorial://later";
        EXPECT_EQ(controller->permissionVc()->lookBtn()->isHidden(), c.hidden);
        controller->close();
    }

    xqtest::LaunchRecorder launcher;
    Dictionary urlType{{"CFBundleURLSchemes", Array{Value("xqtutorial")}}};
    xqtest::makeAppBundle(home / "Applications", "Tutorial", "com.example.tutorial", "1.0",
                          Dictionary{{"CFBundleURLTypes", Array{Value(urlType)}}});
    auto controller = show({});
    // A click reads the link at click time: text that is not a URL launches nothing, and a valid
    // link is opened exactly as given.
    XQPermissionManager::shared().tutorialLink = "not a url";
    controller->permissionVc()->lookBtn()->performClick();
    EXPECT_TRUE(launcher.launches().empty());
    XQPermissionManager::shared().tutorialLink = "xqtutorial://permissions";
    controller->permissionVc()->lookBtn()->performClick();
    EXPECT_EQ(launcher.openedURLs(), std::vector<std::string>{"xqtutorial://permissions"});
}

// The window reads the tutorial link of the manager that made it, which it is given before its
// buttons are built (the shared manager may be the one still being made).
TEST_F(PermissionWindowTest, TheWindowAsksTheManagerThatMadeIt) {
    xqtest::LaunchRecorder launcher;
    Dictionary urlType{{"CFBundleURLSchemes", Array{Value("xqtutorial")}}};
    xqtest::makeAppBundle(home / "Applications", "Tutorial", "com.example.tutorial", "1.0",
                          Dictionary{{"CFBundleURLTypes", Array{Value(urlType)}}});
    XQPermissionManager::shared().tutorialLink = "xqtutorial://shared";
    // This manager has no link while the shared one does; the window must follow the manager it
    // was given.
    auto own = std::make_shared<XQPermissionManager>();
    own->tutorialLink.reset();
    auto controller = XQPermissionWindowController::make(own);
    auto vc = controller->permissionVc();
    EXPECT_TRUE(vc->lookBtn()->isHidden()) << "its own manager has no link";
    own->tutorialLink = "xqtutorial://own";
    // lookTutorialVideo reads the link when called, so a link set after building is still opened,
    // even though the button stays hidden.
    vc->lookTutorialVideo();
    EXPECT_EQ(launcher.openedURLs(), std::vector<std::string>{"xqtutorial://own"});
    controller->close();
}

TEST_F(PermissionWindowTest, ActionsByName) {
    auto controller = show(rows({T::accessibility}));
    auto vc = controller->permissionVc();
    // Each action name must resolve on the view controller.
    for (const char* action : {"displayInFinder", "lookTutorialVideo", "quitApp", "skip"})
        EXPECT_TRUE(vc->respondsTo(action)) << action;

    // Another app is made frontmost first, so the switch to Finder can be observed. The open
    // button then selects the main bundle's file URL in Finder.
    Desktop::shared().setFrontmostApplication("com.example.other");
    vc->openBtn()->performClick();
    EXPECT_EQ(Desktop::shared().frontmostApplication(), "com.apple.finder");
    EXPECT_EQ(Desktop::shared().finderSelection(),
              std::vector<std::string>{URL::fileURLWithPath(Bundle::main()->bundlePath()).absoluteString()});
    EXPECT_TRUE(vc->openBtn()->image()->isTemplate);
    EXPECT_EQ(vc->openBtn()->toolTip, XQPermissionLocalized("Display in Finder"));

    int skipped = 0;
    vc->skipHandler = [&] { ++skipped; };
    ASSERT_TRUE(vc->perform("skip"));
    EXPECT_EQ(skipped, 1);
    // Skip only calls skipHandler and leaves the window visible.
    EXPECT_TRUE(controller->window()->isVisible()) << "closing is the manager's business";

    int closed = 0;
    controller->closeHandler = [&] { ++closed; };
    // Closing through the window's own close path calls closeHandler exactly once.
    controller->window()->performClose();
    EXPECT_EQ(closed, 1);
}

TEST_F(PermissionWindowTest, BoxFollowsTheAppearance) {
    auto controller = show(rows({T::accessibility}));
    auto box = controller->permissionVc()->box();
    EXPECT_EQ(box->boxType, BoxType::Custom);
    EXPECT_EQ(box->cornerRadius, 15);
    EXPECT_EQ(box->borderWidth, 0);
    EXPECT_EQ(box->contentViewMargins, (Size{0, 0}));
    auto fill = [&] { return box->fillColor->components(); };
    // The light appearance fills with white at 0.4 alpha and dark aqua with black at 0.15. Vibrant
    // light returns to the light fill, so the colour is resolved again on each read.
    EXPECT_EQ(fill(), (RGBA{1, 1, 1, 0.4}));
    Appearance::setApplication(Appearance::darkAqua());
    EXPECT_EQ(fill(), (RGBA{0, 0, 0, 0.15}));
    Appearance::setApplication(Appearance::named(AppearanceName::VibrantLight));
    EXPECT_EQ(fill(), (RGBA{1, 1, 1, 0.4}));
}

TEST_F(PermissionWindowTest, ResourcesAndTexts) {
    // A missing image yields an empty image, not null. A missing key falls back to the key itself,
    // while a known key is translated from the library's table.
    EXPECT_TRUE(XQPermissionResourceBundlePath());
    auto missing = XQPermissionImage("no-such-image@2x.png");
    ASSERT_NE(missing, nullptr);
    EXPECT_TRUE(missing->isEmpty());
    EXPECT_FALSE(XQPermissionImage("Folder@2x.png")->isEmpty());
    EXPECT_EQ(XQPermissionLocalized("A key no table has"), "A key no table has");
    EXPECT_NE(XQPermissionLocalized("Kind tips"), "Kind tips") << "the library's table is found";
    EXPECT_EQ(XQPermissionLocalizedFormat("Permission Title"), XQPermissionAppName() + " Permissions");
}

}  // namespace

namespace {

TEST_F(PermissionWindowTest, ClosedWindowIsFreedWithItsControllersAndRows) {
    struct Case {
        const char* name;
        void (*close)(const XQPermissionWindowControllerPtr&);
    };
    // Three ways of ending the window, each checked for objects left alive: by code, by its close
    // button, and skip followed by close.
    const Case cases[] = {
        {"closed by code", [](const XQPermissionWindowControllerPtr& c) { c->close(); }},
        {"closed by its button", [](const XQPermissionWindowControllerPtr& c) { c->window()->performClose(); }},
        {"skipped",
         [](const XQPermissionWindowControllerPtr& c) {
             c->permissionVc()->perform("skip");
             c->close();
         }},
    };
    for (const auto& c : cases) {
        std::weak_ptr<XQPermissionWindowController> controller;
        std::weak_ptr<Window> window;
        std::weak_ptr<XQPermissionViewController> viewController;
        std::vector<std::weak_ptr<XQPermissionItem>> items;
        {
            // Strong references exist only inside this block; afterwards the test holds weak
            // pointers alone.
            auto shown = show(rows({T::accessibility, T::fullDiskAccess, T::none}, "why"));
            // The close handler is a no-op that captures nothing, so it cannot itself keep any
            // object alive.
            shown->closeHandler = [] {};
            controller = shown;
            window = shown->window();
            viewController = shown->permissionVc();
            for (const auto& item : shown->permissionVc()->items()) items.push_back(item);
            ASSERT_EQ(items.size(), 3u);
            // A refresh runs before closing, so anything it creates is also covered by the expiry
            // checks.
            shown->permissionVc()->refreshItems();
            c.close(shown);
        }
        RunLoop::main().runPending();  // let pending work run
        // The controller, window, view controller and every row must all be gone, so nothing among
        // them keeps another alive after closing.
        EXPECT_TRUE(controller.expired()) << c.name;
        EXPECT_TRUE(window.expired()) << c.name;
        EXPECT_TRUE(viewController.expired()) << c.name;
        for (const auto& item : items) EXPECT_TRUE(item.expired()) << c.name;
    }
}

}  // namespace
