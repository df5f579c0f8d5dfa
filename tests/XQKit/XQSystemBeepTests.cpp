// The alert-sound service: the level learnt at creation, silencing and restoring, the beep callback,
// and the debounced re-read of the user's level through a real `bash -c "defaults read ..."` child.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>

#include "XQKit/XQSystemBeep.h"
#include "platform/foundation/DistributedNotificationCenter.h"
#include "platform/foundation/Process.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/system/AlertVolume.h"
#include "support/PrivateBus.h"
#include "support/TestSupport.h"

using namespace platform;
using namespace XQKit;

namespace {

// Fixture for the alert-sound tests: each test runs with a temporary home, a private notification
// bus and a manual clock. TearDown drops the service at the end of every test, before those scopes
// end.
class SystemBeepTest : public ::testing::Test {
protected:
    void TearDown() override { beep.reset(); }

    // Writes the alert-volume preference to the global domain and flushes it to disk. An absent
    // Value removes the key instead, which is how the "unset" case is produced. The ASSERT only
    // returns from this helper, so a failed synchronize is recorded but the calling test goes on.
    static void store(const Value& value) {
        auto global = UserDefaults::globalDomain();
        if (value.isAbsent())
            global->removeObject(kAlertVolumePreference);
        else
            global->set(kAlertVolumePreference, value);
        ASSERT_TRUE(global->synchronize());
    }
    static float alertVolume() {
        // Starts at -1 so that, if the property call does not write it, the returned level is
        // plainly not a real volume.
        float volume = -1;
        std::uint32_t size = sizeof volume;
        EXPECT_EQ(AudioServicesGetProperty(kAudioServicesPropertySystemAlertVolume, 0, nullptr, &size, &volume), 0);
        return volume;
    }
    // Posts a volume change as the system does and waits until this process has received it.
    void announceChange() {
        // The count is taken before posting, so the wait ends on exactly one more pending change
        // and not on one that was already queued.
        int before = beep->pendingVolumeChanges();
        DistributedNotificationCenter::defaultCenter().post(kAlertVolumeChangedNotification);
        ASSERT_TRUE(RunLoop::main().runUntil([&] { return beep->pendingVolumeChanges() == before + 1; }));
    }
    // Counts the volume notices this process receives, its own included.
    struct Witness {
        // `this` is the observer key, so the destructor removes this witness's registration and no
        // other.
        Witness() {
            DistributedNotificationCenter::defaultCenter().addObserver(
                this, kAlertVolumeChangedNotification, [this](const std::string&, const auto&) { ++notices; });
        }
        ~Witness() { DistributedNotificationCenter::defaultCenter().removeObserver(this, std::nullopt); }
        // The registered callback captures `this`, so a copy or assignment would leave that
        // callback counting into the original object.
        Witness(const Witness&) = delete;
        Witness& operator=(const Witness&) = delete;
        int notices = 0;
    };
    // Lines the service wrote about its re-reads.
    static int refreshLines(const std::string& output) {
        // Each search starts one past the previous hit. For example, an output holding one ✅ line
        // and one ❌ line gives 2. Callers use this where the printed value itself varies.
        int count = 0;
        for (std::size_t at = output.find("refreshSystemBeepVolume"); at != std::string::npos;
             at = output.find("refreshSystemBeepVolume", at + 1))
            ++count;
        return count;
    }

