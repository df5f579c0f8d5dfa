// The simulated session as a user works it: keys go through the session's hot keys and taps to the
// application, clicks and the wheel are sent to the window as the session sends them, the layout is
// the session's, and the window list is the window server's.

#include <cstdlib>
#include <memory>

#include "desktop/TestDesktop.h"
#include "platform/appkit/Application.h"
#include "platform/appkit/Desktop.h"
#include "platform/foundation/RunLoop.h"
#include "platform/system/HotKeys.h"
#include "platform/system/KeyboardLayout.h"
#include "platform/system/Session.h"
#include "platform/system/WindowServer.h"

namespace xqtest {

namespace {

class SimulatedTestDesktop final : public TestDesktop {
public:
    SimulatedTestDesktop() {
        platform::selectDesktopBackendForTesting(platform::DesktopBackend::Simulated);
        platform::KeyboardLayouts::setCurrent("us");
    }

    void pressKey(platform::KeyCode key, platform::ModifierFlags flags) override {
        // As a keyboard does: a hot key takes the press, else it goes to the applications.
        platform::HotKeys::pressHotKey(key, flags);
        platform::Session::shared().postKeyEvent(key, flags, false);
        settle();
    }

    void click(const platform::WindowPtr& window, platform::Point point) override {
        for (auto type : {platform::EventType::LeftMouseDown, platform::EventType::LeftMouseUp})
            send(window, platform::Event::mouseEvent(type, inWindow(window, point)));
        settle();
    }

    void movePointer(const platform::WindowPtr& window, platform::Point point) override {
        send(window, platform::Event::mouseEvent(platform::EventType::MouseMoved, inWindow(window, point)));
        settle();
    }

    void scrollWheel(const platform::WindowPtr& window, platform::Point point, int lines) override {
        for (int i = 0; i < std::abs(lines); ++i)
            send(window, platform::Event::scrollEvent(0, lines > 0 ? 1 : -1, false, {}, inWindow(window, point)));
        settle();
    }

    void setLayout(const std::string& name) override {
        platform::KeyboardLayouts::setCurrent(name);
        settle();
    }

    bool showsWithFocus(const platform::WindowPtr&) override {
        settle();
        return true;
    }

    std::optional<platform::Size> listedSize(const platform::WindowPtr& window) override {
        settle();
        auto list =
            platform::CGWindowListCopyWindowInfo(platform::kCGWindowListOptionOnScreenOnly, platform::kCGNullWindowID);
        if (!list) return std::nullopt;
        for (const auto& entry : *list) {
            const std::string* name = entry[platform::kCGWindowName].string();
            if (!name || *name != window->title) continue;
            const platform::Value& bounds = entry[platform::kCGWindowBounds];
            auto width = bounds["Width"].doubleValue(), height = bounds["Height"].doubleValue();
            if (!width || !height) return std::nullopt;
            return window->contentRectForFrameRect({0, 0, *width, *height}).size;
        }
        return std::nullopt;
    }

    void settle() override { platform::RunLoop::main().runPending(); }

private:
    static platform::Point inWindow(const platform::WindowPtr& window, platform::Point point) {
        return window->contentView()->convertPointTo(point, nullptr);
    }
    static void send(const platform::WindowPtr& window, const platform::EventPtr& event) {
        event->setWindow(window);
        platform::Window::dispatchApplicationEvent(event);
    }
};

}  // namespace

std::unique_ptr<TestDesktop> makeSimulatedTestDesktop() { return std::make_unique<SimulatedTestDesktop>(); }

}  // namespace xqtest
