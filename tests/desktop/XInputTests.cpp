// Keys typed on a private X server reaching the toolkit through one X window of this process whose
// input goes to a toolkit window: text fields typed into under several layouts (a dead key, a
// non-Latin layout), local monitors seeing the keys with their text, modifier changes, and the
// shortcut recorder recording a combination whatever the layout.

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "XQKit/XQShortcutManager.h"
#include "XQKit/XQShortcutView.h"
#include "platform/appkit/EventMonitor.h"
#include "platform/appkit/TextField.h"
#include "platform/appkit/Window.h"
#include "platform/appkit/XDisplay.h"
#include "platform/appkit/XInput.h"
#include "platform/appkit/XKeyboard.h"
#include "platform/foundation/RunLoop.h"
#include "platform/system/Session.h"
#include "desktop/DesktopBehaviour.h"
#include "support/InterfaceSupport.h"
#include "support/XServer.h"

using namespace platform;
using xqtest::Stroke;
using xqtest::XDesktopScope;
using xqtest::XServer;

namespace {

// Each test gets the shared X server's desktop scope, a 200 by 100 toolkit window and an X window
// of this process that holds the keyboard focus, and that window's events go to the toolkit
// window; TearDown takes these down in roughly the reverse order.
class XInputTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server().running()) << xqtest::XServer::missing();
        scope_ = std::make_unique<XDesktopScope>(server());
        interface_ = std::make_unique<xqtest::InterfaceScope>();
        Session::setTrusted(true);
        setLayout("us");
        display_ = XDisplay::shared();
        ASSERT_NE(display_, nullptr);
        window_ = Window::make(Rect{0, 0, 200, 100});
        focusInputWindow();
    }
    // The monitor and the X window's handler go first, so no later event reaches a callback that
    // captures a test's locals or window_ after they are gone.
    void TearDown() override {
        if (monitor_) EventMonitor::removeMonitor(monitor_);
        handler_.reset();
        if (display_ && input_) xcb_destroy_window(display_->connection(), input_);
        if (display_) display_->sync();
        // The server is shared by all tests in the process, so the layout is put back for the next
        // one.
        setLayout("us");
        window_.reset();
        interface_.reset();
        Session::shared().reset();
        scope_.reset();
    }
    static XServer& server() { return XServer::shared(); }

    // Asks the server for the layout, then runs the main loop for up to ten seconds until
    // XKeyboard reports that name; the final assertion fails if it never does.
    void setLayout(const std::string& name) {
        ASSERT_TRUE(server().setLayout(name));
        auto* keyboard = XKeyboard::shared();
        ASSERT_NE(keyboard, nullptr);
        RunLoop::main().runUntil(
            [&] {
                // Pending X events are read on each pass so the keyboard can notice the server's
                // change before the name is compared.
                XDisplay::shared()->processPending();
                return keyboard->layoutName() == name;
            },
            10.0);
        ASSERT_EQ(keyboard->layoutName(), name);
    }

    // An X window of this process's connection, shown with the keyboard's focus, whose input the
    // toolkit window gets.
    void focusInputWindow() {
        xcb_connection_t* connection = display_->connection();
        input_ = xcb_generate_id(connection);
        // Left to itself by the window manager, so it shows at once and keeps the focus it is given.
        const std::uint32_t values[] = {1, kXInputEventMask};
        // The values follow the mask's bit order: override-redirect's bit is below the event
        // mask's, so 1 comes first. The window matches window_'s 200 by 100 size.
        xcb_create_window(connection, XCB_COPY_FROM_PARENT, input_, display_->root(), 10, 10, 200, 100, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, display_->rootVisual(),
                          XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);
        // The handler is registered before the window is mapped, so none of its events is missed;
        // each one is handed to deliverXInputEvent for window_.
        handler_ = std::make_unique<XDisplay::Registration>(display_->addWindowHandler(
            input_, [this](const xcb_generic_event_t* event) { deliverXInputEvent(event, *window_); }));
        xcb_map_window(connection, input_);
        // Polls the window's map state for up to ten seconds; xcb allocates the reply and it is
        // freed here, and a null reply counts as not shown.
        bool viewable = RunLoop::main().runUntil(
            [&] {
                auto* a =
                    xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, input_), nullptr);
                bool shown = a && a->map_state == XCB_MAP_STATE_VIEWABLE;
                std::free(a);
                return shown;
            },
            10.0);
        ASSERT_TRUE(viewable);
        // X only focuses a viewable window, so focus is set after the wait; the sync lets the
        // server apply it before its focus is checked.
        xcb_set_input_focus(connection, XCB_INPUT_FOCUS_POINTER_ROOT, input_, XCB_CURRENT_TIME);
        display_->sync();
        ASSERT_EQ(server().focus(), input_);
    }

    // Types with XTest, modifier keys held around each key, and waits until this process has handled
    // what it caused.
    void type(const std::vector<Stroke>& strokes) {
        // Each toolkit modifier flag is paired with the key that holds it; flags outside these
        // three add no key.
        const std::pair<ModifierFlag, KeyCode> modifiers[] = {{ModifierFlag::Shift, KeyCodes::Shift},
                                                              {ModifierFlag::Option, KeyCodes::Option},
                                                              {ModifierFlag::Command, KeyCodes::Command}};
        for (const auto& s : strokes) {
            std::vector<std::uint8_t> held;
            for (auto [flag, key] : modifiers)
                if (s.flags.contains(flag)) held.push_back(*XKeyboard::xKeycodeOf(key));
            server().tapKeycode(*XKeyboard::xKeycodeOf(s.key), held);
            // The server's sync comes first so the fake input exists, then this connection's so
            // the events it caused have been read.
            server().sync();
            display_->sync();
        }
    }

    std::unique_ptr<XDesktopScope> scope_;
    std::unique_ptr<xqtest::InterfaceScope> interface_;
    XDisplay* display_ = nullptr;
    xcb_window_t input_ = 0;
    std::unique_ptr<XDisplay::Registration> handler_;
    WindowPtr window_;
    ObjectPtr monitor_;
};