    xqtest::TempHome home;
    xqtest::PrivateBus bus;
    xqtest::ManualClockScope clock;
    std::shared_ptr<XQSystemBeep> beep;
};

TEST_F(SystemBeepTest, LearnsTheLevelAtCreationAndRestoresIt) {
    // The level is stored before `make`, because creation is when the service learns it.
    store(Value(0.75));
    beep = XQSystemBeep::make();
    EXPECT_FLOAT_EQ(beep->beepVolumeValue(), 0.75f);
    beep->closeSystemBeep();
    // closeSystemBeep lowers the system alert volume to 0.001, not to 0, and openSystemBeep sets
    // it back to the level learnt at creation.
    EXPECT_FLOAT_EQ(alertVolume(), 0.001f) << "almost silent, not 0";
    beep->openSystemBeep();
    EXPECT_FLOAT_EQ(alertVolume(), 0.75f);
    // setSystemBeepVolume changes the system volume directly, but the remembered user level stays
    // 0.75.
    beep->setSystemBeepVolume(0.2f);
    EXPECT_FLOAT_EQ(beep->getSystemBeepVolume(), 0.2f);
    EXPECT_FLOAT_EQ(beep->beepVolumeValue(), 0.75f) << "setting the volume is not the user's level";
}

// Each way this process itself sets the volume: the service's own two, and a direct set as the
// shortcut manager's Option-tap mute makes it.
TEST_F(SystemBeepTest, TheLibrarysOwnChangesAreNeverTakenForTheUsersLevel) {
    struct Case {
        const char* name;
        std::function<void(XQSystemBeep&)> change;
    };
    const Case cases[] = {
        {"closeSystemBeep", [](XQSystemBeep& b) { b.closeSystemBeep(); }},
        {"setSystemBeepVolume", [](XQSystemBeep& b) { b.setSystemBeepVolume(0.2f); }},
        {"a mute by the Option tap",
         [](XQSystemBeep&) {
             // Sets the volume straight through Audio Services, bypassing the service, the way
             // another part of the library would.
             float silent = 0.0f;
             AudioServicesSetProperty(kAudioServicesPropertySystemAlertVolume, 0, nullptr, sizeof silent, &silent);
         }},
    };
    // Each case starts from a fresh service that learnt 0.75, and resets it at the end so the next
    // `make` starts clean.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        store(Value(0.75));
        beep = XQSystemBeep::make();
        // Created after `make`, so the one notice it counts is the one caused by this case's
        // change.
        Witness witness;
        c.change(*beep);
        ASSERT_TRUE(RunLoop::main().runUntil([&] { return witness.notices == 1; })) << "the notice is still posted";
        // The notice did arrive (the witness saw it), yet the service queued no change: it
        // recognised the change as its own.
        EXPECT_EQ(beep->pendingVolumeChanges(), 0);
        testing::internal::CaptureStdout();
        // Five seconds is far past the debounce. runPending then runs anything that was scheduled,
        // so a re-read would have printed its line here.
        clock.advance(5.0);
        RunLoop::main().runPending();
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << "no re-read";
        EXPECT_FLOAT_EQ(beep->beepVolumeValue(), 0.75f);
        beep->openSystemBeep();
        // Exact equality, not FLOAT_EQ: openSystemBeep must give back the stored level bit for
        // bit.
        EXPECT_EQ(alertVolume(), 0.75f) << "exactly the user's level";
        beep.reset();
    }
}

