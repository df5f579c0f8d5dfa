// A file manager that announces its Space by calling a previewer on the session bus (as Nautilus and
// Nemo do) reaches the agent with no grab and no accessibility: an archive is previewed, anything else
// is not, a call that names no local file that exists is one log line, and a previewer name another
// program holds is left to it.

#include <gtest/gtest.h>
#include <systemd/sd-bus.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "support/BusPeer.h"
#include "support/PrivateBus.h"
#include "support/TestSupport.h"

using namespace platform;

namespace {

// Defaults suite that `SetUp` writes the preview style into and that the first test later reads
// the selected URLs from.
constexpr const char* kSuite = "Q7T3VN5XK2.group.cn.holmquay.Torvane";
// Agent log text expected when the call names an existing local entry that is not an archive; log
// lines are matched by substring.
constexpr const char* kNoArchive = "未选中 符合条件的压缩包 进行预览，或者Finder未激活";
// Agent log text expected when the URI does not lead to a local file that exists.
constexpr const char* kNoLocalFile = "The file manager's Space names no local file that exists";

enum class Caller { Nautilus, Nemo };

class FileManagerPreviewerRoute : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(bus_.running());
        // "gone.zip" is created here and removed only after the agent starts, so it existed at
        // setup but is missing when it is named.
        folder_ = home_ / "Downloads";
        for (const char* name : {"a.zip", "my b.tar", "c.txt", "gone.zip"})
            xqtest::writeFile(folder_ + "/" + name, "x");
        // A directory with an archive name, to show that the name alone does not make it
        // previewable.
        std::filesystem::create_directories(folder_ + "/folder.zip");
        record_ = home_ / "torvane.log";
        Dictionary urlType{{"CFBundleURLSchemes", Array{Value("TorvanePro")}}};
        // The bundle's script appends its first argument to `record_`, so each preview request
        // adds exactly one line there.
        xqtest::makeAppBundle(home_ / "Applications", "TorvanePro", "com.holmquay.TorvanePro", "3.0",
                              Dictionary{{"CFBundleURLTypes", Array{Value(urlType)}}},
                              "#!/bin/sh\necho \"$1\" >> '" + record_ + "'\n");
        auto suite = UserDefaults::suite(kSuite);
        suite->set("configPro", Value(Dictionary{{"spacePreviewStyle", Value(1)}}));
        // Must succeed before the agent starts, so the agent reads style 1 from the suite.
        ASSERT_TRUE(suite->synchronize());
    }

    void TearDown() override {
        // Agent output is printed only when the test failed or `XQ_SHOW_AGENT` is set.
        if ((HasFailure() || std::getenv("XQ_SHOW_AGENT")) && agent_)
            for (const auto& line : agent_->lines()) std::printf("agent: %s\n", line.c_str());
    }

    void startAgent() {
        // HOME points at the temporary home, so the agent finds the fake bundle and the defaults
        // written in `SetUp`; stderr logging lets `lines()` capture its log.
        agent_ = std::make_unique<xqtest::PeerProcess>(
            std::vector<std::string>{std::string(XQ_TORVANE_BUNDLE) + "/Contents/MacOS/TorvaneTool"},
            std::map<std::string, std::string>{{"XQ_LOG_RELEASE", "1"},
                                               {"XQ_LOG_TO_STDERR", "1"},
                                               {"HOME", home_.path()},
                                               {"XQ_DESKTOP", "simulated"},
                                               {"XQ_SESSION_TRUSTED", "1"}},
            true);
        ASSERT_TRUE(agent_->started());
        // Nothing is called on the bus until this startup log line has appeared.
        ASSERT_TRUE(waitForLog("创建事件监听器 成功"));
    }

    bool owned(const char* name) {
        // Polls for up to 10 seconds; `sd_bus_get_name_creds` is negative while nobody owns the
        // name.
        return RunLoop::main().runUntil([&] { return sd_bus_get_name_creds(peer_.bus(), name, 0, nullptr) >= 0; }, 10);
    }

    // Counts every line read so far, so a message repeated across cases is counted cumulatively.
    std::size_t linesContaining(const std::string& text) const {
        const auto& lines = agent_->lines();
        return static_cast<std::size_t>(std::count_if(
            lines.begin(), lines.end(), [&](const std::string& l) { return l.find(text) != std::string::npos; }));
    }
    bool waitForLog(const std::string& text, std::size_t n = 1) {
        return RunLoop::main().runUntil(
            [&] {
                // Each poll waits at most 0.05 s for one more line, within the 30 s overall limit.
                agent_->waitForLines(agent_->lines().size() + 1, 0.05);
                return linesContaining(text) >= n;
            },
            30);
    }
    std::size_t previewRequests() const {
        auto text = xqtest::readFile(record_);
        // A missing record file means no preview has been requested yet, so the count is 0.
        return text ? static_cast<std::size_t>(std::count(text->begin(), text->end(), '\n')) : 0;
    }

    // Calls ShowFile as the file manager does; true when the previewer answered.
    bool showFile(Caller caller, const std::string& uri) {
        sd_bus_error error = SD_BUS_ERROR_NULL;
        sd_bus_message* reply = nullptr;
        // The two previewers differ in signature: the Nautilus call sends the URI, the window
        // string "x11:1" and false ("ssb"), and the Nemo call sends the URI, an int32 of 1 and
        // false ("sib").
        int r = caller == Caller::Nautilus
                    ? sd_bus_call_method(peer_.bus(), "org.gnome.NautilusPreviewer", "/org/gnome/NautilusPreviewer",
                                         "org.gnome.NautilusPreviewer2", "ShowFile", &error, &reply, "ssb", uri.c_str(),
                                         "x11:1", 0)
                    : sd_bus_call_method(peer_.bus(), "org.gnome.NemoPreviewer", "/org/gnome/NemoPreviewer",
                                         "org.gnome.NemoPreviewer", "ShowFile", &error, &reply, "sib", uri.c_str(),
                                         std::int32_t{1}, 0);
        sd_bus_error_free(&error);
        sd_bus_message_unref(reply);
        // True only says the previewer answered without error, not that anything was previewed.
        return r >= 0;
    }

    xqtest::TempHome home_;
    xqtest::PrivateBus bus_;
    xqtest::BusPeer peer_;
    std::string folder_, record_;
    std::unique_ptr<xqtest::PeerProcess> agent_;
};

