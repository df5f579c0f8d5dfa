// xq-desktop-story: the agent's whole job on a real desktop, told step by step with a screenshot
// after each: a private X server with a window manager, the desktop's accessibility service, a real
// PCManFM showing a folder of archives, the example previewer installed as the desktop's handler for
// TorvanePro:// links, the agent started as at login; archives selected by clicks, Space, and the
// previewer's window; Space in the location bar, which goes on to it. scripts/demo --desktop runs it.
//
//   xq-desktop-story AGENT PREVIEWER FILES SHOTS
//
// AGENT is the agent's executable, PREVIEWER the example previewer's, FILES a folder whose files are
// copied into the scratch home's Downloads, SHOTS where the screenshots go (01-desktop.png, ...).
// Everything else lives in a scratch home and private buses that go with the story. The desktop
// pieces are the ones the tests use (tests/support).

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/appkit/KeyCodes.h"
#include "platform/appkit/XKeyboard.h"
#include "platform/foundation/RunLoop.h"
#include "support/FileManager.h"
#include "support/PrivateBus.h"
#include "support/TestSupport.h"
#include "support/XServer.h"

using namespace platform;
namespace fs = std::filesystem;

namespace {

void say(const std::string& text) {
    std::printf("\n== %s\n", text.c_str());
    std::fflush(stdout);
}

void note(const std::string& text) {
    std::printf("   %s\n", text.c_str());
    std::fflush(stdout);
}

class Story {
public:
    Story(std::string agent, std::string previewer, std::string shots)
        : agentProgram_(std::move(agent)), previewer_(std::move(previewer)), shots_(std::move(shots)) {}

    int run(const std::string& files);

private:
    void shot(const std::string& name) {
        char file[80];
        std::snprintf(file, sizeof file, "%02d-%s.png", ++step_, name.c_str());
        server().sync();
        auto image = server().capture(0, 0, 1280, 800);
        if (image && image->writePNG(shots_ + "/" + file))
            note(std::string("screenshot: ") + shots_ + "/" + file);
        else
            note(std::string("(no screenshot: ") + file + ")");
    }
    // Prints what the agent has said since last asked.
    void agentSays() {
        if (!agent_) return;
        agent_->waitForLines(agent_->lines().size() + 1, 0.2);
        const auto& lines = agent_->lines();
        for (; printed_ < lines.size(); ++printed_) std::printf("   [agent] %s\n", lines[printed_].c_str());
        std::fflush(stdout);
    }
    bool agentSaid(const std::string& text, double seconds = 30) {
        bool said = RunLoop::main().runUntil(
            [&] {
                agent_->waitForLines(agent_->lines().size() + 1, 0.05);
                for (const auto& line : agent_->lines())
                    if (line.find(text) != std::string::npos && seen_.insert(line).second) return true;
                return false;
            },
            seconds);
        agentSays();
        return said;
    }
    static xqtest::XServer& server() { return xqtest::XServer::shared(); }
    // What the window manager's close button sends.
    static void askToClose(xcb_window_t window) {
        xcb_connection_t* c = server().connection();
        auto intern = [c](const char* name) {
            auto* reply = xcb_intern_atom_reply(
                c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
            xcb_atom_t atom = reply ? reply->atom : XCB_NONE;
            std::free(reply);
            return atom;
        };
        xcb_client_message_event_t message{};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = window;
        message.type = intern("WM_PROTOCOLS");
        message.data.data32[0] = intern("WM_DELETE_WINDOW");
        message.data.data32[1] = XCB_CURRENT_TIME;
        xcb_send_event(c, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&message));
        xcb_flush(c);
    }
    // Says what went wrong; the story's exit status.
    static int fail(const std::string& why) {
        std::fprintf(stderr, "xq-desktop-story: %s\n", why.c_str());
        return 1;
    }

