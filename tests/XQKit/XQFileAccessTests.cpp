// Folder grants with real folders and files: granted through the panel, restored in a later run (a
// fresh instance reading the store), moved, renamed and deleted between runs.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <random>

#include "XQKit/XQFileAccess.h"
#include "platform/appkit/Button.h"
#include "platform/appkit/UserResponses.h"
#include "platform/foundation/ProcessInfo.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/system/SecurityScopedAccess.h"
#include "support/TestSupport.h"

using namespace XQKit;
using namespace platform;
namespace fs = std::filesystem;

namespace {

// The system this process runs on from now, as "MAJOR.MINOR".
void runOn(const std::string& version) {
    // Expects "MAJOR.MINOR". For "15.5.0", `stoi` reads the minor part "5.0" as 5. The patch
    // number is always 0.
    auto dot = version.find('.');
    // This overrides the reported version until TearDown passes `nullopt`, which restores the real
    // version.
    ProcessInfo::processInfo().setOperatingSystemVersion(
        OperatingSystemVersion{std::stoi(version.substr(0, dot)), std::stoi(version.substr(dot + 1)), 0});
}

// Each test starts with no queued panel answers and no open access, in a home that holds
// ann/Documents/a.zip.
class FileAccessTest : public ::testing::Test {
protected:
    void SetUp() override {
        UserResponses::shared().reset();
        SecurityScopedAccess::shared().reset();
        root = fs::canonical(home.path()).string();
        fs::create_directories(root + "/ann/Documents");
        xqtest::writeFile(root + "/ann/Documents/a.zip", "zip");
    }
    void TearDown() override {
        UserResponses::shared().reset();
        SecurityScopedAccess::shared().reset();
        ProcessInfo::processInfo().setOperatingSystemVersion(std::nullopt);
    }
    // A new run: a fresh instance over the same store, with no access open yet.
    std::shared_ptr<XQFileAccess> newRun() {
        // Clearing open access while keeping the store means only stored grants can serve the new
        // instance.
        SecurityScopedAccess::shared().reset();
        return std::make_shared<XQFileAccess>();
    }
    static std::string folderKey(const std::string& path) { return URL::fileURLWithPath(path, true).absoluteString(); }
    // Returns the raw value, which may be absent or not a dictionary.
    static Value storeValue() { return UserDefaults::standard()->object("XQBookmarkDatas"); }
    // Unsorted. Tests that expect more than one key sort the keys themselves.
    static std::vector<std::string> storedKeys() {
        std::vector<std::string> keys;
        if (auto* store = storeValue().dictionary())
            for (const auto& [key, value] : *store) keys.push_back(key);
        return keys;
    }
    // The user picks `path` in the next panel.
    static void pick(const std::string& path) {
        // Queues the answer for the next panel. The directory flag comes from the filesystem, so a
        // folder is picked as a directory URL and its key gets the folder form.
        UserResponses::shared().answer(UserResponse::ok({URL::fileURLWithPath(path, fs::is_directory(path))}));
    }

    xqtest::TempHome home;
    std::string root;
};

}  // namespace

TEST(XQFileAccessRule, RootOptionFollowsTheSystemVersion) {
    struct Case {
        int major, minor;
        bool available;
    };
    // The root option is available through 14.7, unavailable for 14.8 and later 14.x, available
    // from 15.0 through 15.6, and unavailable from 15.7 on, including 16 and 26.
    for (const auto& c : std::vector<Case>{{13, 6, true},
                                           {14, 7, true},
                                           {14, 8, false},
                                           {14, 9, false},
                                           {15, 0, true},
                                           {15, 6, true},
                                           {15, 7, false},
                                           {16, 0, false},
                                           {26, 1, false}})
        EXPECT_EQ(XQFileAccess::rootPathAuthIsAvailableOn(c.major, c.minor), c.available) << c.major << "." << c.minor;
    // A started application takes the system version from its environment.
    xqtest::TempHome home;
    // A real bundle runs the fixture executable with XQ_SYSTEM_VERSION set. A three-part version
    // such as "15.5.0" is accepted, and the results match the table above.
    std::string bundle = xqtest::makeAppBundle(home / "Apps", "Access", "com.example.Access");
    fs::copy_file(XQ_FIXTURE_APP, bundle + "/Contents/MacOS/Access", fs::copy_options::overwrite_existing);
    for (const auto& [version, available] : std::vector<std::pair<std::string, bool>>{
             {"15.7", false}, {"15.5.0", true}, {"14.8.1", false}, {"14.7", true}}) {
        auto run =
            xqtest::runProgram({bundle + "/Contents/MacOS/Access", "file-access"}, {{"XQ_SYSTEM_VERSION", version}});
        ASSERT_EQ(run.status, 0) << run.error;
        EXPECT_EQ(run.output, std::string("rootPathAuthIsAvailable=") + (available ? "true" : "false") + "\n")
            << version;
    }
}

