// The hot-key manager: registration ids, pausing, the modifier and Option rules, clashes with menus
// and system shortcuts, the Option tap on 15.0–15.2 with its one-second watch and the alert-sound
// silencing, and hot keys held across two processes on a private bus.

#include <gtest/gtest.h>

#include "XQKit/XQShortcutManager.h"
#include "platform/appkit/Application.h"
#include "platform/foundation/DistributedNotificationCenter.h"
#include "platform/foundation/ProcessInfo.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/system/AlertVolume.h"
#include "platform/system/Session.h"
#include "platform/system/SymbolicHotKeys.h"
#include "platform/appkit/UserResponses.h"
#include "support/PrivateBus.h"
#include "support/InterfaceSupport.h"
#include "support/TestSupport.h"

using namespace platform;
using namespace XQKit;

namespace {

// The five modifier flags the manager's rules work with; device-specific bits are added only where
// a press must show that they are ignored.
constexpr ModifierFlags kShift = ModifierFlag::Shift, kControl = ModifierFlag::Control, kOption = ModifierFlag::Option,
                        kCommand = ModifierFlag::Command, kFunction = ModifierFlag::Function;

// Each test gets its own temporary home, private bus, manual clock and interface scope, so
// preference files, bus names, timers and alerts do not carry over from one test to the next.
class ShortcutManagerTest : public ::testing::Test {
protected:
    // Clears the shared session, the queued alert answers and any forced system version, so a test
    // starts untrusted on the real version unless it calls onSystem or setTrusted.
    void SetUp() override {
        Session::shared().reset();
        UserResponses::shared().reset();
        ProcessInfo::processInfo().setOperatingSystemVersion(std::nullopt);
        setMainMenu(nullptr);
        // System Settings opens the panes' links.
        Dictionary urlType{{"CFBundleURLSchemes", Array{Value("x-apple.systempreferences")}}};
        // A bundle claiming the x-apple.systempreferences scheme gives the Accessibility pane's
        // link a handler, so opening it can be recorded instead of failing.
        xqtest::makeAppBundle(home / "Applications", "System Settings", "com.apple.systempreferences", "15.0",
                              Dictionary{{"CFBundleURLTypes", Array{Value(urlType)}}});
    }
    // Drops the manager first, so its registrations, tap and timer are gone before the shared
    // session and application are reset; the application reset also clears a terminating state
    // left by an alert test.
    void TearDown() override {
        manager.reset();
        setMainMenu(nullptr);
        Session::shared().reset();
        UserResponses::shared().reset();
        ProcessInfo::processInfo().setOperatingSystemVersion(std::nullopt);
        Application::shared()->resetForTesting();
    }
    // The version is read when a manager is made, for example to decide whether it gets a trust
    // watch, so onSystem must come before fresh().
    void onSystem(int major, int minor) { ProcessInfo::processInfo().setOperatingSystemVersion({{major, minor, 0}}); }
    // A manager of its own, made on the system version in force.
    XQShortcutManager& fresh() {
        // Replacing the pointer releases the previous manager unless something else still holds
        // it.
        manager = XQShortcutManager::make();
        return *manager;
    }
    static XQShortcutPtr S(std::uint16_t keyCode, ModifierFlags flags) { return XQShortcut::make(keyCode, flags); }
    // Hot-key actions are posted to the main queue instead of run during the press, so a test runs
    // the pending work before counting calls.
    static void turn() { RunLoop::main().runPending(); }
    // Reads the alert volume through the audio-services property; -1 remains if the read fails,
    // and the status check reports that failure.
    static float alertVolume() {
        float volume = -1;
        std::uint32_t size = sizeof volume;
        EXPECT_EQ(AudioServicesGetProperty(kAudioServicesPropertySystemAlertVolume, 0, nullptr, &size, &volume), 0);
        return volume;
    }

