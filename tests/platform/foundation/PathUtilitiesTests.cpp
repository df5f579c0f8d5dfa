// Path texts: the rules in a table, components, appending and standardising; folders and programs
// looked for on disk.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "platform/foundation/PathUtilities.h"
#include "support/TestSupport.h"

// Each row gives a path followed by its expected last component, the path without that component,
// the extension, and the path without the extension.
TEST(PathUtilities, TheRulesInATable) {
    struct Case {
        std::string path, last, deletingLast, extension, deletingExtension;
    };
    for (const Case& c : {
             // Doubled and trailing slashes are ignored, as in "/tmp//lib/". A leading dot alone
             // is not an extension, but ".hidden.txt" has "txt". A trailing dot gives an empty
             // extension that deletingPathExtension still removes. Only the last dot counts, so
             // the extension of "archive.tar.gz" is "gz". Dots in folder names are ignored, and
             // non-UTF-8 bytes pass through unchanged.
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
    // A leading "/" becomes its own component, and a trailing slash adds "/" at the end. Doubled
    // slashes collapse, and the empty path has no components.
    EXPECT_EQ(platform::pathComponents("/tmp/scratch"), (V{"/", "tmp", "scratch"}));
    EXPECT_EQ(platform::pathComponents("tmp//scratch/"), (V{"tmp", "scratch", "/"}));
    EXPECT_EQ(platform::pathComponents("/"), (V{"/"}));
    EXPECT_EQ(platform::pathComponents(""), V{});

    // A slash on either side of the join is merged into one. An empty base gives the component
    // alone, and an empty component leaves the base as it was.
    EXPECT_EQ(platform::appendingPathComponent("/tmp/", "/x"), "/tmp/x");
    EXPECT_EQ(platform::appendingPathComponent("/", "x"), "/x");
    EXPECT_EQ(platform::appendingPathComponent("", "x"), "x");
    EXPECT_EQ(platform::appendingPathComponent("/tmp", ""), "/tmp");
    // The trailing slash is dropped before the extension is added. "/" cannot take an extension,
    // and neither can any path when the extension contains "/"; both give no result.
    EXPECT_EQ(platform::appendingPathExtension("/tmp/x/", "tar.gz"), "/tmp/x.tar.gz");
    EXPECT_FALSE(platform::appendingPathExtension("/", "zip"));
    EXPECT_FALSE(platform::appendingPathExtension("x", "a/b"));

    // "." is dropped and ".." removes the component before it. At the root, ".." stays "/". In a
    // relative path a leading ".." that has nothing to remove is kept, so "../a/../../b" gives
    // "../../b". A path that cancels out completely becomes ".".
    EXPECT_EQ(platform::standardizedPath("/a/./b/../c/"), "/a/c");
    EXPECT_EQ(platform::standardizedPath("/../.."), "/");
    EXPECT_EQ(platform::standardizedPath("../a/../../b"), "../../b");
    EXPECT_EQ(platform::standardizedPath("a/.."), ".");
}

// What to watch for a folder that is not there yet, and which program a command names.
TEST(PathUtilities, NearestFolderAndProgramsOnThePath) {
    xqtest::TempHome home;
    xqtest::makeDirectories(home / "a/b");
    xqtest::writeFile(home / "a/file", "x");
    // nearestExistingFolder walks up to the closest existing folder and stores in `child` the
    // first missing component below it, or "" when the path itself exists. "a/file" is a file, so
    // its folder "a" is chosen with "file" as the child.
    struct Case {
        std::string path, folder, child;
    } cases[] = {
        {home / "a/b", home / "a/b", ""},
        {home / "a/b/c/d", home / "a/b", "c"},
        {home / "a/file/x", home / "a", "file"},
        {"/", "/", ""},
        {"/no-such-folder-xq/x", "/", "no-such-folder-xq"},
    };
    for (const auto& c : cases) {
        // Starting `child` at "unset" shows that the call always writes it, including writing ""
        // when the path exists.
        std::string child = "unset";
        EXPECT_EQ(platform::nearestExistingFolder(c.path, &child), c.folder) << c.path;
        EXPECT_EQ(child, c.child) << c.path;
    }

    xqtest::writeFile(home / "bin/tool", "#!/bin/sh\n");
    ::chmod((home / "bin/tool").c_str(), 0755);
    xqtest::writeFile(home / "bin/plain", "not executable");
    // PATH lists a missing folder first, then bin, then home; the missing entry must be passed
    // over so that bin is searched.
    xqtest::ScopedEnv path("PATH", home / "missing:" + home / "bin:" + home.path());
    EXPECT_EQ(platform::findExecutableInPath("tool"), home / "bin/tool");
    // An absolute path naming an executable file is returned unchanged.
    EXPECT_EQ(platform::findExecutableInPath(home / "bin/tool"), home / "bin/tool");
    // "plain" is never made executable by chmod, so the search must not return it even though it
    // sits in bin.
    EXPECT_FALSE(platform::findExecutableInPath("plain"));
    EXPECT_FALSE(platform::findExecutableInPath("bin/tool"));  // relative with "/"
    EXPECT_FALSE(platform::findExecutableInPath(""));
    EXPECT_FALSE(platform::findExecutableInPath("bin"));  // a folder
}
