// Stored grants meet items that cannot be reached and stores written by someone hostile: a grant is
// forgotten only when its item is certainly gone, and absurd keys are refused without being walked.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include "XQKit/XQFileAccess.h"
#include "platform/foundation/URLBookmark.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/system/SecurityScopedAccess.h"
#include "support/TestSupport.h"

using namespace XQKit;
using namespace platform;
namespace fs = std::filesystem;

namespace {

// Each test starts and ends with no open security-scoped access. `root` is the canonical form of
// the temporary home, so paths built from it can be compared with the resolved paths that access
// tracking records, even when the home sits behind a symlink.
class GrantKeepingTest : public ::testing::Test {
protected:
    void SetUp() override {
        SecurityScopedAccess::shared().reset();
        root = fs::canonical(home.path()).string();
    }
    void TearDown() override { SecurityScopedAccess::shared().reset(); }

    // The URL is marked as a directory, so the key has the same form as the key a folder grant is
    // stored under. A path given here must match that form for the stored grant to be found.
    static std::string folderKey(const std::string& path) { return URL::fileURLWithPath(path, true).absoluteString(); }
    // Stores a grant for the folder at `path` under its own key, as granting through the panel does.
    static void storeGrant(const std::string& path) { storeValue(folderKey(path), Value(bookmark(path))); }
    static Data bookmark(const std::string& path) {
        // Precondition: the folder exists. The optional bookmark result is dereferenced without a
        // check.
        return *bookmarkData(URL::fileURLWithPath(path, true), BookmarkCreationOptions::WithSecurityScope);
    }
    // Reads, changes and writes back the whole XQBookmarkDatas dictionary. A missing or
    // non-dictionary value starts an empty store. Other keys are kept, and an existing key is
    // overwritten. `synchronize` flushes the store so that a fresh XQFileAccess reads it.
    static void storeValue(const std::string& key, Value value) {
        auto defaults = UserDefaults::standard();
        auto stored = defaults->object("XQBookmarkDatas");
        Dictionary store = stored.dictionary() ? *stored.dictionary() : Dictionary{};
        store[key] = std::move(value);
        defaults->set("XQBookmarkDatas", Value(store));
        defaults->synchronize();
    }
    static std::vector<std::string> storedKeys() {
        std::vector<std::string> keys;
        if (auto* store = UserDefaults::standard()->object("XQBookmarkDatas").dictionary())
            for (const auto& [key, value] : *store) keys.push_back(key);
        // Sorted so that comparisons with expected vectors do not depend on the dictionary's
        // iteration order.
        std::sort(keys.begin(), keys.end());
        return keys;
    }

    xqtest::TempHome home;
    std::string root;
};

}  // namespace