    xqtest::TempHome home;
    xqtest::PrivateBus bus;
    xqtest::ManualClockScope clock;
    xqtest::InterfaceScope interface;
    std::shared_ptr<XQShortcutManager> manager;
};

TEST_F(ShortcutManagerTest, RegisterPauseContinueUnregister) {
    auto& m = fresh();
    int fired = 0;
    auto shortcut = S(96, kCommand);  // Command+F5
    // The id counter is shared by every manager in the process, so ids are checked against its
    // value before registering and never as fixed numbers.
    std::uint32_t before = XQShortcutManager::hotKeyCounter();
    ASSERT_TRUE(m.register_(shortcut, [&] { ++fired; }));
    EXPECT_EQ(XQShortcutManager::hotKeyCounter(), before + 1);
    EXPECT_EQ(m.hotKeys().at(shortcut)->carbonID, before + 1);
    // A different but equal shortcut is found registered, so lookup goes by key code and flags and
    // not by object identity.
    EXPECT_TRUE(m.isRegisterd(S(96, kCommand)));

    // HotKey means a registered hot key claimed the press.
    EXPECT_EQ(HotKeys::pressHotKey(96, kCommand), HotKeys::Press::HotKey);
    EXPECT_EQ(fired, 0) << "actions run later, on the main queue";
    turn();
    EXPECT_EQ(fired, 1);

    m.pauseMonitor(S(96, kCommand));
    // Pausing twice leaves one entry, so the paused set holds each shortcut once.
    m.pauseMonitor(S(96, kCommand));
    EXPECT_EQ(m.ignoreHotKeys().size(), 1u);
    // A paused shortcut stays registered with the system and its press is still claimed; only the
    // action is skipped.
    EXPECT_EQ(HotKeys::pressHotKey(96, kCommand), HotKeys::Press::HotKey) << "paused, still registered";
    turn();
    EXPECT_EQ(fired, 1);
    m.continueMonitor(S(96, kCommand));
    HotKeys::pressHotKey(96, kCommand);
    turn();
    EXPECT_EQ(fired, 2);

    // A later registration of an equal shortcut replaces the earlier one, with the next id.
    int second = 0;
    // The replaced registration's action is dropped, as fired stays at 2 below, and the new one
    // takes the next id.
    ASSERT_TRUE(m.register_(S(96, kCommand), [&] { ++second; }));
    EXPECT_EQ(m.hotKeys().size(), 1u);
    EXPECT_EQ(m.hotKeys().begin()->second->carbonID, before + 2);
    HotKeys::pressHotKey(96, kCommand);
    turn();
    EXPECT_EQ(fired, 2);
    EXPECT_EQ(second, 1);

    // The list form of pauseMonitor pauses each shortcut it is given.
    m.pauseMonitor(std::vector<XQShortcutPtr>{S(96, kCommand)});
    m.unregister(S(96, kCommand));
    EXPECT_TRUE(m.ignoreHotKeys().empty()) << "unregister also drops the pause";
    EXPECT_FALSE(m.isRegisterd(shortcut));
    // Delivered means no hot key claimed the press, so the system registration is gone too.
    EXPECT_EQ(HotKeys::pressHotKey(96, kCommand), HotKeys::Press::Delivered) << "an ordinary key press now";
    turn();
    EXPECT_EQ(second, 1);
}

TEST_F(ShortcutManagerTest, AFailedRegistrationConsumesAnId) {
    // On 15.1 with an untrusted session, an Option-only shortcut is refused after an alert.
    onSystem(15, 1);
    auto& m = fresh();
    std::uint32_t before = XQShortcutManager::hotKeyCounter();
    ASSERT_TRUE(m.register_(S(0, kCommand), [] {}));
    // Button index 1 is the Cancel answer to the alert that the refused registration shows.
    UserResponses::shared().answer(UserResponse::button(1));  // Cancel
    EXPECT_FALSE(m.register_(S(0, kOption), [] {})) << "Option-only, untrusted";
    ASSERT_TRUE(m.register_(S(1, kCommand), [] {}));
    EXPECT_EQ(m.hotKeys().at(S(0, kCommand))->carbonID, before + 1);
    // The refused registration still took id before + 2, so the next successful one gets before +
    // 3.
    EXPECT_EQ(m.hotKeys().at(S(1, kCommand))->carbonID, before + 3);
    m.unregisterAllShortcuts();
    EXPECT_TRUE(m.hotKeys().empty());
    // Unregistering everything also releases the system registrations, not just the manager's
    // table.
    EXPECT_EQ(HotKeys::registrationCount(), 0u);
}

TEST_F(ShortcutManagerTest, ForeignOrUnknownHotKeyEventsRunNothing) {
    auto& m = fresh();
    int fired = 0;
    ASSERT_TRUE(m.register_(S(97, kCommand), [&] { ++fired; }));
    std::uint32_t id = m.hotKeys().begin()->second->carbonID;
    // Another signature and an id nobody has, each through a registration of its own.
    EventHotKeyRef foreign, unknown;
    // This registration uses another signature with an id the manager does own, so the manager
    // must check the signature as well as the id.
    ASSERT_EQ(RegisterEventHotKey(98, cmdKey, {fourCharCode("ABCD"), id}, GetEventDispatcherTarget(), 0, &foreign), 0);
    // This one uses the manager's signature with an id it never gave out, so the lookup by id must
    // find nothing and run nothing.
    ASSERT_EQ(RegisterEventHotKey(99, cmdKey, {kXQHotKeySignature, id + 1000}, GetEventDispatcherTarget(), 0, &unknown),
              0);
    HotKeys::pressHotKey(98, kCommand);
    HotKeys::pressHotKey(99, kCommand);
    turn();
    EXPECT_EQ(fired, 0);
    HotKeys::pressHotKey(97, kCommand);
    turn();
    EXPECT_EQ(fired, 1);
    // The manager does not own these two registrations, so they are released here by hand.
    UnregisterEventHotKey(foreign);
    UnregisterEventHotKey(unknown);
}

TEST_F(ShortcutManagerTest, ModifierAndOptionRules) {
    struct Valid {
        std::uint16_t keyCode;
        ModifierFlags flags;
        bool valid;
    };
    auto& m = fresh();
    // A function key may stand alone, but a letter needs Command, Control or Option; Shift or
    // Function by themselves, or no flags, are not enough.
    for (const Valid& c : std::vector<Valid>{{96, {}, true},      // F5 alone
                                             {90, {}, true},      // F20
                                             {0, kShift, false},  // Shift+A
                                             {0, kFunction, false},
                                             {0, {}, false},
                                             {0, kOption, true},
                                             {49, kControl, true},
                                             {0, kCommand, true}})
        EXPECT_EQ(m.valid(S(c.keyCode, c.flags)), c.valid) << c.keyCode << " " << std::hex << c.flags.toRaw();

    struct OptionCase {
        int minor;
        bool trusted;
        std::uint16_t keyCode;
        ModifierFlags flags;
        bool valid;
    };
    // On 15.1 untrusted, key 0 with Option alone or with Option and Shift is refused; adding
    // Command or Function, being trusted, key 49, or a version from 15.3 on lets it through.
    for (const OptionCase& c : std::vector<OptionCase>{{1, false, 49, kOption, true},
                                                       {1, false, 0, kOption, false},
                                                       {1, false, 0, kOption | kShift, false},
                                                       {1, false, 0, kOption | kCommand, true},
                                                       {1, false, 0, kOption | kFunction, true},
                                                       {1, true, 0, kOption, true},
                                                       {0, false, 0, kOption, false},
                                                       {3, false, 0, kOption, true},
                                                       {5, false, 0, kOption | kShift, true}}) {
        onSystem(15, c.minor);
        Session::setTrusted(c.trusted);
        // The version rule is a single threshold inside 15: minors below 3 count as affected, 15.3
        // and 15.5 do not.
        EXPECT_EQ(XQShortcutManager::optionModifierInvalidInCurrentSystem(), c.minor < 3);
        EXPECT_EQ(m.validWithOptionModifier(S(c.keyCode, c.flags)), c.valid)
            << "15." << c.minor << " trusted " << c.trusted << " key " << c.keyCode;
    }
    onSystem(15, 1);
    Session::setTrusted(false);
    // An empty list passes, while a list is refused as soon as any one of its shortcuts would be
    // refused.
    EXPECT_TRUE(m.validWithOptionModifier(std::vector<XQShortcutPtr>{}));
    EXPECT_FALSE(m.validWithOptionModifier(std::vector<XQShortcutPtr>{S(0, kCommand), S(1, kOption)}));
}

TEST_F(ShortcutManagerTest, MenuKeyEquivalentsClash) {
    auto& m = fresh();
    auto menu = Menu::make("Main");
    auto app = Menu::make("App");
    // A lowercase equivalent means Command alone, while the uppercase "Q" below stands for
    // Command+Shift, as the second case shows.
    app->addItem("Quit", "terminate:", "q");
    app->addItem("Quit All", "terminateAll:", "Q");
    app->addItem(MenuItem::separator());
    // An item's own modifier mask replaces plain Command, so this one matches only Command+Option
    // on key 31.
    auto options = MenuItem::make("Options", "options:", "o", kCommand | kOption);
    app->addItem(options);
    auto top = MenuItem::make("App");
    top->setSubmenu(app);
    menu->addItem(top);
    struct Case {
        std::uint16_t keyCode;
        ModifierFlags flags;
        bool taken;
    };
    // Item equivalents are matched through the submenu, with the flags compared exactly, so a
    // subset or superset of the item's modifiers does not clash.
    for (const Case& c : std::vector<Case>{{12, kCommand, true},           // "q": Command+Q
                                           {12, kCommand | kShift, true},  // "Q": Command+Shift+Q
                                           {12, kOption, false},
                                           {31, kCommand | kOption, true},  // in a submenu, with its mask
                                           {31, kCommand, false},
                                           {55, kCommand, false}})  // a key without text
        EXPECT_EQ(m.alreadyTaken(S(c.keyCode, c.flags), menu), c.taken)
            << c.keyCode << " " << std::hex << c.flags.toRaw();
    // No menu means nothing to clash with.
    EXPECT_FALSE(m.alreadyTaken(S(12, kCommand), nullptr));

    setMainMenu(menu);
    // The system check also looks at the application's main menu, so this menu's Command+Q now
    // counts.
    EXPECT_TRUE(m.alreadyTakenBySystem(S(12, kCommand))) << "the main menu counts as taken";
}

TEST_F(ShortcutManagerTest, SystemShortcutsClashWhenEnabled) {
    auto& m = fresh();
    std::string path = home / "Library/Preferences/com.apple.symbolichotkeys.plist";
    // No file: the defaults of a fresh account.
    EXPECT_TRUE(m.alreadyTakenBySystem(S(49, kCommand)));
    EXPECT_TRUE(m.alreadyTakenBySystem(S(49, kControl)));
    EXPECT_TRUE(m.alreadyTakenBySystem(S(20, kCommand | kShift)));
    EXPECT_FALSE(m.alreadyTakenBySystem(S(49, kOption)));

    // The entry shape the reader expects: an enabled flag and a "standard" value whose parameters
    // carry the key code second and the flags third.
    auto entry = [](bool enabled, std::int64_t keyCode, ModifierFlags flags) {
        return Value(Dictionary{
            {"enabled", Value(enabled)},
            {"value", Value(Dictionary{{"parameters", Value(Array{Value(65535), Value(keyCode), Value(flags.toRaw())})},
                                       {"type", Value("standard")}})}});
    };
    // Entry "64" switches off the Command+49 default, and entry "200" adds a combination of the
    // user's own that is enabled.
    xqtest::writePlist(
        path, Dictionary{{"AppleSymbolicHotKeys", Value(Dictionary{{"64", entry(false, 49, kCommand)},
                                                                   {"200", entry(true, 3, kControl | kOption)}})}});
    EXPECT_FALSE(m.alreadyTakenBySystem(S(49, kCommand))) << "switched off by the user";
    EXPECT_TRUE(m.alreadyTakenBySystem(S(3, kControl | kOption))) << "one of the user's own";

    // A damaged file counts as missing and is left as it is.
    xqtest::writeFile(path, "not a property list");
    EXPECT_TRUE(m.alreadyTakenBySystem(S(49, kCommand)));
    EXPECT_EQ(xqtest::readFile(path), "not a property list");

    std::optional<Array> list;
    // Even with the damaged file in place, the system call succeeds and returns a non-empty list,
    // the defaults.
    EXPECT_EQ(CopySymbolicHotKeys(list), 0);
    ASSERT_TRUE(list);
    EXPECT_FALSE(list->empty());
}

TEST_F(ShortcutManagerTest, OptionOnlyOn15_1IsServedByTheTapWhenTrusted) {
    onSystem(15, 1);
    Session::setTrusted(true);
    auto& m = fresh();
    // On 15.1 the trust watch exists from the moment the manager is made, before anything is
    // registered.
    ASSERT_NE(m.timer(), nullptr);
    int fired = 0;
    // Registering while trusted puts the shortcut on an event tap instead of a system hot key, so
    // its reference stays null.
    ASSERT_TRUE(m.register_(S(0, kOption), [&] { ++fired; }));
    ASSERT_NE(m.tap(), nullptr);
    EXPECT_EQ(m.tap()->location(), EventTapLocation::HID);
    EXPECT_EQ(m.tap()->eventsOfInterest(), 0x400u);
    EXPECT_EQ(m.hotKeys().begin()->second->hotKeyRef, nullptr) << "no system hot key";
    // The alert volume starts at full, the value read when the preference is unset.
    ASSERT_FLOAT_EQ(alertVolume(), 1.0f);

    // Device-specific bits are stripped before matching, so this still matches Option+key 0, and
    // the tap swallows the press.
    EXPECT_EQ(HotKeys::pressHotKey(0, kOption | ModifierFlag::DeviceLeftOption | ModifierFlag::NonCoalesced),
              HotKeys::Press::Swallowed)
        << "device bits are ignored";
    turn();
    EXPECT_EQ(fired, 1);
    // After a match the current alert volume is saved and then set to 0.
    EXPECT_TRUE(m.alertVolumeMuted());
    EXPECT_FLOAT_EQ(m.savedAlertVolume(), 1.0f);
    EXPECT_FLOAT_EQ(alertVolume(), 0.0f);
    // Other combinations go on.
    EXPECT_EQ(HotKeys::pressHotKey(0, kOption | kCommand), HotKeys::Press::Delivered);
    EXPECT_EQ(HotKeys::pressHotKey(1, kOption), HotKeys::Press::Delivered);
    // Paused: the key goes on too.
    m.pauseMonitor(S(0, kOption));
    EXPECT_EQ(HotKeys::pressHotKey(0, kOption), HotKeys::Press::Delivered);
    m.continueMonitorAllShortcuts();

    // The next system beep gives the volume back.
    NSBeep();
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return !m.alertVolumeMuted(); }, 10));
    EXPECT_FLOAT_EQ(alertVolume(), 1.0f);
}

