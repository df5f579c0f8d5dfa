// Carbon hot keys: a registration holds its combination session-wide (the bus name stands for it), a
// press reaches every installed handler with the hot key's id, the same combination may be held more
// than once inside one process and is let go with its last registration, and a combination nobody
// holds is an ordinary key press. Without a session bus the registrations are the process's own.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/foundation/RunLoop.h"
#include "platform/system/HotKeys.h"
#include "platform/system/Session.h"
#include "support/PrivateBus.h"
#include "support/TestSupport.h"

using namespace platform;

namespace {

constexpr ModifierFlags kCommandFlag = ModifierFlag::Command;
// Every registration in this file uses this signature, and onHotKey expects it on each press.
constexpr std::uint32_t kSignature = fourCharCode("TEST");

// Parallel vectors in arrival order: the hot key id and the event kind of each press.
struct Presses {
    std::vector<std::uint32_t> ids;
    std::vector<std::uint32_t> kinds;
};

// Reads the hot key id from the event's direct-object parameter. On failure it returns that status
// and records nothing. Otherwise it checks that the reported type and size match what was asked
// for before recording.
OSStatus onHotKey(EventHandlerCallRef, EventRef event, void* info) {
    auto& presses = *static_cast<Presses*>(info);
    EventHotKeyID id;
    std::uint32_t type = 0;
    std::size_t size = 0;
    OSStatus status =
        GetEventParameter(event, kEventParamDirectObject, typeEventHotKeyID, &type, sizeof id, &size, &id);
    if (status != noErr) return status;
    EXPECT_EQ(type, typeEventHotKeyID);
    EXPECT_EQ(size, sizeof id);
    EXPECT_EQ(id.signature, kSignature);
    presses.ids.push_back(id.id);
    presses.kinds.push_back(GetEventKind(event));
    return noErr;
}

class HotKeysTest : public ::testing::Test {
protected:
    void SetUp() override {
        Session::shared().reset();
        const EventTypeSpec pressed{kEventClassKeyboard, kEventHotKeyPressed};
        // The handler hears only hot-key-pressed events on the dispatcher target, with `presses`
        // as its user data.
        ASSERT_EQ(InstallEventHandler(GetEventDispatcherTarget(), onHotKey, 1, &pressed, &presses, &handler), noErr);
    }
    void TearDown() override {
        RemoveEventHandler(handler);
        Session::shared().reset();
    }
    // Every hot key here is held with cmdKey. The expected status lets a test check a refused
    // registration through the same helper.
    EventHotKeyRef hold(std::uint32_t keyCode, std::uint32_t id, OSStatus expected = noErr) {
        EventHotKeyRef ref;
        EXPECT_EQ(RegisterEventHotKey(keyCode, cmdKey, {kSignature, id}, GetEventDispatcherTarget(), 0, &ref),
                  expected);
        return ref;
    }

    xqtest::TempHome home;
    Presses presses;
    EventHandlerRef handler;
};

// Asks the bus daemon through dbus-send whether the name has an owner. Only the reply text
// "boolean true" counts, so a failing dbus-send reads as not held.
bool nameHeld(const std::string& name) {
    auto result = xqtest::runProgram({"dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
                                      "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner", "string:" + name});
    return result.output.find("boolean true") != std::string::npos;
}

}  // namespace

TEST_F(HotKeysTest, APressReachesTheHandlerWithEveryRegistrationsId) {
    xqtest::PrivateBus bus;
    auto first = hold(96, 1);
    auto second = hold(96, 2);  // the same combination again, inside this process
    ASSERT_TRUE(first && second);
    EXPECT_TRUE(nameHeld(HotKeys::busName(96, cmdKey)));
    EXPECT_EQ(HotKeys::pressHotKey(96, kCommandFlag), HotKeys::Press::HotKey);
    RunLoop::main().runPending();
    // Both registrations of the same combination are called, in the order they were registered.
    EXPECT_EQ(presses.ids, (std::vector<std::uint32_t>{1, 2}));
    EXPECT_EQ(presses.kinds, (std::vector<std::uint32_t>{kEventHotKeyPressed, kEventHotKeyPressed}));

    // Let go of one: the combination is still held by the other.
    EXPECT_EQ(UnregisterEventHotKey(first), noErr);
    // A second unregister of the same reference is refused, and the reference object itself stays
    // usable.
    EXPECT_EQ(UnregisterEventHotKey(first), paramErr);
    EXPECT_FALSE(first->isRegistered());
    EXPECT_TRUE(nameHeld(HotKeys::busName(96, cmdKey)));
    presses = {};
    EXPECT_EQ(HotKeys::pressHotKey(96, kCommandFlag), HotKeys::Press::HotKey);
    RunLoop::main().runPending();
    EXPECT_EQ(presses.ids, (std::vector<std::uint32_t>{2}));

    // Dropping the last reference lets go of the last registration and of the combination.
    second.reset();
    // The loop runs until the daemon stops reporting an owner, for at most 10 seconds.
    EXPECT_TRUE(RunLoop::main().runUntil([] { return !nameHeld(HotKeys::busName(96, cmdKey)); }, 10.0));
    EXPECT_EQ(HotKeys::registrationCount(), 0u);
    presses = {};
    // With no registration left the combination is an ordinary key press, and no handler is
    // called.
    EXPECT_EQ(HotKeys::pressHotKey(96, kCommandFlag), HotKeys::Press::Delivered);
    EXPECT_TRUE(presses.ids.empty());
}

