// The agent's decision, as a user meets it on both desktops: the real agent
// program runs beside the test, archives are selected in the file manager
// (Finder on the simulated session, a real PCManFM on the X server, read
// through the desktop's accessibility service), the user presses Space, and the
// stand-in for Torvane is asked to preview them, or the press goes on to the
// file manager. The same table of cases runs on both desktops.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "desktop/DesktopBehaviour.h"
#include "platform/appkit/DesktopBackend.h"
#include "platform/appkit/KeyCodes.h"
#include "platform/appkit/XKeyboard.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/system/PressRules.h"
#include "support/FileManager.h"
#include "support/PrivateBus.h"
#include "support/TestSupport.h"
#include "support/XServer.h"

using namespace platform;

namespace {

constexpr const char* kSuite = "Q7T3VN5XK2.group.cn.holmquay.Torvane";
constexpr const char* kTyping = "输入状态，直接返回";
constexpr const char* kNoArchive = "未选中 符合条件的压缩包 进行预览，或者Finder未激活";
constexpr std::uint8_t kLeftShift = 50;

enum class Focus { View, LocationBar, Rename, OtherApplication };

struct DecisionCase {
    const char* what;
    std::vector<std::string> selected;  // names in the folder, in selection order
    Focus focus;
    bool shift;
    std::vector<std::string> previewed;  // names Torvane is asked to preview; empty: the press goes on
    const char* logLine;                 // what the agent says, if anything
};

const std::vector<DecisionCase>& decisionCases() {
    static const std::vector<DecisionCase> cases = {
        {"archives and a text file selected",
         {"a.zip", "my b.tar", "c.txt"},
         Focus::View,
         false,
         {"a.zip", "my b.tar"},
         nullptr},
        {"an archive and a folder named like one", {"a.zip", "folder.zip"}, Focus::View, false, {"a.zip"}, nullptr},
        {"renaming an archive", {"a.zip"}, Focus::Rename, false, {}, kTyping},
        {"typing in the location bar", {"a.zip"}, Focus::LocationBar, false, {}, kTyping},
        {"Shift+Space", {"a.zip"}, Focus::View, true, {}, nullptr},
        {"only a text file selected", {"c.txt"}, Focus::View, false, {}, kNoArchive},
        {"another application in front", {"a.zip"}, Focus::OtherApplication, false, {}, nullptr},
    };
    return cases;
}

// Runs `xq-session` with `args`, as a user's other tools drive the simulated session.
xqtest::ProgramResult session(std::vector<std::string> args) {
    args.insert(args.begin(), std::string(XQ_TOOLS_DIR) + "/xq-session");
    auto result = xqtest::runProgram(args);
    if (!result.output.empty() && result.output.back() == '\n') result.output.pop_back();
    return result;
}

// The user's file manager on one desktop, as the cases need it: a selection in a folder, the focus
// somewhere, and a Space pressed. One per desktop, so the cases never ask which desktop they are on.
class AgentStage {
public:
    virtual ~AgentStage() = default;
    // What the agent's environment needs besides the desktop's name.
    virtual std::map<std::string, std::string> agentEnvironment() const = 0;
    virtual void arrange(const DecisionCase& c) = 0;
    // Back to the file manager's view with nothing typed.
    virtual void tidy(const DecisionCase& c) = 0;
    virtual void pressSpace(bool shift) = 0;
    // Whether a press the agent does not answer in time goes on by itself (a real keyboard waits for
    // no one); the simulated session waits for the agent's answer.
    virtual bool handsBackLatePresses() const = 0;
};

// Finder and the session, driven through `xq-session`.
class SimulatedStage final : public AgentStage {
public:
    explicit SimulatedStage(std::string folder) : folder_(std::move(folder)) {}

    std::map<std::string, std::string> agentEnvironment() const override { return {{"XQ_SESSION_TRUSTED", "1"}}; }

    void arrange(const DecisionCase& c) override {
        std::vector<std::string> select{"finder-select"};
        // As Finder gives them: a folder's URL ends in "/".
        for (const auto& name : c.selected)
            select.push_back("file://" + folder_ + "/" + percentEncoded(name) +
                             (std::filesystem::is_directory(folder_ + "/" + name) ? "/" : ""));
        ASSERT_EQ(session(select).status, 0);
        bool typing = c.focus == Focus::LocationBar || c.focus == Focus::Rename;
        ASSERT_EQ(session({"focus", typing ? "text" : "other"}).status, 0);
        ASSERT_EQ(session({"frontmost", c.focus == Focus::OtherApplication ? "org.example.Other" : "com.apple.finder"})
                      .status,
                  0);
    }

    void tidy(const DecisionCase&) override {}

    void pressSpace(bool shift) override {
        std::vector<std::string> key{"key", "49"};
        if (shift) key.push_back("0x20000");
        auto answer = session(key);
        ASSERT_EQ(answer.status, 0) << answer.error;
    }

    bool handsBackLatePresses() const override { return false; }

private:
    static std::string percentEncoded(const std::string& name) {
        std::string out;
        for (char ch : name) out += ch == ' ' ? std::string("%20") : std::string(1, ch);
        return out;
    }