TEST_F(ShortcutManagerTest, OptionOnlyOn15_1AsksForAccessibilityWhenUntrusted) {
    onSystem(15, 1);
    auto& m = fresh();
    xqtest::LaunchRecorder launches;
    // Button 0 answers "To Authorize", which opens the Accessibility privacy pane; the
    // registration is still refused.
    UserResponses::shared().answer(UserResponse::button(0));  // To Authorize
    EXPECT_FALSE(m.register_(S(0, kOption | kShift), [] {}));
    auto shown = UserResponses::shared().presented();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].title, localizedShortcutText("Kind tips"));
    EXPECT_EQ(shown[0].message, localizedShortcutText("Accessibility Tips"));
    EXPECT_EQ(shown[0].buttons,
              (std::vector<std::string>{localizedShortcutText("To Authorize"), localizedShortcutText("Cancel")}));
    // The link is opened through the scheme that the System Settings bundle from SetUp registers.
    EXPECT_EQ(
        launches.openedURLs(),
        std::vector<std::string>{"x-apple.systempreferences:com.apple.preference.security?Privacy_Accessibility"});
    // A refused registration leaves no entry and creates no tap.
    EXPECT_TRUE(m.hotKeys().empty());
    EXPECT_EQ(m.tap(), nullptr);
}