TEST_F(SystemBeepTest, TheUsersChangeIsLearntAndAnOwnChangeWhileItWaitsIsNot) {
    store(Value(0.75));
    beep = XQSystemBeep::make();
    // The user changes the level from another process: a terminal write and the system's notice.
    auto write =
        xqtest::runProgram({std::string(XQ_TOOLS_DIR) + "/xq-defaults", "write", "-g", kAlertVolumePreference, "0.3"});
    ASSERT_EQ(write.status, 0) << write.error;
    auto post = xqtest::runProgram({std::string(XQ_TOOLS_DIR) + "/xq-notify", "post", kAlertVolumeChangedNotification});
    ASSERT_EQ(post.status, 0) << post.error;
    // A pending count of 1 shows that the foreign notice was counted, unlike the service's own.
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return beep->pendingVolumeChanges() == 1; }));
    testing::internal::CaptureStdout();
    // The re-read fires 0.5 s after the last notice. The printed line carries the value that
    // `defaults read` returned.
    clock.advance(0.5);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "✅ refreshSystemBeepVolume 执行成功: 0.3\n");
    EXPECT_FLOAT_EQ(beep->beepVolumeValue(), 0.3f);

    // Another change by the user, and the application silences the sound before the re-read runs:
    // what the re-read finds is the application's 0.001, never the user's level.
    store(Value(0.6));
    announceChange();
    Witness witness;
    beep->closeSystemBeep();
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return witness.notices == 1; }));
    testing::internal::CaptureStdout();
    clock.advance(0.5);
    // Only the number of re-read lines is checked, because the value printed depends on what the
    // re-read found. Either way, the learnt level stays the user's earlier 0.3.
    EXPECT_EQ(refreshLines(testing::internal::GetCapturedStdout()), 1);
    EXPECT_FLOAT_EQ(beep->beepVolumeValue(), 0.3f);
    beep->openSystemBeep();
    EXPECT_EQ(alertVolume(), 0.3f);
}

TEST_F(SystemBeepTest, AFailedFirstReadLeavesNaNUntilAReReadSucceeds) {
    // A text value cannot be read as a number, so creation prints the error status and learns no
    // level.
    store(Value("loud"));
    testing::internal::CaptureStdout();
    beep = XQSystemBeep::make();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Error getting alert volume: -1500\n");
    EXPECT_TRUE(std::isnan(beep->beepVolumeValue()));

    // A later re-read that finds a number replaces the NaN.
    store(Value(0.5));
    announceChange();
    testing::internal::CaptureStdout();
    clock.advance(0.5);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "✅ refreshSystemBeepVolume 执行成功: 0.5\n");
    EXPECT_FLOAT_EQ(beep->beepVolumeValue(), 0.5f);
}

TEST_F(SystemBeepTest, EveryBeepCallsTheHandler) {
    beep = XQSystemBeep::make();
    // Another observer of the same notification tells when each beep has reached this process.
    int delivered = 0, beeps = 0;
    auto& center = DistributedNotificationCenter::defaultCenter();
    // This second observer is keyed by `&delivered`, so it can be removed by itself later. It
    // shows when each beep notice has reached this process.
    center.addObserver(&delivered, kSystemBeepNotification, [&](const std::string&, const auto&) { ++delivered; });
    NSBeep();  // no handler yet: nothing to call
    // The first beep arrives while no handler is set, and it must not be counted later.
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return delivered == 1; }));
    beep->receivedBeepHandler = [&] { ++beeps; };
    NSBeep();
    NSBeep();
    // The wait accepts two or more handler calls. The exact check after it then fails if a third
    // call arrived.
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return delivered == 3 && beeps >= 2; }));
    center.removeObserver(&delivered, std::nullopt);
    EXPECT_EQ(beeps, 2);
}

TEST_F(SystemBeepTest, ABurstOfChangesLeadsToOneReReadHalfASecondAfterTheLast) {
    store(Value(1.0));
    beep = XQSystemBeep::make();
    // The new level is stored before any notice, so the single re-read must find 0.25.
    store(Value(0.25));
    testing::internal::CaptureStdout();
    announceChange();
    // The notices arrive at 0, 0.15 and 0.3 s. After a further 0.49 s, that is 0.79 s in all, all
    // three are still pending and the old level 1.0 is kept.
    clock.advance(0.15);
    announceChange();
    clock.advance(0.15);
    announceChange();  // 0.3 s after the first
    clock.advance(0.49);
    int before = beep->pendingVolumeChanges();
    float early = beep->beepVolumeValue();
    // The extra 0.01 s reaches 0.5 s after the third notice; the re-read runs and clears the
    // pending count.
    clock.advance(0.01);
    int after = beep->pendingVolumeChanges();
    // Two more seconds show that no second re-read follows. Output is captured across the whole
    // burst, so any extra line would appear.
    clock.advance(2.0);
    std::string output = testing::internal::GetCapturedStdout();
    EXPECT_EQ(before, 3) << "nothing ran before 0.5 s after the third notice";
    EXPECT_FLOAT_EQ(early, 1.0f);
    EXPECT_EQ(after, 0);
    EXPECT_EQ(refreshLines(output), 1) << output;
    EXPECT_EQ(output, "✅ refreshSystemBeepVolume 执行成功: 0.25\n");
    EXPECT_FLOAT_EQ(beep->beepVolumeValue(), 0.25f);
}

