#include "desktop/DesktopBehaviour.h"

#include <cctype>
#include <cstdlib>
#include <string_view>

#include "platform/appkit/Application.h"
#include "platform/appkit/Desktop.h"
#include "platform/appkit/EventMonitor.h"
#include "platform/appkit/XDisplay.h"
#include "platform/appkit/XKeyboard.h"
#include "platform/foundation/RunLoop.h"
#include "platform/system/HotKeys.h"
#include "platform/system/KeyboardLayout.h"
#include "platform/system/Session.h"

namespace xqtest {

using namespace std::string_view_literals;
using platform::DesktopBackend;
using platform::ModifierFlag;

namespace {

// The X key codes of the left modifier keys, in the order a user presses them.
std::vector<std::uint8_t> heldKeys(platform::ModifierFlags flags) {
    std::vector<std::uint8_t> held;
    const std::pair<ModifierFlag, platform::KeyCode> keys[] = {{ModifierFlag::Control, platform::KeyCodes::Control},
                                                               {ModifierFlag::Option, platform::KeyCodes::Option},
                                                               {ModifierFlag::Shift, platform::KeyCodes::Shift},
                                                               {ModifierFlag::Command, platform::KeyCodes::Command}};
    for (auto [flag, key] : keys)
        if (flags.contains(flag)) held.push_back(*platform::XKeyboard::xKeycodeOf(key));
    return held;
}

// The virtual key and shift state that type `c` on the US layout.
std::optional<std::pair<platform::KeyCode, bool>> usKeyOf(char c) {
    // Indexed by virtual key code; NUL where the code is not a typing key.
    static constexpr std::string_view letters = "asdfhgzxcv\0bqweryt123465=97-80]ou[ip\0lj'k;\\,/nm."sv;
    if (c == ' ') return std::make_pair(platform::KeyCodes::Space, false);
    bool shift = std::isupper(static_cast<unsigned char>(c)) != 0;
    char lower = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (std::size_t code = 0; code < letters.size(); ++code)
        if (letters[code] == lower && lower != '\0') return std::make_pair(static_cast<platform::KeyCode>(code), shift);
    return std::nullopt;
}

}  // namespace

std::string backendName(const ::testing::TestParamInfo<DesktopBackend>& info) {
    return platform::desktopBackendName(info.param) == "x11" ? "X11" : "Simulated";
}

void DesktopBehaviour::SetUp() {
    home_ = std::make_unique<TempHome>();
    platform::Session::shared().reset();
    if (onX11()) {
        ASSERT_TRUE(server().running()) << xqtest::XServer::missing();
        desktop_ = std::make_unique<XDesktopScope>(server());
        setLayout("us");
    } else {
        platform::selectDesktopBackendForTesting(DesktopBackend::Simulated);
        platform::KeyboardLayouts::setCurrent("us");
    }
    interface_ = std::make_unique<InterfaceScope>();
    // The user's own application is in front, as when they work in its windows.
    platform::Session::setTrusted(true);
    if (!onX11()) platform::Desktop::shared().setFrontmostApplication(platform::Application::shared()->identifier());
}

void DesktopBehaviour::TearDown() {
    interface_.reset();
    desktop_.reset();
    platform::Session::shared().reset();
    platform::KeyboardLayouts::setCurrent("us");
    home_.reset();
}

void DesktopBehaviour::settle() {
    if (onX11()) {
        server().sync();
        if (auto* display = platform::XDisplay::shared()) display->sync();
    }
    platform::RunLoop::main().runPending();
}

bool DesktopBehaviour::waitUntil(const std::function<bool()>& condition, double seconds) {
    return platform::RunLoop::main().runUntil(
        [&] {
            if (onX11())
                if (auto* display = platform::XDisplay::shared()) display->processPending();
            return condition();
        },
        seconds);
}

void DesktopBehaviour::pressKey(platform::KeyCode key, platform::ModifierFlags flags) {
    if (onX11()) {
        auto code = platform::XKeyboard::xKeycodeOf(key);
        ASSERT_TRUE(code) << "no key has code " << key;
        server().tapKeycode(*code, heldKeys(flags));
    } else {
        // As a keyboard does: a hot key takes the press, else it goes to the applications.
        platform::HotKeys::pressHotKey(key, flags);
        platform::Session::shared().postKeyEvent(key, flags, false);
    }
    settle();
}

void DesktopBehaviour::type(const std::string& text) {
    for (char c : text) {
        auto key = usKeyOf(c);
        ASSERT_TRUE(key) << "cannot type '" << c << "'";
        pressKey(key->first, key->second ? platform::ModifierFlags(ModifierFlag::Shift) : platform::ModifierFlags());
    }
}

std::pair<int, int> DesktopBehaviour::onScreen(const platform::WindowPtr& window, platform::Point point) {
    settle();
    auto content = window->contentView();
    // A window just ordered front shows once the window manager has taken it.
    std::optional<xcb_window_t> x;
    waitUntil([&] { return (x = server().windowTitled(window->title)).has_value(); });
    EXPECT_TRUE(x) << "no window titled \"" << window->title << "\" on the server";
    if (!x) return {-1, -1};
    auto inside = server().geometry(*x);
    EXPECT_TRUE(inside);
    if (!inside) return {-1, -1};
    auto bounds = content->bounds();
    double fromTop = content->isFlipped() ? point.y - bounds.origin.y : bounds.origin.y + bounds.size.height - point.y;
    return {inside->x + static_cast<int>(point.x - bounds.origin.x), inside->y + static_cast<int>(fromTop)};
}

void DesktopBehaviour::sendMouse(const platform::WindowPtr& window, const platform::EventPtr& event) {
    event->setWindow(window);
    platform::Window::dispatchApplicationEvent(event);
}

void DesktopBehaviour::click(const platform::WindowPtr& window, platform::Point point) {
    ASSERT_TRUE(window);
    auto content = window->contentView();
    ASSERT_TRUE(content);
    if (onX11()) {
        auto [x, y] = onScreen(window, point);
        ASSERT_GE(x, 0);
        // The window manager sees a press first and lets it through when it likes: wait for the
        // release to reach the window.
        auto released = std::make_shared<bool>(false);
        auto monitor = platform::EventMonitor::addLocalMonitor(platform::EventMaskBits::LeftMouseUp,
                                                               [released](const platform::EventPtr& e) {
                                                                   *released = true;
                                                                   return e;
                                                               });
        server().click(x, y);
        EXPECT_TRUE(waitUntil([&] { return *released; })) << "the click did not reach the window";
        platform::EventMonitor::removeMonitor(monitor);
    } else {
        for (auto type : {platform::EventType::LeftMouseDown, platform::EventType::LeftMouseUp})
            sendMouse(window, platform::Event::mouseEvent(type, content->convertPointTo(point, nullptr)));
    }
    settle();
}

void DesktopBehaviour::movePointer(const platform::WindowPtr& window, platform::Point point) {
    ASSERT_TRUE(window);
    auto content = window->contentView();
    ASSERT_TRUE(content);
    if (onX11()) {
        auto [x, y] = onScreen(window, point);
        ASSERT_GE(x, 0);
        server().movePointer(x, y);
    } else {
        sendMouse(window, platform::Event::mouseEvent(platform::EventType::MouseMoved,
                                                      content->convertPointTo(point, nullptr)));
    }
    settle();
}

void DesktopBehaviour::scrollWheel(const platform::ViewPtr& view, int lines) {
    ASSERT_TRUE(view);
    auto window = view->window();
    ASSERT_TRUE(window);
    auto bounds = view->bounds();
    auto point = window->contentView()->convertPointFrom(
        {bounds.origin.x + bounds.size.width / 2, bounds.origin.y + bounds.size.height / 2}, view);
    if (onX11()) {
        auto [x, y] = onScreen(window, point);
        ASSERT_GE(x, 0);
        auto steps = std::make_shared<int>(0);
        auto monitor = platform::EventMonitor::addLocalMonitor(platform::EventMaskBits::ScrollWheel,
                                                               [steps](const platform::EventPtr& e) {
                                                                   ++*steps;
                                                                   return e;
                                                               });
        for (int i = 0; i < std::abs(lines); ++i) server().click(x, y, lines > 0 ? 4 : 5);
        EXPECT_TRUE(waitUntil([&] { return *steps == std::abs(lines); })) << "the wheel did not reach the window";
        platform::EventMonitor::removeMonitor(monitor);
    } else {
        auto inWindow = window->contentView()->convertPointTo(point, nullptr);
        for (int i = 0; i < std::abs(lines); ++i)
            sendMouse(window, platform::Event::scrollEvent(0, lines > 0 ? 1 : -1, false, {}, inWindow));
    }
    settle();
}

void DesktopBehaviour::click(const platform::ViewPtr& view) {
    ASSERT_TRUE(view);
    auto window = view->window();
    ASSERT_TRUE(window);
    auto bounds = view->bounds();
    platform::Point middle{bounds.origin.x + bounds.size.width / 2, bounds.origin.y + bounds.size.height / 2};
    click(window, window->contentView()->convertPointFrom(middle, view));
}

void DesktopBehaviour::setLayout(const std::string& name) {
    if (onX11()) {
        ASSERT_TRUE(server().setLayout(name));
        auto* keyboard = platform::XKeyboard::shared();
        ASSERT_NE(keyboard, nullptr);
        waitUntil([&] { return keyboard->layoutName() == name; });
    } else {
        platform::KeyboardLayouts::setCurrent(name);
    }
    settle();
}

const std::vector<TypingCase>& typingCases() {
    using platform::KeyCode;
    using platform::ModifierFlag;
    using platform::ModifierFlags;
    constexpr KeyCode kA = 0, kS = 1, kH = 4, kE = 14, kY = 16, kI = 34, kGrave = 50, kEquals = 24;
    constexpr ModifierFlags kShift = ModifierFlag::Shift, kNone = {};
    static const std::vector<TypingCase> cases = {
        {"us", {{kH, kShift}, {kI, kNone}}, "Hi"},
        {"us", {{kH, kNone}, {kI, kNone}, {platform::KeyCodes::Delete, kNone}, {kE, kNone}}, "he"},
        {"de", {{kY, kNone}, {kA, kNone}}, "za"},
        // Dead keys: the accent right of ß, the circumflex left of 1, then the letter.
        {"de", {{kEquals, kNone}, {kE, kNone}}, "\u00E9"},
        {"de", {{kGrave, kNone}, {kA, kNone}, {kS, kNone}}, "\u00E2s"},
        {"ru", {{kA, kNone}, {kS, kNone}}, "\u0444\u044B"},
    };
    return cases;
}

}  // namespace xqtest
