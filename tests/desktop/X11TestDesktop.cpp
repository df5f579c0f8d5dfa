// A private X server (Xvfb with openbox) as a user works it: keys and the pointer through XTest, the
// layout through the server's keyboard settings, the window list from the window manager.

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include "desktop/TestDesktop.h"
#include "platform/appkit/EventMonitor.h"
#include "platform/appkit/XDisplay.h"
#include "platform/appkit/XKeyboard.h"
#include "platform/foundation/RunLoop.h"
#include "support/XServer.h"

namespace xqtest {

namespace {

using platform::ModifierFlag;

// The X key codes of the left modifier keys, in the order a user presses them.
std::vector<std::uint8_t> heldKeys(platform::ModifierFlags flags) {
    // Flags are checked in a fixed order, so Shift|Command yields Shift's X code and then
    // Command's, whatever order the caller combined them in.
    std::vector<std::uint8_t> held;
    const std::pair<ModifierFlag, platform::KeyCode> keys[] = {{ModifierFlag::Control, platform::KeyCodes::Control},
                                                               {ModifierFlag::Option, platform::KeyCodes::Option},
                                                               {ModifierFlag::Shift, platform::KeyCodes::Shift},
                                                               {ModifierFlag::Command, platform::KeyCodes::Command}};
    for (auto [flag, key] : keys)
        if (flags.contains(flag)) held.push_back(*platform::XKeyboard::xKeycodeOf(key));
    return held;
}

class X11TestDesktop final : public TestDesktop {
public:
    // Without a server this records a non-fatal failure and leaves scope_ null; started() reports
    // that, so makeX11TestDesktop returns nullptr rather than a desktop with nothing behind it.
    X11TestDesktop() {
        EXPECT_TRUE(server().running()) << XServer::missing();
        if (!server().running()) return;
        scope_ = std::make_unique<XDesktopScope>(server());
    }
    bool started() const { return scope_ != nullptr; }

    void pressKey(platform::KeyCode key, platform::ModifierFlags flags) override {
        auto code = platform::XKeyboard::xKeycodeOf(key);
        ASSERT_TRUE(code) << "no key has code " << key;
        // The codes from heldKeys are passed along with the key, in heldKeys' order.
        server().tapKeycode(*code, heldKeys(flags));
        settle();
    }

    void click(const platform::WindowPtr& window, platform::Point point) override {
        auto [x, y] = onScreen(window, point);
        ASSERT_GE(x, 0);
        // The window manager sees a press first and lets it through when it likes: wait for the
        // release to reach the window.
        auto released = std::make_shared<bool>(false);
        // The flag is shared with the handler through a shared_ptr, so the wait below reads what
        // the handler wrote.
        auto monitor = platform::EventMonitor::addLocalMonitor(platform::EventMaskBits::LeftMouseUp,
                                                               [released](const platform::EventPtr& e) {
                                                                   *released = true;
                                                                   // The event is handed back from the handler.
                                                                   return e;
                                                               });
        server().click(x, y);
        EXPECT_TRUE(waitUntil([&] { return *released; })) << "the click did not reach the window";
        // The monitor is removed once the release is seen (or the wait gives up), so it does not
        // outlive this click.
        platform::EventMonitor::removeMonitor(monitor);
        settle();
    }

    void movePointer(const platform::WindowPtr& window, platform::Point point) override {
        auto [x, y] = onScreen(window, point);
        ASSERT_GE(x, 0);
        server().movePointer(x, y);
        settle();
    }

