// Property observation of model objects and light/dark callbacks of responders and views.

#include <gtest/gtest.h>

#include <any>
#include <string>
#include <vector>

#include "XQKit/KVO.h"
#include "XQKit/ThemeObserver.h"
#include "platform/appkit/Appearance.h"
#include "platform/appkit/Application.h"
#include "platform/appkit/View.h"
#include "platform/foundation/DistributedNotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "support/PrivateBus.h"
#include "support/InterfaceSupport.h"
#include "support/TestSupport.h"

using namespace XQKit;
using namespace platform;

namespace {

// A model with two observable properties. Each Property registers itself with its owning object
// under the given key name.
class Track : public KVO {
public:
    Property<std::string> title{this, "title"};
    Property<int> plays{this, "plays"};
};

// Adds one property in a subclass, to show how the names from both classes are listed.
class LiveTrack : public Track {
public:
    Property<bool> live{this, "live"};
};

// Holds one handler call: the key plus the new and old values. The values are kept as std::any
// because the properties differ in type.
struct Report {
    std::string key;
    std::any now, old;
};

}  // namespace

TEST(KVOTest, PropertiesListMostDerivedClassFirst) {
    LiveTrack track;
    // The derived class's own property comes first, then the base class's properties in
    // declaration order. A plain Object lists none.
    EXPECT_EQ(track.propertyNames(), (std::vector<std::string>{"live", "title", "plays"}));
    Track plain;
    EXPECT_EQ(plain.propertyNames(), (std::vector<std::string>{"title", "plays"}));
    Object root;
    EXPECT_TRUE(root.propertyNames().empty());
}

TEST(KVOTest, ReportsEachChangeWithNewAndOldValueWhileObserving) {
    auto track = std::make_shared<LiveTrack>();
    std::vector<Report> reports;
    // The handler is installed before observation starts, but it is called only for changes made
    // while kvo(true) is in effect.
    track->setKvoHandler([&](const std::string& key, const std::any& now, const std::any& old) {
        reports.push_back({key, now, old});
    });
    track->title = "intro";  // not observing yet
    EXPECT_TRUE(reports.empty());

    track->kvo(true);
    track->plays = 3;
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].key, "plays");
    EXPECT_EQ(std::any_cast<int>(reports[0].now), 3);
    // The old value is the property's default, here zero for an int that was never assigned.
    EXPECT_EQ(std::any_cast<int>(reports[0].old), 0);

    track->title = "outro";
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[1].key, "title");
    EXPECT_EQ(std::any_cast<std::string>(reports[1].now), "outro");
    EXPECT_EQ(std::any_cast<std::string>(reports[1].old), "intro");

    track->live = true;  // a property of the derived class
    ASSERT_EQ(reports.size(), 3u);
    EXPECT_EQ(reports[2].key, "live");

    // kvo(false) ends the observation, so later changes are not reported.
    track->kvo(false);
    track->plays = 4;
    EXPECT_EQ(reports.size(), 3u);
}

TEST(KVOTest, RegistrationsCountAndUnpairedStopIsHarmless) {
    auto track = std::make_shared<Track>();
    int calls = 0;
    track->setKvoHandler([&](const std::string&, const std::any&, const std::any&) { ++calls; });
    track->kvo(false);  // never started: nothing to remove, nothing breaks
    // Each kvo(true) adds one registration and each kvo(false) removes one. With two starts every
    // change reports twice: 2 calls, then one more after a stop, then none after the second stop.
    track->kvo(true);
    track->kvo(true);
    track->plays = 1;
    EXPECT_EQ(calls, 2);
    track->kvo(false);
    track->plays = 2;
    EXPECT_EQ(calls, 3);
    track->kvo(false);
    track->plays = 3;
    EXPECT_EQ(calls, 3);
}

TEST(KVOTest, ForeignOrAbsentKeyPathsAndMissingHandlerAreIgnored) {
    Track track;
    int calls = 0;
    track.kvo(true);
    // Observation is running but no handler is set yet, so this change must pass without a call
    // and without failing.
    track.plays = 1;  // no handler yet: nothing to call, no failure
    track.setKvoHandler([&](const std::string&, const std::any&, const std::any&) { ++calls; });
    std::string foreign = "duration";
    // A change map that carries only a new value, handed to observeValue directly as if a
    // notification had arrived.
    Object::KeyValueChangeMap change{{KeyValueChangeNewKey, std::any(5)}};
    // A key path that names no property of Track is dropped before it reaches the handler, and so
    // is a null key path.
    track.observeValue(&foreign, &track, &change, nullptr);
    track.observeValue(nullptr, &track, &change, nullptr);
    EXPECT_EQ(calls, 0);
    // A known key with no change dictionary reports absent values.
    std::string title = "title";
    std::any seenNew = 1, seenOld = 1;
    track.setKvoHandler([&](const std::string&, const std::any& now, const std::any& old) {
        seenNew = now;
        seenOld = old;
    });
    // With a null change map, both values come back as empty std::any. They start out non-empty,
    // so the check shows the handler really overwrote them.
    track.observeValue(&title, &track, nullptr, nullptr);
    EXPECT_FALSE(seenNew.has_value());
    EXPECT_FALSE(seenOld.has_value());
    track.kvo(false);
}

