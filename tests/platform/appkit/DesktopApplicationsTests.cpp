// The desktop's applications: which one opens a kind of content (as `xdg-mime query default` finds
// it), how the workspace starts it for a URL, and reverse-DNS desktop IDs as installed applications.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>

#include "platform/appkit/DesktopApplications.h"
#include "platform/appkit/Workspace.h"
#include "platform/foundation/RunLoop.h"
#include "support/InterfaceSupport.h"
#include "support/TestSupport.h"

namespace {

using Files = std::map<std::string, std::string>;

// The content type every DefaultApplication case asks for, a URL-scheme handler type.
const std::string kType = "x-scheme-handler/demo";

// An application entry started as `true`, handling the demo scheme unless `mimeTypes` says otherwise.
std::string entry(const std::string& name, const std::string& mimeTypes = kType + ";", const std::string& extra = "") {
    // extra is appended as raw lines such as "Hidden=true\n"; passing "" as mimeTypes gives an
    // entry that claims no type, so it can only be chosen through a list.
    return "[Desktop Entry]\nType=Application\nName=" + name + "\nExec=true %u\nMimeType=" + mimeTypes + "\n" + extra;
}

// Folders of the scratch home (see TempHome): the user's and the system's.
const std::string kUserApps = ".local/share/applications/";
// Paths relative to the scratch home, where DesktopFoldersScope points the desktop lookups.
const std::string kSystemApps = "system/share/applications/";
const std::string kUserConfig = ".config/";
const std::string kSystemConfig = "system/etc/xdg/";

// files maps a path under the home to its contents; desktops, when given, sets XDG_CURRENT_DESKTOP
// for the case.
struct DefaultCase {
    const char* name;
    Files files;
    std::optional<std::string> expected;  // the desktop file ID chosen
    std::optional<std::string> desktops = std::nullopt;
};

class DefaultApplication : public testing::TestWithParam<DefaultCase> {};

TEST_P(DefaultApplication, IsChosenAsTheDesktopChoosesIt) {
    xqtest::TempHome home;
    xqtest::DesktopFoldersScope desktopFolders(home);
    xqtest::ScopedEnv desktops("XDG_CURRENT_DESKTOP", GetParam().desktops);
    for (const auto& [path, contents] : GetParam().files) xqtest::writeFile(home / path, contents);
    platform::DesktopApplications applications;
    // A new DesktopApplications per case, so no answer carries over from an earlier case.
    const auto* found = applications.defaultApplication(kType);
    EXPECT_EQ(found ? std::optional<std::string>(found->id) : std::nullopt, GetParam().expected);
    // Types compare without regard to case.
    const auto* upper = applications.defaultApplication("X-Scheme-Handler/DEMO");
    // The same entry, compared by pointer, must come back (or null for both).
    EXPECT_EQ(upper, found);
}

// A valid entry followed by a comment of kMaxBytes characters, so the file is over the limit and
// must be ignored although its content claims the type.
const std::string kHuge = entry("Huge") + "# " + std::string(platform::DesktopKeyFile::kMaxBytes, 'x') + "\n";

// Cases: a user entry with a system entry's ID shadows it; lists in config folders outrank those
// in data folders, user over system; listed defaults not installed are skipped; with desktops
// "Openbox:GNOME", gnome-mimeapps.list outranks mimeapps.list; added associations outrank MimeType
// lines; a removal in user config cancels an addition in the user data folder; a file in a
// sub-folder gets an ID joined with "-"; entries whose TryExec or Exec program is missing are
// passed over; oversized, binary, Exec-less, badly quoted and malformed files are ignored, as is
// an unreadable list.
INSTANTIATE_TEST_SUITE_P(
    Cases, DefaultApplication,
    testing::Values(
        DefaultCase{"none", {{kSystemApps + "other.desktop", entry("Other", "text/plain;")}}, std::nullopt},
        DefaultCase{"by_mime_type", {{kSystemApps + "a.desktop", entry("A")}}, "a.desktop"},
        DefaultCase{"user_folder_shadows_the_system_entry",
                    {{kSystemApps + "a.desktop", entry("A")},
                     {kUserApps + "a.desktop", entry("A", "text/plain;")},
                     {kSystemApps + "b.desktop", entry("B")}},
                    "b.desktop"},
        DefaultCase{
            "hidden_in_user_folder_hides_it",
            {{kSystemApps + "a.desktop", entry("A")}, {kUserApps + "a.desktop", entry("A", "", "Hidden=true\n")}},
            std::nullopt},
        DefaultCase{"user_config_over_data_folders",
                    {{kSystemApps + "a.desktop", entry("A")},
                     {kSystemApps + "b.desktop", entry("B", "")},
                     {kUserApps + "mimeapps.list", "[Default Applications]\n" + kType + "=a.desktop\n"},
                     {kUserConfig + "mimeapps.list", "[Default Applications]\n" + kType + "=b.desktop\n"}},
                    "b.desktop"},
        DefaultCase{"system_config_over_data_folders",
                    {{kSystemApps + "a.desktop", entry("A")},
                     {kSystemApps + "b.desktop", entry("B", "")},
                     {kSystemApps + "mimeapps.list", "[Default Applications]\n" + kType + "=a.desktop\n"},
                     {kSystemConfig + "mimeapps.list", "[Default Applications]\n" + kType + "=b.desktop\n"}},
                    "b.desktop"},
        DefaultCase{"user_config_over_system_config",
                    {{kSystemApps + "a.desktop", entry("A")},
                     {kSystemApps + "b.desktop", entry("B")},
                     {kSystemConfig + "mimeapps.list", "[Default Applications]\n" + kType + "=a.desktop\n"},
                     {kUserConfig + "mimeapps.list", "[Default Applications]\n" + kType + "=b.desktop\n"}},
                    "b.desktop"},
        DefaultCase{
            "default_skips_what_is_not_installed",
            {{kSystemApps + "b.desktop", entry("B", "")},
             {kUserConfig + "mimeapps.list", "[Default Applications]\n" + kType + "=missing.desktop;b.desktop;\n"}},
            "b.desktop"},
        DefaultCase{"desktop_specific_list_first",
                    {{kSystemApps + "a.desktop", entry("A")},
                     {kSystemApps + "b.desktop", entry("B")},
                     {kUserConfig + "mimeapps.list", "[Default Applications]\n" + kType + "=a.desktop\n"},
                     {kUserConfig + "gnome-mimeapps.list", "[Default Applications]\n" + kType + "=b.desktop\n"}},
                    "b.desktop",
                    "Openbox:GNOME"},
        DefaultCase{"added_association_over_mime_type",
                    {{kSystemApps + "a.desktop", entry("A")},
                     {kSystemApps + "b.desktop", entry("B", "")},
                     {kUserConfig + "mimeapps.list", "[Added Associations]\n" + kType + "=b.desktop;\n"}},
                    "b.desktop"},
        DefaultCase{"removed_association",
                    {{kSystemApps + "a.desktop", entry("A")},
                     {kSystemApps + "c.desktop", entry("C")},
                     {kUserConfig + "mimeapps.list", "[Removed Associations]\n" + kType + "=a.desktop;\n"}},
                    "c.desktop"},
        DefaultCase{"removed_takes_away_a_lower_addition",
                    {{kSystemApps + "a.desktop", entry("A")},
                     {kSystemApps + "b.desktop", entry("B", "")},
                     {kUserConfig + "mimeapps.list", "[Removed Associations]\n" + kType + "=b.desktop;\n"},
                     {kUserApps + "mimeapps.list", "[Added Associations]\n" + kType + "=b.desktop;\n"}},
                    "a.desktop"},
        DefaultCase{"sub_folder_id",
                    {{kSystemApps + "vendor/app.desktop", entry("Vendor")},
                     {kSystemApps + "a.desktop", entry("A")},
                     {kUserConfig + "mimeapps.list", "[Default Applications]\n" + kType + "=vendor-app.desktop\n"}},
                    "vendor-app.desktop"},
        DefaultCase{"try_exec_missing",
                    {{kSystemApps + "a.desktop", entry("A", kType + ";", "TryExec=/nonexistent/program\n")},
                     {kSystemApps + "b.desktop", entry("B")}},
                    "b.desktop"},
        DefaultCase{"program_missing",
                    {{kSystemApps + "a.desktop",
                      "[Desktop Entry]\nType=Application\nExec=no-such-program-xq %u\nMimeType=" + kType + ";\n"},
                     {kSystemApps + "b.desktop", entry("B")}},
                    "b.desktop"},
        DefaultCase{"hostile_files_ignored",
                    {{kSystemApps + "a-huge.desktop", kHuge},
                     {kSystemApps + "b-binary.desktop", std::string("\x7f"
                                                                    "ELF\x02\x01\x01\x00\xff\xfe",
                                                                    10)},
                     {kSystemApps + "c-noexec.desktop", "[Desktop Entry]\nType=Application\nMimeType=" + kType + ";\n"},
                     {kSystemApps + "d-quote.desktop",
                      "[Desktop Entry]\nType=Application\nExec=\"true %u\nMimeType=" + kType + ";\n"},
                     {kSystemApps + "e-garbage.desktop", "[Desktop Entry]\nType=Application\nthis is not a key file\n"},
                     {kSystemApps + "z-good.desktop", entry("Good")},
                     {kUserConfig + "mimeapps.list",
                      "[Default Applications]\n" + kType +
                          "=a-huge.desktop;b-binary.desktop;c-noexec.desktop;d-quote.desktop;e-garbage.desktop\n"}},
                    "z-good.desktop"},
        DefaultCase{"unreadable_list_ignored",
                    {{kSystemApps + "a.desktop", entry("A")}, {kUserConfig + "mimeapps.list", "Default=\xff\n"}},
                    "a.desktop"}),
    [](const auto& info) { return std::string(info.param.name); });

// The answers follow the files without a restart: new and changed entries, new lists, and folders
// that did not exist when the first answer was given.
TEST(DesktopApplications, FollowChangesOfTheFolders) {
    xqtest::TempHome home;
    xqtest::DesktopFoldersScope desktopFolders(home);
    platform::DesktopApplications applications;
    EXPECT_EQ(applications.defaultApplication(kType), nullptr);
    // Nothing has changed since the first lookup, so refresh reports no change.
    EXPECT_FALSE(applications.refresh());

    // Writing the entry also makes the folders that were absent at the first lookup; the next
    // lookup finds it without a call to refresh.
    xqtest::writeFile(home / (kSystemApps + "a.desktop"), entry("A"));  // the folders are new
    const auto* found = applications.defaultApplication(kType);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->id, "a.desktop");

