/*
 * Tests path and file-type queries against a temporary home that SetUp fills with plain folders,
 * package folders and folders named like archives. It also contains files whose extensions differ
 * in case, a file without an extension, an unrecognized extension, and links to a file and to a
 * folder. The tests cover IsDirectory, IsDirectoryNotPackage, File (whether a file conforms to any
 * given type), and TopPath, TopUrl, ParentUrl and ParentPath, which find the common containing
 * folder. The last test asks its questions from a forked, unprivileged child so that unreadable
 * folders really are unreadable.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "XQKit/FileQueries.h"
#include "platform/foundation/ProcessInfo.h"
#include "support/TestSupport.h"

using namespace XQKit;

using platform::UniformType;
using platform::URL;

namespace {

class FileQueries : public testing::Test {
protected:
    // x.zip is a folder, so type checks on it must fail even though its name looks like an
    // archive; the upper-case extensions test case folding.
    void SetUp() override {
        xqtest::makeDirectories(home / "Users/a/x");
        xqtest::makeDirectories(home / "Users/a/y");
        xqtest::writeFile(home / "Users/a/x/1.txt", "one");
        xqtest::makeDirectories(home / "Torvane.app/Contents/MacOS");
        xqtest::makeDirectories(home / "Plugin.BUNDLE");
        xqtest::makeDirectories(home / "x.zip");
        xqtest::writeFile(home / "A.ZIP", "PK");
        xqtest::writeFile(home / "b.tar.gz", "gz");
        xqtest::writeFile(home / "c.7z", "7z");
        xqtest::writeFile(home / "d.rar", "rar");
        xqtest::writeFile(home / "photo.JPG", "jpg");
        xqtest::writeFile(home / "noextension", "");
        xqtest::writeFile(home / "odd.xqzz", "?");
        std::filesystem::create_symlink(home / "A.ZIP", home / "link.zip");
        std::filesystem::create_directory_symlink(home / "Users", home / "UsersLink");
    }
    // Joins `relative` under the temporary home and returns it as a string path.
    std::string path(const std::string& relative) const { return home / relative; }

    xqtest::TempHome home;
};

}  // namespace

TEST_F(FileQueries, IsDirectory) {
    EXPECT_TRUE(IsDirectory(path("Users")));
    EXPECT_TRUE(IsDirectory(path("UsersLink")));  // links are followed
    EXPECT_TRUE(IsDirectory(URL::fileURLWithPath(path("Users/a"))));
    EXPECT_FALSE(IsDirectory(path("Users/a/x/1.txt")));
    EXPECT_FALSE(IsDirectory(path("missing")));
    // An empty path and a path that continues below a regular file are both answered false rather
    // than failing.
    EXPECT_FALSE(IsDirectory(""));
    EXPECT_FALSE(IsDirectory(path("Users/a/x/1.txt/below")));
}

// Folders with package extensions are rejected whatever their case, while folders inside a package
// and a folder merely named .zip count.
TEST_F(FileQueries, IsDirectoryNotPackage) {
    EXPECT_FALSE(IsDirectoryNotPackage(path("Torvane.app")));
    EXPECT_FALSE(IsDirectoryNotPackage(URL::fileURLWithPath(path("Torvane.app"))));
    EXPECT_FALSE(IsDirectoryNotPackage(path("Plugin.BUNDLE")));
    EXPECT_TRUE(IsDirectoryNotPackage(path("Users")));
    EXPECT_TRUE(IsDirectoryNotPackage(path("x.zip")));
    EXPECT_TRUE(IsDirectoryNotPackage(path("Torvane.app/Contents")));
    EXPECT_FALSE(IsDirectoryNotPackage(path("A.ZIP")));
    EXPECT_FALSE(IsDirectoryNotPackage(path("missing.app")));
}

// File is true when the file conforms to any listed type. Unknown identifiers are skipped, an
// empty list gives false, and folders and missing paths are false.
TEST_F(FileQueries, FileTypesByExtension) {
    struct Case {
        const char* file;
        std::vector<std::string> types;
        bool expected;
    };
    for (const Case& c : {
             Case{"A.ZIP", {"public.zip-archive"}, true},  // the extension is lowered
             Case{"A.ZIP", {"public.archive"}, true},
             Case{"A.ZIP", {"public.image", "public.data"}, true},
             Case{"A.ZIP", {"public.image"}, false},
             Case{"x.zip", {"public.zip-archive"}, false},  // a folder
             Case{"b.tar.gz", {"org.gnu.gnu-zip-archive"}, true},
             Case{"b.tar.gz", {"public.tar-archive"}, false},
             Case{"c.7z", {"public.archive"}, true},
             Case{"d.rar", {"com.rarlab.rar-archive"}, true},
             Case{"photo.JPG", {"public.image"}, true},
             Case{"link.zip", {"public.zip-archive"}, true},  // through the link
             Case{"noextension", {"public.data"}, false},
             Case{"odd.xqzz", {"public.data"}, true},  // a dynamic type is still data
             Case{"odd.xqzz", {"public.archive"}, false},
             Case{"missing.zip", {"public.zip-archive"}, false},
             Case{"A.ZIP", {"com.example.unknown", "public.zip-archive"}, true},  // unknown ones are skipped
             Case{"A.ZIP", {}, false},
         }) {
        EXPECT_EQ(File(path(c.file), c.types), c.expected) << c.file;
        // With exactly one type, the URL overload must give the same answer.
        if (c.types.size() == 1) {
            EXPECT_EQ(File(URL::fileURLWithPath(path(c.file)), c.types[0]), c.expected) << c.file;
        }
    }
}

TEST_F(FileQueries, FileTypesByTypeObjects) {
    EXPECT_TRUE(File(path("A.ZIP"), UniformType::zip()));
    EXPECT_TRUE(File(URL::fileURLWithPath(path("c.7z")),
                     std::vector<UniformType>{UniformType::image(), UniformType::archive()}));
    EXPECT_FALSE(File(path("photo.JPG"), UniformType::archive()));
    EXPECT_FALSE(File(path("x.zip"), UniformType::zip()));
    EXPECT_FALSE(File(path("noextension"), UniformType::data()));
    EXPECT_FALSE(File(path("missing.zip"), UniformType::zip()));
}

TEST_F(FileQueries, OlderSystemsUseThePreferredIdentifier) {
    auto& info = platform::ProcessInfo::processInfo();
    // Reporting an older system version makes File take its other path; the last line resets the
    // version so later tests see the default again.
    info.setOperatingSystemVersion(platform::OperatingSystemVersion{10, 15, 7});
    EXPECT_TRUE(File(path("A.ZIP"), "public.archive"));
    EXPECT_FALSE(File(path("A.ZIP"), "public.image"));
    EXPECT_TRUE(File(path("odd.xqzz"), "public.data"));
    info.setOperatingSystemVersion(std::nullopt);
}

// The answer is the deepest existing folder containing every path. A file gives its folder,
// missing tails are cut back to an existing ancestor, "." and ".." are resolved, and an empty list
// falls back to "/".
TEST_F(FileQueries, TopPath) {
    EXPECT_EQ(TopPath({path("Users/a/x/1.txt"), path("Users/a/y")}), path("Users/a"));
    EXPECT_EQ(TopPath({path("Users/a/x/1.txt")}), path("Users/a/x"));  // a file gives its folder
    EXPECT_EQ(TopPath({}), "/");
    EXPECT_EQ(TopPath({path("Users/a/x/missing/deeper.txt")}), path("Users/a/x"));
    EXPECT_EQ(TopPath({path("Users/a/x/../y/./")}), path("Users/a/y"));
    EXPECT_EQ(TopPath({path("Users/a/x"), path("Torvane.app/Contents/MacOS")}), home.path());
    EXPECT_EQ(TopPath({path("Users/a/x"), "/"}), "/");
    // Empty and relative entries leave only "/" in common.
    EXPECT_EQ(TopPath({"", "."}), "/");
    EXPECT_EQ(TopPath({"/nonexistent-xq/a/b"}), "/");
    EXPECT_EQ(TopPath({path("Users/a/x/\xff\xfe.txt")}), path("Users/a/x"));
}

TEST_F(FileQueries, TopUrlAndParents) {
    URL top = TopUrl({URL::fileURLWithPath(path("Users/a/x")), URL::fileURLWithPath(path("Users/a/y"))});
    EXPECT_EQ(top.path(), path("Users/a"));
    // The URL form is marked as a directory.
    EXPECT_TRUE(top.hasDirectoryPath());
    EXPECT_EQ(TopUrl({}).path(), "/");
    EXPECT_EQ(ParentUrl({URL::fileURLWithPath(path("Users/a/x")), URL::fileURLWithPath(path("Users/a/y"))}).path(),
              path("Users/a"));
    EXPECT_EQ(ParentUrl({URL::fileURLWithPath(path("Users/a/x"))}).path(), path("Users/a"));
    EXPECT_EQ(ParentPath({path("Users/a/x/1.txt")}).path(), path("Users/a/x"));
    EXPECT_EQ(ParentPath({path("Users/a/x"), path("Users/a/y")}).path(), path("Users/a"));
    // The parent of the root is the root itself.
    EXPECT_EQ(ParentUrl({URL::fileURLWithPath("/")}).path(), "/");
}

TEST_F(FileQueries, UnreachablePathsCountAsMissing) {
    xqtest::makeDirectories(path("closed/inner"));
    xqtest::writeFile(path("closed/inner/f.zip"), "PK");
    namespace fs = std::filesystem;
    // Others get read and search access to the home so the unprivileged child can reach `closed`,
    // whose own permissions are removed.
    fs::permissions(home.path(), fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
    fs::permissions(path("closed"), fs::perms::none);
    // Root reaches every folder: the questions are asked by an unprivileged child.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Each failed check sets its own bit in the exit status, and 100 means the child could not
        // give up root, so a nonzero status tells which case went wrong.
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(100);
        int failures = 0;
        failures += IsDirectory(path("closed/inner")) ? 1 : 0;
        failures += File(path("closed/inner/f.zip"), "public.zip-archive") ? 2 : 0;
        // The inner folder cannot be reached, so it counts as missing and TopPath stops at
        // `closed`. `closed` is still seen as a directory because its entry lies in the readable
        // home.
        failures += TopPath({path("closed/inner/f.zip")}) != path("closed") ? 4 : 0;
        failures += !IsDirectory(path("closed")) ? 8 : 0;
        _exit(failures);
    }
    int status = 0;
    waitpid(child, &status, 0);
    // Permissions are restored before any ASSERT can return, so the folder is not left closed.
    fs::permissions(path("closed"), fs::perms::owner_all);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}