TEST_F(FileAccessTest, AFolderGrantServesPathsBelowItInALaterRun) {
    auto access = newRun();
    pick(root + "/ann");
    // The folder New does not exist: the panel asks for its nearest existing ancestor.
    ASSERT_TRUE(access->requestAccess(root + "/ann/New/x", false));
    EXPECT_EQ(storedKeys(), std::vector<std::string>{folderKey(root + "/ann")});
    EXPECT_TRUE(SecurityScopedAccess::shared().isAccessing(root + "/ann"));
    auto later = newRun();
    // Served by walking up from a.zip to the ann grant. Access is recorded for ann itself.
    ASSERT_TRUE(later->loadAccess(root + "/ann/Documents/a.zip"));
    EXPECT_TRUE(later->requestAccess(root + "/ann/Documents", false));  // no panel needed
    // Still one panel, the first one: the second request was satisfied from the stored grant.
    EXPECT_EQ(UserResponses::shared().presented().size(), 1u);
    EXPECT_TRUE(SecurityScopedAccess::shared().isAccessing(root + "/ann"));
    // Not covered: a sibling folder.
    fs::create_directories(root + "/bob");
    // `loadAccess` never presents a panel, so an uncovered path simply returns false.
    EXPECT_FALSE(later->loadAccess(root + "/bob"));
}

TEST_F(FileAccessTest, AGrantServesItsOwnPathWrittenEitherWay) {
    // Documents-2 exists and shares the string prefix "Documents". Its `false` case shows that
    // coverage is decided by whole path components, not by string prefix.
    fs::create_directories(root + "/ann/Documents-2");
    struct Case {
        std::string granted, asked;
        bool opened;
    };
    // A folder's grant is stored under its URL with the trailing slash; a file's without one.
    for (const auto& c : std::vector<Case>{{"/ann/Documents", "/ann/Documents", true},
                                           {"/ann/Documents", "/ann/Documents/", true},
                                           {"/ann/Documents", "/ann/Documents/a.zip", true},
                                           {"/ann/Documents", "/ann/Documents-2", false},
                                           {"/ann/Documents", "/ann/Docs", false},
                                           {"/ann/Documents/a.zip", "/ann/Documents/a.zip", true},
                                           {"/ann/Documents/a.zip", "/ann/Documents", false}}) {
        // Clears the store so that each case holds only its own grant.
        XQFileAccess::shared().cancelAllAccess();
        pick(root + c.granted);
        // The first instance grants through the panel. The second one can only read the store.
        ASSERT_TRUE(newRun()->requestAccess(root + c.granted, false)) << c.granted;
        EXPECT_EQ(newRun()->loadAccess(root + c.asked), c.opened) << c.granted << " asked as " << c.asked;
    }
}

