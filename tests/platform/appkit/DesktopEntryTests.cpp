// Desktop entries: the key-file format, the Exec line's quoting and field codes, application IDs.

#include <gtest/gtest.h>

#include "platform/appkit/DesktopEntry.h"
#include "platform/appkit/DesktopKeyFile.h"

using platform::DesktopEntry;
using platform::DesktopKeyFile;

namespace {

struct KeyFileCase {
    const char* name;
    std::string text;
    bool parses;
};

class KeyFileParsing : public testing::TestWithParam<KeyFileCase> {};

// Only whether parse returns a value is checked; on failure just the first 80 characters of the
// text are printed, so the oversized cases do not flood the log.
TEST_P(KeyFileParsing, AcceptsKeyFilesAndRefusesTheRest) {
    EXPECT_EQ(DesktopKeyFile::parse(GetParam().text).has_value(), GetParam().parses) << GetParam().text.substr(0, 80);
}

// The last argument names each generated test after its case name, so every name must be unique
// and usable as a test identifier. The too_large case adds a header and a comment marker to
// kMaxBytes characters, so it is over the byte limit. The too_many_lines case adds a header line
// to kMaxLines + 1 empty lines, so it is over the line limit. The empty text is accepted as a file
// with no groups.
INSTANTIATE_TEST_SUITE_P(
    Cases, KeyFileParsing,
    testing::Values(
        KeyFileCase{"plain", "[Desktop Entry]\nType=Application\nExec=a\n", true},
        KeyFileCase{"comments_blank_lines_crlf", "# c\n\n[Desktop Entry]\r\n  # more\r\nName = A \r\n", true},
        KeyFileCase{"localised_keys", "[Desktop Entry]\nName[de_DE@euro]=B\nName=A\n", true},
        KeyFileCase{"empty", "", true}, KeyFileCase{"entry_before_group", "Name=A\n[Desktop Entry]\n", false},
        KeyFileCase{"line_without_equals", "[Desktop Entry]\njust words\n", false},
        KeyFileCase{"unclosed_group", "[Desktop Entry\nName=A\n", false},
        KeyFileCase{"bad_key", "[Desktop Entry]\nNa me=A\n", false},
        KeyFileCase{"empty_key", "[Desktop Entry]\n=A\n", false},
        KeyFileCase{"bad_locale", "[Desktop Entry]\nName[de=A\n", false},
        KeyFileCase{"binary", std::string("[Desktop Entry]\nName=\xff\xfe\x00\x01\n", 22), false},
        KeyFileCase{"too_large", "[Desktop Entry]\n# " + std::string(DesktopKeyFile::kMaxBytes, 'x') + "\n", false},
        KeyFileCase{"too_many_lines", "[Desktop Entry]\n" + std::string(DesktopKeyFile::kMaxLines + 1, '\n'), false}),
    [](const auto& info) { return std::string(info.param.name); });

// The values are read back through the typed getters, each addressed by group and key.
TEST(DesktopKeyFile, DecodesEscapesListsAndBooleans) {
    auto file = DesktopKeyFile::parse(
        "[Desktop Entry]\n"
        "Name=a\\sb\\tc\\\\d\\qe\n"
        "MimeType=x-scheme-handler/a;text/plain\\;x;;x-scheme-handler/b;\n"
        "Hidden=true\nNoDisplay=yes\n"
        "Name=last\n"
        "[Other]\nName=other\n");
    ASSERT_TRUE(file);
    // Name appears twice in the group, and the later value is the one returned.
    EXPECT_EQ(file->string("Desktop Entry", "Name"), "last");
    EXPECT_EQ(platform::unescapeKeyFileValue("a\\sb\\tc\\\\d\\qe\\"), "a b\tc\\d\\qe\\");
    // Items split only on unescaped semicolons: \; stays inside "text/plain;x", and neither the
    // empty item from ";;" nor the trailing separator adds an entry.
    EXPECT_EQ(file->stringList("Desktop Entry", "MimeType"),
              (std::vector<std::string>{"x-scheme-handler/a", "text/plain;x", "x-scheme-handler/b"}));
    EXPECT_TRUE(file->boolean("Desktop Entry", "Hidden"));
    EXPECT_FALSE(file->boolean("Desktop Entry", "NoDisplay"));  // only "true" is true
    // The same key in another group is stored apart and does not clash with the first group.
    EXPECT_EQ(file->string("Other", "Name"), "other");
    // A missing group gives an empty optional, not an empty string.
    EXPECT_FALSE(file->string("Missing", "Name"));
}

// Only the [Desktop Entry] group is read, and the localised Name[fr] does not replace the plain
// Name.
TEST(DesktopEntry, ReadsTheDesktopEntryGroup) {
    auto entry = DesktopEntry::parse(
        "[Desktop Entry]\nType=Application\nName=Viewer\nName[fr]=Visionneuse\nExec=viewer %u\n"
        "TryExec=viewer\nIcon=viewer\nMimeType=X-Scheme-Handler/Demo;\nNoDisplay=true\n");
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->name, "Viewer");
    EXPECT_EQ(entry->tryExec, "viewer");
    EXPECT_TRUE(entry->noDisplay);
    // The declared "X-Scheme-Handler/Demo" matches the lowercase query, so the MIME type
    // comparison ignores case.
    EXPECT_TRUE(entry->handlesMimeType("x-scheme-handler/demo"));
    EXPECT_FALSE(entry->handlesMimeType("x-scheme-handler/other"));
    // NoDisplay=true does not stop the entry from counting as launchable.
    EXPECT_TRUE(entry->isLaunchableApplication());

