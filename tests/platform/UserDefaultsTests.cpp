/*
 * These tests cover the preferences store against a private temporary home. They check file
 * locations, typed conversions, and sharing with the separate xq-defaults program, which runs with
 * that home as HOME and so reads and writes the same files. Writes stay local until synchronize. A
 * synchronize merges with whatever the other process wrote, and reads pick up its writes without
 * reopening the suite. A corrupt file reads as empty and is copied aside before being replaced.
 * Lookups fall back to the global domain, then to registered defaults.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/foundation/PropertyList.h"
#include "platform/foundation/UserDefaults.h"
#include "support/TestSupport.h"

using namespace platform;

namespace {

constexpr const char* kGroup = "Q7T3VN5XK2.group.cn.example.Test";

class UserDefaultsTest : public ::testing::Test {
protected:
    // XQ_TOOLS_DIR must be defined by the build for the tests to find the program.
    std::string xqDefaults() { return std::string(XQ_TOOLS_DIR) + "/xq-defaults"; }
    xqtest::ProgramResult tool(std::vector<std::string> args) {
        args.insert(args.begin(), xqDefaults());
        // The program name is put first as argv[0], and HOME points at the fixture's home so the
        // program finds the suite files there.
        return xqtest::runProgram(args, {{"HOME", home.path()}});
    }
    xqtest::TempHome home;
};

TEST_F(UserDefaultsTest, FilesLiveAtThePlatformLayout) {
    EXPECT_EQ(UserDefaults::suite(kGroup)->path(),
              home / (std::string("Library/Group Containers/") + kGroup + "/Library/Preferences/" + kGroup + ".plist"));
    EXPECT_EQ(UserDefaults::suite("com.example.app")->path(), home / "Library/Preferences/com.example.app.plist");
    EXPECT_EQ(UserDefaults::globalDomain()->path(), home / "Library/Preferences/.GlobalPreferences.plist");
    // An empty name, the global domain's own name and a name that climbs out of the directory all
    // give no suite.
    EXPECT_FALSE(UserDefaults::suite(""));
    EXPECT_FALSE(UserDefaults::suite("NSGlobalDomain"));
    EXPECT_FALSE(UserDefaults::suite("../escape"));
}

TEST_F(UserDefaultsTest, TypedGettersConvertLikeThePlatform) {
    auto d = UserDefaults::suite("com.example.app");
    d->set("int", Value(42));
    d->set("text", Value("12abc"));
    d->set("yes", Value("YES"));
    d->set("real", Value(2.75));
    d->set("flag", Value(true));
    d->set("list", Value(Array{Value("a"), Value("b")}));
    // A file URL reads back as stored; a path in the private home that nothing creates keeps the
    // answer independent of what exists elsewhere on the machine.
    const std::string missing = home / "no-such-file";
    d->setURL(URL::fileURLWithPath(missing, false), "file");
    d->setURL(URL::parse("https://example.com"), "web");
    EXPECT_EQ(d->integer("int"), 42);
    // A string converts by its leading digits, so "12abc" gives 12. A real is truncated, so 2.75
    // gives 2. A missing key gives 0.
    EXPECT_EQ(d->integer("text"), 12);
    EXPECT_EQ(d->integer("real"), 2);
    EXPECT_EQ(d->integer("missing"), 0);
    // The integer 42 reads back as the string "42".
    EXPECT_EQ(d->string("int"), "42");
    EXPECT_TRUE(d->boolean("yes"));
    EXPECT_TRUE(d->boolean("flag"));
    EXPECT_TRUE(d->boolean("text"));  // "12abc" reads as 12
    EXPECT_DOUBLE_EQ(d->doubleValue("real"), 2.75);
    EXPECT_EQ(d->stringArray("list"), (std::vector<std::string>{"a", "b"}));
    // Asking for a dictionary where an array is stored gives nothing rather than converting.
    EXPECT_FALSE(d->dictionary("list"));
    EXPECT_EQ(d->url("file")->absoluteString(), URL::fileURLWithPath(missing, false).absoluteString());
    EXPECT_EQ(d->url("web")->absoluteString(), "https://example.com");
    // A plain object cannot go into a property list, so set refuses it and returns false.
    EXPECT_FALSE(d->set("object", Value(ObjectPtr(std::make_shared<Object>()))));
    // Storing an empty value removes the key, so it then reads as absent.
    d->set("int", Value());
    EXPECT_TRUE(d->object("int").isAbsent());
}

TEST_F(UserDefaultsTest, AnotherProcessSeesSynchronisedWritesAndWeSeeItsWrites) {
    auto d = UserDefaults::suite(kGroup);
    d->set("FinderSyncSelectedUrls", Value(Array{Value("/tmp/a b.zip")}));
    auto before = tool({"read", kGroup, "FinderSyncSelectedUrls"});
    // The write above is only in memory, so the other program cannot find the key and fails.
    EXPECT_NE(before.status, 0);  // not synchronised yet
    ASSERT_TRUE(d->synchronize());
    auto after = tool({"read", kGroup, "FinderSyncSelectedUrls"});
    // The program prints the value as JSON, with the space in the path kept.
    EXPECT_EQ(after.output, "[\"/tmp/a b.zip\"]\n");

    // The other process writes another key; ours is kept and theirs seen without reopening.
    ASSERT_EQ(tool({"write", kGroup, "config", "{\"spacePreviewStyle\":1}"}).status, 0);
    // The other program's write shows up through the same suite object with no reopen and no
    // synchronize call.
    EXPECT_EQ(d->object("config")["spacePreviewStyle"], Value(1));
    EXPECT_EQ(d->stringArray("FinderSyncSelectedUrls"), std::vector<std::string>{"/tmp/a b.zip"});

    // Unsynchronised local changes survive a merge with another process's write.
    d->set("mine", Value(1));
    ASSERT_EQ(tool({"write", kGroup, "theirs", "2"}).status, 0);
    ASSERT_TRUE(d->synchronize());
    auto all = PropertyList::parse(*xqtest::readFile(d->path()));
    ASSERT_TRUE(all);
    EXPECT_EQ((*all)["mine"], Value(1));
    EXPECT_EQ((*all)["theirs"], Value(2));
    EXPECT_EQ((*all)["config"]["spacePreviewStyle"], Value(1));
}

TEST_F(UserDefaultsTest, ACorruptFileReadsEmptyAndIsKeptAsideBeforeOverwrite) {
    auto d = UserDefaults::suite("com.example.corrupt");
    xqtest::writeFile(d->path(), "<?xml version=\"1.0\"?><plist><dict><key>trunc");
    // A truncated plist does not fail the read; the domain simply reads as empty.
    EXPECT_TRUE(d->object("trunc").isAbsent());
    EXPECT_TRUE(d->persistentDomain().empty());
    d->set("fresh", Value(1));
    ASSERT_TRUE(d->synchronize());
    // Once synchronized, the file holds only the new key, not anything recovered from the broken
    // one.
    EXPECT_EQ(PropertyList::parse(*xqtest::readFile(d->path())), Value(Dictionary{{"fresh", Value(1)}}));
    auto names = xqtest::listDirectory(home / "Library/Preferences");
    auto aside = std::find_if(names.begin(), names.end(),
                              [](const std::string& n) { return n.rfind("com.example.corrupt.plist.corrupt-", 0) == 0; });
    ASSERT_NE(aside, names.end());
    // The copy keeps the corrupt bytes exactly as they were.
    EXPECT_EQ(xqtest::readFile(home / ("Library/Preferences/" + *aside)),
              "<?xml version=\"1.0\"?><plist><dict><key>trunc");
}

TEST_F(UserDefaultsTest, GlobalAndRegisteredDomainsAreSearchedLast) {
    auto global = UserDefaults::globalDomain();
    global->set("AppleLanguages", Value(Array{Value("zh-Hans")}));
    global->set("shared", Value("global"));
    UserDefaults::registerDefaults({{"shared", Value("registered")}, {"onlyRegistered", Value(5)}});
    auto d = UserDefaults::suite("com.example.search");
    // The global domain is searched before registered defaults, so "global" wins over
    // "registered".
    EXPECT_EQ(d->string("shared"), "global");
    EXPECT_EQ(d->integer("onlyRegistered"), 5);
    d->set("shared", Value("own"));
    // A value in the suite's own domain comes before both fallbacks.
    EXPECT_EQ(d->string("shared"), "own");
    // Registered defaults outlive this suite, so they are cleared to keep them out of later tests.
    UserDefaults::resetRegisteredDefaults();
}

}  // namespace