TEST_F(FileAccessTest, ThePanelEnablesOnlyTheTarget) {
    struct Case {
        std::string name, picked;
        bool granted;
    };
    // Every request asks for ann/New/x, so the panel's target is ann. An empty `picked` means root
    // itself, the parent of ann.
    const std::vector<Case> cases{
        {"the target", "/ann", true},
        {"a subfolder of it", "/ann/Documents", false},
        {"a file in it", "/ann/Documents/a.zip", false},
        {"its parent", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A throwaway instance, used only to clear the stored grants.
        XQFileAccess().cancelAllAccess();
        UserResponses::shared().reset();
        auto access = newRun();
        pick(root + c.picked);
        EXPECT_EQ(access->requestAccess(root + "/ann/New/x", false), c.granted);
        auto presented = UserResponses::shared().presented();
        ASSERT_EQ(presented.size(), 1u);
        EXPECT_EQ(presented[0].kind, "open");
        // A refused pick stores nothing.
        EXPECT_EQ(storedKeys().size(), c.granted ? 1u : 0u);
    }
}

TEST_F(FileAccessTest, TheFolderAskedFor) {
    struct Case {
        std::string name, version, requested;
        bool nonModal;
        std::string target;  // "~" stands for the temporary home
    };
    // The first component of root, for example "/tmp" for "/tmp/home".
    const std::string top = "/" + (++fs::path(root).begin())->string();  // the temporary folder's top level
    const bool volumes = fs::is_directory("/Volumes");
    // Read across the cases: with the root option (15.5) the target is the nearest existing
    // ancestor. Without it (15.7, 14.8) the target is the requested path's top-level folder, and
    // /Users when that folder would be the root or does not exist.
    const std::vector<Case> cases{
        {"nearest existing ancestor", "15.5", root + "/ann/New/x", true, root + "/ann"},
        {"an existing file itself", "15.5", root + "/ann/Documents/a.zip", true, root + "/ann/Documents/a.zip"},
        {"top-level folder without the root option", "15.7", root + "/ann/New/x", true, top},
        {"root without the root option", "15.7", "/", true, "/Users"},
        // This machine may have no /Volumes: the nearest existing folder is then the root.
        {"a missing volume without the root option", "15.7", "/Volumes/Disk/x", true, volumes ? "/Volumes" : "/Users"},
        {"a missing volume with it: nearest existing", "15.5", "/Volumes/Disk/x", true, volumes ? "/Volumes" : "/"},
        {"nothing there without the root option", "14.8", "/Users/nobody-here/New/x", true, "/Users"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        runOn(c.version);
        UserResponses::shared().reset();
        auto access = newRun();
        std::optional<bool> result;
        // Nobody answers this panel, so the completion must not have run when the checks below are
        // made.
        access->requestAccess(c.requested, false, [&](bool granted) { result = granted; });
        ASSERT_TRUE(access->openPanelModel());
        const auto& model = *access->openPanelModel();
        EXPECT_EQ(model.delegate->url.path(), c.target);
        // The delegate holds the target's URL and its path components. Per the panel test above,
        // these are what allow only the target to be chosen.
        EXPECT_EQ(model.delegate->paths, URL::fileURLWithPath(c.target).pathComponents());
        EXPECT_EQ(model.openPanel->directoryURL->path(), c.target);
        EXPECT_TRUE(model.openPanel->canChooseDirectories);
        EXPECT_TRUE(model.openPanel->canChooseFiles);
        EXPECT_FALSE(model.openPanel->canCreateDirectories);
        EXPECT_FALSE(model.openPanel->allowsMultipleSelection);
        EXPECT_EQ(model.openPanel->prompt, "Allow");
        EXPECT_FALSE(result);
        // Drops the unanswered panel before the next case opens its own.
        UserResponses::shared().reset();
    }
}

TEST_F(FileAccessTest, ANonModalRequestCompletesWithTheGrant) {
    auto access = newRun();
    std::optional<bool> result;
    access->requestAccess(root + "/ann/Documents", true, [&](bool granted) { result = granted; });
    ASSERT_TRUE(access->openPanelModel());
    // A non-modal request is marked as temporary in the panel model.
    EXPECT_TRUE(access->openPanelModel()->tempAuth);
    pick(root + "/ann/Documents");
    // Drives the main run loop until the completion fires, giving up after 10 seconds.
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return result.has_value(); }, 10.0));
    EXPECT_TRUE(*result);
    EXPECT_FALSE(access->openPanelModel());
    // Temporary: open for this run, nothing stored, so a new run has no grant.
    EXPECT_TRUE(SecurityScopedAccess::shared().isAccessing(root + "/ann/Documents"));
    EXPECT_TRUE(storedKeys().empty());
    EXPECT_FALSE(newRun()->loadAccess(root + "/ann/Documents"));
}

