// Bookmark data against real files: found where it was, after a rename, after a move, and not at
// all once deleted; data that is not ours fails cleanly.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "platform/foundation/PropertyList.h"
#include "platform/foundation/URLBookmark.h"
#include "support/TestSupport.h"

using namespace platform;
namespace fs = std::filesystem;

TEST(URLBookmark, FindsTheItemAfterWhatHappenedToIt) {
    struct Case {
        std::string name;
        bool directory;
        std::function<void(const std::string& root)> change;
        std::string nowAt;  // relative to the root; empty: gone
        bool stale;
    };
    // Renamed or moved items still resolve but mark the bookmark stale. Deleted ones, whether a
    // file or its whole parent folder, don't resolve at all.
    const std::vector<Case> cases{
        {"untouched file", false, [](const std::string&) {}, "a/item", false},
        {"untouched folder", true, [](const std::string&) {}, "a/item", false},
        {"renamed file", false, [](const std::string& r) { fs::rename(r + "/a/item", r + "/a/other"); }, "a/other",
         true},
        {"folder moved beside", true,
         [](const std::string& r) {
             fs::create_directories(r + "/b");
             fs::rename(r + "/a/item", r + "/b/item");
         },
         "b/item", true},
        {"deleted file", false, [](const std::string& r) { fs::remove(r + "/a/item"); }, "", false},
        {"deleted folder", true, [](const std::string& r) { fs::remove_all(r + "/a"); }, "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh temporary folder for each case keeps earlier renames and deletions out of later
        // cases.
        xqtest::TempHome home;
        // The root is made canonical so that expected paths, built by plain joining, match the
        // resolved path even if the temporary folder lies behind a symbolic link.
        std::string root = fs::canonical(home.path()).string();
        if (c.directory)
            fs::create_directories(root + "/a/item");
        else
            xqtest::writeFile(root + "/a/item", "old");
        std::string error;
        // The directory flag is carried in the URL, and the resolved URL must keep it.
        auto data = bookmarkData(URL::fileURLWithPath(root + "/a/item", c.directory),
                                 BookmarkCreationOptions::WithSecurityScope, &error);
        ASSERT_TRUE(data) << error;
        c.change(root);
        auto resolved = resolveBookmarkData(
            *data, BookmarkResolutionOptions::WithSecurityScope | BookmarkResolutionOptions::WithoutUI, &error);
        if (c.nowAt.empty()) {
            EXPECT_FALSE(resolved);
            EXPECT_EQ(error, "The file doesn’t exist.");
            continue;
        }
        ASSERT_TRUE(resolved) << error;
        EXPECT_EQ(resolved->url.path(), root + "/" + c.nowAt);
        EXPECT_EQ(resolved->url.hasDirectoryPath(), c.directory);
        EXPECT_EQ(resolved->isStale, c.stale);
    }
}

TEST(URLBookmark, DataThatIsNotABookmarkFails) {
    // Builds property-list bytes from a dictionary, for the cases that are well-formed property
    // lists but not valid bookmarks.
    auto plist = [](Dictionary d) { return *PropertyList::serialize(Value(std::move(d))); };
    // Each input must fail with the same format message. The inputs are: no bytes, bytes that
    // aren't a property list, a dictionary without the XQBookmark key, an array, and marked
    // dictionaries whose path is relative, whose inode is negative or whose XQBookmark value is 2
    // rather than 1.
    const std::vector<std::pair<std::string, Data>> cases{
        {"empty", Data()},
        {"random bytes", Data::fromString("\x01\x02garbage\xff\xfe")},
        {"another property list", plist({{"path", Value("/")}})},
        {"an array", *PropertyList::serialize(Value(Array{Value(1)}))},
        {"a relative path",
         plist({{"XQBookmark", Value(1)}, {"path", Value("a")}, {"device", Value(1)}, {"inode", Value(1)}})},
        {"a negative inode",
         plist({{"XQBookmark", Value(1)}, {"path", Value("/")}, {"device", Value(1)}, {"inode", Value(-1)}})},
        {"another version",
         plist({{"XQBookmark", Value(2)}, {"path", Value("/")}, {"device", Value(1)}, {"inode", Value(1)}})},
    };
    for (const auto& [name, data] : cases) {
        std::string error;
        EXPECT_FALSE(resolveBookmarkData(data, 0, &error)) << name;
        EXPECT_EQ(error, "The file couldn’t be opened because it isn’t in the correct format.") << name;
    }
    std::string error;
    // Making a bookmark fails for a non-file URL and for a path that doesn't exist. Only the first
    // failure's message is checked, since error already holds text afterwards.
    EXPECT_FALSE(bookmarkData(*URL::parse("https://example.com/"), 0, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(bookmarkData(URL::fileURLWithPath("/nonexistent-xq-path/x"), 0, &error));
}