TEST_F(SystemBeepTest, WhatTheReReadPrintsAndKeeps) {
    struct Case {
        const char* name;
        Value stored;
        std::string line;
        float kept;  // the level afterwards (the first read learnt 0.75 or, for text, NaN is replaced below)
    };
    // The printed text is the output of `defaults read` with surrounding blanks trimmed (" 0.3 \n"
    // prints "0.3"). Only a whole text that reads as a finite number replaces the level; "0.5 dB"
    // and "nan" are printed but not kept.
    const Case cases[] = {
        {"number", Value(0.4), "✅ refreshSystemBeepVolume 执行成功: 0.4", 0.4f},
        {"number in a text with blanks", Value(" 0.3 \n"), "✅ refreshSystemBeepVolume 执行成功: 0.3", 0.3f},
        {"not a number", Value("loud"), "✅ refreshSystemBeepVolume 执行成功: loud", 0.75f},
        {"a number and more", Value("0.5 dB"), "✅ refreshSystemBeepVolume 执行成功: 0.5 dB", 0.75f},
        {"nothing", Value(""), "✅ refreshSystemBeepVolume 执行成功: ", 0.75f},
        {"not a finite number", Value("nan"), "✅ refreshSystemBeepVolume 执行成功: nan", 0.75f},
        {"unset", Value(),
         "❌ refreshSystemBeepVolume 执行失败: The domain/default pair of (kCFPreferencesAnyApplication, "
         "com.apple.sound.beep.volume) does not exist",
         0.75f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        store(Value(0.75));
        beep = XQSystemBeep::make();
        store(c.stored);
        announceChange();
        testing::internal::CaptureStdout();
        clock.advance(0.5);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.line + "\n");
        EXPECT_FLOAT_EQ(beep->beepVolumeValue(), c.kept);
        EXPECT_EQ(beep->pendingVolumeChanges(), 0);
        beep.reset();
    }
}

TEST_F(SystemBeepTest, DefaultsIsFoundByChildrenButNotOnTheUsersPath) {
    // The test process's own PATH must not contain the tools directory.
    std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
    EXPECT_EQ(path.find("xq-system-tools"), std::string::npos);
    Process shell;
    shell.executablePath = "/bin/bash";
    // The outer bash looks up `defaults`; the inner bash prints its own PATH, which shows what a
    // grandchild inherits.
    shell.arguments = {"-c", "command -v defaults; bash -c 'echo $PATH'"};
    shell.standardOutput = Process::Stream::Pipe;
    ASSERT_TRUE(shell.run());
    shell.waitUntilExit();
    std::string output(shell.outputData().bytes().begin(), shell.outputData().bytes().end());
    // The child resolves `defaults` to the copy in the xq-system-tools directory.
    EXPECT_NE(output.find("/xq-system-tools/defaults\n"), std::string::npos) << output;
    // Everything after the first line is the grandchild's PATH. find equal to rfind means the
    // directory appears there at most once.
    auto second = output.substr(output.find('\n') + 1);
    EXPECT_EQ(second.find("xq-system-tools"), second.rfind("xq-system-tools")) << "once, also for grandchildren";
    // Starting the children leaves this process's PATH unchanged.
    EXPECT_EQ(std::getenv("PATH") ? std::string(std::getenv("PATH")) : "", path);
}

}  // namespace
