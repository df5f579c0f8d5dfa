// The update checker end to end: a store lookup service and a policy document served over HTTP by a
// loopback server, the running application stood in an application bundle of the test's making, and
// what the user gets to see — the update window, the forced and expired alerts, the latest-version
// alert, or nothing.

#include <gtest/gtest.h>

#include <mutex>

#include "XQKit/AppInfo.h"
#include "XQKit/XQUpdateManager.h"
#include "XQKit/XQUpdateWindowController.h"
#include "platform/appkit/Application.h"
#include "platform/appkit/Window.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/JSON.h"
#include "platform/foundation/ProcessInfo.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/URLSession.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/system/Session.h"
#include "platform/appkit/UserResponses.h"
#include "support/LoopbackHTTPServer.h"
#include "support/InterfaceSupport.h"
#include "support/TestSupport.h"

using namespace platform;
using namespace XQKit;
using Server = xqtest::LoopbackHTTPServer;
using Reply = Server::Reply;

namespace {

// kStoreLink is formed from kAppID and the store host that the fixture sets in XQ_STORE_HOST.
const std::string kAppID = "1234567890";
const std::string kBundleId = "org.xqkit.probe";
const std::string kStoreLink = "itms-apps://apps.example/cn/app/id1234567890";

// Builds a lookup-service JSON body: resultCount plus a one-element results array. `count` may
// contradict the array, as count 0 with one result does, to show that the count is what is
// honoured. Passing nullopt for `notes` leaves releaseNotes out.
std::string lookup(const std::string& version, std::optional<std::string> notes = "Faster.\nSafer.", int count = 1) {
    Dictionary result{{"version", Value(version)}, {"trackName", Value("Probe")}};
    if (notes) result["releaseNotes"] = Value(*notes);
    return jsonText(Value(Dictionary{{"resultCount", Value(count)}, {"results", Value(Array{Value(result)})}}));
}

// Builds a policy XML document with one child element per field under `root`. Values are inserted
// verbatim, without escaping, so a field can carry any text.
std::string policy(const std::vector<std::pair<std::string, std::string>>& fields,
                   const std::string& root = "XQUpdate") {
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<" + root + ">\n";
    for (const auto& [name, value] : fields) xml += "  <" + name + ">" + value + "</" + name + ">\n";
    return xml + "</" + root + ">\n";
}

enum class Shows { Nothing, Window, WindowWithSkip, Latest, ForceUpdate, ExpiredVersion, ExpiredSystem };

// Gives each outcome a printable name, so that EXPECT_STREQ failures show which outcome was seen.
const char* name(Shows shows) {
    switch (shows) {
        case Shows::Nothing: return "nothing";
        case Shows::Window: return "window";
        case Shows::WindowWithSkip: return "window with skip";
        case Shows::Latest: return "latest";
        case Shows::ForceUpdate: return "force update";
        case Shows::ExpiredVersion: return "expired version";
        case Shows::ExpiredSystem: return "expired system";
    }
    return "?";
}

// Everything one check produced. `opened` holds only the URLs opened during that check, and
// `output` holds its captured stdout.
struct Seen {
    Shows shows = Shows::Nothing;
    std::vector<PresentedDialog> alerts;
    XQUpdateWindowControllerPtr window;
    bool terminated = false;
    std::vector<std::string> opened;
    std::string output;
};

}  // namespace

class UpdateCheckTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The update manager, the application and the recorded alert answers are shared across the
        // process, so every case starts by resetting them.
        Session::shared().reset();
        Application::shared()->resetForTesting();
        UserResponses::shared().reset();
        // The store application opens "itms-apps" links.
        Dictionary urlType{{"CFBundleURLSchemes", Array{Value("itms-apps")}}};
        xqtest::makeAppBundle(home / "Applications", "App Store", "com.apple.AppStore", "3.0",
                              Dictionary{{"CFBundleURLTypes", Array{Value(urlType)}}});
        runAs("2.0");
        auto& delegate = *XQUpdateManager::shared().xmlDelegate();
        // Setting an empty model, not leaving it absent, matters: once a parse error has left the
        // model absent, no policy document is recorded until it is set again.
        delegate.update = XQUpdateXMLModel{};
        delegate.currentElement.reset();
        // No policy address and skipping allowed; serve() sets the policy address when a case
        // needs one.
        manager->set(kAppID, std::nullopt, true);
    }
    // Undoes SetUp and every per-case override (main bundle, system version, session
    // configuration), so the next test or loop case sees defaults.
    void TearDown() override {
        Window::closeAll();
        Bundle::setMainForTesting(nullptr);
        ProcessInfo::processInfo().setOperatingSystemVersion(std::nullopt);
        URLSession::shared()->setConfigurationForTesting(URLSessionConfiguration::defaultConfiguration());
        UserResponses::shared().reset();
        Application::shared()->resetForTesting();
        Session::shared().reset();
    }

    // The running application: a bundle with this version and identifier.
    void runAs(const std::string& version, const std::string& bundleId = kBundleId) {
        // Each version gets its own bundle directory, so several runs in one test do not overwrite
        // each other.
        auto path = xqtest::makeAppBundle(home / ("Running/" + version), "Probe", bundleId, version);
        Bundle::setMainForTesting(Bundle::withPath(path));
    }
    void serve(Reply lookupReply, std::optional<Reply> policyReply = std::nullopt) {
        // The server's handler reads these replies under the same mutex, since requests can be
        // served while the main thread changes them.
        std::lock_guard lock(mutex);
        lookupReply_ = std::move(lookupReply);
        policyReply_ = policyReply;
        // The policy address is set only when a policy reply is given; otherwise the check fetches
        // no policy.
        manager->forceUpdateUrl = policyReply ? std::optional<std::string>(server.url("/policy.xml")) : std::nullopt;
    }

    // Runs the main run loop until no transfer is left and everything they handed the main queue ran.
    static void settle() {
        // The loop repeats because completions handed to the main queue can start new transfers,
        // such as the policy fetch after the lookup.
        auto busy = [] { return !URLSession::shared()->allTasks().empty(); };
        do {
            RunLoop::main().runUntil([&] { return !busy(); }, 60);
            RunLoop::main().runPending();
        } while (busy());
    }

    // One check, with `answer` given to any alert; what the user saw.
    Seen check(bool background, long answer = 1001) {
        UserResponses::shared().reset();
        // Every alert gets this answer. The tests show 1001 quits without opening the store, while
        // 1000 opens the store link.
        UserResponses::shared().setDefaultAnswer(UserResponse{answer, std::nullopt, {}});
        Application::shared()->resetForTesting();
        // The launch count is taken first, so `opened` lists only what this check launched.
        std::size_t launchesBefore = launcher.openedURLs().size();
        testing::internal::CaptureStdout();
        manager->checkForUpdates(background);
        settle();
        Seen seen;
        seen.output = testing::internal::GetCapturedStdout();
        seen.alerts = UserResponses::shared().presented();
        seen.terminated = Application::shared()->isTerminating();
        auto opened = launcher.openedURLs();
        seen.opened.assign(opened.begin() + static_cast<long>(launchesBefore), opened.end());
        for (const auto& window : Window::orderedWindows())
            if (auto controller = std::dynamic_pointer_cast<XQUpdateWindowController>(window->windowController()))
                seen.window = controller;
        if (seen.window) {
            // A window with its skip button hidden counts as the plain Window outcome.
            seen.shows = seen.window->vc()->skipBtn()->isHidden() ? Shows::Window : Shows::WindowWithSkip;
        } else if (seen.alerts.size() == 1) {
            const auto& alert = seen.alerts[0];
            // An alert with only an OK button is the latest-version alert; the others are told
            // apart by the start of their message. An alert matching none of these leaves the
            // outcome Nothing.
            if (alert.buttons == std::vector<std::string>{"OK"})
                seen.shows = Shows::Latest;
            else if (alert.message.starts_with("This version can no longer"))
                seen.shows = Shows::ForceUpdate;
            else if (alert.message.starts_with("This version of " + App_Name() + " has expired"))
                seen.shows = Shows::ExpiredVersion;
            else if (alert.message.starts_with("This version of " + App_Name() + " does not support"))
                seen.shows = Shows::ExpiredSystem;
        }
        // A check may show at most one alert, and never a window and an alert together.
        EXPECT_LE(seen.alerts.size(), 1u);
        EXPECT_FALSE(seen.window && !seen.alerts.empty()) << "a window and an alert at once";
        return seen;
    }
    void closeWindows() { Window::closeAll(); }

    xqtest::TempHome home;
    xqtest::InterfaceScope interface;
    xqtest::ManualClockScope clock;  // 2025-12-10 20:53:20 UTC, 04:53:20 on 11 December in Shanghai
    xqtest::LaunchRecorder launcher;
    // The locale variables are cleared and LANG is set to en_US, so lookups use the "us" region
    // and alert texts are English.
    xqtest::ScopedEnv language{"LANGUAGE", std::nullopt}, lcAll{"LC_ALL", std::nullopt},
        lcMessages{"LC_MESSAGES", std::nullopt}, lcTime{"LC_TIME", std::nullopt}, lang{"LANG", "en_US.UTF-8"};
    std::mutex mutex;
    // The default lookup reports 2.0, the same version as the running application.
    Reply lookupReply_ = Reply::json(lookup("2.0"));
    std::optional<Reply> policyReply_;
    Server server{[this](const Server::Request& request) {
        std::lock_guard lock(mutex);
        // Lookup requests match on the prefix because their query string varies. The "/moved"
        // targets answer the redirect cases, and the moved policy (minimum 9) forces an update.
        if (request.target.starts_with("/lookup?")) return lookupReply_;
        if (request.target == "/moved/lookup") return Reply::json(lookup("2.0.1"));
        if (request.target == "/policy.xml" && policyReply_) return *policyReply_;
        if (request.target == "/moved/policy.xml")
            return Reply::xml(policy({{"BundleId", kBundleId}, {"MiniVersion", "9"}}));
        // Anything else, including the policy when a case gives none, gets a 404.
        return Reply::text("not found", "text/html", 404);
    }};
    // Declared after `server`, because members are initialised in declaration order and this one
    // reads the server's authority.
    xqtest::ScopedEnv lookupHost{"XQ_STORE_LOOKUP_HOST", server.authority()};
    xqtest::ScopedEnv storeHost{"XQ_STORE_HOST", "apps.example"};
    std::shared_ptr<XQUpdateManager> manager = XQUpdateManager::shared().sharedFromThis<XQUpdateManager>();
};