TEST_F(FileManagerPreviewerRoute, AnArchiveIsPreviewedAndNothingElseIsHandedOver) {
    startAgent();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(owned("org.gnome.NautilusPreviewer"));
    ASSERT_TRUE(owned("org.gnome.NemoPreviewer"));
    std::filesystem::remove(folder_ + "/gone.zip");
    struct Case {
        const char* what;
        Caller caller;
        std::string uri;
        const char* previewed;  // the name Torvane is asked to preview; null: nothing
        const char* logLine;
    };
    // The Nemo case spells the space as "%20", which must come out as "my b.tar".
    const std::string base = "file://" + folder_ + "/";
    const Case cases[] = {
        {"an archive, from Nautilus", Caller::Nautilus, base + "a.zip", "a.zip", nullptr},
        {"an archive with a space, from Nemo", Caller::Nemo, base + "my%20b.tar", "my b.tar", nullptr},
        {"a text file", Caller::Nautilus, base + "c.txt", nullptr, kNoArchive},
        {"a folder named like an archive", Caller::Nautilus, base + "folder.zip", nullptr, kNoArchive},
        {"a file that is gone", Caller::Nautilus, base + "gone.zip", nullptr, kNoLocalFile},
        {"a relative path", Caller::Nemo, "a.zip", nullptr, kNoLocalFile},
        {"another host", Caller::Nautilus, "file://elsewhere" + folder_ + "/a.zip", nullptr, kNoLocalFile},
        {"a web address", Caller::Nautilus, "https://example.com/a.zip", nullptr, kNoLocalFile},
        {"an escaped NUL", Caller::Nautilus, base + "c.txt%00.zip", nullptr, kNoLocalFile},
    };
    // Expected count per log line, because `linesContaining` is cumulative: `kNoArchive` is
    // awaited at 1 then 2, and `kNoLocalFile` at 1 through 5.
    std::map<std::string, std::size_t> said;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Requests made before this case, so that only new lines in the record count.
        std::size_t asked = previewRequests();
        EXPECT_TRUE(showFile(c.caller, c.uri)) << "the file manager's call was not answered";
        if (c.logLine) {
            EXPECT_TRUE(waitForLog(c.logLine, ++said[c.logLine]));
        }
        if (c.previewed) {
            // Waits for a new line in the record, then requires the selected URL list to hold only
            // the full path of the named file.
            ASSERT_TRUE(RunLoop::main().runUntil([&] { return previewRequests() > asked; }, 30));
            EXPECT_EQ(UserDefaults::suite(kSuite)->stringArray("FinderSyncSelectedUrls"),
                      std::vector<std::string>{folder_ + "/" + c.previewed});
        } else {
            // For refused cases the record must not grow; with a log line, this is checked after
            // that line appears.
            EXPECT_EQ(previewRequests(), asked);
        }
    }
}

TEST_F(FileManagerPreviewerRoute, ANameAnotherProgramHoldsIsLeftToIt) {
    xqtest::BusPeer other;
    ASSERT_TRUE(other.ok());
    // The other peer claims the name before the agent starts, so the agent finds it taken.
    ASSERT_GE(sd_bus_request_name(other.bus(), "org.gnome.NautilusPreviewer", 0), 0);
    startAgent();
    if (HasFatalFailure()) return;
    EXPECT_TRUE(waitForLog("org.gnome.NautilusPreviewer is owned by another program"));
    EXPECT_TRUE(owned("org.gnome.NemoPreviewer")) << "the other name is still served";
    sd_bus_creds* creds = nullptr;
    // The owner's unique name must equal the other peer's, which shows the agent did not take the
    // name over.
    ASSERT_GE(sd_bus_get_name_creds(peer_.bus(), "org.gnome.NautilusPreviewer", SD_BUS_CREDS_UNIQUE_NAME, &creds), 0);
    const char* unique = nullptr;
    const char* others = nullptr;
    sd_bus_creds_get_unique_name(creds, &unique);
    sd_bus_get_unique_name(other.bus(), &others);
    EXPECT_STREQ(unique, others);
    sd_bus_creds_unref(creds);
}

}  // namespace

namespace {

TEST_F(FileManagerPreviewerRoute, SwitchedOffItTakesNoName) {
    // Turns the previewer off in the tool's defaults before the agent starts; `xq-defaults` must
    // exit with status 0.
    auto written = xqtest::runProgram({std::string(XQ_TOOLS_DIR) + "/xq-defaults", "write", "cn.holmquay.TorvaneTool",
                                       "XQFileManagerPreviewer", "false"});
    ASSERT_EQ(written.status, 0) << written.error;
    startAgent();
    if (HasFatalFailure()) return;
    // Switched on, the names are owned before the tap's line is written.
    EXPECT_LT(sd_bus_get_name_creds(peer_.bus(), "org.gnome.NautilusPreviewer", 0, nullptr), 0);
    EXPECT_LT(sd_bus_get_name_creds(peer_.bus(), "org.gnome.NemoPreviewer", 0, nullptr), 0);
}

}  // namespace
