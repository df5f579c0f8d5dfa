// The desktop's accessibility service (platform/system/AccessibilityService) against real file
// managers on a private X server, with the AT-SPI bus on the test's private session bus: the answers,
// and why a question has none.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "platform/system/AccessibilityService.h"
#include "support/FileManager.h"
#include "support/PrivateBus.h"
#include "support/TestSupport.h"
#include "support/XServer.h"

using platform::AccessibilityFailure;
using platform::AccessibilityService;
using xqtest::AccessibilityBus;
using xqtest::FileManager;

namespace fs = std::filesystem;

namespace {

// The answer of a question to a file manager, once it gives one: a file manager busy with what it was
// just told (a new folder, a select-all) may let a question run out of its time, which answers
// absent. Waiting for the external process, with a generous deadline.
template <class Question>
auto eventually(Question question) {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    auto answer = question();
    while (!answer && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        answer = question();
    }
    return answer;
}

// ---- what is taken from another application --------------------------------------------------------

TEST(AccessibilityServiceNames, OnlyANameOfOneEntryIsAnItem) {
    struct Case {
        std::string name;
        bool item;
    };
    const Case cases[] = {
        {"archive.zip", true},
        {"two words.tar.gz", true},
        {".hidden", true},
        {"...", true},
        {"line\nbreak", true},               // a real file may be named so
        {std::string("bad\xff\xfe"), true},  // not UTF-8, but a name all the same
        {std::string(NAME_MAX, 'x'), true},
        {"", false},
        {".", false},
        {"..", false},
        {"a/b", false},
        {"/", false},
        {"../etc/passwd", false},
        {std::string("nul\0inside", 10), false},
        {std::string(NAME_MAX + 1, 'x'), false},
    };
    for (const auto& c : cases) EXPECT_EQ(AccessibilityService::isItemName(c.name), c.item) << "name: " << c.name;
}

TEST(AccessibilityServiceNames, TheLocationBarGivesAnAbsoluteNormalFolder) {
    struct Case {
        std::string text;
        std::optional<std::string> folder;
    };
    const Case cases[] = {
        {"/home/user/Documents", "/home/user/Documents"},
        {"/home/user/Documents/", "/home/user/Documents"},
        {"//home///user/./Documents/.", "/home/user/Documents"},
        {"/", "/"},
        {"///", "/"},
        {"", std::nullopt},
        {"Documents", std::nullopt},
        {"~/Documents", std::nullopt},
        {"trash:///", std::nullopt},
        {"file:///home/user", std::nullopt},
        {"/home/user/../../etc", std::nullopt},
        {"/..", std::nullopt},
        {std::string("/home/nul\0/x", 12), std::nullopt},
        {"/" + std::string(PATH_MAX, 'x'), std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(AccessibilityService::folderOf(c.text), c.folder) << "text: " << c.text;
}

// ---- the accessibility bus -------------------------------------------------------------------------

TEST(AccessibilityServiceTrust, OffWithoutTheAccessibilityBus) {
    xqtest::TempHome home;
    {
        xqtest::NoBus none;
        EXPECT_FALSE(AccessibilityService::shared().isEnabled());
        EXPECT_FALSE(AccessibilityService::shared().hasApplication(getpid()));
        auto paths = AccessibilityService::shared().selectedPaths(getpid());
        ASSERT_FALSE(paths.has_value());
        EXPECT_EQ(paths.error(), AccessibilityFailure::NoBus);
    }
    xqtest::PrivateBus bus;
    ASSERT_TRUE(bus.running());
    EXPECT_FALSE(AccessibilityService::shared().isEnabled());
    auto focused = AccessibilityService::shared().focusedElement(getpid());
    ASSERT_FALSE(focused.has_value());
    EXPECT_EQ(focused.error(), AccessibilityFailure::NoBus);
}

TEST(AccessibilityServiceTrust, FollowsTheDesktopsAccessibilitySetting) {
    xqtest::TempHome home;
    xqtest::PrivateBus bus;
    ASSERT_TRUE(bus.running());
    AccessibilityBus accessibility(false);
    ASSERT_TRUE(accessibility.running()) << xqtest::AccessibilityBus::missing();
    EXPECT_FALSE(AccessibilityService::shared().isEnabled());
    ASSERT_TRUE(accessibility.setEnabled(true));
    EXPECT_TRUE(AccessibilityService::shared().isEnabled());
    ASSERT_TRUE(accessibility.setEnabled(false));
    EXPECT_FALSE(AccessibilityService::shared().isEnabled());
    auto paths = AccessibilityService::shared().selectedPaths(getpid());
    ASSERT_FALSE(paths.has_value());
    EXPECT_EQ(paths.error(), AccessibilityFailure::NotEnabled);
}

TEST(AccessibilityServiceTrust, AStoppedAccessibilityServiceIsOffWithinTheBound) {
    xqtest::TempHome home;
    xqtest::PrivateBus bus;
    ASSERT_TRUE(bus.running());
    AccessibilityBus accessibility;
    ASSERT_TRUE(accessibility.running()) << xqtest::AccessibilityBus::missing();
    EXPECT_TRUE(AccessibilityService::shared().isEnabled());
    accessibility.pause(true);
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(AccessibilityService::shared().isEnabled());
    // A generous deadline, not a performance claim: the question must not wait on the service.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    accessibility.pause(false);
    EXPECT_TRUE(AccessibilityService::shared().isEnabled());
}

// ---- real file managers ----------------------------------------------------------------------------

struct Setup {
    FileManager::Kind kind;
    FileManager::View view;
    const char* name;
};
// Named in the test's listing by its name, not by its bytes.
void PrintTo(const Setup& setup, std::ostream* out) { *out << setup.name; }

// A home with a folder of archives and other files, the accessibility bus, and the file manager on it.
class FileManagerTest : public ::testing::TestWithParam<Setup> {
protected:
    void SetUp() override {
        ASSERT_EQ(FileManager::missing(GetParam().kind), "");
        ASSERT_TRUE(xqtest::XServer::shared().running()) << xqtest::XServer::missing();
        home_ = std::make_unique<xqtest::TempHome>();
        bus_ = std::make_unique<xqtest::PrivateBus>();
        ASSERT_TRUE(bus_->running());
        accessibility_ = std::make_unique<AccessibilityBus>();
        ASSERT_TRUE(accessibility_->running()) << xqtest::AccessibilityBus::missing();
        folder_ = *home_ / "Downloads";
        for (const char* name : {"a1.zip", "a2.zip", "a3.tar.gz", "notes.txt", "photo.png", "z9.7z"})
            xqtest::writeFile(folder_ + "/" + name, "x");
        start(folder_);
    }

    void start(const std::string& folder) {
        manager_.reset();
        manager_ = std::make_unique<FileManager>(GetParam().kind, folder, GetParam().view, *accessibility_);
        ASSERT_TRUE(manager_->running()) << manager_->failure();
    }

    std::string path(const std::string& name) const { return folder_ + "/" + name; }
    AccessibilityService& ax() { return AccessibilityService::shared(); }
    platform::AccessibilityAnswer<std::vector<std::string>> selection() {
        return eventually([&] { return ax().selectedPaths(manager_->pid()); });
    }
    platform::AccessibilityAnswer<AccessibilityService::FocusedElement> focus() {
        return eventually([&] { return ax().focusedElement(manager_->pid()); });
    }

    std::unique_ptr<xqtest::TempHome> home_;
    std::unique_ptr<xqtest::PrivateBus> bus_;
    std::unique_ptr<AccessibilityBus> accessibility_;
    std::unique_ptr<FileManager> manager_;
    std::string folder_;
};

// The views that show their items to AT-SPI.
class ShownSelection : public FileManagerTest {};

TEST_P(ShownSelection, SelectedFilesComeAsFullPathsInTheViewsOrder) {
    EXPECT_TRUE(ax().isEnabled());
    EXPECT_TRUE(ax().hasApplication(manager_->pid()));
    // Clicked out of order: the answer follows the view.
    ASSERT_TRUE(manager_->select({"z9.7z", "a1.zip", "notes.txt", "a3.tar.gz"}));
    auto paths = selection();
    ASSERT_TRUE(paths.has_value());
    EXPECT_EQ(*paths, (std::vector<std::string>{path("a1.zip"), path("a3.tar.gz"), path("notes.txt"), path("z9.7z")}));
    ASSERT_TRUE(manager_->select({"a2.zip"}));
    paths = selection();
    ASSERT_TRUE(paths.has_value());
    EXPECT_EQ(*paths, std::vector<std::string>{path("a2.zip")});
}

TEST_P(ShownSelection, NothingSelectedIsAnEmptyList) {
    ASSERT_TRUE(manager_->waitForViewFocus());
    auto paths = selection();
    ASSERT_TRUE(paths.has_value());
    EXPECT_TRUE(paths->empty());
}

TEST_P(ShownSelection, AnItemGoneFromTheDiskIsLeftOut) {
    ASSERT_TRUE(manager_->select({"a1.zip", "a2.zip"}));
    // Removed behind the file manager's back. Before it has noticed, the item is still shown selected
    // and is left out here; once it has, the row goes, and a list view may drop the whole selection
    // with it (GTK's does), which answers nothing. Either way the gone item is never answered.
    fs::remove(path("a1.zip"));
    auto paths = selection();
    if (paths && !paths->empty()) {
        EXPECT_EQ(*paths, std::vector<std::string>{path("a2.zip")});
    }
}

TEST_P(ShownSelection, TheFocusIsEditableOnlyInAField) {
    ASSERT_TRUE(manager_->select({"a1.zip"}));
    ASSERT_TRUE(manager_->waitForViewFocus());
    auto focused = focus();
    ASSERT_TRUE(focused.has_value());
    EXPECT_FALSE(focused->editableText) << focused->role;

    ASSERT_TRUE(manager_->focusLocationBar());
    focused = focus();
    ASSERT_TRUE(focused.has_value());
    EXPECT_TRUE(focused->editableText) << focused->role;
    // The location bar has the focus: no selection is read through it, but the question still
    // answers (the view keeps its selection).
    manager_->escape();
}

TEST_P(ShownSelection, TheRenameFieldTakesTyping) {
    ASSERT_TRUE(manager_->select({"notes.txt"}));
    ASSERT_TRUE(manager_->startRename());
    auto focused = focus();
    ASSERT_TRUE(focused.has_value());
    EXPECT_TRUE(focused->editableText) << focused->role;
    manager_->escape();
}

TEST_P(ShownSelection, NamesThatAreStrangeButRealAreAnsweredAsTheyAre) {
    // Real files may have such names: whatever the file manager shows for them, an answer names only
    // entries that exist.
    const std::string strange[] = {"new\nline.zip", std::string("latin\xe9.zip"), "tab\there.zip", " space .zip"};
    for (const auto& name : strange) xqtest::writeFile(path(name), "x");
    start(folder_);
    ASSERT_TRUE(manager_->selectAll());
    auto paths = selection();
    ASSERT_TRUE(paths.has_value());
    EXPECT_GE(paths->size(), 6u);
    for (const auto& p : *paths) {
        EXPECT_EQ(p.rfind(folder_ + "/", 0), 0u) << p;
        EXPECT_TRUE(fs::exists(fs::symlink_status(p))) << p;
    }
}

TEST_P(ShownSelection, AStoppedFileManagerAnswersAbsentWithinTheBound) {
    ASSERT_TRUE(manager_->select({"a1.zip"}));
    manager_->pause();
    auto start = std::chrono::steady_clock::now();
    auto stopped = ax().selectedPaths(manager_->pid());
    ASSERT_FALSE(stopped.has_value());
    EXPECT_EQ(stopped.error(), AccessibilityFailure::TimedOut) << platform::describe(stopped.error());
    EXPECT_FALSE(ax().focusedElement(manager_->pid()).has_value());
    // A generous deadline, not a performance claim: each question gives up on its own.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    manager_->resume();
    auto paths = selection();
    ASSERT_TRUE(paths.has_value());
    EXPECT_EQ(*paths, std::vector<std::string>{path("a1.zip")});
}

TEST_P(ShownSelection, AKilledFileManagerIsGone) {
    ASSERT_TRUE(manager_->select({"a1.zip"}));
    pid_t pid = manager_->pid();
    manager_->kill();
    auto gone = ax().selectedPaths(pid);
    ASSERT_FALSE(gone.has_value());
    EXPECT_EQ(gone.error(), AccessibilityFailure::NoApplication) << platform::describe(gone.error());
    EXPECT_FALSE(ax().focusedElement(pid).has_value());
    EXPECT_FALSE(ax().hasApplication(pid));
}

// More items selected than a press takes: refused from the count alone, so a press never runs out of
// time reading them (and goes on to a file manager that would open them all).
TEST_P(ShownSelection, TenThousandSelectedFilesAreRefusedFromTheirCount) {
    std::string big = *home_ / "Big";
    fs::create_directories(big);
    for (int i = 0; i < 10000; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "f%05d.zip", i);
        xqtest::writeFile(big + "/" + name, "");
    }
    start(big);
    ASSERT_TRUE(manager_->selectAll());
    auto paths = ax().selectedPaths(manager_->pid());
    ASSERT_FALSE(paths.has_value());
    EXPECT_EQ(paths.error(), AccessibilityFailure::TooManyItems);
    // The file manager still answers afterwards.
    EXPECT_TRUE(focus().has_value());
}

INSTANTIATE_TEST_SUITE_P(FileManagers, ShownSelection,
                         ::testing::Values(Setup{FileManager::Kind::PCManFM, FileManager::View::Icons, "PCManFMIcons"},
                                           Setup{FileManager::Kind::PCManFM, FileManager::View::List, "PCManFMList"},
                                           Setup{FileManager::Kind::Thunar, FileManager::View::List, "ThunarList"}),
                         [](const auto& info) { return std::string(info.param.name); });

// A view that shows its items to nobody: the caller cannot tell "nothing selected", so absent, and
// says so.
class HiddenSelection : public FileManagerTest {};

TEST_P(HiddenSelection, IsAbsentBecauseTheViewIsNotReadable) {
    EXPECT_TRUE(ax().hasApplication(manager_->pid()));
    auto focused = ax().focusedElement(manager_->pid());
    if (focused) {
        EXPECT_FALSE(focused->editableText) << focused->role;
    }
    // A question that ran out of time while the file manager was busy is asked again.
    auto answer = ax().selectedPaths(manager_->pid());
    for (int again = 0; again < 20 && !answer && answer.error() == AccessibilityFailure::TimedOut; ++again)
        answer = ax().selectedPaths(manager_->pid());
    ASSERT_FALSE(answer.has_value());
    EXPECT_EQ(answer.error(), AccessibilityFailure::ViewNotReadable) << platform::describe(answer.error());
}

INSTANTIATE_TEST_SUITE_P(FileManagers, HiddenSelection,
                         ::testing::Values(Setup{FileManager::Kind::Thunar, FileManager::View::Icons, "ThunarIcons"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(AccessibilityServiceApplications, AProcessNotOnTheBusHasNoApplication) {
    ASSERT_TRUE(xqtest::XServer::shared().running()) << xqtest::XServer::missing();
    xqtest::TempHome home;
    xqtest::PrivateBus bus;
    AccessibilityBus accessibility;
    ASSERT_TRUE(accessibility.running()) << xqtest::AccessibilityBus::missing();
    EXPECT_TRUE(AccessibilityService::shared().isEnabled());
    EXPECT_FALSE(AccessibilityService::shared().hasApplication(getpid()));
    EXPECT_FALSE(AccessibilityService::shared().focusedElement(getpid()).has_value());
    auto paths = AccessibilityService::shared().selectedPaths(getpid());
    ASSERT_FALSE(paths.has_value());
    EXPECT_EQ(paths.error(), AccessibilityFailure::NoApplication);
    // The questions are D-Bus requests of this process's own: no accessibility library (with the
    // GLib main loop it would want) is loaded for them.
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) EXPECT_EQ(line.find("libatspi"), std::string::npos) << line;
}

}  // namespace