TEST_F(UpdateCheckTest, SetBuildsTheStoreAddressesFromTheIdentifierAndTheRegion) {
    EXPECT_EQ(manager->appID, kAppID);
    EXPECT_EQ(manager->appStoreUrl, kStoreLink);
    EXPECT_EQ(manager->appUpdateUrl,
              "http://" + server.authority() + "/lookup?id=1234567890&country=us&entity=desktopSoftware");
    EXPECT_EQ(manager->appIntroduceUrl, "https://apps.apple.com/cn/app/id1234567890");
    EXPECT_EQ(manager->forceUpdateUrl, std::nullopt);
    EXPECT_TRUE(manager->isSkipEnable);

    {
        xqtest::ScopedEnv german{"LANG", "de_DE.UTF-8"}, noStore{"XQ_STORE_HOST", std::nullopt},
            noLookup{"XQ_STORE_LOOKUP_HOST", std::nullopt};
        // Without the host variables, the built-in store and lookup hosts are used, and de_DE
        // gives the region "de".
        manager->set("42", "https://example.com/policy.xml", false);
        EXPECT_EQ(manager->appStoreUrl, "itms-apps://apps.apple.com/cn/app/id42");
        EXPECT_EQ(manager->appUpdateUrl, "http://itunes.apple.com/lookup?id=42&country=de&entity=desktopSoftware");
        EXPECT_EQ(manager->forceUpdateUrl, "https://example.com/policy.xml");
        EXPECT_FALSE(manager->isSkipEnable);
    }
    {
        // A LANG with no region leaves the country parameter empty.
        xqtest::ScopedEnv noRegion{"LANG", "fr"};
        manager->set("7", std::nullopt, true);
        EXPECT_EQ(manager->appUpdateUrl,
                  "http://" + server.authority() + "/lookup?id=7&country=&entity=desktopSoftware");
    }
    // An empty identifier is stored, and the addresses stay as they were.
    manager->set("", std::nullopt, true);
    EXPECT_EQ(manager->appID, "");
    EXPECT_EQ(manager->appStoreUrl, "itms-apps://apps.example/cn/app/id7");
    // With an empty identifier a check shows nothing and sends no request.
    EXPECT_TRUE(check(false).shows == Shows::Nothing);
    EXPECT_TRUE(server.requests().empty()) << "no identifier, no request";
}