TEST_F(FileAccessTest, TheRootOptionOnlyWhereTheSystemAllowsIt) {
    // The accessory view that carries the root option exists only when `allowRootOption` is set
    // and the version allows it: 15.5 yes, 15.7 no.
    for (const auto& [version, offered] : std::vector<std::pair<std::string, bool>>{{"15.5", true}, {"15.7", false}}) {
        SCOPED_TRACE(version);
        runOn(version);
        UserResponses::shared().reset();
        auto access = newRun();
        access->allowRootOption = true;
        access->requestAccess(root + "/ann", false, [](bool) {});
        ASSERT_TRUE(access->openPanelModel());
        EXPECT_EQ(access->openPanelModel()->openPanel->accessoryView != nullptr, offered);
        UserResponses::shared().reset();
    }
}

TEST_F(FileAccessTest, AuthorisingTheRootReplacesThePendingPanel) {
    xqtest::ManualClockScope clock;
    auto access = newRun();
    access->allowRootOption = true;
    std::optional<bool> result;
    access->requestAccess(root + "/ann", false, [&](bool granted) { result = granted; });
    auto first = access->openPanelModel()->openPanel;
    auto container = first->accessoryView;
    ASSERT_TRUE(container);
    // The first subview of the accessory container is the button that triggers the root
    // authorisation.
    auto button = std::dynamic_pointer_cast<Button>(container->subviews().at(0));
    ASSERT_TRUE(button);
    ASSERT_TRUE(access->perform("authRootPath", button));
    // Disabled at once, so a second click cannot start another replacement.
    EXPECT_FALSE(button->isEnabled());
    clock.advance(0.1);
    // Still the old panel after 0.1 s. The replacement is scheduled, not immediate, and has
    // happened by 0.2 s.
    EXPECT_EQ(access->openPanelModel()->openPanel, first);
    clock.advance(0.1);
    ASSERT_TRUE(access->openPanelModel());
    EXPECT_NE(access->openPanelModel()->openPanel, first);
    EXPECT_EQ(access->openPanelModel()->delegate->url.path(), "/");
    // The new panel targets the root itself, so it offers no root option.
    EXPECT_FALSE(access->openPanelModel()->openPanel->accessoryView);
    EXPECT_EQ(UserResponses::shared().waitingDialogs(), 1u);  // the first panel was taken away
    UserResponses::shared().answer(UserResponse::ok({URL::fileURLWithPath("/", true)}));
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return result.has_value(); }, 10.0));
    EXPECT_TRUE(*result);
    EXPECT_EQ(storedKeys(), std::vector<std::string>{"file:///"});
}