TEST(KVOTest, ObserverDestroyedWhileRegisteredIsNeverCalled) {
    // An observer that counts its calls through a pointer, so the count outlives the observer
    // itself.
    struct Watcher : Object {
        int* calls;
        explicit Watcher(int* c) : calls(c) {}
        void observeValue(const std::string*, Object*, const KeyValueChangeMap*, void*) override { ++*calls; }
    };
    Track track;
    int calls = 0;
    auto watcher = std::make_shared<Watcher>(&calls);
    // The track is registered to this watcher without owning it. Once the watcher is destroyed its
    // registration is gone, which observationCount confirms.
    track.addObserver(*watcher, "plays", KeyValueObservingOptions::New);
    track.plays = 1;
    EXPECT_EQ(calls, 1);
    watcher.reset();
    track.plays = 2;
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(track.observationCount("plays"), 0u);
}

// ---- appearance callbacks -------------------------------------------------------------------------

namespace {

class ThemeTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Without a bus daemon the distributed notices these tests depend on cannot be delivered,
        // so the test is skipped rather than failed.
        if (!bus.running()) GTEST_SKIP() << "dbus-daemon is not available";
        // Reconnects the distributed center once the fixture's bus is up, then asks the appearance
        // code to follow notices about the system setting.
        DistributedNotificationCenter::defaultCenter().reconnect();
        Appearance::followSystemSettingNotices();
    }
    // Writes the system setting the way any program does; the notice comes back over the bus.
    static void setSystemStyle(const std::optional<std::string>& style) {
        // Writes or removes the interface style key in the global domain. A removed key is
        // reported as light, as the first theme test shows.
        auto global = UserDefaults::globalDomain();
        if (style)
            global->set(kInterfaceStyleKey, Value(*style));
        else
            global->removeObject(kInterfaceStyleKey);
    }
    xqtest::TempHome home;
    xqtest::PrivateBus bus;
    xqtest::InterfaceScope interface;
};

// Collects the dark flag of each call. The handler captures this, so a Calls object must outlive
// its registration.
struct Calls {
    std::vector<bool> values;
    ResponderThemeHandler handler() {
        return [this](const std::shared_ptr<Responder>&, bool dark) { values.push_back(dark); };
    }
};

}  // namespace

TEST_F(ThemeTest, SystemCallbackFollowsTheGlobalSettingAndReplacesEarlierCallbacks) {
    auto responder = std::make_shared<Responder>();
    Calls first, second;
    setSystemThemeChangedHandler(responder, first.handler());
    // A second handler for the same responder replaces the first, so only one observer is kept.
    setSystemThemeChangedHandler(responder, second.handler());
    EXPECT_TRUE(hasSystemThemeObserver(responder));

    setSystemStyle("Dark");
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return !second.values.empty(); }));
    // After the first report, running pending work flushes any duplicate delivery, which the exact
    // comparison below would then reject.
    RunLoop::main().runPending();
    EXPECT_EQ(second.values, std::vector<bool>{true});
    EXPECT_TRUE(first.values.empty());

    // Removing the key is reported as light.
    setSystemStyle(std::nullopt);
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return second.values.size() == 2; }));
    EXPECT_FALSE(second.values[1]);

    // A null handler removes the observer altogether.
    setSystemThemeChangedHandler(responder, nullptr);
    EXPECT_FALSE(hasSystemThemeObserver(responder));
}

// In a process that has reported no appearance yet (a fresh application), the first change of the
// setting is a change too: the application's callback hears it although the setting is read only then.
TEST_F(ThemeTest, TheFirstChangeInAProcessIsReported) {
    // Starts the fixture application in its appearance mode. It reports through its output lines,
    // which are read here.
    xqtest::PeerProcess app({XQ_FIXTURE_APP, "appearance"});
    ASSERT_TRUE(app.waitForLine("ready"));
    setSystemStyle("Dark");
    EXPECT_TRUE(app.waitForLine("appTheme dark"));
    EXPECT_EQ(app.wait(), 0);
    // Exactly these two lines must appear, meaning one report for one change, and the process must
    // exit with status zero.
    EXPECT_EQ(app.lines(), (std::vector<std::string>{"ready", "appTheme dark"}));
}

TEST_F(ThemeTest, TerminalWriteOfTheSettingReachesTheProcess) {
    auto responder = std::make_shared<Responder>();
    Calls calls;
    setSystemThemeChangedHandler(responder, calls.handler());
    // A separate tool process writes the setting rather than this process's defaults, so the
    // notice can only reach here from outside.
    auto result = xqtest::runProgram(
        {std::string(XQ_TOOLS_DIR) + "/xq-defaults", "write", "-g", "AppleInterfaceStyle", "\"Dark\""});
    ASSERT_EQ(result.status, 0) << result.error;
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return !calls.values.empty(); }));
    EXPECT_TRUE(calls.values[0]);
    // The application had no appearance of its own, so it followed.
    EXPECT_EQ(Application::shared()->effectiveAppearance(), Appearance::darkAqua());
}