    std::string folder_;
};

// A real PCManFM on the private X server, read through the accessibility bus; keys through XTest.
class X11Stage final : public AgentStage {
public:
    explicit X11Stage(std::string folder) : folder_(std::move(folder)) {
        using xqtest::FileManager;
        EXPECT_EQ(FileManager::missing(FileManager::Kind::PCManFM), "");
        EXPECT_TRUE(xqtest::XServer::shared().running()) << xqtest::XServer::missing();
        display_ = std::make_unique<xqtest::ScopedEnv>("DISPLAY", xqtest::XServer::shared().display());
        accessibility_ = std::make_unique<xqtest::AccessibilityBus>();
        EXPECT_TRUE(accessibility_->running()) << xqtest::AccessibilityBus::missing();
    }

    std::map<std::string, std::string> agentEnvironment() const override { return {}; }

    void arrange(const DecisionCase& c) override {
        startFileManager();
        if (::testing::Test::HasFatalFailure()) return;
        ASSERT_TRUE(fileManager_->select(c.selected));
        if (c.focus == Focus::LocationBar) {
            ASSERT_TRUE(fileManager_->focusLocationBar());
        }
        if (c.focus == Focus::Rename) {
            ASSERT_TRUE(fileManager_->startRename());
        }
        if (c.focus == Focus::OtherApplication)
            other_ = std::make_unique<xqtest::OtherApplication>(xqtest::XServer::shared().display(), "XTerm");
        // The agent takes the file manager's Space when it sees the window become active: the press
        // waits until the window manager has named the window that has the focus, and the agent has
        // read that far.
        auto& server = xqtest::XServer::shared();
        if (other_) {
            ASSERT_TRUE(RunLoop::main().runUntil([&] { return server.activeWindow() == other_->window(); }, 30));
        }
        ASSERT_TRUE(RunLoop::main().runUntil([&] { return server.focusSettled(); }, 30));
        ASSERT_EQ(session({"sync"}).status, 0);
    }

    void tidy(const DecisionCase& c) override {
        other_.reset();
        if (c.focus == Focus::LocationBar || c.focus == Focus::Rename) fileManager_->escape();
    }

    void pressSpace(bool shift) override {
        std::uint8_t space = *XKeyboard::xKeycodeOf(KeyCodes::Space);
        xqtest::XServer::shared().tapKeycode(
            space, shift ? std::vector<std::uint8_t>{kLeftShift} : std::vector<std::uint8_t>{});
    }

    bool handsBackLatePresses() const override { return true; }

private:
    // Each case meets a file manager of its own: what a Space let through did (it opens the item
    // under the cursor) or a field left open does not carry over. Its window taking the place of the
    // last one's is also the agent's tap following the active window.
    void startFileManager() {
        using xqtest::FileManager;
        fileManager_.reset();
        fileManager_ = std::make_unique<FileManager>(FileManager::Kind::PCManFM, folder_, FileManager::View::Icons,
                                                     *accessibility_);
        ASSERT_TRUE(fileManager_->running()) << fileManager_->failure();
        ASSERT_TRUE(fileManager_->waitForViewFocus());
    }

    std::string folder_;
    std::unique_ptr<xqtest::ScopedEnv> display_;
    std::unique_ptr<xqtest::AccessibilityBus> accessibility_;
    std::unique_ptr<xqtest::FileManager> fileManager_;
    std::unique_ptr<xqtest::OtherApplication> other_;
};

std::unique_ptr<AgentStage> makeStage(DesktopBackend backend, const std::string& folder) {
    switch (backend) {
        case DesktopBackend::X11: return std::make_unique<X11Stage>(folder);
        case DesktopBackend::Simulated: break;
    }
    return std::make_unique<SimulatedStage>(folder);
}

class AgentDecision : public ::testing::TestWithParam<DesktopBackend> {
protected:
    void SetUp() override {
        ASSERT_TRUE(bus_.running());
        folder_ = home_ / "Downloads";
        for (const char* name : {"a.zip", "my b.tar", "c.txt"}) xqtest::writeFile(folder_ + "/" + name, "data");
        // A folder named like an archive is a folder: never handed over as an archive.
        std::filesystem::create_directories(folder_ + "/folder.zip");
        // Torvane Pro is installed (a stand-in that records what it is asked) with
        // the preview on.
        record_ = home_ / "torvane.log";
        Dictionary urlType{{"CFBundleURLSchemes", Array{Value("TorvanePro")}}};
        xqtest::makeAppBundle(home_ / "Applications", "TorvanePro", "com.holmquay.TorvanePro", "3.0",
                              Dictionary{{"CFBundleURLTypes", Array{Value(urlType)}}},
                              "#!/bin/sh\necho \"$1\" >> '" + record_ + "'\n");
        auto suite = UserDefaults::suite(kSuite);
        suite->set("configPro", Value(Dictionary{{"spacePreviewStyle", Value(1)}}));
        ASSERT_TRUE(suite->synchronize());
        stage_ = makeStage(GetParam(), folder_);
    }

