// Path texts: the rules in a table, components, appending and standardising.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/foundation/PathUtilities.h"

TEST(PathUtilities, TheRulesInATable) {
    struct Case {
        std::string path, last, deletingLast, extension, deletingExtension;
    };
    for (const Case& c : {
             Case{"/tmp/scratch.tiff", "scratch.tiff", "/tmp", "tiff", "/tmp/scratch"},
             Case{"/tmp/", "tmp", "/", "", "/tmp"},
             Case{"/tmp//lib/", "lib", "/tmp", "", "/tmp/lib"},
             Case{"scratch.tiff", "scratch.tiff", "", "tiff", "scratch"},
             Case{"/", "/", "/", "", "/"},
             Case{"", "", "", "", ""},
             Case{"/a/.hidden", ".hidden", "/a", "", "/a/.hidden"},
             Case{"/a/.hidden.txt", ".hidden.txt", "/a", "txt", "/a/.hidden"},
             Case{"a.", "a.", "", "", "a"},
             Case{"/a/..", "..", "/a", "", "/a/.."},
             Case{"/a.b/c", "c", "/a.b", "", "/a.b/c"},
             Case{"archive.tar.gz", "archive.tar.gz", "", "gz", "archive.tar"},
             Case{"/x/\xff\xfe.zip", "\xff\xfe.zip", "/x", "zip", "/x/\xff\xfe"},
         }) {
        EXPECT_EQ(platform::lastPathComponent(c.path), c.last) << c.path;
        EXPECT_EQ(platform::deletingLastPathComponent(c.path), c.deletingLast) << c.path;
        EXPECT_EQ(platform::pathExtension(c.path), c.extension) << c.path;
        EXPECT_EQ(platform::deletingPathExtension(c.path), c.deletingExtension) << c.path;
    }
}

TEST(PathUtilities, ComponentsAppendingAndStandardising) {
    using V = std::vector<std::string>;
    EXPECT_EQ(platform::pathComponents("/tmp/scratch"), (V{"/", "tmp", "scratch"}));
    EXPECT_EQ(platform::pathComponents("tmp//scratch/"), (V{"tmp", "scratch", "/"}));
    EXPECT_EQ(platform::pathComponents("/"), (V{"/"}));
    EXPECT_EQ(platform::pathComponents(""), V{});

    EXPECT_EQ(platform::appendingPathComponent("/tmp/", "/x"), "/tmp/x");
    EXPECT_EQ(platform::appendingPathComponent("/", "x"), "/x");
    EXPECT_EQ(platform::appendingPathComponent("", "x"), "x");
    EXPECT_EQ(platform::appendingPathComponent("/tmp", ""), "/tmp");
    EXPECT_EQ(platform::appendingPathExtension("/tmp/x/", "tar.gz"), "/tmp/x.tar.gz");
    EXPECT_FALSE(platform::appendingPathExtension("/", "zip"));
    EXPECT_FALSE(platform::appendingPathExtension("x", "a/b"));

    EXPECT_EQ(platform::standardizedPath("/a/./b/../c/"), "/a/c");
    EXPECT_EQ(platform::standardizedPath("/../.."), "/");
    EXPECT_EQ(platform::standardizedPath("../a/../../b"), "../../b");
    EXPECT_EQ(platform::standardizedPath("a/.."), ".");
}