TEST_F(UpdateCheckTest, EachReplyAndPolicyLeadsToWhatTheUserSees) {
    const std::string expiredToday = "2025-12-11";  // today in Shanghai: that day began in the past
    struct Case {
        std::string what;
        Reply lookupReply;
        std::optional<Reply> policyReply = std::nullopt;
        bool background = false;
        Shows shows = Shows::Window;
        std::string running = "2.0";
        std::optional<OperatingSystemVersion> os = std::nullopt;
        std::string output = "";
        bool skipEnable = true;
        std::optional<std::string> skipped = std::nullopt;
        bool shortTimeout = false;
    };
    // Prepends a BundleId equal to the running application's, so the policy applies to it.
    auto owned = [&](std::vector<std::pair<std::string, std::string>> fields) {
        fields.insert(fields.begin(), {"BundleId", kBundleId});
        return Reply::xml(policy(fields));
    };
    // The message printed when the lookup body is not JSON. A JSON list prints nothing, while the
    // number 42 prints this line.
    const std::string notJSON =
        "JSON parsing error: The data couldn\u2019t be read because it isn\u2019t in the correct format.\n";
    const std::string padding(32 << 20, ' ');
    constexpr std::size_t kLimit = 4 << 20;
    // `json` (an object) with a leading padding field, `total` bytes long.
    auto padded = [](const std::string& json, std::size_t total) {
        const std::string head = R"({"padding":")", tail = R"(",)" + json.substr(1);
        return head + std::string(total - head.size() - tail.size(), ' ') + tail;
    };
    // Positional fields, in order: what, lookup reply, policy reply, background, outcome, running
    // version, system version, output, skip enabled, skipped version, short timeout.
    const std::vector<Case> cases = {
        {"2.0.0 is newer than 2.0", Reply::json(lookup("2.0.0"))},
        {"1.9 is older than 1.10", Reply::json(lookup("1.9")), {}, false, Shows::Latest, "1.10"},
        {"the same version", Reply::json(lookup("2.0")), {}, false, Shows::Latest},
        {"no result, foreground", Reply::json(lookup("3.0", "x", 0)), {}, false, Shows::Latest},
        {"no result, background", Reply::json(lookup("3.0", "x", 0)), {}, true, Shows::Nothing},
        {"no release notes, foreground", Reply::json(lookup("3.0", std::nullopt)), {}, false, Shows::Latest},
        {"no release notes, background", Reply::json(lookup("3.0", std::nullopt)), {}, true, Shows::Nothing},
        {"results not objects",
         Reply::json(R"({"resultCount":1,"results":[{"version":"3.0","releaseNotes":"x"},2]})"),
         {},
         false,
         Shows::Latest},
        {"resultCount a text",
         Reply::json(R"({"resultCount":"1","results":[{"version":"3.0","releaseNotes":"x"}]})"),
         {},
         false,
         Shows::Latest},
        {"resultCount a whole real",
         Reply::json(R"({"resultCount":1.0,"results":[{"version":"3.0","releaseNotes":"x"}]})")},
        {"no running version", Reply::json(lookup("3.0")), {}, false, Shows::Latest, ""},
        {"background offers skipping", Reply::json(lookup("3.0")), {}, true, Shows::WindowWithSkip},
        {"skipping switched off", Reply::json(lookup("3.0")), {}, true, Shows::Window, "2.0", {}, "", false},
        {"skipped version, background",
         Reply::json(lookup("3.0")),
         {},
         true,
         Shows::Nothing,
         "2.0",
         {},
         "",
         true,
         "3.0"},
        {"skipped version, foreground",
         Reply::json(lookup("3.0")),
         {},
         false,
         Shows::Window,
         "2.0",
         {},
         "",
         true,
         "3.0"},
        {"another version skipped",
         Reply::json(lookup("3.1")),
         {},
         true,
         Shows::WindowWithSkip,
         "2.0",
         {},
         "",
         true,
         "3.0"},
        // Faults of the network and of the lookup service.
        {"lookup not JSON",
         Reply::text("<html>busy</html>", "text/html"),
         {},
         false,
         Shows::Nothing,
         "2.0",
         {},
         notJSON},
        {"lookup status 500",
         Reply::text("Internal Server Error", "text/plain", 500),
         {},
         false,
         Shows::Nothing,
         "2.0",
         {},
         notJSON},
        {"lookup empty", Reply::json(""), {}, false, Shows::Nothing, "2.0", {}, notJSON},
        {"lookup a JSON list", Reply::json("[1,2]"), {}, false, Shows::Nothing},
        {"lookup a JSON number", Reply::json("42"), {}, false, Shows::Nothing, "2.0", {}, notJSON},
        {"lookup truncated", Reply::truncated(lookup("3.0").substr(0, 30), 200), {}, false, Shows::Nothing},
        {"lookup hangs up", Reply::closeWithoutReply(), {}, false, Shows::Nothing},
        {"lookup never answers", Reply::neverAnswer(), {}, false, Shows::Nothing, "2.0", {}, "", true, {}, true},
        {"lookup redirected", Reply::redirect("/moved/lookup")},
        // A reply is kept up to 4 MB once decoded; past that the transfer fails, however the body came.
        {"lookup huge",
         Reply::json(R"({"padding":")" + padding + R"(",)" + lookup("3.0").substr(1)),
         {},
         false,
         Shows::Nothing},
        {"lookup just under the limit", Reply::json(padded(lookup("3.0"), kLimit - 64))},
        {"lookup just over the limit", Reply::json(padded(lookup("3.0"), kLimit + 1)), {}, false, Shows::Nothing},
        {"lookup gzip", Reply::compressed(lookup("3.0"), "gzip")},
        {"lookup deflate", Reply::compressed(lookup("3.0"), "deflate")},
        {"lookup br", Reply::compressed(lookup("3.0"), "br")},
        {"lookup zstd", Reply::compressed(lookup("3.0"), "zstd")},
        {"lookup gzip of 16 MB", Reply::compressed(padded(lookup("3.0"), 16 << 20), "gzip"), {}, false, Shows::Nothing},
        {"lookup br of 16 MB", Reply::compressed(padded(lookup("3.0"), 16 << 20), "br"), {}, false, Shows::Nothing},
        {"lookup zstd of 16 MB", Reply::compressed(padded(lookup("3.0"), 16 << 20), "zstd"), {}, false, Shows::Nothing},
        {"lookup chunked without end", Reply::chunked(std::string(64 << 10, ' '), 1024), {}, false, Shows::Nothing},
        // The policy document.
        {"policy of another application", Reply::json(lookup("3.0")),
         Reply::xml(policy({{"BundleId", "org.other"}, {"ForceUpdateToTheLatest", "true"}}))},
        {"policy without identifier", Reply::json(lookup("3.0")),
         Reply::xml(policy({{"ForceUpdateToTheLatest", "true"}}))},
        {"force true", Reply::json(lookup("3.0")), owned({{"ForceUpdateToTheLatest", "true"}}), true,
         Shows::ForceUpdate},
        {"force 1", Reply::json(lookup("3.0")), owned({{"ForceUpdateToTheLatest", "1"}}), false, Shows::ForceUpdate},
        {"force yes", Reply::json(lookup("3.0")), owned({{"ForceUpdateToTheLatest", "yes"}}), false,
         Shows::ForceUpdate},
        {"force blank", Reply::json(lookup("3.0")), owned({{"ForceUpdateToTheLatest", " "}}), false,
         Shows::ForceUpdate},
        {"force -0", Reply::json(lookup("3.0")), owned({{"ForceUpdateToTheLatest", "-0"}})},
        {"force 0", Reply::json(lookup("3.0")), owned({{"ForceUpdateToTheLatest", "0"}})},
        {"force false", Reply::json(lookup("3.0")), owned({{"ForceUpdateToTheLatest", "false"}}), true,
         Shows::WindowWithSkip},
        {"force ignores the skipped version",
         Reply::json(lookup("3.0")),
         owned({{"ForceUpdateToTheLatest", "true"}}),
         true,
         Shows::ForceUpdate,
         "2.0",
         {},
         "",
         true,
         "3.0"},
        {"minimum is the running version", Reply::json(lookup("3.0")), owned({{"MiniVersion", "2.0"}})},
        {"minimum above the running version", Reply::json(lookup("3.0")), owned({{"MiniVersion", "2.0.1"}}), false,
         Shows::ForceUpdate},
        {"expired today in Shanghai", Reply::json(lookup("3.0")), owned({{"ExpiredDate", expiredToday}}), false,
         Shows::ExpiredVersion},
        {"expires tomorrow", Reply::json(lookup("3.0")), owned({{"ExpiredDate", "2025-12-12"}})},
        {"expiry with slashes", Reply::json(lookup("3.0")), owned({{"ExpiredDate", "2025/12/01"}})},
        {"expiry in words", Reply::json(lookup("3.0")), owned({{"ExpiredDate", "first of December"}})},
        {"system 14.0.0 past 14", Reply::json(lookup("3.0")), owned({{"ExpiredOSVersion", "14"}}), false,
         Shows::ExpiredSystem, "2.0", OperatingSystemVersion{14, 0, 0}},
        {"system 14.2.0 equal", Reply::json(lookup("3.0")), owned({{"ExpiredOSVersion", "14.2.0"}}), false,
         Shows::ExpiredSystem, "2.0", OperatingSystemVersion{14, 2, 0}},
        {"system 13.6.1 before 14", Reply::json(lookup("3.0")), owned({{"ExpiredOSVersion", "14"}}), false,
         Shows::Window, "2.0", OperatingSystemVersion{13, 6, 1}},
        {"expired system blank", Reply::json(lookup("3.0")), owned({{"ExpiredOSVersion", ""}, {"MiniVersion", "1"}})},
        {"policy missing", Reply::json(lookup("3.0")), Reply::text("gone", "text/plain", 404)},
        {"policy never answers",
         Reply::json(lookup("3.0")),
         Reply::neverAnswer(),
         false,
         Shows::Window,
         "2.0",
         {},
         "",
         true,
         {},
         true},
        {"policy redirected", Reply::json(lookup("3.0")), Reply::redirect("/moved/policy.xml"), false,
         Shows::ForceUpdate},
        {"policy truncated", Reply::json(lookup("3.0")),
         Reply::truncated("<XQUpdate><ForceUpdateToTheLatest>true", 100)},
        {"policy gzip", Reply::json(lookup("3.0")),
         Reply::compressed(owned({{"MiniVersion", "9"}}).body, "gzip", "application/xml"), false, Shows::ForceUpdate},
        {"policy gzip of 16 MB", Reply::json(lookup("3.0")),
         Reply::compressed("<XQUpdate><BundleId>" + kBundleId + "</BundleId><ForceUpdateToTheLatest>true" +
                               std::string(16 << 20, ' ') + "</ForceUpdateToTheLatest></XQUpdate>",
                           "gzip", "application/xml")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // SetUp and TearDown are called for each case, because the shared manager and application
        // carry state from one case to the next.
        SetUp();
        runAs(c.running);
        // Done after runAs, so the empty-version case replaces the bundle runAs made.
        if (c.running.empty()) Bundle::setMainForTesting(Bundle::withPath(home.path()));
        ProcessInfo::processInfo().setOperatingSystemVersion(c.os);
        manager->isSkipEnable = c.skipEnable;
        auto defaults = UserDefaults::standard();
        defaults->set(kXQUpdateSkipVersionKey, Value(c.skipped));
        defaults->synchronize();
        URLSessionConfiguration configuration;
        // Every case installs a fresh configuration; only the never-answering cases shorten the
        // request timeout.
        if (c.shortTimeout) configuration.timeoutIntervalForRequest = 0.3;
        URLSession::shared()->setConfigurationForTesting(configuration);
        serve(c.lookupReply, c.policyReply);

        auto seen = check(c.background);
        EXPECT_STREQ(name(seen.shows), name(c.shows));
        EXPECT_EQ(seen.output, c.output);
        bool forced =
            c.shows == Shows::ForceUpdate || c.shows == Shows::ExpiredVersion || c.shows == Shows::ExpiredSystem;
        // Only the forced and expired alerts end the application.
        EXPECT_EQ(seen.terminated, forced) << "the forced alerts end the application";
        EXPECT_TRUE(seen.opened.empty()) << "answered Quit";
        TearDown();
    }
}

TEST_F(UpdateCheckTest, AlertsCarryTheirTextsAndButtons) {
    struct Case {
        std::string what;
        std::optional<Reply> policyReply;
        std::string message;
        std::vector<std::string> buttons;
        bool newer = true;
    };
    auto owned = [](const std::string& field, const std::string& value) {
        return Reply::xml(policy({{"BundleId", kBundleId}, {field, value}}));
    };
    const std::vector<Case> cases = {
        {"force",
         owned("ForceUpdateToTheLatest", "true"),
         "This version can no longer be used. Please update to the latest version to go on.",
         {"Update", "Quit"}},
        {"expired",
         owned("ExpiredDate", "2025-01-01"),
         "This version of " + App_Name() + " has expired. Please download the latest version to go on using it.",
         {"Download", "Quit"}},
        {"system",
         owned("ExpiredOSVersion", "15"),
         "This version of " + App_Name() +
             " does not support your version of macOS any more. Please update to the latest version.",
         {"Update", "Quit"}},
        {"latest", std::nullopt, "2.0 is the latest version.", {"OK"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The model keeps fields from earlier documents, so each case starts from an empty one.
        manager->xmlDelegate()->update = XQUpdateXMLModel{};
        serve(Reply::json(lookup(c.newer ? "3.0" : "2.0")), c.policyReply);
        auto seen = check(false, 1001);
        ASSERT_EQ(seen.alerts.size(), 1u);
        EXPECT_EQ(seen.alerts[0].title, "Update");
        EXPECT_EQ(seen.alerts[0].message, c.message);
        EXPECT_EQ(seen.alerts[0].buttons, c.buttons);
        // Presenting the alert makes the application active.
        EXPECT_TRUE(Application::shared()->isActive());
    }
}

TEST_F(UpdateCheckTest, AForcedAlertOpensTheStoreOnlyWhenAskedAndAlwaysQuits) {
    serve(Reply::json(lookup("3.0")),
          Reply::xml(policy({{"BundleId", kBundleId}, {"ForceUpdateToTheLatest", "true"}})));
    auto quit = check(false, 1001);
    EXPECT_TRUE(quit.terminated);
    EXPECT_TRUE(quit.opened.empty());

    // Answering 1000 opens the store link, and the application still terminates.
    auto update = check(false, 1000);
    EXPECT_TRUE(update.terminated);
    EXPECT_EQ(update.opened, std::vector<std::string>{kStoreLink});

    // A store link that does not form is not opened; the application still quits.
    manager->appStoreUrl = "itms-apps://apps example/cn";
    auto broken = check(false, 1000);
    EXPECT_TRUE(broken.terminated);
    EXPECT_TRUE(broken.opened.empty());
}

TEST_F(UpdateCheckTest, ThePolicyModelKeepsEarlierFieldsAndAParseErrorEndsItForTheProcess) {
    // A later document without the element keeps the earlier value.
    serve(Reply::json(lookup("3.0")), Reply::xml(policy({{"BundleId", kBundleId}, {"MiniVersion", "2.5"}})));
    // A minimum of 2.5 is above the running 2.0, so the update is forced.
    EXPECT_STREQ(name(check(false).shows), name(Shows::ForceUpdate));
    serve(Reply::json(lookup("3.0")), Reply::xml(policy({{"BundleId", kBundleId}})));
    // The second document has no MiniVersion element, so the model keeps 2.5 and the update stays
    // forced.
    EXPECT_STREQ(name(check(false).shows), name(Shows::ForceUpdate));
    EXPECT_EQ(manager->xmlDelegate()->update->MiniVersion, "2.5");
    closeWindows();

    // A document that breaks half-way: the forcing field it had already given does not count.
    serve(
        Reply::json(lookup("3.0")),
        Reply::xml("<XQUpdate><ForceUpdateToTheLatest>true</ForceUpdateToTheLatest><MiniVersion>9</Mini></XQUpdate>"));
    // The closing tag does not match, so the parse fails, the model becomes absent, and the
    // ordinary window is shown.
    EXPECT_STREQ(name(check(false).shows), name(Shows::Window));
    EXPECT_FALSE(manager->xmlDelegate()->update.has_value());
    closeWindows();
    // From now on no document is recorded: a forcing one leads to the window.
    serve(Reply::json(lookup("3.0")),
          Reply::xml(policy({{"BundleId", kBundleId}, {"ForceUpdateToTheLatest", "true"}})));
    // Until the model is set again, later policy documents are not recorded and cannot force
    // anything.
    EXPECT_STREQ(name(check(false).shows), name(Shows::Window));
    EXPECT_FALSE(manager->xmlDelegate()->update.has_value());
}

TEST_F(UpdateCheckTest, SkippingAVersionSilencesLaterBackgroundChecksOfItOnly) {
    serve(Reply::json(lookup("3.0")));
    auto first = check(true);
    ASSERT_EQ(first.shows, Shows::WindowWithSkip);
    EXPECT_EQ(first.window->window()->title, "New Version Available: 3.0");
    // Clicking Skip closes the window and stores the skipped version.
    first.window->vc()->skipBtn()->performClick();
    EXPECT_TRUE(first.window->window()->isClosed());

    // Really on disk, in the standard preferences of the application.
    auto bytes = xqtest::readFile(UserDefaults::standard()->path());
    ASSERT_TRUE(bytes);
    auto stored = PropertyList::parse(std::string_view(*bytes));
    ASSERT_TRUE(stored && stored->dictionary());
    EXPECT_EQ(*(*stored)["XQUpdateSkipVersion"].string(), "3.0");
    EXPECT_TRUE(UserDefaults::standard()->path().ends_with("/Library/Preferences/" + kBundleId + ".plist"));

    EXPECT_EQ(check(true).shows, Shows::Nothing);
    auto foreground = check(false);
    EXPECT_EQ(foreground.shows, Shows::Window) << "a foreground check shows it, without the skip button";
    closeWindows();

    serve(Reply::json(lookup("3.1")));
    auto later = check(true);
    EXPECT_EQ(later.shows, Shows::WindowWithSkip);
    EXPECT_EQ(later.window->vc()->newVersion, "3.1");
}

TEST_F(UpdateCheckTest, TheUpdateButtonOpensTheStoreAndCloses) {
    serve(Reply::json(lookup("3.0")));
    for (bool configured : {true, false}) {
        SCOPED_TRACE(configured);
        // Without a store link, the Update button still closes the window but opens nothing.
        if (!configured) manager->appStoreUrl.reset();
        auto seen = check(false);
        ASSERT_TRUE(seen.window);
        std::size_t before = launcher.openedURLs().size();
        seen.window->vc()->updateBtn()->performClick();
        EXPECT_TRUE(seen.window->window()->isClosed());
        EXPECT_EQ(launcher.openedURLs().size() - before, configured ? 1u : 0u);
        if (configured) {
            EXPECT_EQ(launcher.openedURLs().back(), kStoreLink);
        }
    }
    auto seen = check(false);
    // Cancel closes the window without storing a skipped version.
    seen.window->vc()->cancelBtn()->performClick();
    EXPECT_TRUE(seen.window->window()->isClosed());
    EXPECT_FALSE(UserDefaults::standard()->string(kXQUpdateSkipVersionKey)) << "only skipping is remembered";
}

TEST_F(UpdateCheckTest, TheWindowIsCentredKeyAndInFrontWithTheReleaseNotes) {
    serve(Reply::json(lookup("3.0", "Line one.\nLine two.")));
    auto seen = check(false);
    ASSERT_TRUE(seen.window);
    auto window = seen.window->window();
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(window->isKeyWindow());
    EXPECT_EQ(Window::orderedWindows().front(), window);
    EXPECT_TRUE(Application::shared()->isActive());
    // The window's horizontal centre is where the interface scope's screen centres it.
    EXPECT_EQ(window->frame().midX(), 720);
    // The release notes are shown unchanged, line breaks included, both in the text view and in
    // info().
    EXPECT_EQ(seen.window->vc()->infoView()->string, "Line one.\nLine two.");
    EXPECT_EQ(seen.window->vc()->info(), "Line one.\nLine two.");
}

TEST(XQUpdateBoolValue, ReadsTheWayThePolicyDocumentIsMeant) {
    // Only "false" and integers equal to zero read as false. Zero may have a sign or many digits,
    // and a non-zero integer is true even when it overflows. Every other text reads as true,
    // including "no", "False", a blank, "1.0", a lone sign and " 0".
    const std::vector<std::pair<std::string, bool>> cases = {
        {"true", true},
        {"false", false},
        {"1", true},
        {"0", false},
        {"-0", false},
        {"+0", false},
        {"000", false},
        {"-3", true},
        {"+12", true},
        {"99999999999999999999999", true},
        {"00000000000000000000000", false},
        {"yes", true},
        {"no", true},
        {"", true},
        {" ", true},
        {"TRUE", true},
        {"False", true},
        {"1.0", true},
        {"+", true},
        {"-", true},
        {" 0", true},
    };
    for (const auto& [text, value] : cases) EXPECT_EQ(XQUpdateBoolValue(text), value) << '"' << text << '"';
}

TEST(XQUpdateXMLParserDelegate, FillsTheModelFromTheEventsItReads) {
    auto delegate = std::make_shared<XQUpdateXMLParserDelegate>();
    // Each call parses a new document with the same delegate, so its model carries over from one
    // parse to the next.
    auto parse = [&](const std::string& text) {
        XMLParser parser(Data::fromString(text));
        parser.delegate = delegate;
        return parser.parse();
    };
    // Any nesting, any root; attributes ignored; exact, case-sensitive names.
    EXPECT_TRUE(
        parse("<a><b x=\"1\"><Name>Probe</Name><bundleid>no</bundleid><BundleId>org.x</BundleId></b>"
              "<MiniVersion>1.2</MiniVersion><ExpiredDate>2026-01-01</ExpiredDate>"
              "<ExpiredOSVersion>12</ExpiredOSVersion><ForceUpdateToTheLatest>0</ForceUpdateToTheLatest></a>"));
    // Field order: Name, BundleId, MiniVersion, ExpiredOSVersion, ExpiredDate, force. Only
    // exact-case names count at any depth, so `bundleid` is skipped.
    XQUpdateXMLModel expected{"Probe", "org.x", "1.2", "12", "2026-01-01", false};
    EXPECT_EQ(delegate->update, expected);
    // After the last closing tag no element is current.
    EXPECT_FALSE(delegate->currentElement);
    // An empty element gives no text, so the field keeps its value; a later text replaces it.
    EXPECT_TRUE(parse("<r><MiniVersion></MiniVersion><Name>Other &amp; more</Name></r>"));
    expected.Name = "Other & more";
    EXPECT_EQ(delegate->update, expected);
    // Text of another element while a field's element is still open counts for that field.
    EXPECT_TRUE(parse("<r><Name>A<i>ignored</i>B</Name></r>"));
    // Text inside a nested element still goes to the open field. The "B" after </i> is dropped,
    // because no element is current then.
    EXPECT_EQ(delegate->update->Name, "A") << "after </i> no element is current";
    // An unclosed root fails the parse and leaves the model absent.
    EXPECT_FALSE(parse("<r><Name>C</Name>"));
    EXPECT_FALSE(delegate->update.has_value());
    // A later document that parses cleanly does not bring the model back.
    EXPECT_TRUE(parse("<r><Name>D</Name></r>"));
    EXPECT_FALSE(delegate->update.has_value()) << "absent for good";
}