    void scrollWheel(const platform::WindowPtr& window, platform::Point point, int lines) override {
        auto [x, y] = onScreen(window, point);
        ASSERT_GE(x, 0);
        // Counts scroll events as this process handles them; the wait below needs one per step
        // sent.
        auto steps = std::make_shared<int>(0);
        auto monitor = platform::EventMonitor::addLocalMonitor(platform::EventMaskBits::ScrollWheel,
                                                               [steps](const platform::EventPtr& e) {
                                                                   ++*steps;
                                                                   return e;
                                                               });
        // X reports the wheel as buttons 4 (up) and 5 (down), one click per step: lines = -3 sends
        // three clicks of button 5 and waits for three scroll events; lines = 0 sends nothing and
        // the wait holds at once.
        for (int i = 0; i < std::abs(lines); ++i) server().click(x, y, lines > 0 ? 4 : 5);
        EXPECT_TRUE(waitUntil([&] { return *steps == std::abs(lines); })) << "the wheel did not reach the window";
        platform::EventMonitor::removeMonitor(monitor);
        settle();
    }

    void setLayout(const std::string& name) override {
        ASSERT_TRUE(server().setLayout(name));
        auto* keyboard = platform::XKeyboard::shared();
        ASSERT_NE(keyboard, nullptr);
        // The server takes the layout before this process's keyboard has read it, so this waits
        // until the keyboard reports the new name.
        waitUntil([&] { return keyboard->layoutName() == name; });
        settle();
    }

    bool showsWithFocus(const platform::WindowPtr& window) override {
        // Holds only once the server has a window with this title and its focus is that window.
        bool shown = waitUntil([&] {
            auto x = server().windowTitled(window->title);
            return x && server().focus() == *x;
        });
        settle();
        return shown;
    }

    std::optional<platform::Size> listedSize(const platform::WindowPtr& window) override {
        settle();
        auto x = server().windowTitled(window->title);
        if (!x) return std::nullopt;
        auto inside = server().geometry(*x);
        if (!inside) return std::nullopt;
        return platform::Size{double(inside->width), double(inside->height)};
    }

    // The server connection is synced first, then this process's own, so events caused by the
    // fixture's requests have arrived before the run loop handles what is pending.
    void settle() override {
        server().sync();
        if (auto* display = platform::XDisplay::shared()) display->sync();
        platform::RunLoop::main().runPending();
    }

protected:
    // Handles only events already read; unlike settle it does not round-trip to the server, which
    // keeps each look at a waitUntil condition short.
    void pump() override {
        if (auto* display = platform::XDisplay::shared()) display->processPending();
    }

private:
    static XServer& server() { return XServer::shared(); }

    // Where `point` of the window's content view is on the server's screen; (-1, -1) when the window
    // is not there.
    std::pair<int, int> onScreen(const platform::WindowPtr& window, platform::Point point) {
        // Settling first lets this process's requests for the window reach the server before it is
        // looked up by title.
        settle();
        auto content = window->contentView();
        // A window just ordered front shows once the window manager has taken it.
        std::optional<xcb_window_t> x;
        // The lookup result is kept in x by the condition itself, so the window found is the one
        // used below.
        waitUntil([&] { return (x = server().windowTitled(window->title)).has_value(); });
        EXPECT_TRUE(x) << "no window titled \"" << window->title << "\" on the server";
        if (!x) return {-1, -1};
        auto inside = server().geometry(*x);
        EXPECT_TRUE(inside);
        if (!inside) return {-1, -1};
        auto bounds = content->bounds();
        // The distance from the top of the content view: unflipped with origin (0, 0) and height
        // 240, point.y = 40 gives 200; flipped, it is point.y minus the origin's y.
        double fromTop =
            content->isFlipped() ? point.y - bounds.origin.y : bounds.origin.y + bounds.size.height - point.y;
        // The geometry's x and y are added to the offsets in the content view, which assumes the
        // listed geometry starts where the content view does.
        return {inside->x + static_cast<int>(point.x - bounds.origin.x), inside->y + static_cast<int>(fromTop)};
    }

    std::unique_ptr<XDesktopScope> scope_;
};

}  // namespace

// Every X desktop starts on the us layout, the layout the behaviour tests expect.
std::unique_ptr<TestDesktop> makeX11TestDesktop() {
    auto desktop = std::make_unique<X11TestDesktop>();
    if (!desktop->started()) return nullptr;
    desktop->setLayout("us");
    return desktop;
}

}  // namespace xqtest