TEST_F(ShortcutManagerTest, TheWatchFollowsTrustEverySecond) {
    onSystem(15, 2);
    auto& m = fresh();
    // The first check runs at once and finds the session untrusted.
    clock.advance(0.001);
    EXPECT_EQ(m.tap(), nullptr) << "untrusted";
    Session::setTrusted(true);
    // Trust granted after a check is seen only at the next check, one second after the first.
    clock.advance(0.5);
    EXPECT_EQ(m.tap(), nullptr) << "not yet checked";
    // At a little over one second the second check finds trust and makes the tap and its run-loop
    // source.
    clock.advance(0.5);
    ASSERT_NE(m.tap(), nullptr);
    EXPECT_NE(m.runloopSource(), nullptr);
    // The system times the tap out: it goes, and the next check makes a new one.
    Session::shared().disableTapsByTimeout();
    turn();
    EXPECT_EQ(m.tap(), nullptr);
    clock.advance(1.0);
    EXPECT_NE(m.tap(), nullptr);
    // Losing trust removes the tap and its source at the next tick, leaving no tap in the session.
    Session::setTrusted(false);
    clock.advance(1.0);
    EXPECT_EQ(m.tap(), nullptr);
    EXPECT_EQ(m.runloopSource(), nullptr);
    EXPECT_TRUE(Session::shared().taps().empty());

    // Elsewhere there is no watch.
    onSystem(15, 5);
    // On 15.5 the manager makes no timer at all.
    EXPECT_EQ(fresh().timer(), nullptr);
}

