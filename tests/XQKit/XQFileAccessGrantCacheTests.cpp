// One instance restoring access again and again reads each state of the grant store once: whatever
// changes the store (this process, or another one replacing the preferences file) is seen by the
// next restore, never an earlier reading of it.

#include <gtest/gtest.h>

#include <filesystem>

#include "XQKit/XQFileAccess.h"
#include "platform/appkit/UserResponses.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/URLBookmark.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/system/SecurityScopedAccess.h"
#include "support/TestSupport.h"

using namespace XQKit;
using namespace platform;
namespace fs = std::filesystem;

namespace {

const char* const kStoreKey = "XQBookmarkDatas";

class GrantCacheTest : public ::testing::Test {
protected:
    void SetUp() override {
        UserResponses::shared().reset();
        SecurityScopedAccess::shared().reset();
        root = fs::canonical(home.path()).string();
        for (const char* folder : {"/ann/Documents", "/bob/Documents"}) fs::create_directories(root + folder);
    }
    void TearDown() override {
        UserResponses::shared().reset();
        SecurityScopedAccess::shared().reset();
    }
    void grant(const std::string& folder) {
        UserResponses::shared().answer(UserResponse::ok({URL::fileURLWithPath(folder, true)}));
        ASSERT_TRUE(access->requestAccess(folder, false));
    }
    static std::string key(const std::string& folder) { return URL::fileURLWithPath(folder, true).absoluteString(); }
    // The store as another process leaves it: the preferences file replaced.
    static void replaceFileWithStore(const Dictionary& store) {
        auto defaults = UserDefaults::standard();
        Dictionary all = defaults->persistentDomain();
        all[kStoreKey] = Value(store);
        auto bytes = PropertyList::serialize(Value(all), PropertyList::Format::Binary);
        ASSERT_TRUE(bytes.has_value());
        ASSERT_TRUE(FileManager::defaultManager().writeAtomically(defaults->path(), *bytes));
    }

    xqtest::TempHome home;
    std::string root;
    std::shared_ptr<XQFileAccess> access = std::make_shared<XQFileAccess>();
};

}  // namespace

TEST_F(GrantCacheTest, EveryChangeOfTheStoreIsSeenByTheNextRestore) {
    grant(root + "/ann");
    ASSERT_TRUE(access->loadAccess(root + "/ann/Documents"));

    // This process replaces ann's grant with data that is no bookmark: restoring fails.
    UserDefaults::standard()->set(kStoreKey, Value(Dictionary{{key(root + "/ann"), Value(Data::fromString("junk"))}}));
    EXPECT_FALSE(access->loadAccess(root + "/ann/Documents"));

    // Another process stores ann's grant again, then one whose bookmark names bob's folder.
    auto ann = bookmarkData(URL::fileURLWithPath(root + "/ann", true), BookmarkCreationOptions::WithSecurityScope);
    auto bob = bookmarkData(URL::fileURLWithPath(root + "/bob", true), BookmarkCreationOptions::WithSecurityScope);
    ASSERT_TRUE(ann && bob);
    replaceFileWithStore({{key(root + "/ann"), Value(*ann)}});
    EXPECT_TRUE(access->loadAccess(root + "/ann/Documents"));
    SecurityScopedAccess::shared().reset();
    replaceFileWithStore({{key(root + "/ann"), Value(*bob)}});
    EXPECT_TRUE(access->loadAccess(root + "/ann/Documents"));
    EXPECT_TRUE(SecurityScopedAccess::shared().isAccessing(root + "/bob"));
    EXPECT_FALSE(SecurityScopedAccess::shared().isAccessing(root + "/ann"));

    // Forgetting the grants is seen too.
    access->cancelAllAccess();
    EXPECT_FALSE(access->loadAccess(root + "/ann/Documents"));
}

TEST_F(GrantCacheTest, AFolderMovedAfterItsGrantWasReadIsFoundWhereItWent) {
    grant(root + "/ann");
    ASSERT_TRUE(access->loadAccess(root + "/ann/Documents"));
    fs::rename(root + "/ann", root + "/ann moved");
    SecurityScopedAccess::shared().reset();
    EXPECT_TRUE(access->loadAccess(root + "/ann/Documents"));
    EXPECT_TRUE(SecurityScopedAccess::shared().isAccessing(root + "/ann moved"));
    // The grant now stands under the new place, and serves it from there.
    SecurityScopedAccess::shared().reset();
    EXPECT_TRUE(access->loadAccess(root + "/ann moved/Documents"));
}
