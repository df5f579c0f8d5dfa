// Keys as the user's layout names them, on both desktops.

#include "desktop/DesktopBehaviour.h"
#include "platform/system/KeyboardLayout.h"

using xqtest::DesktopBehaviour;

namespace {

// What the current ASCII-capable layout types for a key, as a shortcut recorder shows it.
std::string typedBy(platform::KeyCode key) {
    auto source = platform::TISCopyCurrentASCIICapableKeyboardLayoutInputSource();
    auto layout = platform::TISGetInputSourceLayoutData(source);
    if (!layout) return {};
    char16_t text[8];
    std::size_t length = 0;
    std::uint32_t dead = 0;
    platform::UCKeyTranslate(layout.get(), key, platform::kUCKeyActionDisplay, 0, platform::LMGetKbdType(),
                             platform::kUCKeyTranslateNoDeadKeysMask, &dead, 8, &length, text);
    std::string result;
    for (std::size_t i = 0; i < length; ++i) result += static_cast<char>(text[i]);
    return result;
}

}  // namespace

class KeyboardBehaviour : public DesktopBehaviour {};

TEST_P(KeyboardBehaviour, KeyNamesFollowALayoutChange) {
    constexpr platform::KeyCode keyY = 16;
    EXPECT_EQ(typedBy(keyY), "y");
    setLayout("de");
    EXPECT_EQ(typedBy(keyY), "z");
    setLayout("us");
    EXPECT_EQ(typedBy(keyY), "y");
}

INSTANTIATE_DESKTOP_BEHAVIOUR(KeyboardBehaviour);
