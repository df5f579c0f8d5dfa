/*
 * Checks what the process reports about itself: its arguments and name as started, and the
 * operating system version text with and without a patch number. Also checks readDelimitedFields,
 * which splits a file at one delimiter and stops after a maximum number of fields. The version is
 * set on the shared ProcessInfo instance, so that test puts it back to nullopt when it ends.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/foundation/ProcessInfo.h"
#include "platform/foundation/detail/DelimitedFile.h"
#include "support/TestSupport.h"

using platform::ProcessInfo;
using platform::detail::readDelimitedFields;
using namespace std::string_literals;

TEST(ProcessInfo, ArgumentsAndNameAreThoseTheProcessStartedWith) {
    auto arguments = ProcessInfo::processInfo().arguments();
    ASSERT_FALSE(arguments.empty());
    // program_invocation_name is the C library's copy of argv[0], so it must equal the first
    // argument.
    EXPECT_EQ(arguments[0], program_invocation_name);
    // The kernel keeps the first 15 bytes of the program's name.
    EXPECT_EQ(ProcessInfo::processInfo().processName(), std::string(program_invocation_short_name).substr(0, 15));
}

TEST(ProcessInfo, VersionTextLeavesOutAZeroPatch) {
    auto& info = ProcessInfo::processInfo();
    // The shared instance keeps the version that is set here, which is why the test resets it to
    // nullopt at its end.
    info.setOperatingSystemVersion(platform::OperatingSystemVersion{13, 4, 0});
    EXPECT_EQ(info.operatingSystemVersionString(), "Version 13.4");
    info.setOperatingSystemVersion(platform::OperatingSystemVersion{13, 4, 1});
    EXPECT_EQ(info.operatingSystemVersionString(), "Version 13.4.1");
    info.setOperatingSystemVersion(std::nullopt);
}

TEST(DelimitedFile, FieldsAreSplitAtTheDelimiter) {
    xqtest::TempHome home;
    // A final delimiter ends the last field without opening an empty one, so "a\0bc\0" and "a\0bc"
    // give the same fields, while "\0\0" gives two empty fields. The ""s literals keep their
    // embedded NULs, and the 100,000-byte field must come back whole.
    struct Case {
        const char* what;
        std::string contents;
        std::size_t maxFields;
        std::vector<std::string> fields;
    } cases[] = {
        {"each field ended", "a\0bc\0"s, SIZE_MAX, {"a", "bc"}},
        {"the last field without its delimiter", "a\0bc"s, SIZE_MAX, {"a", "bc"}},
        {"empty fields", "\0\0"s, SIZE_MAX, {"", ""}},
        {"an empty file", "", SIZE_MAX, {}},
        {"only the first two", "a\0b\0c\0"s, 2, {"a", "b"}},
        {"a field longer than a buffer",
         std::string(100000, 'x') + '\0' + "y",
         SIZE_MAX,
         {std::string(100000, 'x'), "y"}},
    };
    for (const auto& c : cases) {
        std::string path = home / "fields";
        xqtest::writeFile(path, c.contents);
        EXPECT_EQ(readDelimitedFields(path, '\0', c.maxFields), c.fields) << c.what;
    }
    // A missing file gives no fields, not an error.
    EXPECT_EQ(readDelimitedFields(home / "missing", '\0'), std::vector<std::string>{});
    xqtest::writeFile(home / "lines", "first\nsecond\n");
    // With '\n' as the delimiter and a maximum of 1, only the first line is returned.
    EXPECT_EQ(readDelimitedFields(home / "lines", '\n', 1), std::vector<std::string>{"first"});
}
