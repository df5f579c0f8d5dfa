// The example previewer: what its windows list for archives of every kind the agent may hand over,
// that it ends when its last window closes, and what installing it writes.

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>

#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "ArchiveListing.h"
#include "PreviewSetup.h"
#include "Previewer.h"
#include "platform/appkit/Application.h"
#include "platform/appkit/DesktopApplications.h"
#include "platform/appkit/Renderer.h"
#include "platform/foundation/UserDefaults.h"
#include "support/InterfaceSupport.h"
#include "support/TestSupport.h"

namespace {

// 2024-05-01 12:00:00 UTC.
constexpr std::time_t kModified = 1714564800;

// One entry for writeArchive: the size of `data` becomes the entry's size, so a folder, whose data
// is empty, gets size 0.
struct Item {
    std::string name;
    std::string data;  // a folder when the name ends in "/"
};

// Writes an archive with libarchive: `format` and `filter` as its archive_write_set_format_by_name
// and archive_write_add_filter_by_name take them.
void writeArchive(const std::string& path, const char* format, const char* filter, const std::vector<Item>& items,
                  const char* options = nullptr, const char* passphrase = nullptr) {
    // Format, filter, options and passphrase are all set before archive_write_open_filename, as
    // libarchive takes them only before opening; a failed ASSERT returns from this void function
    // at once with a test failure.
    archive* writer = archive_write_new();
    ASSERT_EQ(archive_write_set_format_by_name(writer, format), ARCHIVE_OK);
    if (filter) {
        ASSERT_EQ(archive_write_add_filter_by_name(writer, filter), ARCHIVE_OK);
    }
    // Options use libarchive's "module:key=value" text, as in "zip:encryption=zipcrypt"; the error
    // string is streamed so a rejected option says why.
    if (options) {
        ASSERT_EQ(archive_write_set_options(writer, options), ARCHIVE_OK) << archive_error_string(writer);
    }
    if (passphrase) {
        ASSERT_EQ(archive_write_set_passphrase(writer, passphrase), ARCHIVE_OK);
    }
    ASSERT_EQ(archive_write_open_filename(writer, path.c_str()), ARCHIVE_OK);
    // One entry object is reused and cleared for each item, so no field set for the previous item
    // carries over.
    archive_entry* entry = archive_entry_new();
    for (const auto& item : items) {
        archive_entry_clear(entry);
        archive_entry_set_pathname(entry, item.name.c_str());
        // Every entry gets the same modification time, so every listing line shows one fixed time,
        // which the fixture's UTC zone keeps stable.
        archive_entry_set_mtime(entry, kModified, 0);
        bool folder = item.name.ends_with('/');
        archive_entry_set_filetype(entry, folder ? AE_IFDIR : AE_IFREG);
        archive_entry_set_perm(entry, folder ? 0755 : 0644);
        // A folder's size is 0 because its data is empty, and the listing then shows "--" rather
        // than "0 bytes".
        archive_entry_set_size(entry, static_cast<la_int64_t>(item.data.size()));
        ASSERT_EQ(archive_write_header(writer, entry), ARCHIVE_OK) << archive_error_string(writer);
        // Empty data is not written: folders and zero-length files get only a header.
        if (!item.data.empty()) archive_write_data(writer, item.data.data(), item.data.size());
    }
    archive_entry_free(entry);
    // Closing flushes the filter's trailer, so the file is only read after this returns.
    archive_write_close(writer);
    archive_write_free(writer);
}

// Three entries: a folder, a 5-byte file and a 12345-byte file, which kItemLines expects as "--",
// "5 bytes" and "12 KB".
const std::vector<Item> kItems = {{"docs/", ""}, {"docs/readme.txt", "hello"}, {"data.bin", std::string(12345, 'x')}};

// Members are built in declaration order and destroyed in reverse, so TZ is already UTC when SetUp
// runs.
class ArchivePreview : public testing::Test {
protected:
    // tzset re-reads TZ, which `utc` set to UTC during construction, so listing times print in
    // UTC.
    void SetUp() override { ::tzset(); }
    // The URL test drives the shared application into terminating; resetting after each test keeps
    // that from reaching the next.
    void TearDown() override { platform::Application::shared()->resetForTesting(); }

public:
    // Every archive a test writes lives under its own temporary home.
    std::string path(const std::string& name) { return home / name; }

protected:
    // Dates are shown in UTC here; the zone in use goes back to the process's own afterwards.
    struct ZoneReset {
        // zoneReset is declared before `utc`, so it is destroyed after `utc` has put TZ back, and
        // tzset then picks up the restored zone.
        ~ZoneReset() { ::tzset(); }
    } zoneReset;
    xqtest::ScopedEnv utc{"TZ", "UTC"};
    xqtest::TempHome home;
    xqtest::DesktopFoldersScope desktopFolders{home};
    // Held for the whole test so the windows a test makes have an interface to live in.
    xqtest::InterfaceScope interface;
};

// One row of the parameterised listing test; `name` becomes the suffix of the instantiated test's
// name.
struct ListingCase {
    const char* name;
    // Run inside the test body, so each case's files land in that test's temporary home.
    std::function<std::string(ArchivePreview&)> make;  // answers the archive's path
    std::string summary;
    std::vector<std::string> lines;  // the list's lines, or the first and last lines for long lists
};

class ArchiveListingCases : public ArchivePreview, public testing::WithParamInterface<ListingCase> {};

TEST_P(ArchiveListingCases, WindowListsTheArchive) {
    std::string archive = GetParam().make(*this);
    auto listing = preview::listArchive(archive);
    auto window = preview::makePreviewWindow(listing);
    // The title takes the text after the last '/', e.g. ".../a.zip" gives "Preview — a.zip"; with
    // no '/', rfind's npos plus one wraps to 0 and the whole path is used.
    EXPECT_EQ(window.window->title, "Preview — " + archive.substr(archive.rfind('/') + 1));
    EXPECT_EQ(window.summary->stringValue(), GetParam().summary);
    std::vector<std::string> lines = window.list->lines;
    // For the 10,005-entry case the list holds 10,000 entry lines plus "and 5 more", so this keeps
    // "f0", the second-to-last line "f9999" and "and 5 more".
    if (lines.size() > 6) lines = {lines.front(), lines[lines.size() - 2], lines.back()};
    EXPECT_EQ(lines, GetParam().lines);
    // Drawn as the desktop draws it; only the rows in sight are drawn, so a long list costs no more.
    auto image = platform::Renderer::imageOfWindow(window.window, 1);
    ASSERT_TRUE(image);
    // Closing here keeps the window from outliving the fixture's interface scope.
    window.window->close();
}

// Writes a whole archive of 40 files of 3000 bytes each, then keeps only its first half under
// `name`, so the reader meets a cut stream partway through.
std::string truncated(ArchivePreview& test, const char* format, const char* filter, const char* name) {
    std::string whole = test.path(std::string("whole-") + name);
    std::vector<Item> items;
    for (int i = 0; i < 40; ++i)
        items.push_back({"file" + std::to_string(i) + ".txt", std::string(3000, 'a' + i % 26)});
    writeArchive(whole, format, filter, items);
    // A file that cannot be read gives an empty string, which would leave an empty file rather
    // than a half archive.
    std::string bytes = xqtest::readFile(whole).value_or("");
    xqtest::writeFile(test.path(name), bytes.substr(0, bytes.size() / 2));
    return test.path(name);
}

// Sizes are right-aligned in one column and a folder shows "--" in place of a size.
const std::vector<std::string> kItemLines = {"        --  2024-05-01 12:00  docs/",
                                             "   5 bytes  2024-05-01 12:00  docs/readme.txt",
                                             "     12 KB  2024-05-01 12:00  data.bin"};

// The last lambda names each instance by its case's `name`, so a failure reports e.g. the "tar_gz"
// case.
INSTANTIATE_TEST_SUITE_P(
    Cases, ArchiveListingCases,
    testing::Values(ListingCase{"zip",
                                [](ArchivePreview& t) {
                                    writeArchive(t.path("a.zip"), "zip", nullptr, kItems);
                                    return t.path("a.zip");
                                },
                                "3 items", kItemLines},
                    ListingCase{"tar_gz",
                                [](ArchivePreview& t) {
                                    // The same entries as a gzip-compressed pax tar must list
                                    // exactly as the zip does.
                                    writeArchive(t.path("b.tar.gz"), "pax", "gzip", kItems);
                                    return t.path("b.tar.gz");
                                },
                                "3 items", kItemLines},
                    ListingCase{"empty_file",
                                [](ArchivePreview& t) {
                                    // A zero-byte file reports an empty archive rather than an
                                    // unrecognised format.
                                    xqtest::writeFile(t.path("empty.zip"), "");
                                    return t.path("empty.zip");
                                },
                                "The archive is empty.",
                                {}},
                    ListingCase{"not_an_archive",
                                [](ArchivePreview& t) {
                                    // 5000 bytes matching no format: the summary ends with
                                    // libarchive's own error text.
                                    xqtest::writeFile(t.path("text.zip"), std::string(5000, 'z'));
                                    return t.path("text.zip");
                                },
                                "This is not an archive this previewer can read: Unrecognized archive format.",
                                {}},
                    ListingCase{"truncated_tar_gz",
                                [](ArchivePreview& t) { return truncated(t, "pax", "gzip", "cut.tar.gz"); },
                                "The archive is damaged: truncated gzip input.",
                                {}},
                    ListingCase{"gone",
                                [](ArchivePreview& t) {
                                    writeArchive(t.path("gone.zip"), "zip", nullptr, kItems);
                                    // Written and then removed, so the path names nothing by the
                                    // time it is listed.
                                    std::remove(t.path("gone.zip").c_str());
                                    return t.path("gone.zip");
                                },
                                "The file is no longer there.",
                                {}},
                    ListingCase{"folder",
                                [](ArchivePreview& t) {
                                    // A directory under an archive's name is told apart from a
                                    // file that cannot be read.
                                    xqtest::makeDirectories(t.path("folder.zip"));
                                    return t.path("folder.zip");
                                },
                                "This is not an archive file.",
                                {}},
                    ListingCase{
                        "more_than_shown",
                        [](ArchivePreview& t) {
                            std::vector<Item> items;
                            // 10,005 empty entries, five past the 10,000 shown; the summary groups
                            // thousands with commas.
                            for (int i = 0; i < 10005; ++i) items.push_back({"f" + std::to_string(i), ""});
                            writeArchive(t.path("many.tar.gz"), "ustar", "gzip", items);
                            return t.path("many.tar.gz");
                        },
                        "10,000 of 10,005 items shown",
                        {"   0 bytes  2024-05-01 12:00  f0", "   0 bytes  2024-05-01 12:00  f9999", "and 5 more"}}),
    [](const auto& info) { return std::string(info.param.name); });

// A truncated zip lists what its surviving headers say, then says it is damaged.
TEST_F(ArchivePreview, TruncatedZipSaysItIsDamaged) {
    auto listing = preview::listArchive(truncated(*this, "zip", nullptr, "cut.zip"));
    ASSERT_TRUE(listing.problem);
    // Half of the file is gone, so fewer than all 40 entries can be listed.
    EXPECT_LT(listing.entries.size(), 40u);
    EXPECT_NE(preview::summaryLine(listing).find("damaged"), std::string::npos) << preview::summaryLine(listing);
}

// Reading stops at its byte bound with a line saying so, whatever the archive holds.
TEST_F(ArchivePreview, ReadingStopsAtItsBound) {
    std::vector<Item> items;
    // 200 entries of 1000 bytes in plain ustar take 512-byte header and data blocks, about 300 KB
    // in all, well past the 64 KB bound set below.
    for (int i = 0; i < 200; ++i) items.push_back({"f" + std::to_string(i), std::string(1000, 'q')});
    writeArchive(path("big.tar"), "ustar", nullptr, items);
    preview::ListingLimits limits;
    limits.maxBytes = 64 * 1024;
    auto listing = preview::listArchive(path("big.tar"), limits);
    EXPECT_EQ(listing.problem, "The archive is too large to list whole.");
    // Reading up to the bound still yields some entries, but not all 200.
    EXPECT_GT(listing.entries.size(), 0u);
    EXPECT_LT(listing.entries.size(), 200u);
    // Back to the defaults, so only maxCounted is limited in the next check.
    limits = {};
    limits.maxCounted = 50;
    listing = preview::listArchive(path("big.tar"), limits);
    EXPECT_EQ(preview::summaryLine(listing), "50 items");
    // maxCounted is still 50 here, so counting stops at 50 and the summary can only say "at least
    // 50".
    limits.maxListed = 10;
    listing = preview::listArchive(path("big.tar"), limits);
    EXPECT_EQ(preview::summaryLine(listing), "10 of at least 50 items shown");
}

// Entries whose data is encrypted are listed, and the window says their contents need a password.
TEST_F(ArchivePreview, EncryptedEntriesAreListedAndSaidSo) {
    archive* probe = archive_write_new();
    archive_write_set_format_zip(probe);
    // A throwaway writer probes whether this libarchive build accepts zip encryption; if not, the
    // test is skipped instead of failing.
    bool canEncrypt = archive_write_set_options(probe, "zip:encryption=zipcrypt") == ARCHIVE_OK;
    archive_write_free(probe);
    if (!canEncrypt) GTEST_SKIP() << "this libarchive writes no encrypted zip files";
    writeArchive(path("secret.zip"), "zip", nullptr, {{"secret.txt", "hidden words"}}, "zip:encryption=zipcrypt", "pw");
    auto listing = preview::listArchive(path("secret.zip"));
    // Only the entry's data is encrypted, so its name and the entry itself are still listed.
    ASSERT_EQ(listing.entries.size(), 1u);
    EXPECT_EQ(listing.entries[0].name, "secret.txt");
    EXPECT_EQ(preview::summaryLine(listing), "1 item. Some items are encrypted: their contents need a password.");
}

// The URL the agent opens: a window per stored archive; the last one closing ends the application.
TEST_F(ArchivePreview, PreviewURLShowsAWindowPerArchiveAndEndsWithTheLast) {
    writeArchive(path("a.zip"), "zip", nullptr, kItems);
    auto defaults = platform::UserDefaults::suite(preview::kGroupSuite);
    ASSERT_TRUE(defaults);
    // Four stored values: a path, a missing path, a file URL to the same archive, and a number.
    defaults->set("FinderSyncSelectedUrls",
                  platform::Value(platform::Array{platform::Value(path("a.zip")), platform::Value(path("missing.7z")),
                                                  platform::Value("file://" + path("a.zip")), platform::Value(7)}));
    ASSERT_TRUE(defaults->synchronize());

    auto other = std::make_shared<preview::Previewer>();
    // None of these opens anything: another index, no index, another host, another scheme and
    // plain text all give no windows.
    for (const char* url : {"TorvanePro://finderSync?index=3", "TorvanePro://finderSync", "TorvanePro://other?index=4",
                            "https://finderSync?index=4", "not a url"})
        EXPECT_TRUE(other->open(url).empty()) << url;

    auto previewer = std::make_shared<preview::Previewer>();
    const auto& windows = previewer->open("TorvanePro://finderSync?index=4");
    // The number gives no window, so four stored values give three windows.
    ASSERT_EQ(windows.size(), 3u);
    EXPECT_EQ(windows[0].window->title, "Preview — a.zip");
    EXPECT_EQ(windows[1].window->title, "Preview — missing.7z");
    // A missing file still gets a window, carrying the message instead of a listing.
    EXPECT_EQ(windows[1].summary->stringValue(), "The file is no longer there.");
    // The file URL resolves to a.zip, so its window shows a.zip's three items.
    EXPECT_EQ(windows[2].summary->stringValue(), "3 items");
    for (const auto& window : windows) EXPECT_TRUE(window.window->isVisible());
    // In a row on the screen, each window's listing in sight: none hides another's left part.
    auto screen = windows[0].window->screen();
    ASSERT_TRUE(screen);
    const platform::Rect visible = screen->visibleFrame();
    for (std::size_t i = 0; i < windows.size(); ++i) {
        const platform::Rect frame = windows[i].window->frame();
        EXPECT_GE(frame.minX(), visible.minX()) << i;
        EXPECT_LE(frame.maxX(), visible.maxX()) << i;
        if (i > 0) {
            // Each window starts at least a quarter of its width right of the previous one, e.g.
            // 200 points for an 800-point window, so the left part of each stays in sight.
            EXPECT_GE(frame.minX() - windows[i - 1].window->frame().minX(), frame.width() / 4) << i;
        }
    }

    auto app = platform::Application::shared();
    // `windows` refers to the previewer's own list, which shrinks as windows close, so windows[0]
    // is a different window on each of the three closes.
    windows[0].window->performClose();
    windows[0].window->performClose();
    // One window is still open, so closing two must not end the application.
    EXPECT_FALSE(app->isTerminating());
    windows[0].window->performClose();
    EXPECT_TRUE(previewer->windows().empty());
    EXPECT_TRUE(app->isTerminating());
}

// Installing writes the desktop file and the default handler (keeping the user's other entries) and
// switches the preview on (keeping the other settings); uninstalling takes the handler away only.
TEST_F(ArchivePreview, InstallAndUninstall) {
    // A user file with a comment line, another default, an old handler for the scheme and another
    // group, all of which install must keep except the old handler value.
    xqtest::writeFile(home / ".config/mimeapps.list",
                      "# mine\n[Default Applications]\ntext/html=firefox.desktop\n"
                      "x-scheme-handler/torvanepro=old.desktop;\n\n[Added Associations]\nimage/png=gimp.desktop;\n");
    auto defaults = platform::UserDefaults::suite(preview::kGroupSuite);
    // spacePreviewStyle starts at 0 so install is seen to set it, beside a theme it must keep.
    defaults->set("configPro", platform::Value(platform::Dictionary{{"theme", platform::Value("dark")},
                                                                    {"spacePreviewStyle", platform::Value(0)}}));
    defaults->set("other", platform::Value(true));
    ASSERT_TRUE(defaults->synchronize());

    auto run = [&](const std::string& argument) {
        // The installed program runs with HOME set to the temporary home, so its writes land
        // there.
        return xqtest::runProgram({XQ_TORVANE_PREVIEW, argument}, {{"HOME", home.path()}});
    };
    auto result = run("--install");
    ASSERT_EQ(result.status, 0) << result.error;
    std::string desktopFile = home / ".local/share/applications/com.holmquay.TorvanePro.desktop";
    auto entry = platform::DesktopEntry::read(desktopFile);
    ASSERT_TRUE(entry);
    EXPECT_TRUE(entry->noDisplay);
    // The desktop entry claims only the scheme handler type.
    EXPECT_EQ(entry->mimeTypes, std::vector<std::string>{"x-scheme-handler/torvanepro"});
    auto command = entry->commandLine({"torvanepro://x"});
    ASSERT_TRUE(command);
    // The URL is passed as the last argument and the program is the first.
    EXPECT_EQ(command->back(), "torvanepro://x");
    EXPECT_TRUE(command->front().ends_with("torvane-preview"));
    // The old handler value is replaced and its line moved to the top of its group; the comment,
    // the other default and the other group stay as they were.
    EXPECT_EQ(xqtest::readFile(home / ".config/mimeapps.list"),
              "# mine\n[Default Applications]\nx-scheme-handler/torvanepro=com.holmquay.TorvanePro.desktop;\n"
              "text/html=firefox.desktop\n\n[Added Associations]\nimage/png=gimp.desktop;\n");
    platform::Value config = defaults->object("configPro");
    ASSERT_TRUE(config.dictionary());
    // Install sets the preview style to 1 and stores it as exactly a uint8 value.
    EXPECT_EQ(config["spacePreviewStyle"].exactly<std::uint8_t>(), std::uint8_t{1});
    EXPECT_EQ(config["theme"], platform::Value("dark"));
    EXPECT_EQ(defaults->object("other"), platform::Value(true));

    // The desktop now opens Torvane's URLs in it.
    platform::DesktopApplications applications;
    // Looked up through the desktop's own handler resolution, not by reading the file back.
    const auto* handler = applications.defaultApplication("x-scheme-handler/torvanepro");
    ASSERT_TRUE(handler);
    EXPECT_EQ(handler->id, "com.holmquay.TorvanePro.desktop");

    // Installing twice leaves the file exactly as after the first install.
    EXPECT_EQ(run("--install").status, 0);  // again: the same files
    EXPECT_EQ(xqtest::readFile(home / ".config/mimeapps.list"),
              "# mine\n[Default Applications]\nx-scheme-handler/torvanepro=com.holmquay.TorvanePro.desktop;\n"
              "text/html=firefox.desktop\n\n[Added Associations]\nimage/png=gimp.desktop;\n");

    result = run("--uninstall");
    ASSERT_EQ(result.status, 0) << result.error;
    EXPECT_FALSE(xqtest::fileExists(desktopFile));
    EXPECT_EQ(
        xqtest::readFile(home / ".config/mimeapps.list"),
        "# mine\n[Default Applications]\ntext/html=firefox.desktop\n\n[Added Associations]\nimage/png=gimp.desktop;\n");
    // Uninstall removes the desktop file and the handler line but leaves the preview style
    // switched on.
    EXPECT_EQ(defaults->object("configPro")["spacePreviewStyle"].exactly<std::uint8_t>(), std::uint8_t{1});

    // Any other action, and a URL that asks for nothing, end at once and cleanly.
    EXPECT_EQ(run("TorvanePro://finderSync?index=2").status, 0);
    EXPECT_EQ(run("TorvanePro://finderSync?index=4").status, 0);  // nothing selected
    // An unknown option ends with status 2, as with bad usage.
    EXPECT_EQ(run("--bogus").status, 2);
}

// Arguments are the file text, the key, the id to set and the id to remove: set replaces the key's
// value, remove takes one id out of the key's list.
TEST(ArchivePreviewSetup, EditsOnlyTheHandlerLine) {
    struct Case {
        const char* name;
        std::string before, after;
        std::string id, remove;
    } cases[] = {
        {"empty", "", "[Default Applications]\nx/t=me.desktop;\n", "me.desktop", ""},
        {"other_groups", "[Added Associations]\na/b=c;\n",
         "[Added Associations]\na/b=c;\n\n[Default Applications]\nx/t=me.desktop;\n", "me.desktop", ""},
        {"replace_any_case", "[Default Applications]\nX/T = old;\n", "[Default Applications]\nx/t=me.desktop;\n",
         "me.desktop", ""},
        {"remove_keeps_others", "[Default Applications]\nx/t=me.desktop;other.desktop\ny/z=me.desktop\n",
         "[Default Applications]\nx/t=other.desktop;\ny/z=me.desktop\n", "", "me.desktop"},
        {"remove_absent", "[Default Applications]\ny/z=a\n", "[Default Applications]\ny/z=a\n", "", "me.desktop"},
    };
    // An empty input gains the group; other groups are kept and the new group follows after a
    // blank line; keys match in any case with spaces round '='; removal touches only the given
    // key, and an absent id leaves the text unchanged.
    for (const auto& c : cases)
        EXPECT_EQ(preview::editDefaultApplication(c.before, "x/t", c.id, c.remove), c.after) << c.name;
}

}  // namespace
