// Windows as the desktop lists them, on both desktops.

#include <optional>
#include <string>

#include "desktop/DesktopBehaviour.h"

using namespace platform;

namespace {

struct Listed {
    std::string title;
    Size inside;  // the content area
};

class WindowBehaviour : public xqtest::DesktopBehaviour {
protected:
    // The window as the desktop's window list shows it (the window manager's client list on the X
    // server, the window server's list in the simulated session).
    std::optional<Listed> listed(const WindowPtr& window) {
        auto size = listedSize(window);
        if (!size) return std::nullopt;
        return Listed{window->title, *size};
    }
};

}  // namespace

TEST_P(WindowBehaviour, AShownWindowIsListedWithItsTitleAndSize) {
    for (std::string title : {"Preferences", "快捷键 ⌘ 🎹"}) {
        SCOPED_TRACE(title);
        auto window = Window::make({100, 120, 360, 240}, WindowStyleMask::Titled | WindowStyleMask::Closable);
        window->title = title;
        EXPECT_FALSE(listed(window)) << "not listed before it is shown";
        window->makeKeyAndOrderFront();
        ASSERT_TRUE(waitUntil([&] { return listed(window).has_value(); }));
        auto shown = listed(window);
        EXPECT_EQ(shown->title, title);
        EXPECT_EQ(shown->inside, (Size{360, 240}));
        window->orderOut();
        EXPECT_TRUE(waitUntil([&] { return !listed(window).has_value(); })) << "not listed once ordered out";
        window->close();
    }
}

INSTANTIATE_DESKTOP_BEHAVIOUR(WindowBehaviour);
