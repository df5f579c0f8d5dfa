// Hot keys as a user meets them, on both desktops: a combination this application registered is
// pressed on the keyboard and its handler hears it; a combination another application holds is
// refused until that application ends.

#include <memory>
#include <vector>

#include "desktop/DesktopBehaviour.h"
#include "platform/system/HotKeys.h"
#include "support/PrivateBus.h"

using namespace platform;
using xqtest::DesktopBehaviour;

namespace {

constexpr KeyCode kKeyK = 40;
constexpr std::uint32_t kSignature = fourCharCode("test");

class HotKeyBehaviour : public DesktopBehaviour {
protected:
    void SetUp() override {
        bus_ = std::make_unique<xqtest::PrivateBus>();
        ASSERT_TRUE(bus_->running());
        HotKeys::resetConnection();
        DesktopBehaviour::SetUp();
        const EventTypeSpec pressed{kEventClassKeyboard, kEventHotKeyPressed};
        ASSERT_EQ(
            InstallEventHandler(GetEventDispatcherTarget(), &HotKeyBehaviour::heard, 1, &pressed, &fired_, &handler_),
            noErr);
    }
    void TearDown() override {
        RemoveEventHandler(handler_);
        HotKeys::resetConnection();
        DesktopBehaviour::TearDown();
        bus_.reset();
    }

    static OSStatus heard(EventHandlerCallRef, EventRef event, void* userData) {
        EventHotKeyID id;
        if (GetEventParameter(event, kEventParamDirectObject, typeEventHotKeyID, nullptr, sizeof id, nullptr, &id) ==
            noErr)
            static_cast<std::vector<std::uint32_t>*>(userData)->push_back(id.id);
        return noErr;
    }

    OSStatus registerHotKey(std::uint32_t modifiers, std::uint32_t id, EventHotKeyRef* ref) {
        return RegisterEventHotKey(kKeyK, modifiers, {kSignature, id}, GetEventDispatcherTarget(), 0, ref);
    }

    // A second application, holding ⌘⌥K on the same desktop through its own connections.
    std::unique_ptr<xqtest::PeerProcess> startPeer() {
        return std::make_unique<xqtest::PeerProcess>(
            std::vector<std::string>{XQ_HOTKEY_PEER, std::to_string(kKeyK), "0x180000"},
            std::map<std::string, std::string>{{"XQ_DESKTOP", platform::desktopBackendName(GetParam())}});
    }

    std::vector<std::uint32_t> fired_;
    EventHandlerRef handler_;
    std::unique_ptr<xqtest::PrivateBus> bus_;
};

const ModifierFlags kCommandOption = ModifierFlags(ModifierFlag::Command) | ModifierFlag::Option;

TEST_P(HotKeyBehaviour, TheUsersPressReachesTheHandlerWithTheHotKeysID) {
    EventHotKeyRef hotKey, other;
    ASSERT_EQ(registerHotKey(cmdKey | optionKey, 7, &hotKey), noErr);
    ASSERT_EQ(registerHotKey(cmdKey | shiftKey, 8, &other), noErr);
    pressKey(kKeyK, kCommandOption);
    EXPECT_EQ(fired_, std::vector<std::uint32_t>{7});
    // Another combination of the same key is its own hot key; the key alone is none.
    pressKey(kKeyK, ModifierFlags(ModifierFlag::Command) | ModifierFlag::Shift);
    pressKey(kKeyK);
    EXPECT_EQ(fired_, (std::vector<std::uint32_t>{7, 8}));
    // Gone once unregistered.
    EXPECT_EQ(UnregisterEventHotKey(hotKey), noErr);
    pressKey(kKeyK, kCommandOption);
    EXPECT_EQ(fired_, (std::vector<std::uint32_t>{7, 8}));
}

TEST_P(HotKeyBehaviour, ACombinationAnotherApplicationHoldsIsRefusedUntilItEnds) {
    EventHotKeyRef hotKey;
    {
        auto peer = startPeer();
        ASSERT_TRUE(peer->waitForLine("ready"));
        ASSERT_EQ(peer->lines().front(), "registered 1");
        EXPECT_EQ(registerHotKey(cmdKey | optionKey, 1, &hotKey), eventHotKeyExistsErr);
        EventHotKeyRef other;
        EXPECT_EQ(registerHotKey(cmdKey | optionKey | shiftKey, 2, &other), noErr) << "another combination is free";
        // The user's press goes to the holder.
        pressKey(kKeyK, kCommandOption);
        EXPECT_TRUE(peer->waitForLine("fired 40 1572864"));
        EXPECT_TRUE(fired_.empty());
    }
    // The holder has ended: the combination is free as soon as the desktop has seen it go.
    OSStatus status = eventHotKeyExistsErr;
    EXPECT_TRUE(
        waitUntil([&] { return (status = registerHotKey(cmdKey | optionKey, 3, &hotKey)) != eventHotKeyExistsErr; }));
    ASSERT_EQ(status, noErr);
    pressKey(kKeyK, kCommandOption);
    EXPECT_EQ(fired_, std::vector<std::uint32_t>{3});
}

INSTANTIATE_DESKTOP_BEHAVIOUR(HotKeyBehaviour);

}  // namespace