TEST_F(HotKeysTest, ARemovedHandlerHearsNothing) {
    xqtest::PrivateBus bus;
    auto ref = hold(97, 7);
    ASSERT_TRUE(ref);
    EXPECT_EQ(RemoveEventHandler(handler), noErr);
    // The press still counts as a hot key because the registration holds the combination; only the
    // removed handler misses it.
    EXPECT_EQ(HotKeys::pressHotKey(97, kCommandFlag), HotKeys::Press::HotKey);
    RunLoop::main().runPending();
    EXPECT_TRUE(presses.ids.empty());
    UnregisterEventHotKey(ref);
}

TEST_F(HotKeysTest, BadArgumentsAreRefused) {
    xqtest::NoBus none;
    EventHotKeyRef ref;
    EXPECT_EQ(RegisterEventHotKey(96, cmdKey, {kSignature, 1}, GetEventDispatcherTarget(), 0, nullptr), paramErr);
    EXPECT_EQ(RegisterEventHotKey(96, cmdKey, {kSignature, 1}, nullptr, 0, &ref), paramErr);
    // Key codes above 0xFFFF are refused.
    EXPECT_EQ(RegisterEventHotKey(0x10000, cmdKey, {kSignature, 1}, GetEventDispatcherTarget(), 0, &ref), paramErr);
    EXPECT_EQ(UnregisterEventHotKey(nullptr), paramErr);
    // None of the refused calls left a registration behind.
    EXPECT_EQ(HotKeys::registrationCount(), 0u);

    CarbonEvent event(kEventClassKeyboard, kEventHotKeyPressed);
    EventHotKeyID id;
    EXPECT_EQ(GetEventParameter(nullptr, kEventParamDirectObject, typeEventHotKeyID, nullptr, sizeof id, nullptr, &id),
              paramErr);
    // An event without the parameter reports it as not found rather than as a bad argument.
    EXPECT_EQ(GetEventParameter(&event, kEventParamDirectObject, typeEventHotKeyID, nullptr, sizeof id, nullptr, &id),
              eventParameterNotFoundErr);
    event.setParameter(kEventParamDirectObject, typeEventHotKeyID, &id, sizeof id);
    // With the parameter present, asking for another type still reports it as not found, so the
    // type must match.
    EXPECT_EQ(
        GetEventParameter(&event, kEventParamDirectObject, fourCharCode("long"), nullptr, sizeof id, nullptr, &id),
        eventParameterNotFoundErr);
}

TEST_F(HotKeysTest, WithoutABusTheRegistrationsAreThisProcesssOwn) {
    xqtest::NoBus none;
    auto ref = hold(98, 3);
    ASSERT_TRUE(ref);
    EXPECT_EQ(HotKeys::registrationCount(), 1u);
    // Local dispatch matches the exact modifiers, so adding shift below finds nothing.
    EXPECT_TRUE(HotKeys::dispatchLocal(98, cmdKey));
    RunLoop::main().runPending();
    EXPECT_EQ(presses.ids, (std::vector<std::uint32_t>{3}));
    EXPECT_FALSE(HotKeys::dispatchLocal(98, cmdKey | shiftKey));
    EXPECT_EQ(UnregisterEventHotKey(ref), noErr);
    // After unregistering, the combination no longer dispatches locally.
    EXPECT_FALSE(HotKeys::dispatchLocal(98, cmdKey));
}
