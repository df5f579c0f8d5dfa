// The desktop portal's light/dark preference, against a stand-in portal on the private test bus.

#include <gtest/gtest.h>
#include <poll.h>
#include <systemd/sd-bus.h>

#include <cstdint>
#include <memory>
#include <string>

#include "platform/appkit/Appearance.h"
#include "platform/foundation/DistributedNotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/system/DesktopAppearance.h"
#include "support/PrivateBus.h"
#include "support/InterfaceSupport.h"
#include "support/TestSupport.h"

using namespace platform;

namespace {

// Speaks org.freedesktop.portal.Settings for the one key, served on the main run loop.
class StandInPortal {
public:
    // Opens a session bus connection and registers the Settings vtable at the portal's object
    // path. It then takes the portal's well-known name and adds the connection's descriptor to the
    // main run loop, so calls are answered only while that loop runs. If opening fails it returns
    // at once, and ok() stays false.
    explicit StandInPortal(std::uint32_t scheme) : scheme_(scheme) {
        if (sd_bus_open_user(&bus_) < 0) return;
        // The vtable is static and shared by every instance. The `this` passed to
        // sd_bus_add_object_vtable is what reaches readOne and read as their second argument.
        static const sd_bus_vtable vtable[] = {
            SD_BUS_VTABLE_START(0),
            SD_BUS_METHOD("ReadOne", "ss", "v", &StandInPortal::readOne, SD_BUS_VTABLE_UNPRIVILEGED),
            SD_BUS_METHOD("Read", "ss", "v", &StandInPortal::read, SD_BUS_VTABLE_UNPRIVILEGED),
            SD_BUS_SIGNAL("SettingChanged", "ssv", 0), SD_BUS_VTABLE_END};
        sd_bus_add_object_vtable(bus_, &slot_, "/org/freedesktop/portal/desktop", "org.freedesktop.portal.Settings",
                                 vtable, this);
        // With flags 0 the request does not queue or replace, so ok_ is false when another
        // connection already owns the portal name.
        ok_ = sd_bus_request_name(bus_, "org.freedesktop.portal.Desktop", 0) >= 0;
        source_ =
            std::make_shared<FileDescriptorSource>(sd_bus_get_fd(bus_), static_cast<short>(POLLIN), [this](short) {
                // sd_bus_process handles one message per call and returns a positive value while
                // it did work. Looping until it returns 0 drains a burst of queued calls in one
                // readiness callback.
                while (sd_bus_process(bus_, nullptr) > 0) {
                }
            });
        RunLoop::main().addFileDescriptor(source_);
    }
    // The source is invalidated first so the run loop no longer calls into a bus that is being
    // closed. Unreferencing the slot removes the vtable, and flush_close_unref writes any queued
    // signals before closing.
    ~StandInPortal() {
        if (source_) source_->invalidate();
        if (slot_) sd_bus_slot_unref(slot_);
        if (bus_) sd_bus_flush_close_unref(bus_);
    }
    bool ok() const { return ok_; }
    int reads() const { return reads_; }

    // The served value changes only for the appearance namespace, but the signal is emitted for
    // any namespace. The flush writes it out before the caller starts waiting on the run loop.
    void change(const char* ns, const char* key, std::uint32_t scheme) {
        if (std::string(ns) == "org.freedesktop.appearance") scheme_ = scheme;
        sd_bus_emit_signal(bus_, "/org/freedesktop/portal/desktop", "org.freedesktop.portal.Settings", "SettingChanged",
                           "ssv", ns, key, "u", scheme);
        sd_bus_flush(bus_);
    }

private:
    // Every call is counted, even one for an unknown key. For anything but
    // org.freedesktop.appearance / color-scheme, the negative result of sd_bus_error_set makes
    // sd-bus send that error as the reply.
    static int readOne(sd_bus_message* m, void* self, sd_bus_error* error) {
        auto* portal = static_cast<StandInPortal*>(self);
        const char *ns = nullptr, *key = nullptr;
        sd_bus_message_read(m, "ss", &ns, &key);
        ++portal->reads_;
        if (std::string(ns) != "org.freedesktop.appearance" || std::string(key) != "color-scheme")
            return sd_bus_error_set(error, "org.freedesktop.portal.Error.NotFound", "no such key");
        // The reply is a variant holding the current scheme as a uint32.
        return sd_bus_reply_method_return(m, "v", "u", portal->scheme_);
    }
    // The older method wraps the value in one more variant.
    static int read(sd_bus_message* m, void* self, sd_bus_error*) {
        // Unlike readOne, the namespace and key arguments are never read, so every Read call
        // succeeds with the current scheme.
        auto* portal = static_cast<StandInPortal*>(self);
        ++portal->reads_;
        sd_bus_message* reply = nullptr;
        sd_bus_message_new_method_return(m, &reply);
        // A variant whose contents are themselves a variant gives v(v(u)) on the wire. The reply
        // goes out on the call's own bus (null bus argument) and the send result becomes the
        // handler's return value.
        sd_bus_message_open_container(reply, 'v', "v");
        sd_bus_message_append(reply, "v", "u", portal->scheme_);
        sd_bus_message_close_container(reply);
        int r = sd_bus_send(nullptr, reply, nullptr);
        sd_bus_message_unref(reply);
        return r;
    }