    xqtest::writeFile(home / (kUserApps + "b.desktop"), entry("B", ""));
    // b claims no type itself, so only the user's default list can choose it.
    xqtest::writeFile(home / (kUserConfig + "mimeapps.list"), "[Default Applications]\n" + kType + "=b.desktop\n");
    found = applications.defaultApplication(kType);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->id, "b.desktop");

    // Hiding b makes the listed default unusable, and the lookup falls back to a, which claims the
    // type.
    xqtest::writeFile(home / (kUserApps + "b.desktop"), entry("B", "", "Hidden=true\n"));
    found = applications.defaultApplication(kType);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->id, "a.desktop");

    // Another program's settings beside the list change nothing.
    xqtest::writeFile(home / (kUserConfig + "other.conf"), "x=1\n");
    // An unrelated file in the config folder does not count as a change.
    EXPECT_FALSE(applications.refresh());
}

// What the workspace starts for a URL whose scheme only a desktop application claims.
TEST(DesktopApplications, WorkspaceOpensURLsInTheDesktopHandler) {
    xqtest::TempHome home;
    xqtest::DesktopFoldersScope desktopFolders(home);
    auto workspace = platform::Workspace::shared();
    // The quoted argument goes through two escape layers, the key file's and the Exec line's, and
    // arrives as echo "$1"; %u sits inside --url= and is replaced there.
    xqtest::writeFile(home / (kUserApps + "viewer.desktop"),
                      "[Desktop Entry]\nType=Application\nName=Viewer\n"
                      "Exec=\"/bin/sh\" -c \"echo \\\\\"$1\\\\\"\" viewer --url=%u\nMimeType=" +
                          kType + ";\n");
    {
        // Records the launches made while it lives.
        xqtest::LaunchRecorder recorder;
        EXPECT_TRUE(workspace->openURL(*platform::URL::parse("demo://x?a=1;b='2'")));
        // A scheme no application claims opens nothing and records no launch, hence exactly one
        // launch.
        EXPECT_FALSE(workspace->openURL(*platform::URL::parse("nohandler://x")));
        ASSERT_EQ(recorder.launches().size(), 1u);
        const auto& launch = recorder.launches()[0];
        EXPECT_EQ(launch.executable, "/bin/sh");
        EXPECT_EQ(launch.arguments,
                  (std::vector<std::string>{"-c", "echo \"$1\"", "viewer", "--url=demo://x?a=1;b='2'"}));
        EXPECT_EQ(launch.name, "Viewer");
        EXPECT_EQ(launch.bundleURL, platform::URL::fileURLWithPath(home / (kUserApps + "viewer.desktop")));
    }
    // The scheme compares without regard to case, so DEMO finds the same desktop file.
    EXPECT_EQ(workspace->urlForApplicationToOpen(*platform::URL::parse("DEMO://y")),
              platform::URL::fileURLWithPath(home / (kUserApps + "viewer.desktop")));

    // An application bundle claiming the scheme comes first.
    platform::Dictionary urlType{{"CFBundleURLSchemes", platform::Array{platform::Value("demo")}}};
    // The bundle in the home's Applications folder claims the demo scheme and is chosen over the
    // desktop entry.
    xqtest::makeAppBundle(home / "Applications", "Bundled", "com.example.Bundled", "1.0",
                          {{"CFBundleURLTypes", platform::Array{platform::Value(urlType)}}});
    xqtest::LaunchRecorder recorder;
    EXPECT_TRUE(workspace->openURL(*platform::URL::parse("demo://x")));
    ASSERT_EQ(recorder.launches().size(), 1u);
    EXPECT_EQ(recorder.launches()[0].bundleIdentifier, "com.example.Bundled");
}

