// The X server's keyboard: its own keymap, read again when the server's layout changes, and key
// presses translated as the user's layout types them.

#include <gtest/gtest.h>

#include "platform/appkit/KeyCodes.h"
#include "platform/appkit/XKeyboard.h"
#include "platform/foundation/RunLoop.h"
#include "support/XServer.h"

using platform::XKeyboard;
using xqtest::XDesktopScope;
using xqtest::XServer;
namespace KeyCodes = platform::KeyCodes;

namespace {
constexpr platform::KeyCode kKeyY = 16;  // the key US keyboards label Y
}

TEST(XKeyboard, FollowsTheServersLayout) {
    XServer server;
    ASSERT_TRUE(server.running()) << xqtest::XServer::missing();
    XDesktopScope scope(server);
    ASSERT_TRUE(server.setLayout("us"));
    XKeyboard* keyboard = XKeyboard::shared();
    ASSERT_NE(keyboard, nullptr);
    std::uint8_t y = *XKeyboard::xKeycodeOf(kKeyY);
    EXPECT_EQ(keyboard->layoutName(), "us");
    EXPECT_EQ(keyboard->translate(y, 0, true).characters, "y");

    int reloads = 0;
    auto handler = keyboard->addKeymapHandler([&] { ++reloads; });
    auto before = keyboard->generation();
    ASSERT_TRUE(server.setLayout("de"));
    platform::RunLoop::main().runUntil([&] { return keyboard->generation() != before; }, 10.0);
    EXPECT_GE(reloads, 1);
    EXPECT_EQ(keyboard->layoutName(), "de");
    // German keyboards swap Y and Z.
    auto key = keyboard->translate(y, 0, true);
    EXPECT_EQ(key.characters, "z");
    EXPECT_EQ(key.keyCode, kKeyY);
}

TEST(XKeyboard, DeadKeysComposeWithTheNextKey) {
    XServer server;
    ASSERT_TRUE(server.running()) << xqtest::XServer::missing();
    XDesktopScope scope(server);
    ASSERT_TRUE(server.setLayout("de"));
    XKeyboard* keyboard = XKeyboard::shared();
    ASSERT_NE(keyboard, nullptr);
    platform::RunLoop::main().runUntil([&] { return keyboard->layoutName() == "de"; }, 10.0);
    // On a German keyboard the key right of ß is the dead acute accent.
    std::uint8_t dead = *XKeyboard::xKeycodeOf(24);  // the US "=" key
    std::uint8_t e = *XKeyboard::xKeycodeOf(14);     // E
    EXPECT_EQ(keyboard->translate(dead, 0, true).characters, "");
    EXPECT_EQ(keyboard->translate(e, 0, true).characters, "\u00e9");
    EXPECT_EQ(keyboard->translate(e, 0, true).characters, "e");
}

TEST(XKeyboard, ModifierMasksMapBothWays) {
    using platform::ModifierFlag;
    platform::ModifierFlags all = {ModifierFlag::Shift, ModifierFlag::Control, ModifierFlag::Option,
                                   ModifierFlag::Command, ModifierFlag::CapsLock};
    EXPECT_EQ(XKeyboard::flagsOfXState(XKeyboard::xStateOfFlags(all)), all);
    EXPECT_EQ(XKeyboard::xKeycodeOf(KeyCodes::Space), 65);
    EXPECT_EQ(platform::keyCodeOfEvdevKey(57), KeyCodes::Space);
}