// For each case a grant for parent/granted is stored, the parent is changed, and the grant is
// loaded. An unreadable parent keeps the grant and prints a permission error. Deletion, or a
// parent replaced by a file, removes the grant.
TEST_F(GrantKeepingTest, OnlyAnItemThatIsCertainlyGoneLosesItsGrant) {
    struct Case {
        const char* what;
        std::function<void(const std::string& parent)> change;
        std::function<void(const std::string& parent)> undo;
        bool kept;
        std::string printed;
        // Set only for the chmod case, which proves nothing where mode 0 does not actually deny
        // access.
        bool needsPermissions = false;
    };
    const std::vector<Case> cases = {
        {"parent without permissions", [](const std::string& parent) { ::chmod(parent.c_str(), 0); },
         [](const std::string& parent) { ::chmod(parent.c_str(), 0755); }, true,
         "Error resolving bookmark data: The file “granted” couldn’t be opened because you don’t have permission to "
         "view it.\n",
         true},
        {"deleted", [](const std::string& parent) { fs::remove_all(parent + "/granted"); }, nullptr, false,
         "Error resolving bookmark data: The file doesn’t exist.\n"},
        {"parent replaced by a file",
         [](const std::string& parent) {
             fs::remove_all(parent);
             xqtest::writeFile(parent, "now a file");
         },
         nullptr, false, "Error resolving bookmark data: The file doesn’t exist.\n"},
    };
    // Each case runs twice, through `loadAllAccessPath` and through `loadAccess` on the granted
    // URL, because both must apply the same keep-or-forget rule and print the same line.
    for (bool all : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (all ? ", loading every grant" : ", loading one"));
            const std::string parent = root + "/parent", granted = parent + "/granted";
            // A previous case may have left `parent` as a plain file or without permissions
            // removed. Clearing it and the whole store leaves exactly one key per iteration.
            fs::remove_all(parent);
            fs::create_directories(granted);
            UserDefaults::standard()->removeObject("XQBookmarkDatas");
            storeGrant(granted);
            // Drops any access opened earlier in the loop, so the `isAccessing` check below
            // reflects only this iteration's load.
            SecurityScopedAccess::shared().reset();
            auto access = std::make_shared<XQFileAccess>();
            {
                xqtest::FilePermissionsEnforced enforced;
                // `continue` runs before `change`, so a skipped case leaves the folder untouched
                // and the scope's destructor runs as usual.
                if (c.needsPermissions && !enforced.active()) {
                    GTEST_LOG_(INFO) << "permissions cannot be enforced here; case skipped";
                    continue;
                }
                c.change(parent);
                testing::internal::CaptureStdout();
                bool opened = false;
                if (all)
                    access->loadAllAccessPath();
                else
                    opened = access->loadAccess(URL::fileURLWithPath(granted, true));
                // The expected text is matched exactly, curly quotes included, so any change to
                // the error wording breaks these cases.
                EXPECT_EQ(testing::internal::GetCapturedStdout(), c.printed);
                // `opened` is only assigned on the single-load path. On the all path this check
                // always passes.
                EXPECT_FALSE(opened);
                // Permissions are restored inside the scope, before the store check, the re-open
                // below, and the next iteration's `remove_all`, all of which need the folder to be
                // readable.
                if (c.undo) c.undo(parent);
            }
            EXPECT_EQ(storedKeys(), c.kept ? std::vector<std::string>{folderKey(granted)} : std::vector<std::string>{});
            if (c.kept) {
                // Reachable again: the same grant opens it.
                EXPECT_TRUE(access->loadAccess(granted));
                EXPECT_TRUE(SecurityScopedAccess::shared().isAccessing(granted));
            }
        }
    }
}

TEST_F(GrantKeepingTest, AbsurdKeysAreRefusedAndOrdinaryOnesStillFindTheirFolder) {
    fs::create_directories(root + "/one/inner");
    storeGrant(root + "/one");
    // A key of a hundred thousand components, holding real bookmark data.
    std::string deep = "file://" + root;
    for (int i = 0; i < 100000; ++i) deep += "/a";
    storeValue(deep, Value(bookmark(root + "/one")));
    // A key that holds no data: its folder's grant serves it.
    storeValue(URL::fileURLWithPath(root + "/one/inner/x/y", false).absoluteString(), Value("not a bookmark"));
    const auto before = storedKeys();

    auto access = std::make_shared<XQFileAccess>();
    testing::internal::CaptureStdout();
    access->loadAllAccessPath();
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Skipping a stored grant whose key is longer than " + std::to_string(3 * PATH_MAX + 64) + " bytes\n");
    EXPECT_EQ(storedKeys(), before) << "a refused key is left as it is";
    // /one is counted twice: once for its own key, and once for the inner/x/y key, which is served
    // by walking up to /one. The refused deep key adds nothing.
    EXPECT_EQ(SecurityScopedAccess::shared().accessedPaths(), (std::map<std::string, int>{{root + "/one", 2}}));

    // A long but possible key is walked up to the folder that holds the grant.
    std::string path = root + "/one";
    while (path.size() < PATH_MAX - 8) path += "/b";
    EXPECT_TRUE(access->loadAccess(path));
    EXPECT_FALSE(access->loadAccess(deep.substr(7)));
}