// The handler is started for real, with the URL as one argument whatever it holds, in the folder its
// entry names.
TEST(DesktopApplications, HandlerGetsTheURLAsOneArgument) {
    xqtest::TempHome home;
    xqtest::DesktopFoldersScope desktopFolders(home);
    std::string record = home / "arguments";
    std::string program = home / "bin dir/record";
    // The script writes its working folder, its argument count and each argument, one per line, to
    // a temporary file and then moves it, so the record appears complete when the wait sees it.
    xqtest::writeFile(program, "#!/bin/sh\nprintf '%s\\n' \"$(pwd)\" \"$#\" \"$@\" > '" + record + ".tmp'\nmv '" +
                                   record + ".tmp' '" + record + "'\n");
    xqtest::makeDirectories(home / "work dir");
    ::chmod(program.c_str(), 0755);
    // The program path contains a space, so the Exec line must quote it; Path names the folder the
    // handler is started in.
    xqtest::writeFile(home / (kUserApps + "com.holmquay.TorvanePro.desktop"),
                      "[Desktop Entry]\nType=Application\nName=Preview\nNoDisplay=true\nExec=\"" + program +
                          "\" %u\nMimeType=x-scheme-handler/torvanepro;\nPath=" + home / "work dir" + "\n");
    // A mixed-case scheme with percent escapes and shell characters must arrive unchanged as
    // exactly one argument.
    const std::string url = "TorvanePro://finderSync/a%20b%22c?index=4&x='y';rm%20-rf%20$HOME%60id%60(*)";
    auto parsed = platform::URL::parse(url);
    ASSERT_TRUE(parsed);
    ASSERT_TRUE(platform::Workspace::shared()->openURL(*parsed));
    // Waits up to ten seconds for the started script to leave its record.
    ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return xqtest::fileExists(record); }, 10.0));
    // Expected: the Path folder, an argument count of 1, then the URL verbatim.
    EXPECT_EQ(xqtest::readFile(record), home / "work dir" + "\n1\n" + url + "\n");
}