TEST_F(ThemeTest, ResponderDestroyedWhileTheNoticeIsInFlightHearsNothing) {
    int goneCalls = 0;
    auto gone = std::make_shared<Responder>();
    // The departing responder has both a system handler and an app handler, so neither kind of
    // callback may reach it.
    setSystemThemeChangedHandler(gone, [&](const std::shared_ptr<Responder>&, bool) { ++goneCalls; });
    setAppThemeChangedHandler(gone, [&](const std::shared_ptr<Responder>&, bool) { ++goneCalls; });
    auto witness = std::make_shared<Responder>();
    Calls seen;
    // A witness with its own observer shows when the notice has been delivered, since the
    // destroyed responder leaves nothing to wait on.
    setSystemThemeChangedHandler(witness, seen.handler());
    std::weak_ptr<Responder> weakGone = gone;

    setSystemStyle("Dark");  // posted; not yet delivered
    gone.reset();
    EXPECT_TRUE(weakGone.expired());  // the observers never kept it alive
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return !seen.values.empty(); }));
    // Drains any remaining deliveries before checking that the destroyed responder heard nothing.
    RunLoop::main().runPending();
    EXPECT_EQ(goneCalls, 0);
}

TEST_F(ThemeTest, AppCallbackFollowsTheApplicationsEffectiveAppearance) {
    auto responder = std::make_shared<Responder>();
    Calls app, system;
    setAppThemeChangedHandler(responder, app.handler());
    setSystemThemeChangedHandler(responder, system.handler());

    // Setting the application's appearance is reported synchronously, without running the loop.
    Appearance::setApplication(Appearance::darkAqua());
    EXPECT_EQ(app.values, std::vector<bool>{true});
    EXPECT_TRUE(system.values.empty());  // the system setting did not change

    // Cleared and set again: a fresh observer reports the next change.
    setAppThemeChangedHandler(responder, nullptr);
    EXPECT_FALSE(hasAppThemeObserver(responder));
    // This change happens while no app handler is registered, so no call is recorded.
    Appearance::setApplication(Appearance::aqua());
    EXPECT_EQ(app.values.size(), 1u);
    setAppThemeChangedHandler(responder, app.handler());
    // Registering again does not report at once. The switch to dark after it does.
    Appearance::setApplication(Appearance::darkAqua());
    EXPECT_EQ(app.values, (std::vector<bool>{true, true}));

    // The application chose its own look: a system change reaches only the system callback.
    setSystemStyle("Dark");
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return !system.values.empty(); }));
    RunLoop::main().runPending();
    EXPECT_EQ(system.values, std::vector<bool>{true});
    EXPECT_EQ(app.values.size(), 2u);

    // Following the system again, the next system change moves the application too.
    Appearance::setApplication(nullptr);  // dark system, so still dark: no report
    EXPECT_EQ(app.values.size(), 2u);
    setSystemStyle("Light");
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return app.values.size() == 3; }));
    EXPECT_FALSE(app.values[2]);
}

TEST(ViewThemeTest, ViewCallbackRunsAtOnceAndOnEachChangeOfItsAppearance) {
    xqtest::TempHome home;
    xqtest::InterfaceScope interface;
    auto parent = View::make({0, 0, 100, 100});
    auto view = View::make({0, 0, 10, 10});
    parent->addSubview(view);
    std::vector<bool> seen;
    setThemeChangedHandler(view, [&](const ViewPtr&, bool dark) { seen.push_back(dark); });
    // The view handler is called once at registration with the view's current look, which is light
    // here.
    EXPECT_EQ(seen, std::vector<bool>{false});
    // The subview inherits the parent's appearance, so it reports dark.
    parent->setAppearance(Appearance::darkAqua());
    EXPECT_EQ(seen, (std::vector<bool>{false, true}));
    parent->setAppearance(Appearance::named(AppearanceName::VibrantDark));  // still dark: no change of look
    // The view's own appearance overrides the parent's dark one, so the last report is light.
    view->setAppearance(Appearance::aqua());
    EXPECT_EQ(seen.back(), false);
    std::size_t count = seen.size();
    // Clearing the handler stops all further reports for this view.
    setThemeChangedHandler(view, nullptr);
    view->setAppearance(Appearance::darkAqua());
    EXPECT_EQ(seen.size(), count);
    // A view set dark from the start is told true at once.
    auto dark = View::make({0, 0, 10, 10});
    dark->setAppearance(Appearance::darkAqua());
    bool first = false;
    setThemeChangedHandler(dark, [&](const ViewPtr&, bool d) { first = d; });
    EXPECT_TRUE(first);
}
