// The Space-key preview, driven through the simulated session with real bundle folders and real
// preference files in a temporary home.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "TorvaneTool/SpacePreview.h"
#include "XQKit/XQLog.h"
#include "platform/appkit/Application.h"
#include "platform/appkit/Desktop.h"
#include "platform/appkit/KeyCodes.h"
#include "platform/appkit/Workspace.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/system/Session.h"
#include "support/TestSupport.h"

using namespace XQKit;

using platform::PostedEvent;
using platform::Session;
using namespace platform;

namespace {

// Key code that press() sends when no other key is given.
constexpr std::uint16_t kSpace = KeyCodes::Space;

// Each test starts from a reset shared session that trusts the agent, with a launcher that records
// each request instead of starting a process, and with release logging on. Release logging is
// needed so the decision lines the tests look for reach standard error, where logToStderr sends
// them.
class SpacePreviewTest : public ::testing::Test {
protected:
    void SetUp() override {
        Session::shared().reset();
        // Trust is set before any tap is made: with it false, createEventTap installs nothing, as
        // TapLifecycleFollowsTrustAndDisableNotices shows.
        Session::shared().setTrusted(true);
        Application::shared()->resetForTesting();
        // The launches vector is how the tests tell whether the edition was asked to preview and
        // with which arguments.
        Workspace::shared()->setLauncher([this](const LaunchRequest& request) {
            launches.push_back(request);
            return 999999;  // a process number no process has
        });
        XQ_LOG_RELEASE = true;
        XQ_LOG_MORE = false;
    }
    void TearDown() override {
        // The tap is removed before the session is reset. The launcher is cleared because its
        // lambda captures this fixture, which is destroyed after TearDown.
        removeEventTap();
        Workspace::shared()->setLauncher(nullptr);
        Session::shared().reset();
        Application::shared()->resetForTesting();
        XQ_LOG_RELEASE = false;
    }

    // The scheme is the edition's urlScheme cut at its first ':', so that text must contain ':'.
    // The bundle is named after that scheme and declares it as its only URL scheme, which is what
    // TheInstalledEditionChoosesKeyAndScheme varies.
    void installEdition(int index) {
        const auto& edition = appEditions[index];
        std::string scheme = std::string(edition.urlScheme);
        scheme.resize(scheme.find(':'));
        Dictionary urlType{{"CFBundleURLSchemes", Array{Value(scheme)}}};
        xqtest::makeAppBundle(home / "Applications", scheme, edition.bundleIdentifier, "1.0",
                              Dictionary{{"CFBundleURLTypes", Array{Value(urlType)}}});
    }
    // Writes the dictionary under key in the shared group suite and synchronizes, so another
    // process reading the file sees it. otherSetting keeps the dictionary non-empty, and an absent
    // style (Value()) leaves spacePreviewStyle out, which is the "style missing" case.
    void setPreview(const std::string& key, const Value& style) {
        auto defaults = UserDefaults::suite(kTorvaneGroupSuite);
        Dictionary config{{"otherSetting", Value("x")}};
        if (!style.isAbsent()) config["spacePreviewStyle"] = style;
        defaults->set(key, Value(config));
        defaults->synchronize();
    }
    // Every archive gets the same two-byte content, so only its name decides whether it qualifies:
    // notes.txt, written the same way, is still not stored.
    std::string archive(const std::string& name) {
        std::string path = home / ("Downloads/" + name);
        xqtest::writeFile(path, "PK");
        return path;
    }
    // Answers whether the tap swallowed the key or let it through to be delivered.
    PostedEvent::State press(ModifierFlags flags = {}, std::uint16_t key = kSpace) {
        return Session::shared().pressKey(key, flags, 2.0);
    }
    // Empty optional when nothing was ever stored, which NothingToPreviewPassesTheSpace checks.
    std::optional<std::vector<std::string>> storedSelection() {
        return UserDefaults::suite(kTorvaneGroupSuite)->stringArray("FinderSyncSelectedUrls");
    }
    // Runs `body` and answers what it wrote to standard error.
    template <class F>
    std::string logOf(F body) {
        testing::internal::CaptureStderr();
        body();
        return testing::internal::GetCapturedStderr();
    }
    // Index 0 pairs with "configPro", 1 with "configOffline" and any other with "config", the key
    // each edition's settings are read from. Style 1 is the only value that turns the preview on
    // in PreviewSwitchedOffPassesTheSpace.
    void armPreview(int edition = 0) {
        installEdition(edition);
        setPreview(edition == 0 ? "configPro" : edition == 1 ? "configOffline" : "config", Value(1));
        Desktop::shared().setFinderSelection({URL::fileURLWithPath(archive("a.zip")).absoluteString()});
        createEventTap();
    }

