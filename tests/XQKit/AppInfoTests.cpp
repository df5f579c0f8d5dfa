/*
 * These tests check how installed applications are found by identifier, how one copy is chosen
 * among several, and how URLs are opened through scheme handlers or desktop files. They also cover
 * launching apps, the console user, the dark theme and the standard folders. Each fixture test
 * builds its bundles with the xqtest helpers inside a temporary home, so lookups see only what the
 * test wrote. Values read once per process are checked by copying a fixture program into a bundle,
 * running it as a child process and parsing its key=value output. Environment variables such as
 * XQ_SYSTEM_VERSION, XQ_TOOL_CODESIGN, XQ_APPLICATION_DIRS and XQ_CONSOLE_USER steer the code
 * under test.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>

#include "XQKit/AppInfo.h"
#include "XQKit/XQLog.h"
#include "platform/appkit/Appearance.h"
#include "platform/appkit/Workspace.h"
#include "platform/foundation/ProcessInfo.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "support/InterfaceSupport.h"
#include "support/TestSupport.h"

using namespace XQKit;

using namespace platform;

namespace {

// Fixture giving every test a fresh temporary home; apps() is the Applications folder inside it,
// where the bundles are made.
class AppLookupTest : public ::testing::Test {
protected:
    std::string apps() { return home / "Applications"; }
    xqtest::TempHome home;
};

// Ranking rules for SelectAppUrl: versions compare by number per component (so 3.10 beats 3.9,
// unlike text order), a copy in /Applications beats any version, equal versions keep the input
// order, and a DerivedData path is never chosen, even when it is the only copy.
TEST(AppUrlChoice, HighestVersionThenApplicationsFolderNeverDeveloperBuilds) {
    // Shared by all cases; a case writes its own versions before selecting, so a path reused by a
    // later case (/opt/b/T.app) takes that case's value.
    std::map<std::string, std::string> versions;
    // operator[] gives an empty version for a path no case listed.
    auto versionOf = [&](const URL& url) { return versions[url.path()]; };
    auto url = [](const char* path) { return URL::fileURLWithPath(path, true); };
    struct Case {
        const char* name;
        std::vector<std::pair<const char*, const char*>> copies;
        std::optional<std::string> expected;
    } cases[] = {
        {"3.10 beats 3.9", {{"/opt/a/T.app", "3.9"}, {"/opt/b/T.app", "3.10"}}, "/opt/b/T.app"},
        {"/Applications wins over a higher version",
         {{"/opt/b/T.app", "3.0"}, {"/Applications/T.app", "2.0"}},
         "/Applications/T.app"},
        {"equal versions keep their order", {{"/opt/x/T.app", "1"}, {"/opt/y/T.app", "1"}}, "/opt/x/T.app"},
        {"a developer build is never chosen",
         {{"/Users/u/Library/Developer/Xcode/DerivedData/T.app", "9"}},
         std::nullopt},
        {"missing version counts as 0", {{"/opt/a/T.app", "0"}, {"/opt/b/T.app", "0.1"}}, "/opt/b/T.app"},
    };
    for (const auto& c : cases) {
        std::vector<URL> urls;
        for (const auto& [path, version] : c.copies) {
            versions[path] = version;
            urls.push_back(url(path));
        }
        // The URLs are passed in the order the case lists them, which is what the equal-version
        // case relies on.
        auto chosen = SelectAppUrl(urls, versionOf);
        EXPECT_EQ(chosen ? std::optional<std::string>(chosen->path()) : std::nullopt, c.expected) << c.name;
    }
}

// Two copies of one identifier at different depths: the 3.10 copy one folder down wins, and
// AppInfoValue reads that copy's Info.plist, so its CFBundleName is "New".
TEST_F(AppLookupTest, InstalledBundlesAreFoundAndBrokenOnesSkipped) {
    xqtest::makeAppBundle(apps(), "Old", "com.example.T", "3.9");
    xqtest::makeAppBundle(apps() + "/Tools", "New", "com.example.T", "3.10");  // one folder down
    EXPECT_EQ(AppUrl("com.example.T")->path(), apps() + "/Tools/New.app");
    EXPECT_TRUE(AppIsInstalled("com.example.T"));
    EXPECT_EQ(AppVersion("com.example.T"), "3.10");
    EXPECT_EQ(AppInfoValue("CFBundleName", "com.example.T"), "New");
    EXPECT_FALSE(AppInfoValue("CFBundleMissing", "com.example.T").has_value());

    // Broken and missing Info.plist files: not applications.
    xqtest::writeFile(apps() + "/Broken.app/Contents/Info.plist",
                      "<?xml version=\"1.0\"?><plist><dict><key>CFBundleIden");
    // A bundle folder with Contents but no Info.plist at all.
    xqtest::makeDirectories(apps() + "/Empty.app/Contents");
    EXPECT_FALSE(AppIsInstalled("com.example.Broken"));
    // Only the two well-formed T bundles are listed; the truncated and missing Info.plist files
    // add nothing.
    EXPECT_EQ(Workspace::shared()->urlsForApplications("com.example.T").size(), 2u);

    // Removed from disk: no longer installed.
    std::filesystem::remove_all(apps() + "/Tools");
    std::filesystem::remove_all(apps() + "/Old.app");
    // With both copies deleted from disk, the identifier is neither installed nor resolvable.
    EXPECT_FALSE(AppIsInstalled("com.example.T"));
    EXPECT_FALSE(AppUrl("com.example.T").has_value());
}

// On a Linux desktop an edition is installed as a desktop file named by its application ID: it is
// installed for AppIsInstalled, and opening its URL starts it; a bundle of the same edition comes first.
TEST_F(AppLookupTest, DesktopFileWithTheBundleIdentifierIsInstalled) {
    xqtest::DesktopFoldersScope desktopFolders(home);
    std::string record = home / "opened.txt";
    std::string program = home / "bin/preview";
    // The handler script writes its first argument to the record file, so the test can see which
    // URL it was started with.
    xqtest::writeFile(program, "#!/bin/sh\nprintf '%s' \"$1\" > '" + record + "'\n");
    ::chmod(program.c_str(), 0755);
    // Before the desktop file exists the identifier is not installed.
    EXPECT_FALSE(AppIsInstalled("com.holmquay.TorvanePro"));
    xqtest::writeFile(home / ".local/share/applications/com.holmquay.TorvanePro.desktop",
                      "[Desktop Entry]\nType=Application\nName=Preview\nExec=" + program +
                          " %u\nMimeType=x-scheme-handler/torvanepro;\nNoDisplay=true\n");
    EXPECT_TRUE(AppIsInstalled("com.holmquay.TorvanePro"));
    // Matching is on the whole identifier: a longer one with the same prefix is not installed.
    EXPECT_FALSE(AppIsInstalled("com.holmquay.TorvaneProOffline"));
    // The URL's scheme is mixed case while the desktop file declares it in lower case; opening
    // still succeeds, so the scheme match ignores case.
    EXPECT_TRUE(OpenUrl("TorvanePro://finderSync?index=4"));
    // The handler runs in its own process, so the test pumps the main run loop for up to 10
    // seconds until the record appears.
    RunLoop::main().runUntil([&] { return xqtest::readFile(record).value_or("") != ""; }, 10.0);
    EXPECT_EQ(xqtest::readFile(record), "TorvanePro://finderSync?index=4");

    // Once a bundle with the same identifier exists, AppUrl returns the bundle rather than the
    // desktop file.
    xqtest::makeAppBundle(apps(), "Torvane Pro", "com.holmquay.TorvanePro", "2.0");
    EXPECT_EQ(AppUrl("com.holmquay.TorvanePro")->path(), apps() + "/Torvane Pro.app");
}

// The bundle declares the scheme "Demo", while the opened URL uses "demo"; the script records the
// URL it receives.
TEST_F(AppLookupTest, OpenUrlStartsTheSchemeHandler) {
    std::string record = home / "opened.txt";
    Dictionary urlType{{"CFBundleURLSchemes", Array{Value("Demo")}}};
    xqtest::makeAppBundle(apps(), "Demo", "com.example.Demo", "1.0",
                          Dictionary{{"CFBundleURLTypes", Array{Value(urlType)}}},
                          "#!/bin/sh\nprintf '%s' \"$1\" > '" + record + "'\n");
    // Release logging is switched on and sent to stderr so the line logged for the invalid URL can
    // be captured.
    XQ_LOG_RELEASE = true;
    xqtest::ScopedEnv toStderr("XQ_LOG_TO_STDERR", "1");
    testing::internal::CaptureStderr();
    EXPECT_TRUE(OpenUrl("demo://finderSync?index=4"));
    // Text that does not parse as a URL and a scheme with no handler both return false.
    EXPECT_FALSE(OpenUrl("not a url"));
    EXPECT_FALSE(OpenUrl("nohandler://x"));
    std::string log = testing::internal::GetCapturedStderr();
    // The global flag is reset at once so later tests do not log.
    XQ_LOG_RELEASE = false;
    EXPECT_NE(log.find("Open url: not a url"), std::string::npos);
    RunLoop::main().runUntil([&] { return xqtest::readFile(record).value_or("") != ""; }, 10.0);
    EXPECT_EQ(xqtest::readFile(record), "demo://finderSync?index=4");
}

// When the named application is already running, the callback runs before RunAppWithName returns;
// for an unknown name it is never called.
TEST_F(AppLookupTest, RunAppWithNameCallsBackAtOnceWhenRunning) {
    bool called = false;
    // This test program is running; its own name is known to the workspace.
    std::string self = ProcessInfo::processInfo().processName();
    RunAppWithName(self, 0, [&] { called = true; });
    EXPECT_TRUE(called);
    bool neverCalled = true;
    RunAppWithName("No Such Application", 0, [&] { neverCalled = false; });
    EXPECT_TRUE(neverCalled);
}

// For an installed bundle the answer arrives later on the main queue; for a missing identifier the
// callback gets false at once.
TEST_F(AppLookupTest, RunAppWithBundleIdReportsOnTheMainQueue) {
    xqtest::makeAppBundle(apps(), "Quick", "com.example.Quick");
    std::optional<bool> answer;
    RunAppWithBundleID("com.example.Quick", std::vector<std::string>{"--x"}, false, [&](bool ok) { answer = ok; });
    EXPECT_FALSE(answer.has_value());  // the workspace answers later, on the main queue
    RunLoop::main().runUntil([&] { return answer.has_value(); }, 5.0);
    EXPECT_EQ(answer, true);
    RunAppWithBundleID("com.example.Missing", std::nullopt, true, [&](bool ok) { answer = ok; });
    EXPECT_EQ(answer, false);
}

// A console user of exactly "loginWindow" means nobody is logged in, so both the name and the
// display name are absent.
TEST(ConsoleUser, LoginWindowMeansNobody) {
    {
        xqtest::ScopedEnv user("XQ_CONSOLE_USER", "loginWindow");
        EXPECT_FALSE(GUIUserName().has_value());
        EXPECT_FALSE(GUIUserDisplayName().has_value());
    }
    {
        xqtest::ScopedEnv user("XQ_CONSOLE_USER", "loginwindow");  // the comparison is case-sensitive
        EXPECT_EQ(GUIUserName(), "loginwindow");
    }
}

// SystemIsDarkTheme reads AppleInterfaceStyle from the global domain: "Dark" in either case counts
// as dark, while other text or a number does not.
TEST_F(AppLookupTest, DarkThemeFromTheGlobalDomain) {
    EXPECT_FALSE(SystemIsDarkTheme());
    auto global = UserDefaults::globalDomain();
    for (auto [value, dark] : std::vector<std::pair<Value, bool>>{
             {Value("Dark"), true}, {Value("dark"), true}, {Value("Light"), false}, {Value(1), false}}) {
        global->set("AppleInterfaceStyle", value);
        EXPECT_EQ(SystemIsDarkTheme(), dark) << value.description();
    }
    // The application's own appearance wins over the system's.
    xqtest::InterfaceScope interface;
    Appearance::setApplication(Appearance::darkAqua());
    // The application's appearance decides AppIsDarkTheme, even though the system value last
    // written was not dark.
    EXPECT_TRUE(AppIsDarkTheme());
    Appearance::setApplication(Appearance::aqua());
    EXPECT_FALSE(AppIsDarkTheme());
    // The standard folders resolve inside the temporary home.
    EXPECT_EQ(DocumentPath(), home / "Documents");
    EXPECT_EQ(CachePath(), home / "Library/Caches");
}

}  // namespace

// ---- values read once per process -----------------------------------------------------------------

namespace {

// Puts the fixture application program at `executable` (inside a bundle, or in a plain folder) and
// runs it there: it answers for the bundle around it, in a process of its own.
std::map<std::string, std::string> factsOf(const std::string& executable,
                                           const std::map<std::string, std::string>& env = {}) {
    // Parent folders are made first, because copy_file does not create them.
    xqtest::makeDirectories(std::filesystem::path(executable).parent_path());
    // Overwriting is needed because the cases reuse the same executable path.
    std::filesystem::copy_file(XQ_FIXTURE_APP, executable, std::filesystem::copy_options::overwrite_existing);
    // Owner permissions are added so the copied program can be run.
    std::filesystem::permissions(executable, std::filesystem::perms::owner_all, std::filesystem::perm_options::add);
    // Fixed language and system version make the output predictable; entries in env override these
    // defaults.
    std::map<std::string, std::string> environment{{"LANGUAGE", "en"}, {"XQ_SYSTEM_VERSION", "14.6.1"}};
    for (const auto& [name, value] : env) environment[name] = value;
    auto result = xqtest::runProgram({executable, "facts"}, environment);
    EXPECT_EQ(result.status, 0) << result.error;
    std::map<std::string, std::string> facts;
    std::istringstream lines(result.output);
    // Each line is split at its first '=', so a value may itself contain '='; lines without '='
    // are ignored.
    for (std::string line; std::getline(lines, line);) {
        auto eq = line.find('=');
        if (eq != std::string::npos) facts[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return facts;
}

}  // namespace

// Name precedence shown by the cases: localized display name, then the Info display name, then the
// localized plain name, then the Info plain name. A name that is not text is skipped, and missing
// versions read as empty.
TEST_F(AppLookupTest, ReadOnceValuesComeFromTheMainBundle) {
    // The test process creates the bundle, so its owner is expected to be the effective user id.
    const std::string owner = std::to_string(::geteuid());
    struct Case {
        const char* what;
        Dictionary info;
        std::string localized;  // InfoPlist.strings of the bundle's English resources
        std::string name, version, build;
    };
    const Dictionary base{{"CFBundleIdentifier", Value("com.example.Facts")}, {"CFBundleExecutable", Value("Facts")}};
    // Merges a case's extra keys over base, so every case keeps its identifier and executable
    // entries.
    auto with = [&](Dictionary extra) {
        Dictionary info = base;
        for (auto& [key, value] : extra) info[key] = value;
        return info;
    };
    const std::vector<Case> cases = {
        {"display name in the Info dictionary before a localized plain name",
         with({{"CFBundleDisplayName", Value("Shown")},
               {"CFBundleName", Value("Plain")},
               {"CFBundleShortVersionString", Value("2.5")},
               {"CFBundleVersion", Value("42")}}),
         "\"CFBundleName\" = \"Lokal\";", "Shown", "2.5", "42"},
        {"a localized display name first",
         with({{"CFBundleDisplayName", Value("Shown")}, {"CFBundleName", Value("Plain")}}),
         "\"CFBundleDisplayName\" = \"Gezeigt\";", "Gezeigt", "", ""},
        {"a localized plain name before the Info dictionary's", with({{"CFBundleName", Value("Plain")}}),
         "\"CFBundleName\" = \"Lokal\";", "Lokal", "", ""},
        {"the plain name last", with({{"CFBundleName", Value("Plain")}}), "", "Plain", "", ""},
        {"a name that is not text is passed over",
         with({{"CFBundleDisplayName", Value(5)}, {"CFBundleName", Value("Plain")}}), "", "Plain", "", ""},
        {"no name at all: empty, and no version read from disk either", base, "", "", "", ""},
    };
    for (const auto& c : cases) {
        std::string bundle = home / "Facts.app";
        // The bundle is removed first so a previous case's InfoPlist.strings cannot leak into the
        // next case.
        std::filesystem::remove_all(bundle);
        xqtest::writePlist(bundle + "/Contents/Info.plist", c.info);
        if (!c.localized.empty())
            xqtest::writeFile(bundle + "/Contents/Resources/en.lproj/InfoPlist.strings", c.localized);
        auto facts = factsOf(bundle + "/Contents/MacOS/Facts");
        EXPECT_EQ(facts["App_Name"], c.name) << c.what;
        EXPECT_EQ(facts["APP_Version"], c.version) << c.what;
        EXPECT_EQ(facts["APP_Build_Number"], c.build) << c.what;
        EXPECT_EQ(facts["Bundle_Id"], "com.example.Facts") << c.what;
        EXPECT_EQ(facts["OwnerAccountID"], owner) << c.what;
        EXPECT_EQ(facts["System_OS_Version"], "14.6.1") << c.what;
    }

    // A program outside any bundle: its folder has no Info.plist, so no name, identifier or
    // executable entry, and no owner to read.
    auto plain = factsOf(home / "bin/facts");
    // Without an Info.plist every read-once text value is empty, and the owner is reported as
    // "absent".
    EXPECT_EQ(plain["App_Name"], "");
    EXPECT_EQ(plain["Bundle_Id"], "");
    EXPECT_EQ(plain["APP_Version"], "");
    EXPECT_EQ(plain["OwnerAccountID"], "absent");
}

// The version text is padded to three numbers: "13.2" becomes "13.2.0" and "26" becomes "26.0.0";
// an empty variable yields "15.5.0".
TEST_F(AppLookupTest, SystemVersionTextHasThreeNumbers) {
    std::string bundle = xqtest::makeAppBundle(home / "Facts", "Facts", "com.example.Facts");
    for (auto [given, text] : std::vector<std::pair<std::string, std::string>>{
             {"14.6.1", "14.6.1"}, {"13.2", "13.2.0"}, {"26", "26.0.0"}, {"", "15.5.0"}}) {
        EXPECT_EQ(factsOf(bundle + "/Contents/MacOS/Facts", {{"XQ_SYSTEM_VERSION", given}})["System_OS_Version"], text)
            << "XQ_SYSTEM_VERSION=" << given;
    }
}

// IsTesting is "true" for a development or beta-distribution signing authority and "false" for the
// other two.
TEST_F(AppLookupTest, IsTestingFollowsTheSigningAuthority) {
    std::string bundle = xqtest::makeAppBundle(home / "Facts", "Facts", "com.example.Facts");
    std::string codesign = home / "codesign";
    for (auto [authority, testing] : std::vector<std::pair<std::string, std::string>>{
             {"Apple Development: dev@example.com (XYZ)", "true"},
             {"TestFlight Beta Distribution", "true"},
             {"Apple Mac OS Application Signing", "false"},
             {"Developer ID Application: Example Ltd (ABCDE12345)", "false"}}) {
        // The fake tool prints its Executable and Authority lines on stderr, and the code under
        // test reads them from there.
        xqtest::writeFile(codesign,
                          "#!/bin/sh\necho 'Executable=" + bundle + "' >&2\necho 'Authority=" + authority + "' >&2\n");
        ::chmod(codesign.c_str(), 0755);
        EXPECT_EQ(factsOf(bundle + "/Contents/MacOS/Facts", {{"XQ_TOOL_CODESIGN", codesign}})["IsTesting"], testing)
            << authority;
    }
}

// The workspace may still list a bundle whose files are gone (its index has not seen them go);
// the answer then comes from the file itself.
TEST_F(AppLookupTest, AppIsInstalledChecksTheFileOfARememberedBundle) {
    std::string volume = home / "Volume";
    // Points the watched application folders at volume/Apps, so the bundle is indexed there.
    xqtest::ScopedEnv dirs("XQ_APPLICATION_DIRS", volume + "/Apps");
    xqtest::makeAppBundle(volume + "/Apps", "Gone", "com.example.Gone", "1.0");
    EXPECT_TRUE(AppIsInstalled("com.example.Gone"));
    // The folder above the watched one is moved away: the index notices nothing.
    std::filesystem::rename(volume, home / "Elsewhere");
    auto remembered = AppUrl("com.example.Gone");
    ASSERT_TRUE(remembered.has_value()) << "the workspace still lists the bundle";
    EXPECT_EQ(remembered->path(), volume + "/Apps/Gone.app");
    // The remembered URL no longer exists on disk, so AppIsInstalled reports false.
    EXPECT_FALSE(AppIsInstalled("com.example.Gone"));
}

// A bundle without CFBundleShortVersionString has no AppVersion, by identifier or by URL, even
// though its CFBundleVersion can still be read.
TEST_F(AppLookupTest, ABundleWithoutAShortVersionReadFromDisk) {
    std::string bundle = xqtest::makeAppBundle(apps(), "NoVersion", "com.example.NoVersion", "1.0");
    Dictionary info{{"CFBundleIdentifier", Value("com.example.NoVersion")},
                    {"CFBundleName", Value("NoVersion")},
                    {"CFBundleExecutable", Value("NoVersion")},
                    {"CFBundleVersion", Value("7")}};
    // Rewrites the Info.plist made by makeAppBundle so that it lacks the short version string.
    xqtest::writePlist(bundle + "/Contents/Info.plist", info);
    EXPECT_TRUE(AppIsInstalled("com.example.NoVersion"));
    EXPECT_EQ(AppVersion("com.example.NoVersion"), std::nullopt);
    EXPECT_EQ(AppVersion(URL::fileURLWithPath(bundle, true)), std::nullopt);
    EXPECT_EQ(AppInfoValue("CFBundleVersion", "com.example.NoVersion"), "7");
    // Among copies it counts as version 0: any versioned copy comes first.
    xqtest::makeAppBundle(apps() + "/Other", "Versioned", "com.example.NoVersion", "0.1");
    // The copy without a version ranks as 0, so the 0.1 copy is chosen.
    EXPECT_EQ(AppUrl("com.example.NoVersion")->path(), apps() + "/Other/Versioned.app");
}