    std::string agentProgram_, previewer_, shots_;
    int step_ = 0;
    std::size_t printed_ = 0;
    std::set<std::string> seen_;
    std::unique_ptr<xqtest::PeerProcess> agent_;
};

int Story::run(const std::string& files) {
    xqtest::TempHome home;
    xqtest::PrivateBus bus;
    if (!bus.running()) return fail("no private session bus");

    say("A private X server (Xvfb) with openbox as window manager, so nothing here touches your own screen.");
    if (!server().running()) return fail("Xvfb or openbox did not start " + xqtest::XServer::missing());
    xqtest::ScopedEnv display("DISPLAY", server().display());
    note("DISPLAY=" + server().display());
    shot("desktop");

    say("The desktop's accessibility service (AT-SPI), switched on, as a desktop with assistive technologies "
        "has it. The agent asks it which element has the keyboard's focus and what the file manager selected.");
    xqtest::AccessibilityBus accessibility;
    if (!accessibility.running())
        return fail("the accessibility bus did not start " + xqtest::AccessibilityBus::missing());
    note("accessibility bus: " + accessibility.address());

    std::string downloads = home / "Downloads";
    fs::create_directories(downloads);
    for (const auto& entry : fs::directory_iterator(files)) fs::copy(entry.path(), downloads / entry.path().filename());
    say("A folder of archives and a text file in a scratch home: " + downloads);
    for (const auto& entry : fs::directory_iterator(downloads)) note(entry.path().filename().string());

    say("The example previewer installs itself as the desktop's handler for TorvanePro:// links and switches "
        "the Space preview on (the setting the Torvane applications share).");
    auto installed = xqtest::runProgram({previewer_, "--install"});
    for (const auto& text : {installed.output, installed.error})
        if (!text.empty()) note(text.back() == '\n' ? text.substr(0, text.size() - 1) : text);
    if (installed.status != 0) return fail("the previewer did not install");

    say("PCManFM shows the folder (list view).");
    xqtest::FileManager fileManager(xqtest::FileManager::Kind::PCManFM, downloads, xqtest::FileManager::View::List,
                                    accessibility);
    if (!fileManager.running()) return fail("PCManFM did not start: " + fileManager.failure());
    shot("file-manager");

    say("The agent starts as at login, on this desktop (XQ_DESKTOP=x11). It finds the accessibility service on, "
        "and puts its key tap in place: a grab of the bare Space key on the file manager's focused window only.");
    agent_ = std::make_unique<xqtest::PeerProcess>(
        std::vector<std::string>{agentProgram_},
        std::map<std::string, std::string>{
            {"XQ_LOG_RELEASE", "1"}, {"XQ_LOG_TO_STDERR", "1"}, {"HOME", home.path()}, {"XQ_DESKTOP", "x11"}},
        true);
    if (!agent_->started() || !agentSaid("创建事件监听器 成功")) return fail("the agent did not put its tap in place");

    std::vector<std::string> archives;
    for (const auto& entry : fs::directory_iterator(downloads)) {
        auto name = entry.path().filename().string();
        if (name.ends_with(".zip") || name.ends_with(".tar.gz") || name.ends_with(".7z")) archives.push_back(name);
    }
    std::sort(archives.begin(), archives.end());
    say("The user clicks the archives (Ctrl+click for the second), as anyone selects files.");
    if (!fileManager.select(archives)) return fail("the archives could not be selected");
    shot("selected");

    say("The user presses Space. The agent decides while the keyboard waits: the focus is not in text entry, "
        "the preview is on, the previewer is installed, the selection holds archives. It takes the press, stores "
        "the paths and opens TorvanePro://finderSync?index=4, which the desktop hands to the previewer.");
    auto before = server().windowTitles();
    std::uint8_t space = *XKeyboard::xKeycodeOf(KeyCodes::Space);
    server().tapKeycode(space);
    agentSaid("Open url");
    // A window per archive, each shown before the screenshot is taken.
    bool shown = RunLoop::main().runUntil(
        [&] {
            std::size_t previews = 0;
            for (const auto& [window, title] : server().windowTitles())
                if (title.rfind("Preview", 0) == 0) ++previews;
            return previews >= archives.size();
        },
        30);
    if (!shown) return fail("the previewer did not show a window per archive");
    for (const auto& [window, title] : server().windowTitles())
        if (title.rfind("Preview", 0) == 0) note("previewer window: " + title);
    // It draws on its first expose; a round trip of its own lets that happen.
    RunLoop::main().runUntil([] { return false; }, 1.0);
    shot("preview");

    say("The user closes the preview windows (as their close buttons do) and is back in the file manager.");
    for (const auto& [window, title] : server().windowTitles())
        if (title.rfind("Preview", 0) == 0) askToClose(window);
    bool closed = RunLoop::main().runUntil(
        [&] {
            for (const auto& [window, title] : server().windowTitles())
                if (title.rfind("Preview", 0) == 0) return false;
            return server().focus() != XCB_NONE;
        },
        30);
    if (!closed) return fail("the preview windows did not close");
    agentSays();

    say("Space while typing in the location bar goes on to the location bar: the focused element takes text.");
    if (!fileManager.focusLocationBar()) return fail("the location bar did not take the focus");
    server().tapKeycode(space);
    agentSaid("输入状态，直接返回");
    shot("location-bar");
    note(
        "The bar looks empty: Ctrl+L selected the path it held, and the space typed replaced that selection, "
        "as typing does in any text field. Escape leaves the bar without going anywhere.");
    fileManager.escape();

    say("Torvane tells the agent to quit (a notification on the session bus), and it ends.");
    auto quit =
        xqtest::runProgram({"gdbus", "emit", "--session", "--object-path", "/org/xqkit/DistributedNotificationCenter",
                            "--signal", "org.xqkit.DistributedNotificationCenter.Notification",
                            "'NSNotificationNameQuitTorvaneTool_Torvane'", "false", "@a{sv} {}"});
    int status = agent_->wait(20);
    agentSays();
    note("the agent ended with status " + std::to_string(status));
    return status == 0 && quit.status == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: xq-desktop-story AGENT PREVIEWER FILES SHOTS\n");
        return 2;
    }
    // This program only drives the desktop; its own pieces stay off the X server.
    setenv("XQ_DESKTOP", "simulated", 1);
    fs::create_directories(argv[4]);
    Story story(argv[1], argv[2], fs::absolute(argv[4]).string());
    return story.run(argv[3]);
}