    sd_bus* bus_ = nullptr;
    sd_bus_slot* slot_ = nullptr;
    std::shared_ptr<FileDescriptorSource> source_;
    // Served by both methods; set at construction and changed only by change() for the appearance
    // namespace.
    std::uint32_t scheme_;
    bool ok_ = false;
    // The total of Read and ReadOne calls; the start-up test expects exactly one.
    int reads_ = 0;
};

// The members are constructed before SetUp and destroyed after TearDown, so the private bus and
// the temporary home outlive every test body.
class DesktopAppearanceTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Every test of this fixture is skipped, not failed, when no bus daemon could be started.
        if (!bus.running()) GTEST_SKIP() << "dbus-daemon is not available";
        DistributedNotificationCenter::defaultCenter().reconnect();
        Appearance::followSystemSettingNotices();
        // Each theme-changed notice bumps `notices`; this observer is keyed by the fixture and
        // removed in TearDown.
        DistributedNotificationCenter::defaultCenter().addObserver(
            this, kInterfaceThemeChangedNotification,
            [this](const std::string&, const std::optional<Dictionary>&) { ++notices; });
    }
    void TearDown() override {
        // Runs while the private bus still exists, because members are destroyed only after
        // TearDown returns.
        DesktopAppearance::stop();
        DistributedNotificationCenter::defaultCenter().removeObserver(this, std::nullopt);
    }
    bool dark() const { return Appearance::system()->isDarkFamily(); }

    xqtest::TempHome home;
    xqtest::PrivateBus bus;
    xqtest::InterfaceScope interface;
    // Theme-changed notices seen since SetUp.
    int notices = 0;
};

}  // namespace

TEST(DesktopAppearanceValues, ColorSchemeValuesMapToPreferences) {
    struct Case {
        std::uint32_t value;
        std::optional<bool> want;
    };
    // 1 maps to dark (true) and 2 to light (false). 0, 3 and the largest uint32 all map to no
    // preference, so every value outside 1 and 2 leaves the choice to the preferences.
    const Case cases[] = {{0, std::nullopt}, {1, true}, {2, false}, {3, std::nullopt}, {0xffffffffu, std::nullopt}};
    for (const auto& c : cases) EXPECT_EQ(DesktopAppearance::preferenceFor(c.value), c.want) << c.value;
}