TEST_F(ShortcutManagerTest, AnUnreadableAlertVolumeIsNotSilenced) {
    onSystem(15, 1);
    Session::setTrusted(true);
    auto global = UserDefaults::globalDomain();
    // A text stored under the alert-volume preference makes the volume unreadable.
    global->set(kAlertVolumePreference, Value("loud"));
    global->synchronize();
    auto& m = fresh();
    int fired = 0;
    ASSERT_TRUE(m.register_(S(0, kOption), [&] { ++fired; }));
    testing::internal::CaptureStdout();
    // The press is still swallowed and its action still runs; only the silencing is skipped, with
    // an error printed to standard output.
    EXPECT_EQ(HotKeys::pressHotKey(0, kOption), HotKeys::Press::Swallowed);
    std::string out = testing::internal::GetCapturedStdout();
    turn();
    EXPECT_EQ(fired, 1);
    EXPECT_EQ(out, "Error getting alert volume: -1500\n");
    // Nothing was saved, so the volume is never marked muted.
    EXPECT_FALSE(m.alertVolumeMuted());
}

TEST_F(ShortcutManagerTest, OptionAlertClearsOrLeadsToSettings) {
    auto& m = fresh();
    int cleared = 0;
    // Button 1 runs the clear callback once and shows the Option message.
    UserResponses::shared().answer(UserResponse::button(1));
    m.showAuthAccessibilityOrClearAlertForOptionModifier([&] { ++cleared; });
    EXPECT_EQ(cleared, 1);
    EXPECT_EQ(UserResponses::shared().presented().back().message, localizedShortcutText("Option Modifier Tips"));

    xqtest::LaunchRecorder launches;
    // Button 0 opens the settings link without running the callback, then quits the application
    // one second later on the manual clock.
    UserResponses::shared().answer(UserResponse::button(0));
    m.showAuthAccessibilityOrClearAlertForOptionModifier([&] { ++cleared; });
    EXPECT_EQ(cleared, 1);
    EXPECT_EQ(launches.openedURLs().size(), 1u);
    EXPECT_FALSE(Application::shared()->isTerminating());
    clock.advance(1.0);
    EXPECT_TRUE(Application::shared()->isTerminating()) << "quits a second later";
}