// Toolkit key codes name physical keys: kY stays the same key under the German layout, where it
// types Z.
constexpr KeyCode kA = 0, kS = 1, kY = 16;
constexpr ModifierFlags kShift = ModifierFlag::Shift, kNone = {};

// Each typing case switches layout and types into a fresh empty field that is first responder. The
// field is then removed, so the next case's field is the only one.
TEST_F(XInputTest, TextFieldsTakeWhatTheLayoutTypes) {
    for (const auto& c : xqtest::typingCases()) {
        setLayout(c.layout);
        auto field = TextField::textFieldWithString("");
        field->setFrame({10, 10, 150, 24});
        window_->contentView()->addSubview(field);
        ASSERT_TRUE(window_->makeFirstResponder(field));
        type(c.strokes);
        EXPECT_EQ(field->stringValue(), c.text) << "on " << c.layout;
        field->removeFromSuperview();
    }
}

// The monitor returns each event unchanged, so the window still gets it. It writes one line per
// event: type number, key code, held Shift or Option, and characters/charactersIgnoringModifiers
// when there is text.
TEST_F(XInputTest, LocalMonitorsSeeKeysWithTheirText) {
    std::vector<std::string> seen;
    monitor_ = EventMonitor::addLocalMonitor(
        EventMaskBits::KeyDown | EventMaskBits::KeyUp | EventMaskBits::FlagsChanged, [&](const EventPtr& e) {
            std::string line = std::to_string(static_cast<int>(e->type())) + " " + std::to_string(e->keyCode());
            if (e->modifierFlags().contains(ModifierFlag::Shift)) line += " shift";
            if (e->modifierFlags().contains(ModifierFlag::Option)) line += " option";
            if (!e->characters().empty()) line += " " + e->characters() + "/" + e->charactersIgnoringModifiers();
            if (e->window() != window_) line += " elsewhere";
            seen.push_back(line);
            return e;
        });
    // Shift-a brackets its down and up, typed 10 and 11, with two events for key 56: the first
    // carries shift and the second does not. Its text is A while charactersIgnoringModifiers stays
    // a. No line ends in elsewhere, so every event belonged to window_.
    type({{kA, kNone}, {kA, kShift}, {kS, ModifierFlag::Option}});
    EXPECT_EQ(seen, (std::vector<std::string>{
                        "10 0 a/a",
                        "11 0 a/a",  // a
                        "12 56 shift",
                        "10 0 shift A/a",
                        "11 0 shift A/a",
                        "12 56",  // Shift-a
                        "12 58 option",
                        "10 1 option s/s",
                        "11 1 option s/s",
                        "12 58",
                    }));
}

// The recorded key code is the physical key, while the title shows what the layout types on it: kY
// under de records kY but shows Z.
TEST_F(XInputTest, TheShortcutRecorderRecordsTheKeyWhateverTheLayout) {
    struct Case {
        const char* layout;
        KeyCode key;
        const char* title;
    } cases[] = {{"us", kA, "\u2325\u2318A"}, {"de", kA, "\u2325\u2318A"}, {"de", kY, "\u2325\u2318Z"}};
    for (const auto& c : cases) {
        setLayout(c.layout);
        auto view = View::make<XQKit::XQShortcutView>(Rect{20, 20, 160, 30});
        window_->contentView()->addSubview(view);
        window_->layoutIfNeeded();
        view->setRecording(true);
        type({{c.key, ModifierFlags{ModifierFlag::Option, ModifierFlag::Command}}});
        EXPECT_FALSE(view->recording()) << "on " << c.layout;
        ASSERT_TRUE(view->shortcut()) << "on " << c.layout;
        EXPECT_EQ(view->shortcut()->keyCode(), c.key);
        EXPECT_EQ(view->shortcut()->modifierFlags(), (ModifierFlags{ModifierFlag::Option, ModifierFlag::Command}));
        view->display();
        EXPECT_EQ(view->shortcutBtn()->attributedTitle().string, c.title) << "on " << c.layout;
        view->removeFromSuperview();
        // The shared manager is cleared so no shortcut from this case stays registered into the
        // next.
        XQKit::XQShortcutManager::shared().unregisterAllShortcuts();
    }
}

}  // namespace