    // Declared first, so the temporary home exists before the environment change and is destroyed
    // after it.
    xqtest::TempHome home;
    xqtest::ScopedEnv logToStderr{"XQ_LOG_TO_STDERR", "1"};
    std::vector<LaunchRequest> launches;
};

TEST_F(SpacePreviewTest, BareSpaceOverAnArchiveIsSwallowedStoredAndHandedOver) {
    armPreview();
    std::string log = logOf([&] { EXPECT_EQ(press(), PostedEvent::State::Swallowed); });
    ASSERT_EQ(launches.size(), 1u);
    // index=4 is the position DefaultListOrderAndFlags finds for "Preview" in the default menu
    // list.
    EXPECT_EQ(launches[0].arguments, std::vector<std::string>{"TorvanePro://finderSync?index=4"});
    // The selection is stored as plain file paths, not as file URLs.
    EXPECT_EQ(storedSelection(), std::vector<std::string>{home / "Downloads/a.zip"});
    EXPECT_NE(log.find("Open url: TorvanePro://finderSync?index=4"), std::string::npos) << log;

    // Another process reads the stored selection from the file.
    auto result = xqtest::runProgram(
        {std::string(XQ_TOOLS_DIR) + "/xq-defaults", "read", kTorvaneGroupSuite, "FinderSyncSelectedUrls"},
        {{"HOME", home.path()}});
    // A second process reading the same preferences file shows the value was written to disk, not
    // only held in memory; its output is one line holding a quoted array.
    EXPECT_EQ(result.status, 0) << result.error;
    EXPECT_EQ(result.output, "[\"" + home / "Downloads/a.zip" + "\"]\n");
}

// The edition is started only once the paths are on disk: its stand-in program, run the moment the
// workspace starts it, reads the shared preferences in a process of its own.
TEST_F(SpacePreviewTest, ThePathsAreStoredBeforeTheEditionIsStarted) {
    installEdition(0);
    setPreview("configPro", Value(1));
    auto suite = UserDefaults::suite(kTorvaneGroupSuite);
    // A stale value is written first, so the record can only hold the new path if it replaced this
    // one before the launch.
    suite->set("FinderSyncSelectedUrls", Value(Array{Value("/stale/earlier.zip")}));
    ASSERT_TRUE(suite->synchronize());
    std::string record = home / "edition.txt";
    std::string script = home / "edition.sh";
    xqtest::writeFile(script, "#!/bin/sh\n'" + std::string(XQ_TOOLS_DIR) + "/xq-defaults' read " + kTorvaneGroupSuite +
                                  " FinderSyncSelectedUrls > '" + record + "'\necho \"$1\" >> '" + record + "'\n");
    ::chmod(script.c_str(), 0755);
    // The launcher runs the script synchronously inside the launch, so what it records is exactly
    // what was on disk when the edition was started.
    Workspace::shared()->setLauncher([&](const LaunchRequest& request) {
        launches.push_back(request);
        std::vector<std::string> argv{script};
        argv.insert(argv.end(), request.arguments.begin(), request.arguments.end());
        EXPECT_EQ(xqtest::runProgram(argv, {{"HOME", home.path()}}).status, 0);
        return 999999;
    });
    Desktop::shared().setFinderSelection({URL::fileURLWithPath(archive("new one.zip")).absoluteString()});
    createEventTap();
    logOf([&] { EXPECT_EQ(press(), PostedEvent::State::Swallowed); });
    ASSERT_EQ(launches.size(), 1u);
    // The first line is what the script read from the preferences; the second is its first
    // argument, the URL the edition was started with.
    EXPECT_EQ(xqtest::readFile(record),
              "[\"" + home / "Downloads/new one.zip" + "\"]\nTorvanePro://finderSync?index=4\n");
}

TEST_F(SpacePreviewTest, SpaceWithAnyTakenModifierPassesWithoutADecision) {
    armPreview();
    // Each of these flags alone makes the tap let Space through without logging anything, so the
    // log must stay empty.
    for (ModifierFlags flags : {ModifierFlag::Shift, ModifierFlag::Control, ModifierFlag::Option, ModifierFlag::Command,
                                ModifierFlag::Function, ModifierFlag::CapsLock}) {
        std::string log = logOf([&] { EXPECT_EQ(press(flags), PostedEvent::State::Delivered) << flags.toRaw(); });
        EXPECT_EQ(log, "") << "a decision was made for flags " << flags.toRaw();
    }
    EXPECT_TRUE(launches.empty());
    // The numeric-pad and help bits are not modifiers for this purpose.
    EXPECT_EQ(press(ModifierFlag::NumericPad | ModifierFlag::Help), PostedEvent::State::Swallowed);
}

TEST_F(SpacePreviewTest, OtherKeysPassUntouched) {
    armPreview();
    // Key codes other than Space are delivered even with an archive selected and the preview on.
    EXPECT_EQ(press({}, 0), PostedEvent::State::Delivered);
    EXPECT_EQ(press({}, 36), PostedEvent::State::Delivered);
    EXPECT_TRUE(launches.empty());
}

TEST_F(SpacePreviewTest, TypingInATextFieldKeepsTheSpace) {
    armPreview();
    Session::shared().setFocus(Session::Focus::TextField);
    std::string log = logOf([&] { EXPECT_EQ(press(), PostedEvent::State::Delivered); });
    EXPECT_NE(log.find("输入状态，直接返回"), std::string::npos);
    // A focused element that is not a text field does not count as typing.
    Session::shared().setFocus(Session::Focus::Other);
    // Swallowed here shows the preview was still armed and that only the text-field focus held it
    // back.
    EXPECT_EQ(press(), PostedEvent::State::Swallowed);
}

TEST_F(SpacePreviewTest, PreviewSwitchedOffPassesTheSpace) {
    // armPreview is not used because it would store style 1 under "configPro"; each case below
    // writes its own.
    installEdition(0);
    Desktop::shared().setFinderSelection({URL::fileURLWithPath(archive("a.zip")).absoluteString()});
    createEventTap();
    // Only the number 1 under the installed edition's key turns the preview on. 257 is 256 + 1, so
    // a check that narrowed the value to 8 bits would read it as 1; the test requires it to stay
    // off.
    struct Case {
        const char* name;
        std::string key;
        Value style;
    } cases[] = {
        {"style 0", "configPro", Value(0)},
        {"style 2", "configPro", Value(2)},
        {"style 257 (not an 8-bit number)", "configPro", Value(257)},
        {"style as text", "configPro", Value("1")},
        {"style missing", "configPro", Value()},
        {"dictionary of another edition", "config", Value(1)},
    };
    for (const auto& c : cases) {
        // Both keys are cleared each round because setPreview writes only one, and the earlier
        // case's dictionary would otherwise decide this one.
        UserDefaults::suite(kTorvaneGroupSuite)->removeObject("configPro");
        UserDefaults::suite(kTorvaneGroupSuite)->removeObject("config");
        setPreview(c.key, c.style);
        std::string log = logOf([&] { EXPECT_EQ(press(), PostedEvent::State::Delivered) << c.name; });
        EXPECT_NE(log.find("未开启 插件预览 功能"), std::string::npos) << c.name;
    }
    EXPECT_TRUE(launches.empty());
}

TEST_F(SpacePreviewTest, TheInstalledEditionChoosesKeyAndScheme) {
    // Only the offline edition: its own configuration key and scheme.
    armPreview(1);
    // With only edition 1 installed, its own scheme is used.
    EXPECT_EQ(press(), PostedEvent::State::Swallowed);
    ASSERT_EQ(launches.size(), 1u);
    EXPECT_EQ(launches[0].arguments[0], "TorvaneProOffline://finderSync?index=4");

    // Pro beside the base edition: "configPro" is read and the Pro scheme used.
    installEdition(2);
    installEdition(0);
    setPreview("configOffline", Value(0));
    setPreview("config", Value(0));
    setPreview("configPro", Value(1));
    EXPECT_EQ(press(), PostedEvent::State::Swallowed);
    ASSERT_EQ(launches.size(), 2u);
    EXPECT_EQ(launches[1].arguments[0], "TorvanePro://finderSync?index=4");
}

TEST_F(SpacePreviewTest, NoEditionInstalledEndsTheAgent) {
    setPreview("config", Value(1));
    Desktop::shared().setFinderSelection({URL::fileURLWithPath(archive("a.zip")).absoluteString()});
    createEventTap();
    // No edition bundle is installed, so Space is delivered and the agent starts terminating.
    EXPECT_EQ(press(), PostedEvent::State::Delivered);
    EXPECT_TRUE(Application::shared()->isTerminating());
}

TEST_F(SpacePreviewTest, OnlyArchivesOfKnownKindsAreStoredDecoded) {
    armPreview();
    // The name contains a space, so its file URL holds a percent escape that must be decoded
    // before storing.
    std::string spaced = archive("my archive.tar");
    std::string folder = home / "Downloads/folder.zip";
    xqtest::makeDirectories(folder);
    Desktop::shared().setFinderSelection({
        URL::fileURLWithPath(home / "Downloads/a.zip").absoluteString(),
        URL::fileURLWithPath(archive("b.ZIP")).absoluteString(),
        URL::fileURLWithPath(folder).absoluteString(),  // ends in "/": no extension
        URL::fileURLWithPath(spaced).absoluteString(),  // percent-encoded by Finder
        "file:///tmp/bad%ZZname.zip",                   // cannot be decoded: skipped
        URL::fileURLWithPath(archive("notes.txt")).absoluteString(),
    });
    EXPECT_EQ(press(), PostedEvent::State::Swallowed);
    // b.ZIP is dropped, so the extension match is case-sensitive. The folder, notes.txt and the
    // undecodable URL are dropped too, and the kept paths stay in selection order.
    EXPECT_EQ(storedSelection(), (std::vector<std::string>{home / "Downloads/a.zip", spaced}));
}

TEST_F(SpacePreviewTest, ItemsThatAreNotLocalFilesAreSkipped) {
    armPreview();
    std::string kept = home / "Downloads/a.zip";
    const char* skipped[] = {
        "file://fileserver/share/a.zip",  // another host
        "http://example.com/a.zip",       // another scheme
        "javascript:alert(1)//a.zip",
        "Downloads/a.zip",                // relative
        "file:///tmp/secret.txt%00.zip",  // NUL in the decoded path
        "file:///tmp/a.zip?x=.zip",       // query
        "FILE:///tmp/../%00/b.zip",
    };
    // Each bad URL is paired with a good one. The press is still swallowed and only the good path
    // is stored, so one bad item does not spoil the rest.
    for (const char* url : skipped) {
        Desktop::shared().setFinderSelection({url, URL::fileURLWithPath(kept).absoluteString()});
        EXPECT_EQ(press(), PostedEvent::State::Swallowed) << url;
        EXPECT_EQ(storedSelection(), std::vector<std::string>{kept}) << url;
        // Alone, it leaves nothing to preview.
        Desktop::shared().setFinderSelection({url});
        // On its own the bad URL leaves no qualifying item, so Space is delivered.
        EXPECT_EQ(press(), PostedEvent::State::Delivered) << url;
    }
    // An explicit "localhost" host is accepted as a local file and stored without the host part.
    Desktop::shared().setFinderSelection({"file://localhost" + kept});
    EXPECT_EQ(press(), PostedEvent::State::Swallowed);
    EXPECT_EQ(storedSelection(), std::vector<std::string>{kept});
}

TEST_F(SpacePreviewTest, ASelectionThatCannotBeStoredIsNotHandedOver) {
    armPreview();
    // The first press writes the preferences file, so its folder exists for the lock below.
    ASSERT_EQ(press(), PostedEvent::State::Swallowed);
    ASSERT_EQ(launches.size(), 1u);
    // The lock file the preferences are written under cannot be opened: a folder stands in its way.
    auto defaults = UserDefaults::suite(kTorvaneGroupSuite);
    // The lock sits beside the preferences file, named after the suite with a leading dot and a
    // ".lock" suffix.
    std::string folder = defaults->path().substr(0, defaults->path().rfind('/'));
    std::string lock = folder + "/." + kTorvaneGroupSuite + ".plist.lock";
    // Any lock file left by the first press is removed, so a directory can be created in its
    // place.
    std::filesystem::remove(lock);
    xqtest::makeDirectories(lock);

    Desktop::shared().setFinderSelection({URL::fileURLWithPath(archive("b.zip")).absoluteString()});
    std::string log = logOf([&] { EXPECT_EQ(press(), PostedEvent::State::Delivered); });
    EXPECT_EQ(launches.size(), 1u);  // Torvane is not asked to preview the earlier selection
    EXPECT_NE(log.find("保存选中的文件失败，不打开 Torvane"), std::string::npos) << log;
    // Removes the empty folder so the suite can be written again, then clears the stored
    // selection.
    std::filesystem::remove(lock);
    UserDefaults::suite(kTorvaneGroupSuite)->removeObject("FinderSyncSelectedUrls");
}

TEST_F(SpacePreviewTest, ALargeSelectionIsStoredWhole) {
    armPreview();
    // All 300000 percent-encoded URLs must survive decoding and be stored in full.
    const std::size_t count = 300000;
    std::vector<std::string> urls;
    urls.reserve(count);
    for (std::size_t i = 0; i < count; ++i)
        urls.push_back("file:///Users/me/Downloads/archive%20" + std::to_string(i) + ".zip");
    Desktop::shared().setFinderSelection(urls);
    xqtest::ManualClockScope clock;  // however long storing takes, the tap is not timed out
    EXPECT_EQ(press(), PostedEvent::State::Swallowed);
    auto stored = storedSelection();
    ASSERT_TRUE(stored);
    ASSERT_EQ(stored->size(), count);
    // The last URL, "archive%20299999.zip", comes back with %20 decoded to a space.
    EXPECT_EQ(stored->back(), "/Users/me/Downloads/archive " + std::to_string(count - 1) + ".zip");
}

TEST_F(SpacePreviewTest, NothingToPreviewPassesTheSpace) {
    armPreview();
    struct Case {
        const char* name;
        std::function<void()> arrange;
    } cases[] = {
        {"Finder not frontmost", [] { Desktop::shared().setFrontmostApplication("com.apple.Safari"); }},
        {"empty selection", [] { Desktop::shared().setFinderSelection({}); }},
        {"no archive selected", [] { Desktop::shared().setFinderSelection({"file:///tmp/a.txt"}); }},
        {"Automation denied", [] { Session::shared().setAutomationAllowed(false); }},
    };
    // Each case changes one thing from the armed state. The two lines after the press restore the
    // frontmost application and Automation, but a selection set by one case stays for the
    // following ones.
    for (const auto& c : cases) {
        c.arrange();
        std::string log = logOf([&] { EXPECT_EQ(press(), PostedEvent::State::Delivered) << c.name; });
        EXPECT_NE(log.find("未选中 符合条件的压缩包 进行预览，或者Finder未激活"), std::string::npos) << c.name;
        Desktop::shared().setFrontmostApplication("com.apple.finder");
        Session::shared().setAutomationAllowed(true);
    }
    EXPECT_TRUE(launches.empty());
    // Storing happens only after a qualifying selection is found, so nothing was written in any
    // case.
    EXPECT_FALSE(storedSelection().has_value());
}

TEST_F(SpacePreviewTest, TapLifecycleFollowsTrustAndDisableNotices) {
    Session::shared().setTrusted(false);
    // Without trust no tap is made and an error line is logged.
    std::string log = logOf([] { createEventTap(); });
    EXPECT_EQ(currentEventTap(), nullptr);
    EXPECT_NE(log.find("无法创建事件监听器"), std::string::npos);

    Session::shared().setTrusted(true);
    log = logOf([] { createEventTap(); });
    ASSERT_NE(currentEventTap(), nullptr);
    EXPECT_NE(log.find("创建事件监听器 成功"), std::string::npos);
    auto first = currentEventTap();
    createEventTap();  // already installed: nothing new
    EXPECT_EQ(currentEventTap(), first);

    // The user disables taps: the notice removes ours.
    log = logOf([] {
        // The disable notice arrives through the main run loop, so runPending must run before the
        // tap is gone.
        Session::shared().disableTapsByUserInput();
        RunLoop::main().runPending();
    });
    EXPECT_EQ(currentEventTap(), nullptr);
    EXPECT_NE(log.find("移除事件监听器"), std::string::npos);

    // Trust withdrawn while a tap exists: the next key event removes it and passes.
    createEventTap();
    Session::shared().setTrusted(false);
    // Any key event, here code 12 and not Space, makes the callback check trust; finding it
    // withdrawn, the callback removes the tap and delivers the key.
    log = logOf([&] { EXPECT_EQ(press({}, 12), PostedEvent::State::Delivered); });
    EXPECT_EQ(currentEventTap(), nullptr);
    EXPECT_NE(log.find("没有辅助功能权限"), std::string::npos);
}

// A callback that answers too late gets its tap disabled; the notice removes the tap.
SessionEvent* slowCallback(EventTapProxy, SessionEventType type, SessionEvent* event, void*) {
    // Only key-down events advance time, by 1.5 seconds. The cast assumes the main run loop's
    // clock is a ManualClock, so this callback needs a ManualClockScope to be active, as the next
    // test provides.
    if (type == kSessionEventKeyDown)
        static_cast<ManualClock&>(const_cast<Clock&>(RunLoop::main().clock())).advance(1.5);
    // After the delay, the real callback decides as usual.
    return eventTapCallback(nullptr, type, event, nullptr);
}

TEST_F(SpacePreviewTest, TimedOutTapIsRemovedAndComesBackWithTheTimer) {
    xqtest::ManualClockScope clock;
    armPreview();
    // Re-install the agent's tap with a callback that is slow once.
    removeEventTap();
    // The slow tap is inserted at the head of the session's taps, ahead of any other.
    auto slow = EventTap::create(EventTapLocation::Session, EventTapPlacement::HeadInsert, EventTapOptions::Default,
                                 1 << 10, slowCallback, nullptr);
    RunLoop::main().addSource(slow->runLoopSource());
    EXPECT_EQ(press(), PostedEvent::State::Delivered);  // too late: passed on unchanged
    RunLoop::main().runPending();
    // The session disables the late tap, and the change shows only after the run loop handles its
    // pending work.
    EXPECT_FALSE(slow->isEnabled());

    // The agent's own tap, timed out the same way, is removed by its callback on the notice and a
    // two-second timer brings a new one.
    createEventTap();
    auto tap = currentEventTap();
    ASSERT_NE(tap, nullptr);
    // Every 2.0 seconds the timer calls createEventTap, which does nothing while a tap already
    // exists.
    auto timer = Timer::make(2.0, true, [](const std::shared_ptr<Timer>&) { createEventTap(); });
    RunLoop::main().addTimer(timer);
    Session::shared().disableTapsByUserInput();
    RunLoop::main().runPending();
    EXPECT_EQ(currentEventTap(), nullptr);
    // Advancing the manual clock by 2.0 fires the timer once, which makes a new tap distinct from
    // the removed one.
    clock.advance(2.0);
    ASSERT_NE(currentEventTap(), nullptr);
    EXPECT_NE(currentEventTap(), tap);
    EXPECT_EQ(press(), PostedEvent::State::Swallowed);
    // Both are invalidated because the timer repeats and the slow tap would otherwise stay on the
    // run loop.
    timer->invalidate();
    slow->invalidate();
}

TEST(MenuCatalogue, TitlesAndConstruction) {
    // Raw values are the exact menu titles, so lowercase "preview" and the empty string have no
    // item.
    EXPECT_EQ(RightMenuItem::fromRawValue("Preview"), RightMenuItem(RightMenuItem::preview));
    EXPECT_FALSE(RightMenuItem::fromRawValue("preview").has_value());
    EXPECT_FALSE(RightMenuItem::fromRawValue("").has_value());
    for (const auto& item : RightMenuItem::allCases()) {
        EXPECT_EQ(RightMenuItem::fromRawValue(item.rawValue()), item);
        // An item hashes the same as its raw string.
        EXPECT_EQ(std::hash<RightMenuItem>{}(item), std::hash<std::string>{}(item.rawValue()));
    }
    EXPECT_EQ(RightMenuItem(RightMenuItem::setEncryptionPassword).rawValue(), "Set encryption password");
    EXPECT_EQ(RightMenuItem(RightMenuItem::decompressToSeparateFolderAndDeleteOriginalArchive).rawValue(),
              "Decompress to separate folder and delete original archive");
}

TEST(MenuCatalogue, DefaultListOrderAndFlags) {
    auto items = defaultMenuItems();
    // There are 27 items, one per case in declaration order, all enabled; only positions 2, 13,
    // 15, 17 and 19 are left out of the main menu.
    ASSERT_EQ(items.size(), 27u);
    std::vector<std::size_t> notMain;
    for (std::size_t i = 0; i < items.size(); ++i) {
        EXPECT_EQ(items[i]->item.value(), static_cast<RightMenuItem::Case>(i));
        EXPECT_TRUE(items[i]->enable);
        if (!items[i]->mainMenu) notMain.push_back(i);
    }
    EXPECT_EQ(notMain, (std::vector<std::size_t>{2, 13, 15, 17, 19}));
    EXPECT_EQ(indexOfMenuItem(items, "Preview"), 4u);

    auto again = defaultMenuItems();
    for (std::size_t i = 0; i < items.size(); ++i) {
        // Each call builds new item objects, so the pointers differ while the contents match;
        // changing one list cannot affect another.
        EXPECT_NE(items[i], again[i]);
        EXPECT_EQ(items[i]->item, again[i]->item);
        EXPECT_EQ(items[i]->mainMenu, again[i]->mainMenu);
    }
}

}  // namespace