TEST_F(ShortcutManagerTest, AlertVolumeIsAGlobalPreferenceThatAnnouncesChanges) {
    std::vector<std::string> heard;
    int token = 0;
    auto& center = DistributedNotificationCenter::defaultCenter();
    // One observer for both notifications records their names in the order they arrive.
    for (const char* name : {kAlertVolumeChangedNotification, kSystemBeepNotification})
        center.addObserver(&token, name, [&](const std::string& n, const auto&) { heard.push_back(n); });
    EXPECT_FLOAT_EQ(alertVolume(), 1.0f) << "unset: full volume";
    float quiet = 0.4f;
    // Setting the volume writes it into the global preferences file and posts the change
    // notification.
    EXPECT_EQ(AudioServicesSetProperty(kAudioServicesPropertySystemAlertVolume, 0, nullptr, sizeof quiet, &quiet), 0);
    EXPECT_FLOAT_EQ(alertVolume(), 0.4f);
    auto stored = PropertyList::parse(*xqtest::readFile(home / "Library/Preferences/.GlobalPreferences.plist"));
    ASSERT_TRUE(stored);
    EXPECT_NEAR((*stored)[kAlertVolumePreference].doubleValue().value_or(-1), 0.4, 1e-6);
    // The beep posts its own notification after the earlier change notification, which the loop
    // waits for, up to 10 seconds.
    NSBeep();
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return heard.size() == 2; }, 10));
    EXPECT_EQ(heard, (std::vector<std::string>{kAlertVolumeChangedNotification, kSystemBeepNotification}));
    center.removeObserver(&token, std::nullopt);

    // Bad requests are refused without touching anything.
    float volume = 0;
    // A size of 2 bytes is smaller than a float, so the read is refused with a size error.
    std::uint32_t small = 2;
    EXPECT_EQ(AudioServicesGetProperty(kAudioServicesPropertySystemAlertVolume, 0, nullptr, &small, &volume),
              kAudioServicesBadPropertySizeError);
    // An unknown property is refused as unsupported.
    EXPECT_EQ(AudioServicesSetProperty(fourCharCode("abcd"), 0, nullptr, sizeof quiet, &quiet),
              kAudioServicesUnsupportedPropertyError);
    // Neither refused call changed the stored volume.
    EXPECT_FLOAT_EQ(alertVolume(), 0.4f);
}