    void TearDown() override {
        // What the agent said tells what it saw.
        if (HasFailure() && agent_)
            for (const auto& line : agent_->lines()) std::printf("agent: %s\n", line.c_str());
    }

    void startAgent() {
        std::map<std::string, std::string> env{{"XQ_LOG_RELEASE", "1"},
                                               {"XQ_LOG_TO_STDERR", "1"},
                                               {"HOME", home_.path()},
                                               {"XQ_DESKTOP", desktopBackendName(GetParam())}};
        env.merge(stage_->agentEnvironment());
        agent_ = std::make_unique<xqtest::PeerProcess>(
            std::vector<std::string>{std::string(XQ_TORVANE_BUNDLE) + "/Contents/MacOS/TorvaneTool"}, env, true);
        ASSERT_TRUE(agent_->started());
        ASSERT_TRUE(waitForLog("创建事件监听器 成功"));
    }

    std::size_t linesContaining(const std::string& text) const {
        const auto& lines = agent_->lines();
        return static_cast<std::size_t>(std::count_if(
            lines.begin(), lines.end(), [&](const std::string& l) { return l.find(text) != std::string::npos; }));
    }
    // Reads what the agent says until `done`.
    bool waitForAgent(const std::function<bool()>& done, double timeout = 30) {
        return RunLoop::main().runUntil(
            [&] {
                agent_->waitForLines(agent_->lines().size() + 1, 0.05);
                return done();
            },
            timeout);
    }
    bool waitForLog(const std::string& text, std::size_t n = 1, double timeout = 30) {
        return waitForAgent([&] { return linesContaining(text) >= n; }, timeout);
    }
    // What the agent has shown of the presses so far: its log lines, preview requests and hand-backs.
    struct Shown {
        std::size_t logged, asked, handedBack;
    };
    Shown shownFor(const DecisionCase& c) const {
        return {c.logLine ? linesContaining(c.logLine) : 0, previewRequests(), linesContaining(kPressHandedBack)};
    }
    // Whether the press made after `before` was handed back unanswered, once the agent has shown what
    // it did with it (the case's log line, its preview, or the hand-back).
    bool handedBack(const DecisionCase& c, const Shown& before) {
        if (!stage_->handsBackLatePresses() || (!c.logLine && c.previewed.empty())) return false;
        auto outcome = [&] {
            Shown now = shownFor(c);
            return (c.logLine && now.logged > before.logged) || (!c.previewed.empty() && now.asked > before.asked);
        };
        auto handed = [&] { return shownFor(c).handedBack > before.handedBack; };
        waitForAgent([&] { return outcome() || handed(); });
        return !outcome() && handed();
    }
    std::size_t previewRequests() const {
        auto text = xqtest::readFile(record_);
        return text ? static_cast<std::size_t>(std::count(text->begin(), text->end(), '\n')) : 0;
    }

    std::string lastRequest() const {
        std::string text = xqtest::readFile(record_).value_or("");
        if (!text.empty() && text.back() == '\n') text.pop_back();
        return text.substr(text.rfind('\n') == std::string::npos ? 0 : text.rfind('\n') + 1);
    }

    xqtest::TempHome home_;
    xqtest::PrivateBus bus_;
    std::string folder_, record_;
    std::unique_ptr<AgentStage> stage_;
    std::unique_ptr<xqtest::PeerProcess> agent_;
};

TEST_P(AgentDecision, SpaceOverSelectedArchivesPreviewsThemAndEveryOtherPressGoesOn) {
    ASSERT_FALSE(HasFailure()) << "the desktop did not start";
    startAgent();
    std::map<std::string, std::size_t> said;
    for (const auto& c : decisionCases()) {
        SCOPED_TRACE(c.what);
        stage_->arrange(c);
        if (HasFatalFailure()) return;
        Shown before = shownFor(c);
        stage_->pressSpace(c.shift);
        // A press the agent could not answer in time (a busy machine) goes on to the file manager, as
        // it should, and says so: the case is played again, on a file manager of its own.
        for (int again = 0; again < 3 && handedBack(c, before); ++again) {
            stage_->tidy(c);
            stage_->arrange(c);
            if (HasFatalFailure()) return;
            before = shownFor(c);
            stage_->pressSpace(c.shift);
        }
        if (c.logLine) {
            EXPECT_TRUE(waitForLog(c.logLine, ++said[c.logLine]));
        }
        if (!c.previewed.empty()) {
            ASSERT_TRUE(RunLoop::main().runUntil([&] { return previewRequests() > before.asked; }, 30));
            EXPECT_EQ(lastRequest(), "TorvanePro://finderSync?index=4");
            std::vector<std::string> paths;
            for (const auto& name : c.previewed) paths.push_back(folder_ + "/" + name);
            EXPECT_EQ(UserDefaults::suite(kSuite)->stringArray("FinderSyncSelectedUrls"), paths);
        } else {
            EXPECT_EQ(previewRequests(), before.asked);
        }
        stage_->tidy(c);
    }
}

INSTANTIATE_DESKTOP_BEHAVIOUR(AgentDecision);

}  // namespace