TEST_F(DesktopAppearanceTest, ReadsAtStartAndFollowsEachChange) {
    // The portal starts out serving 1, which the earlier table maps to dark.
    StandInPortal portal(1);
    ASSERT_TRUE(portal.ok());
    EXPECT_FALSE(dark());
    DesktopAppearance::start();
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return dark(); }));
    // A single read at start, then changes come only from the SettingChanged signal.
    EXPECT_EQ(portal.reads(), 1);
    EXPECT_EQ(notices, 1);
    EXPECT_EQ(Appearance::applicationEffective(), Appearance::darkAqua());

    struct Step {
        const char* ns;
        std::uint32_t scheme;
        bool wantDark;
        int wantNotices;
    };
    // Trace of notices: the start-up switch to dark gave 1. Scheme 2 makes it light (2); the other
    // namespace and the repeated 2 add nothing; 1 makes it dark again (3); 0 removes the desktop
    // preference and falls back to light (4).
    const Step steps[] = {
        {"org.freedesktop.appearance", 2, false, 2},
        {"org.gnome.desktop.interface", 1, false, 2},  // another namespace: ignored
        {"org.freedesktop.appearance", 2, false, 2},   // same value: no notice
        {"org.freedesktop.appearance", 1, true, 3},
        {"org.freedesktop.appearance", 0, false, 4},  // no preference: the global preferences rule
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(::testing::Message() << s.ns << " " << s.scheme);
        portal.change(s.ns, "color-scheme", s.scheme);
        // A marker posted after the change: once it is back, the change has been handled.
        bool marker = false;
        DistributedNotificationCenter::defaultCenter().addObserver(
            &marker, "DesktopAppearanceTestMarker",
            [&](const std::string&, const std::optional<Dictionary>&) { marker = true; });
        DistributedNotificationCenter::defaultCenter().post("DesktopAppearanceTestMarker");
        ASSERT_TRUE(
            RunLoop::main().runUntil([&] { return marker && dark() == s.wantDark && notices == s.wantNotices; }));
        // The observer is keyed by this iteration's stack variable, so it must be removed before
        // `marker` goes out of scope.
        DistributedNotificationCenter::defaultCenter().removeObserver(&marker, std::nullopt);
        EXPECT_EQ(dark(), s.wantDark);
        EXPECT_EQ(notices, s.wantNotices);
    }

    // Without a desktop preference the preferences decide again.
    UserDefaults::globalDomain()->set(kInterfaceStyleKey, Value("Dark"));
    // The last step left no desktop preference, so setting the global domain's style to Dark is
    // enough to turn the system appearance dark.
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return dark(); }));
}

TEST_F(DesktopAppearanceTest, NoPortalChangesNothingAndIsReportedOnce) {
    EXPECT_EQ(DesktopAppearance::linesLogged(), 0);
    DesktopAppearance::start();
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return DesktopAppearance::linesLogged() == 1; }));
    EXPECT_FALSE(dark());
    EXPECT_FALSE(Appearance::desktopPreference());
    EXPECT_EQ(notices, 0);
    DesktopAppearance::stop();
    // Starting again after a stop must not log a second time.
    DesktopAppearance::start();
    bool marker = false;
    DistributedNotificationCenter::defaultCenter().addObserver(
        &marker, "DesktopAppearanceTestMarker",
        [&](const std::string&, const std::optional<Dictionary>&) { marker = true; });
    DistributedNotificationCenter::defaultCenter().post("DesktopAppearanceTestMarker");
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return marker; }));
    // The marker's round trip and one more pass let the second start's bus work run before the
    // count is checked.
    RunLoop::main().runPending();
    EXPECT_EQ(DesktopAppearance::linesLogged(), 1);
    DistributedNotificationCenter::defaultCenter().removeObserver(&marker, std::nullopt);
}

TEST(DesktopAppearanceNoBus, NoSessionBusIsReportedOnce) {
    xqtest::TempHome home;
    xqtest::NoBus noBus;
    DesktopAppearance::start();
    // A second start without a bus neither runs nor logs again.
    DesktopAppearance::start();
    EXPECT_FALSE(DesktopAppearance::isRunning());
    EXPECT_EQ(DesktopAppearance::linesLogged(), 1);
    EXPECT_FALSE(Appearance::desktopPreference());
}

// An application whose first look comes from the global preferences (light) and whose portal says
// dark as it starts: the very first change of its effective appearance is reported. It runs in a
// process of its own, where no appearance has been reported yet.
TEST_F(DesktopAppearanceTest, TheFirstChangeInAProcessIsReported) {
    StandInPortal portal(1);
    ASSERT_TRUE(portal.ok());
    xqtest::PeerProcess app({XQ_FIXTURE_APP, "appearance", "portal"});
    ASSERT_TRUE(app.started());
    EXPECT_TRUE(app.waitForLine("appTheme dark"));
    EXPECT_EQ(app.wait(), 0);
    EXPECT_EQ(app.lines(), (std::vector<std::string>{"ready", "appTheme dark"}));
}
