/*
 * Gives each behaviour test its user actions by checking the target and then forwarding to the
 * `TestDesktop` made for the test's backend parameter. `SetUp` builds a temporary home, clears the
 * session, makes the desktop and the interface scope, marks the session trusted and brings this
 * application to the front. `TearDown` releases these in reverse order and puts the US layout
 * back. `type` turns characters into key presses through a fixed US key table. `typingCases` holds
 * the shared keystroke data that tests replay through `pressKey`.
 */
#include "desktop/DesktopBehaviour.h"

#include <cctype>
#include <cstdlib>
#include <string_view>

#include "platform/appkit/Application.h"
#include "platform/appkit/Desktop.h"
#include "platform/foundation/RunLoop.h"
#include "platform/system/KeyboardLayout.h"
#include "platform/system/Session.h"

namespace xqtest {

using namespace std::string_view_literals;
using platform::DesktopBackend;
using platform::ModifierFlag;

namespace {

// The virtual key and shift state that type `c` on the US layout.
std::optional<std::pair<platform::KeyCode, bool>> usKeyOf(char c) {
    // Indexed by virtual key code; NUL where the code is not a typing key.
    static constexpr std::string_view letters = "asdfhgzxcv\0bqweryt123465=97-80]ou[ip\0lj'k;\\,/nm."sv;
    // Space has no entry in the table, so it is handled before the scan and needs no Shift.
    if (c == ' ') return std::make_pair(platform::KeyCodes::Space, false);
    // Shift comes from case alone, and the lookup uses the lower-case letter, so 'H' and 'h' find
    // the same key.
    bool shift = std::isupper(static_cast<unsigned char>(c)) != 0;
    char lower = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // The position in the table is the key code: 'H' becomes 'h', found at index 4, giving (4,
    // true); a character not in the table, such as '!', gives nullopt.
    for (std::size_t code = 0; code < letters.size(); ++code)
        if (letters[code] == lower && lower != '\0') return std::make_pair(static_cast<platform::KeyCode>(code), shift);
    return std::nullopt;
}

}  // namespace

// Any backend whose name is not "x11" is labelled Simulated in the generated test names.
std::string backendName(const ::testing::TestParamInfo<DesktopBackend>& info) {
    return platform::desktopBackendName(info.param) == "x11" ? "X11" : "Simulated";
}

void DesktopBehaviour::SetUp() {
    home_ = std::make_unique<TempHome>();
    platform::Session::shared().reset();
    desktop_ = TestDesktop::make(GetParam());
    // A failed assertion here ends `SetUp` early, so `interface_` and the trusted, frontmost
    // session are never set up.
    ASSERT_TRUE(desktop_);
    interface_ = std::make_unique<InterfaceScope>();
    // The user's own application is in front, as when they work in its windows (a real desktop says
    // so by itself once its window is).
    platform::Session::setTrusted(true);
    platform::Desktop::shared().setFrontmostApplication(platform::Application::shared()->identifier());
}

// The layout is reset to "us" because `setLayout` in one test would otherwise carry into the next;
// `home_` goes last, after everything made while it existed.
void DesktopBehaviour::TearDown() {
    interface_.reset();
    desktop_.reset();
    platform::Session::shared().reset();
    platform::KeyboardLayouts::setCurrent("us");
    home_.reset();
}

void DesktopBehaviour::settle() { desktop_->settle(); }

bool DesktopBehaviour::waitUntil(const std::function<bool()>& condition, double seconds) {
    return desktop_->waitUntil(condition, seconds);
}

void DesktopBehaviour::pressKey(platform::KeyCode key, platform::ModifierFlags flags) {
    desktop_->pressKey(key, flags);
}

void DesktopBehaviour::type(const std::string& text) {
    for (char c : text) {
        auto key = usKeyOf(c);
        // On an untypable character the assertion returns from `type` only; the characters after
        // it are not pressed.
        ASSERT_TRUE(key) << "cannot type '" << c << "'";
        pressKey(key->first, key->second ? platform::ModifierFlags(ModifierFlag::Shift) : platform::ModifierFlags());
    }
}

void DesktopBehaviour::click(const platform::WindowPtr& window, platform::Point point) {
    ASSERT_TRUE(window);
    // The desktop places the click relative to the content view, so a window without one is
    // refused here.
    ASSERT_TRUE(window->contentView());
    desktop_->click(window, point);
}

void DesktopBehaviour::movePointer(const platform::WindowPtr& window, platform::Point point) {
    ASSERT_TRUE(window);
    ASSERT_TRUE(window->contentView());
    desktop_->movePointer(window, point);
}

void DesktopBehaviour::scrollWheel(const platform::ViewPtr& view, int lines) {
    ASSERT_TRUE(view);
    auto window = view->window();
    ASSERT_TRUE(window);
    // The target is the middle of the view's bounds, converted into content-view coordinates;
    // bounds at (0,0) sized 200×150 give (100,75) in the view before conversion.
    auto bounds = view->bounds();
    auto point = window->contentView()->convertPointFrom(
        {bounds.origin.x + bounds.size.width / 2, bounds.origin.y + bounds.size.height / 2}, view);
    desktop_->scrollWheel(window, point, lines);
}

void DesktopBehaviour::click(const platform::ViewPtr& view) {
    ASSERT_TRUE(view);
    auto window = view->window();
    ASSERT_TRUE(window);
    auto bounds = view->bounds();
    platform::Point middle{bounds.origin.x + bounds.size.width / 2, bounds.origin.y + bounds.size.height / 2};
    // The window overload checks the window and content view again before the desktop clicks.
    click(window, window->contentView()->convertPointFrom(middle, view));
}

void DesktopBehaviour::setLayout(const std::string& name) { desktop_->setLayout(name); }

const std::vector<TypingCase>& typingCases() {
    using platform::KeyCode;
    using platform::ModifierFlag;
    using platform::ModifierFlags;
    // These codes are the indices in `usKeyOf`'s table: a=0, s=1, h=4, e=14, y=16, i=34, '=' at
    // 24.
    constexpr KeyCode kA = 0, kS = 1, kH = 4, kE = 14, kY = 16, kI = 34, kGrave = 50, kEquals = 24;
    constexpr ModifierFlags kShift = ModifierFlag::Shift, kNone = {};
    // Built once on first call; for example, Delete after "hi" leaves "he", and the US y key (16)
    // types z under "de".
    static const std::vector<TypingCase> cases = {
        {"us", {{kH, kShift}, {kI, kNone}}, "Hi"},
        {"us", {{kH, kNone}, {kI, kNone}, {platform::KeyCodes::Delete, kNone}, {kE, kNone}}, "he"},
        {"de", {{kY, kNone}, {kA, kNone}}, "za"},
        // Dead keys: the accent right of ß, the circumflex left of 1, then the letter.
        {"de", {{kEquals, kNone}, {kE, kNone}}, "\u00E9"},
        {"de", {{kGrave, kNone}, {kA, kNone}, {kS, kNone}}, "\u00E2s"},
        {"ru", {{kA, kNone}, {kS, kNone}}, "\u0444\u044B"},
    };
    // The reference is to a function-local static, so it stays valid for the rest of the run.
    return cases;
}

}  // namespace xqtest
