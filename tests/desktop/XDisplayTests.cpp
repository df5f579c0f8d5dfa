// The process's connection to the X server: properties other clients wrote are checked before they
// are believed, and a server that goes away ends the application cleanly.

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/appkit/Application.h"
#include "platform/appkit/DesktopBackend.h"
#include "platform/appkit/XDisplay.h"
#include "platform/foundation/RunLoop.h"
#include "support/XServer.h"

using platform::XDisplay;
using xqtest::XDesktopScope;
using xqtest::XServer;

namespace {

// A property written by another client: the fixture's own connection stands for it.
void writeProperty(XServer& server, xcb_window_t window, xcb_atom_t property, xcb_atom_t type, std::uint8_t format,
                   const std::vector<std::uint8_t>& bytes) {
    // Items are whole values of format bits each: 16 bytes at format 32 are 4 items, at format 16
    // they are 8.
    auto items = static_cast<std::uint32_t>(bytes.size() / (format / 8));
    xcb_change_property(server.connection(), XCB_PROP_MODE_REPLACE, window, property, type, format, items,
                        bytes.data());
    // The sync makes the write land on the server before the read under test.
    server.sync();
}

}  // namespace

// The atom checks need the scope to have made X11 the backend: one name interned twice gives the
// same atom, two names give two.
TEST(XDisplay, ChoosesTheServerTheScopeNames) {
    XDesktopScope scope;
    ASSERT_EQ(platform::desktopBackend(), platform::DesktopBackend::X11);
    XDisplay* display = XDisplay::shared();
    ASSERT_NE(display, nullptr);
    EXPECT_EQ(display->atom("WM_PROTOCOLS"), display->atom("WM_PROTOCOLS"));
    EXPECT_NE(display->atom("WM_PROTOCOLS"), display->atom("WM_DELETE_WINDOW"));
}

TEST(XDisplay, PropertiesFromOtherClientsAreCheckedBeforeTheyAreBelieved) {
    XDesktopScope scope;
    XDisplay* display = XDisplay::shared();
    ASSERT_NE(display, nullptr);
    XServer& server = XServer::shared();
    xcb_atom_t property = display->atom("_XQ_TEST_PROPERTY");
    xcb_atom_t cardinal = XCB_ATOM_CARDINAL;

    struct Case {
        const char* what;
        xcb_atom_t type;
        std::uint8_t format;
        std::vector<std::uint8_t> bytes;
        bool believed;
    };
    std::vector<std::uint8_t> four(16, 1);
    std::vector<std::uint8_t> huge(1 << 20, 7);  // a megabyte where four numbers belong
    // Each case writes to the same root property with replace mode, so a read sees only that
    // case's data.
    const Case cases[] = {
        {"four numbers as asked", cardinal, 32, four, true},
        {"a string where numbers belong", XCB_ATOM_STRING, 8, four, false},
        {"16-bit items where 32-bit ones belong", cardinal, 16, four, false},
        {"a megabyte of numbers", cardinal, 32, huge, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        writeProperty(server, server.root(), property, c.type, c.format, c.bytes);
        // Asks for CARDINAL items, 4 of them; the 16-bit case offers 8 items of the wrong size and
        // the megabyte case 262144 items.
        auto read = display->readCardinals(server.root(), property, cardinal, 4);
        EXPECT_EQ(read.has_value(), c.believed);
        if (read && c.believed) {
            EXPECT_EQ(read->size(), 4u);
        }
    }
    // Written as UTF8_STRING, which readText is expected to accept.
    writeProperty(server, server.root(), property, display->atom("UTF8_STRING"), 8, {'o', 'k'});
    EXPECT_EQ(display->readText(server.root(), property), "ok");
    EXPECT_EQ(display->readText(server.root(), property, 1), std::nullopt);
    xcb_delete_property(server.connection(), server.root(), property);
    server.sync();
    // Once deleted, the property reads as absent, not as empty text.
    EXPECT_EQ(display->readText(server.root(), property), std::nullopt);
}

TEST(XDisplay, AServerThatGoesAwayEndsTheApplicationOnce) {
    // A server of the test's own, so killing it leaves the shared server for the other tests.
    XServer own;
    ASSERT_TRUE(own.running());
    XDesktopScope scope(own);
    XDisplay* display = XDisplay::shared();
    ASSERT_NE(display, nullptr);
    int losses = 0;
    auto registration = display->addLossHandler([&] { ++losses; });
    int terminations = 0;
    auto observer = platform::NotificationCenter::defaultCenter().addObserver(
        platform::kApplicationWillTerminateNotification, nullptr, nullptr,
        [&](const platform::Notification&) { ++terminations; });
    auto application = platform::Application::shared();
    // Resets the shared application first, so run below starts from a fresh application.
    application->resetForTesting();
    // The application is running its main loop when the server dies.
    platform::RunLoop::main().perform([&] { own.kill(); });
    platform::RunLoop::main().perform([&] { application->run(); });
    // Returns after the first loss or 20 seconds; the expectations then check that the loss was
    // handled once and ended the application once.
    platform::RunLoop::main().runUntil([&] { return losses > 0; }, 20.0);
    EXPECT_EQ(losses, 1);
    EXPECT_EQ(terminations, 1);
    // After the loss the shared display is gone, not left pointing at a dead connection.
    EXPECT_EQ(XDisplay::shared(), nullptr);
    platform::NotificationCenter::defaultCenter().removeObserver(observer);
    // Reset again, so later tests do not find the terminated application.
    application->resetForTesting();
}