TEST_F(FileAccessTest, MovedRenamedAndDeletedBetweenRuns) {
    struct Case {
        std::string name;
        std::function<void(const std::string&)> change;  // given the granted folder
        std::string nowAt;                               // empty: gone
    };
    const std::vector<Case> cases{
        {"unchanged", [](const std::string&) {}, "/ann/Projects"},
        {"renamed", [&](const std::string& f) { fs::rename(f, root + "/ann/Renamed"); }, "/ann/Renamed"},
        {"moved next door",
         [&](const std::string& f) {
             fs::create_directories(root + "/bob");
             fs::rename(f, root + "/bob/Projects");
         },
         "/bob/Projects"},
        {"deleted", [](const std::string& f) { fs::remove_all(f); }, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        XQFileAccess().cancelAllAccess();
        // Removes leftovers from earlier cases so that renames cannot collide.
        fs::remove_all(root + "/ann/Renamed");
        fs::remove_all(root + "/bob");
        fs::create_directories(root + "/ann/Projects");
        pick(root + "/ann/Projects");
        ASSERT_TRUE(newRun()->requestAccess(root + "/ann/Projects", false));
        c.change(root + "/ann/Projects");
        testing::internal::CaptureStdout();
        // file.txt never exists. The path only has to lie below the granted folder's old location.
        bool opened = newRun()->loadAccess(root + "/ann/Projects/file.txt");
        std::string printed = testing::internal::GetCapturedStdout();
        if (c.nowAt.empty()) {
            EXPECT_FALSE(opened);
            EXPECT_EQ(printed, "Error resolving bookmark data: The file doesn’t exist.\n");
            EXPECT_TRUE(storedKeys().empty());
        } else {
            EXPECT_TRUE(opened);
            EXPECT_EQ(printed, "");
            // The stored key now follows the folder's new location, and the old key is gone.
            EXPECT_EQ(storedKeys(), std::vector<std::string>{folderKey(root + c.nowAt)});
            EXPECT_TRUE(SecurityScopedAccess::shared().isAccessing(root + c.nowAt));
        }
    }
}

TEST_F(FileAccessTest, LoadingEveryGrantRestoresWhatIsThereAndForgetsWhatIsGone) {
    for (const auto* name : {"/one", "/two", "/three"}) {
        fs::create_directories(root + name);
        pick(root + name);
        ASSERT_TRUE(newRun()->requestAccess(root + name, false));
    }
    fs::remove_all(root + "/two");
    fs::rename(root + "/three", root + "/four");
    auto access = newRun();
    testing::internal::CaptureStdout();
    access->loadAllAccessPath();
    std::string printed = testing::internal::GetCapturedStdout();
    // One error line, for /two only. The renamed /three resolves without printing.
    EXPECT_EQ(printed, "Error resolving bookmark data: The file doesn’t exist.\n");
    auto keys = storedKeys();
    std::sort(keys.begin(), keys.end());
    EXPECT_EQ(keys, (std::vector<std::string>{folderKey(root + "/four"), folderKey(root + "/one")}));
    EXPECT_EQ(SecurityScopedAccess::shared().accessedPaths(),
              (std::map<std::string, int>{{root + "/four", 1}, {root + "/one", 1}}));
}

TEST_F(FileAccessTest, ForgettingGrants) {
    // The inner folder first: once the outer one is granted, the inner one needs no panel.
    for (const auto* name : {"/ann/Documents", "/ann"}) {
        pick(root + name);
        ASSERT_TRUE(newRun()->requestAccess(root + name, false));
    }
    auto access = newRun();
    // A file path with no key of its own: `cancelAccess` does not walk up to the folder grant.
    access->cancelAccess(root + "/ann/Documents/a.zip");  // no entry under that key: nothing changes
    EXPECT_EQ(storedKeys().size(), 2u);
    // A directory URL matches the folder's stored key exactly.
    access->cancelAccess(URL::fileURLWithPath(root + "/ann/Documents", true));
    EXPECT_EQ(storedKeys(), std::vector<std::string>{folderKey(root + "/ann")});
    EXPECT_TRUE(access->loadAccess(root + "/ann/Documents"));  // the folder's grant still serves it
    access->cancelAllAccess();
    // `cancelAllAccess` removes the store value entirely, leaving no empty dictionary behind.
    EXPECT_TRUE(storeValue().isAbsent());
    EXPECT_FALSE(newRun()->loadAccess(root + "/ann/Documents"));
}

TEST_F(FileAccessTest, StoredValuesThatAreNotGrants) {
    auto defaults = UserDefaults::standard();
    // A fixed seed makes the same 64 noise bytes every run.
    std::mt19937 random(7);
    Data noise;
    for (int i = 0; i < 64; ++i) noise.mutableBytes().push_back(static_cast<std::uint8_t>(random()));
    const std::string key = folderKey(root + "/ann");
    struct Case {
        std::string name;
        Value stored;
        bool entryRemoved;  // the entry was bookmark-shaped data and is forgotten
    };
    // Values that are not data, or a store that is not a dictionary, are ignored silently. Data
    // that fails to resolve is removed and prints the format error, even when it is empty or is
    // another property list.
    const std::vector<Case> cases{
        {"a store of the wrong type", Value("not a dictionary"), false},
        {"an entry that is not data", Value(Dictionary{{key, Value(42)}}), false},
        {"random bytes", Value(Dictionary{{key, Value(noise)}}), true},
        {"another property list",
         Value(Dictionary{{key, Value(*PropertyList::serialize(Value(Dictionary{{"path", Value(root)}})))}}), true},
        {"empty data", Value(Dictionary{{key, Value(Data())}}), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        defaults->set("XQBookmarkDatas", c.stored);
        ASSERT_TRUE(defaults->synchronize());
        testing::internal::CaptureStdout();
        EXPECT_FALSE(newRun()->loadAccess(root + "/ann/Documents"));
        std::string printed = testing::internal::GetCapturedStdout();
        if (c.entryRemoved) {
            EXPECT_EQ(
                printed,
                "Error resolving bookmark data: The file couldn’t be opened because it isn’t in the correct format.\n");
            EXPECT_TRUE(storedKeys().empty());
        } else {
            EXPECT_EQ(printed, "");
            // Not lost until a change rewrites the store.
            EXPECT_EQ(storeValue(), c.stored);
        }
    }
    // A granted request over a non-dictionary store replaces it with a dictionary holding only the
    // new key.
    defaults->set("XQBookmarkDatas", Value("not a dictionary"));
    pick(root + "/ann");
    EXPECT_TRUE(newRun()->requestAccess(root + "/ann", false));
    EXPECT_EQ(storedKeys(), std::vector<std::string>{key});
}

// Two overlapping requests: the newer one takes the place of the first, whose caller hears false at
// once; the user then answers the newer panel, the only one left.
TEST_F(FileAccessTest, AReplacedRequestIsAnsweredFalse) {
    auto access = newRun();
    std::vector<bool> first, second;
    access->requestAccess(root + "/ann/Documents", false, [&](bool granted) { first.push_back(granted); });
    auto firstPanel = access->openPanelModel()->openPanel;
    access->requestAccess(root + "/ann", false, [&](bool granted) { second.push_back(granted); });
    // The first caller hears false synchronously, when the second request arrives, before any
    // run-loop turn.
    EXPECT_EQ(first, std::vector<bool>{false});
    ASSERT_TRUE(access->openPanelModel());
    EXPECT_NE(access->openPanelModel()->openPanel, firstPanel);
    EXPECT_EQ(UserResponses::shared().waitingDialogs(), 1u) << "the first panel was taken away";
    pick(root + "/ann");
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return !second.empty(); }, 10.0));
    EXPECT_EQ(second, std::vector<bool>{true});
    EXPECT_EQ(first, std::vector<bool>{false}) << "answered once";
    EXPECT_EQ(storedKeys(), std::vector<std::string>{folderKey(root + "/ann")});
}

// Authorising the root carries the waiting request over to the new panel: its caller hears only the
// outcome of that panel, once.
TEST_F(FileAccessTest, AuthorisingTheRootAnswersTheCallerOnce) {
    xqtest::ManualClockScope clock;
    auto access = newRun();
    access->allowRootOption = true;
    std::vector<bool> results;
    access->requestAccess(root + "/ann", true, [&](bool granted) { results.push_back(granted); });
    auto button =
        std::dynamic_pointer_cast<Button>(access->openPanelModel()->openPanel->accessoryView->subviews().at(0));
    ASSERT_TRUE(button);
    ASSERT_TRUE(access->perform("authRootPath", button));
    // 0.2 s is past the point where the previous test saw the replacement panel appear.
    clock.advance(0.2);
    // Taking away the first panel does not answer the caller.
    EXPECT_TRUE(results.empty());
    UserResponses::shared().answer(UserResponse::cancel());
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return !results.empty(); }, 10.0));
    // Flushes any remaining queued work, so a second answer would show up in `results`.
    RunLoop::main().runPending();
    EXPECT_EQ(results, std::vector<bool>{false});
}