// ---- two processes ----------------------------------------------------------------------------------

bool nameHeld(const std::string& name) {
    // Asks the bus daemon, through dbus-send, whether anyone owns the name, and looks for the
    // reply's true value in the printed text.
    auto result = xqtest::runProgram({"dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
                                      "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner", "string:" + name});
    return result.output.find("boolean true") != std::string::npos;
}

TEST_F(ShortcutManagerTest, AnotherProcessHoldsTheCombinationUntilItEnds) {
    auto& m = fresh();
    // A combination is held as a bus name built from the key code and the Carbon modifiers, so a
    // second process can see that it is taken.
    std::string name = HotKeys::busName(96, cmdKey);
    {
        // The peer is given key code and flag pairs: 96 with 0x100000, 0 with 0x80000 and 97 with
        // 0x100000, and prints "registered n" for each pair and then "ready".
        xqtest::PeerProcess peer({XQ_HOTKEY_PEER, "96", "0x100000", "0", "0x80000", "97", "0x100000"});
        ASSERT_TRUE(peer.waitForLine("ready"));
        EXPECT_EQ(peer.lines(), (std::vector<std::string>{"registered 1", "registered 2", "registered 3", "ready"}));

        EventHotKeyRef ref;
        // While the peer holds the name, even a raw registration of that combination fails,
        // whatever its signature and id.
        EXPECT_EQ(RegisterEventHotKey(96, cmdKey, {kXQHotKeySignature, 1}, GetEventDispatcherTarget(), 0, &ref),
                  eventHotKeyExistsErr);
        EXPECT_FALSE(m.register_(S(96, kCommand), [] {}));
        // Only the exact combination is held, so adding Shift leaves a free name.
        EXPECT_TRUE(m.register_(S(96, kCommand | kShift), [] {})) << "another combination is free";

        // The press goes to the holder, which reports the key code and the flags in decimal,
        // 1048576 being 0x100000.
        EXPECT_EQ(HotKeys::pressHotKey(96, kCommand), HotKeys::Press::HotKey);
        ASSERT_TRUE(peer.waitForLine("fired 96 1048576"));
        // The session tool presses key 0 with 0x80000 from a third process, prints the press
        // result, and the peer reports that press too.
        auto viaTool = xqtest::runProgram({std::string(XQ_TOOLS_DIR) + "/xq-session", "hotkey", "0", "0x80000"});
        EXPECT_EQ(viaTool.output, "hotkey\n") << viaTool.error;
        ASSERT_TRUE(peer.waitForLine("fired 0 524288"));
    }
    // The holder is gone, and so is its hold.
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return !nameHeld(name); }, 10));
    int fired = 0;
    // With the hold gone, the same combination registers here and fires in this process.
    EXPECT_TRUE(m.register_(S(96, kCommand), [&] { ++fired; }));
    EXPECT_EQ(HotKeys::pressHotKey(96, kCommand), HotKeys::Press::HotKey);
    turn();
    EXPECT_EQ(fired, 1);
}

}  // namespace