// A desktop file whose ID is a reverse-DNS name is an installed application with that identifier.
TEST(DesktopApplications, ReverseDNSEntriesAreInstalledApplications) {
    xqtest::TempHome home;
    xqtest::DesktopFoldersScope desktopFolders(home);
    auto workspace = platform::Workspace::shared();
    // Before the desktop file exists, no application has this identifier.
    EXPECT_FALSE(workspace->urlForApplication("com.holmquay.TorvanePro"));
    std::string path = home / (kUserApps + "com.holmquay.TorvanePro.desktop");
    xqtest::writeFile(path, entry("Preview", "x-scheme-handler/torvanepro;"));
    xqtest::writeFile(home / (kUserApps + "firefox.desktop"), entry("Firefox", "x-scheme-handler/https;"));
    EXPECT_EQ(workspace->urlForApplication("com.holmquay.TorvanePro"), platform::URL::fileURLWithPath(path));
    EXPECT_EQ(workspace->urlsForApplications("com.holmquay.TorvanePro").size(), 1u);
    // The entry has no version line, and its version is reported as "0".
    EXPECT_EQ(workspace->versionOfApplication(platform::URL::fileURLWithPath(path)), "0");
    // An ID that is not reverse-DNS does not make an entry an installed application with that
    // identifier.
    EXPECT_FALSE(workspace->urlForApplication("firefox"));

    // Started by identifier, through its Exec line.
    xqtest::LaunchRecorder recorder;
    EXPECT_TRUE(workspace->launchApplication("com.holmquay.TorvanePro", {"torvanepro://x"}));
    ASSERT_EQ(recorder.launches().size(), 1u);
    // The Exec line "true %u" gives one recorded argument, the URL in place of %u.
    EXPECT_EQ(recorder.launches()[0].arguments, std::vector<std::string>{"torvanepro://x"});
    EXPECT_EQ(recorder.launches()[0].bundleIdentifier, "com.holmquay.TorvanePro");

    // Removed: gone at the next lookup.
    std::remove(path.c_str());
    // Once the file is deleted, the next lookup finds nothing without a call to refresh.
    EXPECT_FALSE(workspace->urlForApplication("com.holmquay.TorvanePro"));
}

}  // namespace
