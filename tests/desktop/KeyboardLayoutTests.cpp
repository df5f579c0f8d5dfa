// The keyboard layout on the X server: the server's own, named and translated as the user set it,
// and not changed by the application.

#include <gtest/gtest.h>
// The XKB protocol header names a member `explicit`, which C++ reserves.
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit

#include <cstdlib>
#include <string>

#include "platform/appkit/XDisplay.h"
#include "platform/appkit/XKeyboard.h"
#include "platform/foundation/RunLoop.h"
#include "platform/system/KeyboardLayout.h"
#include "support/XServer.h"

using namespace platform;
using xqtest::XDesktopScope;
using xqtest::XServer;

namespace {

constexpr KeyCode kKeyQ = 12, kKeyY = 16;

// What `layout` types for `key` at the first level.
std::string typed(const UCKeyboardLayoutPtr& layout, KeyCode key) {
    char16_t text[8];
    std::size_t length = 0;
    std::uint32_t dead = 0;
    UCKeyTranslate(layout.get(), key, kUCKeyActionDisplay, 0, LMGetKbdType(), kUCKeyTranslateNoDeadKeysMask, &dead, 8,
                   &length, text);
    std::string result;
    for (std::size_t i = 0; i < length; ++i) {
        char32_t c = text[i];
        if (c < 0x80) {
            result += static_cast<char>(c);
        } else {  // two-byte UTF-8 is enough for the letters here
            result += static_cast<char>(0xC0 | (c >> 6));
            result += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return result;
}

class XKeyboardLayoutTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(XServer::shared().running()) << xqtest::XServer::missing();
        scope_ = std::make_unique<XDesktopScope>(XServer::shared());
        setServerLayout("us");
    }
    void TearDown() override {
        setServerLayout("us");
        scope_.reset();
    }
    // As the user's `setxkbmap` does; answers once this process has read the new keymap.
    void setServerLayout(const std::string& layout) {
        ASSERT_TRUE(XServer::shared().setLayout(layout));
        auto* keyboard = XKeyboard::shared();
        ASSERT_NE(keyboard, nullptr);
        ASSERT_TRUE(RunLoop::main().runUntil(
            [&] {
                XDisplay::shared()->processPending();
                return keyboard->layoutName() == layout.substr(0, layout.find(','));
            },
            10.0));
        XDisplay::shared()->sync();
    }
    std::unique_ptr<XDesktopScope> scope_;
};

TEST_F(XKeyboardLayoutTest, TheLayoutIsTheServers) {
    struct Case {
        const char* layout;
        const char* q;       // what Q types in the current layout
        const char* asciiQ;  // what Q types in the ASCII-capable layout
    };
    const Case cases[] = {
        {"de", "q", "q"},
        {"fr", "a", "a"},
        // Russian types no Latin letters: names come from the last layout that did (French).
        {"ru", "\u0439", "a"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.layout);
        setServerLayout(c.layout);
        EXPECT_EQ(KeyboardLayouts::current(), c.layout);
        auto current = TISGetInputSourceLayoutData(TISCopyCurrentKeyboardLayoutInputSource());
        ASSERT_TRUE(current);
        EXPECT_EQ(current->name(), c.layout);
        EXPECT_EQ(typed(current, kKeyQ), c.q);
        EXPECT_EQ(typed(TISGetInputSourceLayoutData(TISCopyCurrentASCIICapableKeyboardLayoutInputSource()), kKeyQ),
                  c.asciiQ);
    }
}

TEST_F(XKeyboardLayoutTest, TheApplicationDoesNotChangeTheServersLayout) {
    setServerLayout("de");
    EXPECT_EQ(KeyboardLayouts::setCurrent("fr"), "de");
    EXPECT_EQ(KeyboardLayouts::current(), "de");
    EXPECT_EQ(XKeyboard::shared()->layoutName(), "de");
}

TEST_F(XKeyboardLayoutTest, TheCurrentGroupOfSeveralLayoutsIsTheCurrentLayout) {
    setServerLayout("us,de");
    EXPECT_EQ(KeyboardLayouts::current(), "us");
    EXPECT_EQ(typed(TISGetInputSourceLayoutData(TISCopyCurrentKeyboardLayoutInputSource()), kKeyY), "y");
    // The user switches to the second group, as a layout-switch key does.
    xcb_connection_t* c = XServer::shared().connection();
    std::free(xcb_xkb_use_extension_reply(c, xcb_xkb_use_extension(c, 1, 0), nullptr));
    std::free(xcb_request_check(c, xcb_xkb_latch_lock_state_checked(c, XCB_XKB_ID_USE_CORE_KBD, 0, 0, 1, 1, 0, 0, 0)));
    ASSERT_TRUE(RunLoop::main().runUntil(
        [&] {
            XDisplay::shared()->processPending();
            return KeyboardLayouts::current() == "de";
        },
        10.0));
    EXPECT_EQ(typed(TISGetInputSourceLayoutData(TISCopyCurrentKeyboardLayoutInputSource()), kKeyY), "z");
}

}  // namespace