    // Text with no [Desktop Entry] group fails to parse at all.
    EXPECT_FALSE(DesktopEntry::parse("[Other Group]\nExec=a\n"));
    struct Case {
        const char* text;
        const char* why;
    };
    // Each of these still parses, yet none is launchable: wrong Type, Hidden, no Exec, a blank
    // Exec, or an Exec that fails to split or expand.
    for (auto [text, why] : {Case{"[Desktop Entry]\nType=Link\nExec=a\n", "not an application"},
                             Case{"[Desktop Entry]\nType=Application\nExec=a\nHidden=true\n", "hidden"},
                             Case{"[Desktop Entry]\nType=Application\n", "no Exec"},
                             Case{"[Desktop Entry]\nType=Application\nExec=\"a %u\n", "unbalanced quote"},
                             Case{"[Desktop Entry]\nType=Application\nExec=a %z\n", "unknown field code"},
                             Case{"[Desktop Entry]\nType=Application\nExec=  \n", "empty Exec"}}) {
        auto entry = DesktopEntry::parse(text);
        ASSERT_TRUE(entry) << why;
        EXPECT_FALSE(entry->isLaunchableApplication()) << why;
    }
}

// An expected value of nullopt means commandLine must refuse the Exec line.
struct ExecCase {
    const char* name;
    std::string exec;
    std::vector<std::string> urls;
    std::optional<std::vector<std::string>> expected;
};

class ExecExpansion : public testing::TestWithParam<ExecCase> {};

// The entry's icon, name and the path passed to commandLine are what the %i, %c and %k codes
// expand to.
TEST_P(ExecExpansion, GivesTheArguments) {
    DesktopEntry entry;
    entry.type = "Application";
    entry.name = "My App";
    entry.icon = "my-icon";
    // The value as it stands in the file: the key file's own escapes are decoded first.
    entry.exec = platform::unescapeKeyFileValue(GetParam().exec);
    // The URLs are passed together with a desktop file path, which feeds %k.
    EXPECT_EQ(entry.commandLine(GetParam().urls, "/apps/my.desktop"), GetParam().expected) << GetParam().exec;
}

// The URL holds percent escapes, both quote kinds, semicolons, ~, $ and backticks. The expected
// result keeps it as one unchanged argument, with no shell interpretation and no percent decoding.
const std::string kHostileURL = "torvanepro://x/a%20b%22c?q='it''s';rm%20-rf%20~&$HOME`x`";
using Args = std::vector<std::string>;

