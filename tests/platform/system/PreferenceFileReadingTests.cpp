// The preference files the platform reads on its own (the global domain for the light/dark setting,
// the symbolic hot keys) go through the same safe reader as every store: whatever lies at their path
// reads as missing, never blocking, exhausting memory or ending the program.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "platform/appkit/Appearance.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/system/SymbolicHotKeys.h"
#include "support/TestSupport.h"

using namespace platform;
namespace fs = std::filesystem;

namespace {

std::string darkGlobalDomain() {
    // A serialized global domain whose interface style is Dark, which turns the appearance dark
    // when read.
    return std::string(PropertyList::serialize(Value(Dictionary{{kInterfaceStyleKey, Value("Dark")}}))->view());
}

std::string hotKeysTurningScreenshotsOff() {
    // A single entry keyed "28" with enabled false, enough to make the list differ from the
    // defaults.
    Dictionary item{{"enabled", Value(false)}};
    return std::string(
        PropertyList::serialize(Value(Dictionary{{"AppleSymbolicHotKeys", Value(Dictionary{{"28", Value(item)}})}}))
            ->view());
}

// A description for SCOPED_TRACE and a function that puts that kind of object at the given path.
struct Hostile {
    const char* what;
    std::function<void(const std::string& path)> make;
};

// What can lie at a preference file's path besides a property list.
std::vector<Hostile> hostileFiles() {
    return {
        {"a folder", [](const std::string& path) { fs::create_directories(path); }},
        {"a FIFO with no writer", [](const std::string& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }},
        {"a link to /dev/zero", [](const std::string& path) { fs::create_symlink("/dev/zero", path); }},
        {"a file over 64 MB",
         [](const std::string& path) {
             xqtest::writeFile(path, "");
             // 64 MiB plus one byte: (64 << 20) + 1 = 67108865 bytes.
             ASSERT_EQ(::truncate(path.c_str(), (std::int64_t{64} << 20) + 1), 0);  // sparse: costs no disk
         }},
        {"not a property list", [](const std::string& path) { xqtest::writeFile(path, "\x01\x02 garbage"); }},
    };
}

Array hotKeys() {
    std::optional<Array> list;
    // An empty array stands in when the call leaves no list.
    EXPECT_EQ(CopySymbolicHotKeys(list), noErr);
    return list.value_or(Array{});
}

class PreferenceFileReadingTest : public ::testing::Test {
protected:
    void TearDown() override { Appearance::systemSettingChanged(); }
    xqtest::TempHome home;
    xqtest::ScopedEnv toStderr{"XQ_LOG_TO_STDERR", "1"};
};

}  // namespace

TEST_F(PreferenceFileReadingTest, TheGlobalDomainsAppearanceReadsAnythingElseAsLight) {
    // A valid dark file is written first, so a light result below comes from the hostile file and
    // not from an unread path.
    const std::string path = home / "Library/Preferences/.GlobalPreferences.plist";
    xqtest::writeFile(path, darkGlobalDomain());
    Appearance::systemSettingChanged();
    ASSERT_TRUE(Appearance::system()->isDarkFamily()) << "the file is read at all";
    for (const auto& hostile : hostileFiles()) {
        SCOPED_TRACE(hostile.what);
        // remove_all also clears a folder left by an earlier case before the next kind is made.
        fs::remove_all(path);
        hostile.make(path);
        Appearance::systemSettingChanged();
        EXPECT_FALSE(Appearance::system()->isDarkFamily());
        // symlink_status looks at the link itself, so the /dev/zero link counts as present without
        // being followed.
        EXPECT_TRUE(fs::exists(fs::symlink_status(path))) << "left as it was";
    }
}

TEST_F(PreferenceFileReadingTest, TheSymbolicHotKeysFileReadsAsMissing) {
    const std::string path = home / "Library/Preferences/com.apple.symbolichotkeys.plist";
    // Captured before any file exists, so these are the built-in defaults the hostile cases must
    // fall back to.
    const Array defaults = hotKeys();
    xqtest::writeFile(path, hotKeysTurningScreenshotsOff());
    ASSERT_NE(hotKeys(), defaults) << "the file is read at all";
    for (const auto& hostile : hostileFiles()) {
        SCOPED_TRACE(hostile.what);
        fs::remove_all(path);
        hostile.make(path);
        EXPECT_EQ(hotKeys(), defaults);
        EXPECT_TRUE(fs::exists(fs::symlink_status(path))) << "left as it was";
    }
}
