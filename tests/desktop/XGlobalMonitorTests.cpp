// System-wide key monitors on the X server: keys typed into another client's window are seen
// without taking them from that client, keys typed into this application's own windows are not
// system-wide events, and nothing is heard once the last monitor is gone.

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/appkit/EventMonitor.h"
#include "platform/appkit/XDisplay.h"
#include "platform/appkit/XGlobalMonitor.h"
#include "platform/appkit/XKeyboard.h"
#include "platform/foundation/RunLoop.h"
#include "support/XServer.h"

using namespace platform;
using xqtest::XDesktopScope;
using xqtest::XServer;

namespace {

constexpr std::uint8_t kLeftShift = 50;  // X key code (evdev + 8)

struct Seen {
    EventType type;
    KeyCode keyCode;
    bool shift;
    std::string characters;
    bool operator==(const Seen&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Seen& s) {
    return out << static_cast<int>(s.type) << "/" << s.keyCode << (s.shift ? "/shift/" : "/") << s.characters;
}

class XGlobalMonitorTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server().running()) << xqtest::XServer::missing();
        scope_ = std::make_unique<XDesktopScope>(server());
        ASSERT_TRUE(server().setLayout("us"));
        display_ = XDisplay::shared();
        ASSERT_NE(display_, nullptr);
        ASSERT_NE(XKeyboard::shared(), nullptr);
        display_->sync();
    }
    void TearDown() override {
        if (monitor_) EventMonitor::removeMonitor(monitor_);
        for (auto [connection, window] : windows_) xcb_destroy_window(connection, window);
        server().sync();
        scope_.reset();
    }
    static XServer& server() { return XServer::shared(); }

    void monitor() {
        monitor_ = EventMonitor::addGlobalMonitor(
            EventMaskBits::KeyDown | EventMaskBits::KeyUp | EventMaskBits::FlagsChanged, [this](const EventPtr& e) {
                seen_.push_back(
                    {e->type(), e->keyCode(), e->modifierFlags().contains(ModifierFlag::Shift), e->characters()});
            });
        ASSERT_TRUE(monitor_);
    }

    // A plain top-level window of `connection`'s, shown, with the keyboard's focus.
    xcb_window_t focusedWindow(xcb_connection_t* connection) {
        xcb_window_t window = xcb_generate_id(connection);
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
        // Left to itself by the window manager, so it shows at once and keeps the focus it is given.
        const std::uint32_t values[] = {1, XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_KEY_RELEASE};
        xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, screen->root, 10, 10, 200, 100, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                          XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);
        xcb_map_window(connection, window);
        windows_.emplace_back(connection, window);
        // The window manager maps it (reparented into its frame); focus can go to it once it shows.
        bool viewable = RunLoop::main().runUntil(
            [&] {
                auto* a =
                    xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, window), nullptr);
                bool shown = a && a->map_state == XCB_MAP_STATE_VIEWABLE;
                std::free(a);
                return shown;
            },
            10.0);
        EXPECT_TRUE(viewable);
        xcb_set_input_focus(connection, XCB_INPUT_FOCUS_POINTER_ROOT, window, XCB_CURRENT_TIME);
        std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
        EXPECT_EQ(server().focus(), window);
        return window;
    }

    // Types with XTest and waits until this process has handled every event it caused.
    void typeKey(KeyCode key, bool shift = false) {
        server().tapKeycode(*XKeyboard::xKeycodeOf(key),
                            shift ? std::vector<std::uint8_t>{kLeftShift} : std::vector<std::uint8_t>{});
        display_->sync();
    }

    // The core key presses the fixture's connection received on `window`, by key code.
    std::vector<std::uint8_t> corePresses(xcb_window_t window) {
        server().sync();
        std::vector<std::uint8_t> codes;
        while (xcb_generic_event_t* event = xcb_poll_for_event(server().connection())) {
            const auto* key = reinterpret_cast<const xcb_key_press_event_t*>(event);
            if ((event->response_type & 0x7f) == XCB_KEY_PRESS && key->event == window) codes.push_back(key->detail);
            std::free(event);
        }
        return codes;
    }

    std::unique_ptr<XDesktopScope> scope_;
    XDisplay* display_ = nullptr;
    ObjectPtr monitor_;
    std::vector<Seen> seen_;
    std::vector<std::pair<xcb_connection_t*, xcb_window_t>> windows_;
};

constexpr KeyCode kKeyA = 0, kKeyS = 1, kShift = 56;

TEST_F(XGlobalMonitorTest, SeesKeysTypedIntoAnotherClientWhichStillReceivesThem) {
    xcb_window_t other = focusedWindow(server().connection());
    corePresses(other);  // what came before
    monitor();
    typeKey(kKeyA);
    typeKey(kKeyS, true);
    EXPECT_EQ(seen_, (std::vector<Seen>{{EventType::KeyDown, kKeyA, false, "a"},
                                        {EventType::KeyUp, kKeyA, false, ""},
                                        {EventType::FlagsChanged, kShift, false, ""},
                                        {EventType::KeyDown, kKeyS, true, "S"},
                                        {EventType::KeyUp, kKeyS, true, ""}}));
    std::uint8_t a = *XKeyboard::xKeycodeOf(kKeyA), s = *XKeyboard::xKeycodeOf(kKeyS);
    EXPECT_EQ(corePresses(other), (std::vector<std::uint8_t>{a, kLeftShift, s}))
        << "the client the keys went to lost its own key events";
}

TEST_F(XGlobalMonitorTest, KeysTypedIntoThisApplicationsWindowsAreNotSystemWide) {
    monitor();
    focusedWindow(display_->connection());
    typeKey(kKeyA);
    EXPECT_TRUE(seen_.empty());
    focusedWindow(server().connection());
    typeKey(kKeyA);
    EXPECT_EQ(seen_.size(), 2u);
}

TEST_F(XGlobalMonitorTest, ListensOnlyWhileAKeyMonitorExists) {
    focusedWindow(server().connection());
    auto clicks = EventMonitor::addGlobalMonitor(EventMaskBits::LeftMouseDown, [](const EventPtr&) {});
    EXPECT_FALSE(XGlobalMonitor::isListening()) << "a monitor of clicks needs no keys";
    monitor();
    EXPECT_TRUE(XGlobalMonitor::isListening());
    EventMonitor::removeMonitor(monitor_);
    monitor_.reset();
    EXPECT_FALSE(XGlobalMonitor::isListening());
    typeKey(kKeyA);
    EXPECT_TRUE(seen_.empty());
    EventMonitor::removeMonitor(clicks);
}

}  // namespace