// %u with no URL drops its argument, and %U expands in place to one argument per URL. %F keeps
// plain paths and file URLs, which are percent-decoded, and drops other schemes. %i becomes
// "--icon" plus the icon name, the deprecated codes vanish even inside words, and with no code the
// URL is appended. Backslashes are halved by key-file unescaping before the Exec line is split,
// and substituted URLs are not rescanned. %U inside a word, a trailing %, blank text and an empty
// program all fail.
INSTANTIATE_TEST_SUITE_P(
    Cases, ExecExpansion,
    testing::Values(
        ExecCase{"single_url", "app %u", {"demo://a"}, Args{"app", "demo://a"}},
        ExecCase{"single_url_without_url", "app --x %u", {}, Args{"app", "--x"}},
        ExecCase{"hostile_url_is_one_argument", "app %u", {kHostileURL}, Args{"app", kHostileURL}},
        ExecCase{"url_list", "app %U --end", {"a://1", "b://2"}, Args{"app", "a://1", "b://2", "--end"}},
        ExecCase{"file_codes_take_paths",
                 "app %F",
                 {"file:///tmp/a%20b.zip", "demo://x", "/tmp/c.zip"},
                 Args{"app", "/tmp/a b.zip", "/tmp/c.zip"}},
        ExecCase{"single_file_of_a_url", "app %f", {"demo://x"}, Args{"app"}},
        ExecCase{"embedded_code", "app --open=%u", {"demo://a"}, Args{"app", "--open=demo://a"}},
        ExecCase{"percent", "app 100%% %u", {"d://a"}, Args{"app", "100%", "d://a"}},
        ExecCase{"icon_name_file", "app %i %c %k", {}, Args{"app", "--icon", "my-icon", "My App", "/apps/my.desktop"}},
        ExecCase{"deprecated_codes_removed", "app %d %D --x%n%N %v %m", {}, Args{"app", "--x"}},
        ExecCase{"url_appended_without_code", "app --new", {"d://a"}, Args{"app", "--new", "d://a"}},
        ExecCase{"double_quotes", R"(app "a b" "q\\"x" "d\\$v\\`w\\\\z")", {}, Args{"app", "a b", "q\"x", "d$v`w\\z"}},
        ExecCase{"quoted_program", R"("/opt/My App/run" %u)", {"d://a"}, Args{"/opt/My App/run", "d://a"}},
        ExecCase{
            "single_quotes", "sh -c 'echo \"$1\"' sh %u", {"d://a"}, Args{"sh", "-c", "echo \"$1\"", "sh", "d://a"}},
        ExecCase{"empty_quoted_argument", "app \"\" %u", {"d://a"}, Args{"app", "", "d://a"}},
        ExecCase{"urls_not_rescanned", "app %u", {"d://%u%%"}, Args{"app", "d://%u%%"}},
        ExecCase{"unbalanced_double_quote", "app \"a %u", {"d://a"}, std::nullopt},
        ExecCase{"unbalanced_single_quote", "app 'a %u", {"d://a"}, std::nullopt},
        ExecCase{"unknown_code", "app %x", {}, std::nullopt},
        ExecCase{"list_code_inside_argument", "app --all=%U", {}, std::nullopt},
        ExecCase{"trailing_percent", "app 50%", {}, std::nullopt}, ExecCase{"only_spaces", "   ", {}, std::nullopt},
        ExecCase{"empty_program", "\"\" %u", {"d://a"}, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DesktopEntry, TooManyArgumentsAreRefused) {
    std::string exec = "app";
    // This adds kMaxArguments words after "app", one more argument than the limit.
    for (std::size_t i = 0; i < DesktopEntry::kMaxArguments; ++i) exec += " a";
    EXPECT_FALSE(platform::splitDesktopExec(exec));
    DesktopEntry entry;
    entry.exec = "app %U";
    // With "app" counted, kMaxArguments URLs expanded through %U also come to one over the limit,
    // so the refusal applies to expanded arguments too.
    EXPECT_FALSE(entry.commandLine(std::vector<std::string>(DesktopEntry::kMaxArguments, "d://a")));
}

// Only IDs ending in ".desktop" count, and what remains must be at least two dot-separated parts.
// Every part must be non-empty, must not start with a digit and must contain no spaces, while
// underscores, hyphens and digits later in a part are allowed.
TEST(DesktopEntry, ReverseDNSApplicationIDs) {
    struct Case {
        const char* id;
        std::optional<std::string> expected;
    };
    for (const auto& [id, expected] :
         {Case{"com.holmquay.TorvanePro.desktop", "com.holmquay.TorvanePro"},
          Case{"org.gnome.Nautilus.desktop", "org.gnome.Nautilus"}, Case{"io.my_app-2.desktop", "io.my_app-2"},
          Case{"firefox.desktop", std::nullopt}, Case{"com..Empty.desktop", std::nullopt},
          Case{"com.9lives.App.desktop", std::nullopt}, Case{"com.holmquay.Torvane Pro.desktop", std::nullopt},
          Case{".desktop", std::nullopt}, Case{"com.holmquay.TorvanePro", std::nullopt}})
        EXPECT_EQ(platform::reverseDNSApplicationID(id), expected) << id;
}

}  // namespace

namespace {

// A program path written into a desktop file (as an installer writes its own) reads back as itself.
TEST(DesktopEntry, QuotedArgumentsReadBackAsThemselves) {
    // The paths cover spaces, leading and trailing blanks, quote and shell characters, ';' and
    // '%', tab and newline, and non-ASCII text.
    for (std::string path : {"/usr/bin/app", "/opt/My App/run", " /lead and trail ", "/a\"b`c$d\\e'f;g%h",
                             "/tab\there/new\nline", "/ü/日本"}) {
        // Exec quoting is applied first and key-file escaping last, the reverse of reading, where
        // parse unescapes before commandLine splits. Without key-file escaping, the tab and
        // newline would break the line.
        std::string exec = platform::escapeKeyFileValue(platform::quoteDesktopExecArgument(path) + " %u");
        auto entry = DesktopEntry::parse("[Desktop Entry]\nType=Application\nExec=" + exec + "\n");
        ASSERT_TRUE(entry) << exec;
        // No desktop file path is passed here, and the single URL fills %u.
        EXPECT_EQ(entry->commandLine({"demo://x"}), (std::vector<std::string>{path, "demo://x"})) << exec;
    }
}

}  // namespace
