// Hot keys on the X server: held as grabs on the root window, with the lock keys' variants, given
// back when the last registration goes, and grabbed again when the keymap moves Num Lock.

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <vector>

#include "platform/appkit/XDisplay.h"
#include "platform/appkit/XKeyboard.h"
#include "platform/foundation/RunLoop.h"
#include "platform/system/HotKeys.h"
#include "support/XServer.h"

using namespace platform;
using xqtest::XDesktopScope;
using xqtest::XServer;

namespace {

// The virtual key code of K on the standard Mac keyboard, turned into an X code through
// XKeyboard::xKeycodeOf where the tests need one.
constexpr KeyCode kKeyK = 40;
// X key codes (evdev + 8) of keys the standard Mac keyboard has no virtual code for, or that tests
// press directly.
constexpr std::uint8_t kCapsLock = 66, kNumLock = 77, kLeftAlt = 64, kLeftSuper = 133;

// Every test runs on the shared server under its own scope with the us layout, a freshly reset hot
// key connection, and a handler that appends the ID of each pressed hot key to fired_.
class XHotKeysTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server().running()) << xqtest::XServer::missing();
        scope_ = std::make_unique<XDesktopScope>(server());
        ASSERT_TRUE(server().setLayout("us"));
        // Reset here and in TearDown, so the registrations a test makes begin and end with that
        // test.
        HotKeys::resetConnection();
        display_ = XDisplay::shared();
        ASSERT_NE(display_, nullptr);
        keyboard_ = XKeyboard::shared();
        ASSERT_NE(keyboard_, nullptr);
        // Only presses are installed here; a test that checks releases installs its own handler.
        const EventTypeSpec pressed{kEventClassKeyboard, kEventHotKeyPressed};
        ASSERT_EQ(
            InstallEventHandler(GetEventDispatcherTarget(), &XHotKeysTest::heard, 1, &pressed, &fired_, &handler_),
            noErr);
    }
    void TearDown() override {
        RemoveEventHandler(handler_);
        HotKeys::resetConnection();
        // The next test finds the keyboard as the server starts it.
        server().setLayout("us");
        scope_.reset();
    }

    static XServer& server() { return XServer::shared(); }

    // Appends the hot key's id to the vector given as userData; an event whose ID cannot be read
    // is ignored and still answered with noErr.
    static OSStatus heard(EventHandlerCallRef, EventRef event, void* userData) {
        EventHotKeyID id;
        if (GetEventParameter(event, kEventParamDirectObject, typeEventHotKeyID, nullptr, sizeof id, nullptr, &id) ==
            noErr)
            static_cast<std::vector<std::uint32_t>*>(userData)->push_back(id.id);
        return noErr;
    }

    OSStatus registerK(std::uint32_t id, EventHotKeyRef* ref) {
        // Every registration is K with Command and Option under the same signature, so only id
        // tells them apart in fired_.
        return RegisterEventHotKey(kKeyK, cmdKey | optionKey, {fourCharCode("test"), id}, GetEventDispatcherTarget(), 0,
                                   ref);
    }

    // The user presses ⌘⌥K; answers once this process has handled what it caused.
    void pressCommandOptionK() {
        // Left Super stands for Command and left Alt for Option, the Mod4 and Mod1 of
        // kCommandOption.
        server().tapKeycode(*XKeyboard::xKeycodeOf(kKeyK), {kLeftAlt, kLeftSuper});
        display_->sync();
    }
    // Locks or unlocks a lock key, and waits until this process's keyboard state says so.
    void toggle(std::uint8_t lockKey) {
        server().tapKeycode(lockKey);
        display_->sync();
    }

    // Whether another client (the fixture's connection) can grab `mask` + K on the root now; the
    // grab goes back at once.
    bool anotherClientCanGrab(std::uint16_t mask) {
        // Waits for this process's requests to reach the server, so a grab it just made or gave
        // back is in effect before the fixture's connection tries.
        display_->sync();  // this process's requests are through
        xcb_connection_t* c = server().connection();
        std::uint8_t key = *XKeyboard::xKeycodeOf(kKeyK);
        // X refuses a key grab that another client already holds for the same key and modifiers,
        // so an error here means this process holds that exact variant.
        auto* error = xcb_request_check(
            c, xcb_grab_key_checked(c, 1, server().root(), mask, key, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
        if (error) {
            std::free(error);
            return false;
        }
        // The test grab goes back at once, so the check leaves the combination as it found it.
        xcb_ungrab_key(c, key, server().root(), mask);
        server().sync();
        return true;
    }

    // Super (Command) sets Mod4 and Alt (Option) sets Mod1 on the server's us layout.
    static constexpr std::uint16_t kCommandOption = XCB_MOD_MASK_4 | XCB_MOD_MASK_1;

    std::unique_ptr<XDesktopScope> scope_;
    XDisplay* display_ = nullptr;
    XKeyboard* keyboard_ = nullptr;
    std::vector<std::uint32_t> fired_;
    EventHandlerRef handler_;
};

TEST_F(XHotKeysTest, FiresWithTheLockKeysOn) {
    EventHotKeyRef hotKey;
    ASSERT_EQ(registerK(1, &hotKey), noErr);
    struct Case {
        const char* what;
        std::vector<std::uint8_t> locks;
        std::uint16_t lit;  // the modifier bits the locks set
    };
    const Case cases[] = {
        {"no lock", {}, 0},
        {"Caps Lock", {kCapsLock}, XCB_MOD_MASK_LOCK},
        {"Num Lock", {kNumLock}, XCB_MOD_MASK_2},
        {"Caps Lock and Num Lock", {kCapsLock, kNumLock}, XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fired_.clear();
        // Each lock is turned on, the press is made, and the lock is turned off again at the end,
        // so every case starts with all locks off.
        for (auto lock : c.locks) toggle(lock);
        // Checks the locks really took before pressing: Caps Lock sets the Lock bit and Num Lock
        // sets Mod2 on this layout.
        EXPECT_EQ(keyboard_->currentXState() & (XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2), c.lit);
        pressCommandOptionK();
        EXPECT_EQ(fired_, std::vector<std::uint32_t>{1});
        for (auto lock : c.locks) toggle(lock);
    }
}

TEST_F(XHotKeysTest, TheReleaseFollowsThePressEvenWhenTheModifiersAreLetGoFirst) {
    EventHotKeyRef hotKey;
    ASSERT_EQ(registerK(5, &hotKey), noErr);
    std::vector<std::uint32_t> released;
    const EventTypeSpec releasedSpec{kEventClassKeyboard, kEventHotKeyReleased};
    EventHandlerRef releaseHandler;
    ASSERT_EQ(InstallEventHandler(GetEventDispatcherTarget(), &XHotKeysTest::heard, 1, &releasedSpec, &released,
                                  &releaseHandler),
              noErr);
    std::uint8_t k = *XKeyboard::xKeycodeOf(kKeyK);
    // Pressed Super, Alt, K and released in the same order, so both modifiers are up before K is
    // let go.
    for (std::uint8_t key : {kLeftSuper, kLeftAlt, k}) server().keyDown(key);
    server().sync();
    display_->sync();
    // The press alone fires; nothing is released yet.
    EXPECT_EQ(fired_, std::vector<std::uint32_t>{5});
    EXPECT_TRUE(released.empty());
    for (std::uint8_t key : {kLeftSuper, kLeftAlt, k}) server().keyUp(key);
    server().sync();
    display_->sync();
    EXPECT_EQ(released, std::vector<std::uint32_t>{5});
    // The release does not fire the pressed handler a second time.
    EXPECT_EQ(fired_, std::vector<std::uint32_t>{5});
    RemoveEventHandler(releaseHandler);
}

TEST_F(XHotKeysTest, TheGrabGoesBackWithTheLastRegistrationOfTheCombination) {
    EventHotKeyRef first, second;
    ASSERT_EQ(registerK(1, &first), noErr);
    ASSERT_EQ(registerK(2, &second), noErr) << "one process may register a combination twice";
    pressCommandOptionK();
    // One press fires both registrations, in the order they were registered.
    EXPECT_EQ(fired_, (std::vector<std::uint32_t>{1, 2}));
    EXPECT_FALSE(anotherClientCanGrab(kCommandOption));

    ASSERT_EQ(UnregisterEventHotKey(first), noErr);
    EXPECT_FALSE(anotherClientCanGrab(kCommandOption)) << "the second registration still holds it";
    // The remaining registration still holds the Caps Lock variant, not only the plain
    // combination.
    EXPECT_FALSE(anotherClientCanGrab(kCommandOption | XCB_MOD_MASK_LOCK));

    ASSERT_EQ(UnregisterEventHotKey(second), noErr);
    // Adding 0 makes each value a plain int; after the last registration goes, every lock variant
    // of the combination is free again.
    for (int locks : {0, XCB_MOD_MASK_LOCK + 0, XCB_MOD_MASK_2 + 0, XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2})
        EXPECT_TRUE(anotherClientCanGrab(static_cast<std::uint16_t>(kCommandOption | locks))) << "locks " << locks;
}

TEST_F(XHotKeysTest, AnotherClientsGrabOfOneVariantRefusesTheCombinationAndLeavesNothingGrabbed) {
    xcb_connection_t* c = server().connection();
    std::uint8_t key = *XKeyboard::xKeycodeOf(kKeyK);
    // The other client holds only the Num Lock variant; registration must then fail as a whole.
    const std::uint16_t numLocked = kCommandOption | XCB_MOD_MASK_2;
    ASSERT_EQ(xcb_request_check(c, xcb_grab_key_checked(c, 1, server().root(), numLocked, key, XCB_GRAB_MODE_ASYNC,
                                                        XCB_GRAB_MODE_ASYNC)),
              nullptr);
    EventHotKeyRef hotKey;
    EXPECT_EQ(registerK(1, &hotKey), eventHotKeyExistsErr);
    // The refused registration is not counted.
    EXPECT_EQ(HotKeys::registrationCount(), 0u);
    // The variants this process was granted before the refusal went back.
    EXPECT_TRUE(anotherClientCanGrab(kCommandOption));
    EXPECT_TRUE(anotherClientCanGrab(kCommandOption | XCB_MOD_MASK_LOCK));
    xcb_ungrab_key(c, key, server().root(), numLocked);
    server().sync();
    // With the other client's grab gone, the same combination registers.
    EXPECT_EQ(registerK(1, &hotKey), noErr);
}

// The modifier map of the server with Num Lock's key moved from Mod2 to Mod3, as a user's xmodmap
// may do; false when the server refused it.
bool moveNumLockToMod3(XServer& server) {
    xcb_connection_t* c = server.connection();
    // The reply holds 8 rows of keycodes_per_modifier codes each, in the order Shift, Lock,
    // Control, Mod1 to Mod5, so row 4 is Mod2 and row 5 is Mod3.
    auto* reply = xcb_get_modifier_mapping_reply(c, xcb_get_modifier_mapping(c), nullptr);
    if (!reply) return false;
    int per = reply->keycodes_per_modifier;
    std::vector<xcb_keycode_t> codes(xcb_get_modifier_mapping_keycodes(reply),
                                     xcb_get_modifier_mapping_keycodes(reply) + 8 * per);
    std::free(reply);
    constexpr int mod2 = 4, mod3 = 5;
    bool moved = false;
    // With 4 codes per modifier, Mod2's slots are codes[16..19] and Mod3's codes[20..23]; Num Lock
    // is cleared from the first.
    for (int i = 0; i < per; ++i)
        if (codes[static_cast<std::size_t>(mod2 * per + i)] == kNumLock)
            codes[static_cast<std::size_t>(mod2 * per + i)] = 0;
    // Num Lock goes into the first empty Mod3 slot; with none empty the function answers false
    // before asking the server.
    for (int i = 0; i < per && !moved; ++i)
        if (codes[static_cast<std::size_t>(mod3 * per + i)] == 0) {
            codes[static_cast<std::size_t>(mod3 * per + i)] = kNumLock;
            moved = true;
        }
    if (!moved) return false;
    auto* set = xcb_set_modifier_mapping_reply(
        c, xcb_set_modifier_mapping(c, static_cast<std::uint8_t>(per), codes.data()), nullptr);
    // The server can answer with a status other than success instead of an error, for instance
    // while a key being moved is held down.
    bool ok = set && set->status == XCB_MAPPING_STATUS_SUCCESS;
    std::free(set);
    return ok;
}

TEST_F(XHotKeysTest, AKeymapThatMovesNumLockIsGrabbedAgain) {
    EventHotKeyRef hotKey;
    ASSERT_EQ(registerK(1, &hotKey), noErr);
    EXPECT_EQ(keyboard_->numLockMask(), XCB_MOD_MASK_2);
    // The keyboard's generation changes when it reloads the modifier map, which is how the wait
    // below knows the change was read.
    auto before = keyboard_->generation();
    ASSERT_TRUE(moveNumLockToMod3(server()));
    ASSERT_TRUE(RunLoop::main().runUntil(
        [&] {
            // Nothing else handles this process's events while this wait runs, so they are
            // processed here.
            display_->processPending();
            return keyboard_->generation() != before;
        },
        10.0));
    display_->sync();
    // Num Lock now sets Mod3, so the lock variants to grab are different from before.
    ASSERT_EQ(keyboard_->numLockMask(), XCB_MOD_MASK_3);

    toggle(kNumLock);
    // With the new map, Num Lock sets Mod3 and not Mod2.
    EXPECT_EQ(keyboard_->currentXState() & (XCB_MOD_MASK_2 | XCB_MOD_MASK_3), XCB_MOD_MASK_3);
    pressCommandOptionK();
    // The press fires only if the hot key was grabbed again with the Mod3 variant.
    EXPECT_EQ(fired_, std::vector<std::uint32_t>{1});
    toggle(kNumLock);
    // The Mod3 variant is held by this process, while the Mod2 variant from the old map is free.
    EXPECT_FALSE(anotherClientCanGrab(kCommandOption | XCB_MOD_MASK_3));
    EXPECT_TRUE(anotherClientCanGrab(kCommandOption | XCB_MOD_MASK_2)) << "the old variant went back";
}

}  // namespace
