// Bundles: Info.plist, resources and string tables.

#include <gtest/gtest.h>

#include "platform/foundation/Bundle.h"
#include "support/TestSupport.h"

using namespace platform;

TEST(BundleTest, InfoResourcesAndStringTables) {
    xqtest::TempHome home;
    std::string app = xqtest::makeAppBundle(home / "Applications", "Demo", "com.example.Demo", "2.1");
    // This table has a comment, plain pairs and a backslash-n escape, and the escape is read back
    // as a real newline below.
    xqtest::writeFile(app + "/Contents/Resources/zh-Hans.lproj/XQDemo.strings",
                      "/* comment */\n\"Cancel\" = \"取消\";\n\"Line\" = \"a\\nb\";\n");
    xqtest::writeFile(app + "/Contents/Resources/en.lproj/InfoPlist.strings",
                      "\"CFBundleDisplayName\" = \"Demo App\";");
    xqtest::writeFile(app + "/Contents/Resources/icon.png", "png");
    auto bundle = Bundle::withPath(app);
    ASSERT_TRUE(bundle);
    EXPECT_EQ(bundle->bundleIdentifier(), "com.example.Demo");
    EXPECT_EQ(bundle->executablePath(), app + "/Contents/MacOS/Demo");
    // Resources are found by name and extension under Contents/Resources; a missing one gives an
    // empty result rather than a path.
    EXPECT_EQ(bundle->pathForResource("icon", "png"), app + "/Contents/Resources/icon.png");
    EXPECT_FALSE(bundle->pathForResource("missing", "png"));
    {
        // With LANGUAGE set to zh_CN, the zh-Hans.lproj table is used, and the table is named by
        // its file name without .strings.
        xqtest::ScopedEnv lang("LANGUAGE", "zh_CN.UTF-8");
        EXPECT_EQ(bundle->localizedString("Cancel", "", "XQDemo"), "取消");
        EXPECT_EQ(bundle->localizedString("Line", "", "XQDemo"), "a\nb");
        // A key missing from the table returns the key itself when the default is empty, and the
        // default otherwise.
        EXPECT_EQ(bundle->localizedString("Missing", "", "XQDemo"), "Missing");
        EXPECT_EQ(bundle->localizedString("Missing", "Fallback", "XQDemo"), "Fallback");
    }
    // The display name comes back as the value written in en.lproj/InfoPlist.strings.
    EXPECT_EQ(bundle->objectForInfoDictionaryKey("CFBundleDisplayName"), Value("Demo App"));
    // A quote left open makes the whole file fail to parse, rather than giving part of a table.
    EXPECT_FALSE(Bundle::parseStringsFile("\"unterminated = \"x\";"));
    // Escapes: four hexadecimal digits each; a character beyond the first plane is a surrogate pair.
    struct {
        const char* file;
        std::optional<std::string> value;
    } escapes[] = {
        {R"("k" = "\U00e9\u4E2D";)", "é中"},      {R"("k" = "\UD83D\UDE00!";)", "😀!"},
        {R"("k" = "\UD83Dx";)", "\xED\xA0\xBDx"},  // a lone half is kept as it stands
        {R"("k" = "\U00G1";)", std::nullopt},     {R"("k" = "\U00";)", std::nullopt},
    };
    for (const auto& escape : escapes) {
        auto table = Bundle::parseStringsFile(escape.file);
        // The single key is checked only when the parse succeeded, so rows expected to fail stop
        // at the presence check.
        ASSERT_EQ(table.has_value(), escape.value.has_value()) << escape.file;
        if (table) {
            EXPECT_EQ(table->at("k"), Value(*escape.value)) << escape.file;
        }
    }
    // A path that holds no bundle gives no bundle at all.
    EXPECT_FALSE(Bundle::withPath(home / "nothing"));
}

TEST(BundleTest, ADesktopsOwnTextsComeFirstAndTheOthersStay) {
    xqtest::TempHome home;
    std::string app = xqtest::makeAppBundle(home / "Applications", "Demo", "com.example.Demo", "2.1");
    xqtest::writeFile(app + "/Contents/Resources/en.lproj/Tips.strings",
                      "\"Tip\" = \"Open System Settings\";\n\"Other\" = \"Kept\";");
    xqtest::writeFile(app + "/Contents/Resources/en.lproj/Tips~x11.strings",
                      "\"Tip\" = \"Switch on assistive technologies\";");
    auto bundle = Bundle::withPath(app);
    ASSERT_TRUE(bundle);
    xqtest::ScopedEnv lang("LANGUAGE", "en");
    struct Case {
        const char* variant;
        const char* tip;
    };
    // The x11 variant picks Tips~x11.strings for the key it defines; there is no wayland table, so
    // that variant and the empty one use the base table, and a key missing from a variant's table
    // still comes from the base.
    for (const Case& c : {Case{"", "Open System Settings"}, Case{"x11", "Switch on assistive technologies"},
                          Case{"wayland", "Open System Settings"}}) {
        SCOPED_TRACE(c.variant);
        Bundle::setDesktopVariant(c.variant);
        EXPECT_EQ(bundle->localizedString("Tip", "", "Tips"), c.tip);
        EXPECT_EQ(bundle->localizedString("Other", "", "Tips"), "Kept");
    }
    // The variant is set through a static call, so it is put back to empty for the tests that run
    // later.
    Bundle::setDesktopVariant("");
}
