// A small application for tests that need a process of its own: values read once per process, and a
// relaunch. Copied into a test's application bundle as its executable, it answers for that bundle.
//
//   xq-fixture-app facts   prints the values read once per process, one "name=value" a line
//   xq-fixture-app         with XQ_FIXTURE_LOG set (as the relaunched instance is started, without
//                          arguments): appends "start <pid>" to that file; the first instance (the
//                          only line is its own) then relaunches itself with RestartApp and appends
//                          "terminating <pid>" once the application is ending. A later instance ends
//                          at once.
//   xq-fixture-app language
//                          prints the interface language it runs in: "currentType=<raw value>" and
//                          "Restart=<the relaunch button's text>"
//   xq-fixture-app file-access
//                          prints "rootPathAuthIsAvailable=true|false" for the system it runs on
//   xq-fixture-app         with XQ_FIXTURE_LOG and XQ_FIXTURE_LANGUAGE=<raw value> set: appends
//                          "start <pid> <raw value in use>"; the first instance then chooses that
//                          language, answers the relaunch prompt with the button XQ_FIXTURE_ANSWER
//                          (0: "Restart", 1: "Cancel"), appends "beforeRestart true|false" and, once
//                          the application is ending, "terminating <pid>".
//   xq-fixture-app appearance [portal]
//                          launches (with `portal`, following the desktop portal as the agent does),
//                          prints "ready", then one "appTheme dark|light" line for each change of the
//                          application's effective appearance, and ends after the first (or after
//                          20 seconds without one)

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "XQKit/AppEnvironment.h"
#include "XQKit/AppInfo.h"
#include "XQKit/Process.h"
#include "XQKit/ThemeObserver.h"
#include "XQKit/XQFileAccess.h"
#include "XQKit/XQLanguage.h"
#include "XQKit/XQResourceBundle.h"
#include "platform/appkit/UserResponses.h"
#include "platform/appkit/Application.h"
#include "platform/foundation/DistributedNotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/system/DesktopAppearance.h"

using namespace XQKit;

namespace {

int facts() {
    auto owner = OwnerAccountID();
    std::cout << "App_Name=" << App_Name() << "\n"
              << "APP_Version=" << APP_Version() << "\n"
              << "APP_Build_Number=" << APP_Build_Number() << "\n"
              << "Bundle_Id=" << Bundle_Id() << "\n"
              << "System_OS_Version=" << System_OS_Version() << "\n"
              << "OwnerAccountID=" << (owner ? std::to_string(*owner) : std::string("absent")) << "\n"
              << "IsTesting=" << (IsTesting() ? "true" : "false") << "\n";
    return 0;
}

void append(const std::string& path, const std::string& line) { std::ofstream(path, std::ios::app) << line << "\n"; }

int restart() {
    const char* log = std::getenv("XQ_FIXTURE_LOG");
    std::string pid = std::to_string(::getpid());
    append(log, "start " + pid);
    std::ifstream in(log);
    std::stringstream lines;
    lines << in.rdbuf();
    if (lines.str() != "start " + pid + "\n") return 0;  // a later instance
    RestartApp();
    if (platform::Application::shared()->isTerminating()) append(log, "terminating " + pid);
    return 0;
}

int rawValue(LanguageType type) { return static_cast<int>(type); }

int language() {
    std::cout << "currentType=" << rawValue(XQLanguage::currentType()) << "\n"
              << "Restart=" << XQResourceLocalized("XQLanguage", "XQLanguage", "Restart") << "\n";
    return 0;
}

int relaunchInLanguage(const std::string& log, int raw) {
    std::string pid = std::to_string(::getpid());
    append(log, "start " + pid + " " + std::to_string(rawValue(XQLanguage::currentType())));
    std::ifstream in(log);
    std::string first;
    std::getline(in, first);
    if (first.substr(6, pid.size() + 1) != pid + " ") return 0;  // a later instance
    auto type = LanguageTypeFromRaw(static_cast<std::uint8_t>(raw));
    if (!type) return 2;
    const char* answer = std::getenv("XQ_FIXTURE_ANSWER");
    platform::UserResponses::shared().answer(platform::UserResponse::button(answer ? std::atoi(answer) : 0));
    XQLanguage::set(*type, true,
                    [&](bool restart) { append(log, restart ? "beforeRestart true" : "beforeRestart false"); });
    if (platform::Application::shared()->isTerminating()) append(log, "terminating " + pid);
    return 0;
}

// A first change of appearance in a process that has not reported one before.
int appearance(bool portal) {
    auto app = platform::Application::shared();
    auto responder = std::make_shared<platform::Responder>();
    int changes = 0;
    setAppThemeChangedHandler(responder, [&](const std::shared_ptr<platform::Responder>&, bool dark) {
        std::cout << "appTheme " << (dark ? "dark" : "light") << std::endl;
        ++changes;
    });
    platform::DistributedNotificationCenter::defaultCenter().isConnected();
    app->finishLaunching();
    if (portal) platform::DesktopAppearance::start();
    std::cout << "ready" << std::endl;
    platform::RunLoop::main().runUntil([&] { return changes > 0; }, 20.0);
    setAppThemeChangedHandler(responder, nullptr);  // stopping goes back to the setting: not reported
    if (portal) platform::DesktopAppearance::stop();
    return changes > 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "facts") return facts();
    if (mode == "language") return language();
    if (mode == "appearance") return appearance(argc > 2 && std::string(argv[2]) == "portal");
    if (mode == "file-access") {
        std::cout << "rootPathAuthIsAvailable=" << (XQFileAccess::shared().rootPathAuthIsAvailable() ? "true" : "false")
                  << "\n";
        return 0;
    }
    const char* chosen = std::getenv("XQ_FIXTURE_LANGUAGE");
    if (mode.empty() && chosen && std::getenv("XQ_FIXTURE_LOG"))
        return relaunchInLanguage(std::getenv("XQ_FIXTURE_LOG"), std::atoi(chosen));
    if (mode.empty() && std::getenv("XQ_FIXTURE_LOG")) return restart();
    std::cerr << "usage: xq-fixture-app facts | language | file-access | XQ_FIXTURE_LOG=FILE xq-fixture-app\n";
    return 2;
}
