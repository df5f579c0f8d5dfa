/*
 * Reads facts about the running application, the console user and installed applications, and
 * starts or opens other applications through the shared workspace. Each read-once getter keeps a
 * function-local static that is set on its first call, so later changes to the bundle or system
 * are not seen; the other queries ask again on every call. AppUrl picks one installed copy, with
 * SelectAppUrl on newer systems, and AppIsInstalled and the bundle-identifier overloads of
 * AppInfoValue and AppVersion all go through it. RunAppWithName and RunAppWithBundleID look
 * through the running applications first and launch only when none matches.
 */
#include "XQKit/AppInfo.h"

#include <pwd.h>

#include <algorithm>
#include <array>

#include "XQKit/XQLog.h"
#include "platform/appkit/Appearance.h"
#include "platform/appkit/Desktop.h"
#include "platform/appkit/Workspace.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/ProcessInfo.h"
#include "platform/foundation/StringCompare.h"
#include "platform/foundation/Unicode.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/system/Session.h"

namespace XQKit {

using platform::Bundle;
using platform::URL;
using platform::Workspace;

namespace {

// Gives empty text both when the key is missing and when its value is not a string, so callers
// cannot tell these cases apart.
std::string infoText(const char* key) {
    const auto& info = Bundle::main()->infoDictionary();
    auto it = info.find(key);
    return it != info.end() && it->second.string() ? *it->second.string() : std::string();
}

// Uses the last of the URLs the file manager returns for the directory, with any "~" expanded;
// gives empty text when there are none.
std::string lastSearchPath(platform::SearchPathDirectory directory) {
    auto urls = platform::FileManager::defaultManager().urls(directory);
    if (urls.empty()) return {};
    return platform::expandingTildeInPath(urls.back().path());
}

// A path that contains this text anywhere counts as a development build, and AppUrl and
// SelectAppUrl skip it.
constexpr std::string_view kDeveloperBuilds = "/Library/Developer/Xcode/";

}  // namespace

const std::string& APP_Version() {
    // Set once, on the first call; a version that is missing then stays empty for the life of the
    // process.
    static const std::string value = infoText("CFBundleShortVersionString");
    return value;
}

const std::string& APP_Build_Number() {
    static const std::string value = infoText("CFBundleVersion");
    return value;
}

const std::string& App_Name() {
    // Tries the keys in this order: display name in the localized table, display name in the plain
    // table, then name in the localized table, then name in the plain table. The first string
    // found wins.
    static const std::string value = [] {
        auto bundle = Bundle::main();
        auto localized = bundle->localizedInfoDictionary();
        const auto& info = bundle->infoDictionary();
        for (const char* key : {"CFBundleDisplayName", "CFBundleName"}) {
            for (const platform::Dictionary* table : std::array<const platform::Dictionary*, 2>{&localized, &info}) {
                auto it = table->find(key);
                if (it != table->end() && it->second.string()) return *it->second.string();
            }
        }
        return std::string();
    }();
    return value;
}

const std::string& Bundle_Id() {
    // A bundle with no identifier yields empty text, and that empty text is cached.
    static const std::string value = Bundle::main()->bundleIdentifier().value_or("");
    return value;
}

const std::string& System_OS_Version() {
    static const std::string value = platform::ProcessInfo::processInfo().operatingSystemVersionNumbers();
    return value;
}

std::optional<std::int64_t> OwnerAccountID() {
    // The account that owns the executable file. The value is absent when there is no executable
    // path or its attributes cannot be read, and that absence is cached too.
    static const std::optional<std::int64_t> value = []() -> std::optional<std::int64_t> {
        auto executable = Bundle::main()->executablePath();
        if (!executable) return std::nullopt;
        auto attributes = platform::FileManager::defaultManager().attributesOfItem(*executable);
        return attributes ? attributes->ownerAccountID : std::nullopt;
    }();
    return value;
}

bool SystemIsDarkTheme() {
    // Only a string default equal to "dark", ignoring ASCII case, counts as dark. A missing key
    // means the light style.
    auto style = platform::UserDefaults::globalDomain()->object("AppleInterfaceStyle");
    const std::string* text = style.string();
    return text && platform::equalsIgnoringASCIICase(*text, "dark");
}

bool AppIsDarkTheme() {
    // Asks which of dark aqua and aqua the effective appearance matches best. Without an effective
    // appearance the answer is false.
    auto appearance = platform::Appearance::applicationEffective();
    return appearance && appearance->bestMatch({platform::AppearanceName::DarkAqua, platform::AppearanceName::Aqua}) ==
                             platform::AppearanceName::DarkAqua;
}

std::string DocumentPath() { return lastSearchPath(platform::SearchPathDirectory::Document); }
std::string LibraryPath() { return lastSearchPath(platform::SearchPathDirectory::Library); }
std::string CachePath() { return lastSearchPath(platform::SearchPathDirectory::Caches); }

std::optional<std::string> BundlePath(const std::string& name) { return Bundle::main()->pathForResource(name); }

std::optional<std::string> GUIUserName() {
    auto user = platform::Session::shared().consoleUser();
    // The console user named "loginWindow", exactly as written, is treated as having no GUI user.
    if (!user || *user == "loginWindow") return std::nullopt;
    return user;
}

std::optional<std::string> GUIUserDisplayName() {
    auto user = GUIUserName();
    if (!user) return std::nullopt;
    // Looks up the user by name, then again by that entry's uid, and answers with the last path
    // component of the home directory, e.g. "/Users/example" gives "example".
    const passwd* entry = getpwnam(user->c_str());
    if (!entry) return std::nullopt;
    entry = getpwuid(entry->pw_uid);
    if (!entry || !entry->pw_dir || !*entry->pw_dir) return std::nullopt;
    std::string home = entry->pw_dir;
    // A home with no '/' is returned whole, because npos + 1 wraps to 0.
    return home.substr(home.rfind('/') + 1);
}

std::optional<URL> SelectAppUrl(const std::vector<URL>& urls, const std::function<std::string(const URL&)>& versionOf) {
    // Holds a pointer into `urls`, which outlives the loop, so the chosen URL is copied out of the
    // caller's vector.
    struct Copy {
        const URL* url;
        std::string path, version;
    };
    std::vector<Copy> kept;
    for (const auto& url : urls) {
        std::string path = url.path();
        // `versionOf` is called only for copies that are not development builds.
        if (path.find(kDeveloperBuilds) == std::string::npos) kept.push_back({&url, std::move(path), versionOf(url)});
    }
    // With "newer" as the ordering, the highest version comes first, and equal versions keep their
    // input order. Example: "2.0" in a home folder and "1.5" under /Applications sort as [2.0,
    // 1.5], and the loop below still returns the 1.5 copy.
    std::stable_sort(kept.begin(), kept.end(),
                     [](const Copy& a, const Copy& b) { return platform::isNewerVersion(a.version, b.version); });
    for (const auto& copy : kept)
        if (copy.path.rfind("/Applications", 0) == 0) return *copy.url;
    // Every copy was a development build, or there were none.
    if (kept.empty()) return std::nullopt;
    return *kept.front().url;
}

std::optional<URL> AppUrl(const std::string& bundleId) {
    auto workspace = Workspace::shared();
    // On 12 and later, all copies are listed and one is chosen among them.
    if (platform::ProcessInfo::processInfo().isOperatingSystemAtLeast({12, 0, 0})) {
        auto urls = workspace->urlsForApplications(bundleId);
        if (urls.empty()) return std::nullopt;
        // The workspace's index already holds each copy's version; no Info.plist is read again.
        return SelectAppUrl(urls, [&](const URL& url) {
            if (auto version = workspace->versionOfApplication(url)) return *version;
            // Falls back to reading the copy's Info.plist, and then to "0" so that copies without
            // a version sort last.
            return AppVersion(url).value_or("0");
        });
    }
    // Older systems give a single URL. If it is a development build, the answer is absent; no
    // other copy is searched.
    auto url = workspace->urlForApplication(bundleId);
    if (!url || url->path().find(kDeveloperBuilds) != std::string::npos) return std::nullopt;
    return url;
}

bool AppIsInstalled(const std::string& bundleId) {
    auto url = AppUrl(bundleId);
    // The chosen copy must also still exist on disk.
    return url && platform::FileManager::defaultManager().fileExists(url->path());
}

std::optional<std::string> AppInfoValue(const std::string& key, const URL& appUrl) {
    auto bundle = Bundle::withURL(appUrl);
    // Absent when the bundle cannot be made, has no info dictionary, or the key is missing or not
    // a string.
    if (!bundle || !bundle->hasInfo()) return std::nullopt;
    const auto& info = bundle->infoDictionary();
    auto it = info.find(key);
    if (it == info.end() || !it->second.string()) return std::nullopt;
    return *it->second.string();
}

std::optional<std::string> AppInfoValue(const std::string& key, const std::string& bundleId) {
    auto url = AppUrl(bundleId);
    if (!url) return std::nullopt;
    return AppInfoValue(key, *url);
}

std::optional<std::string> AppVersion(const std::string& bundleId) {
    return AppInfoValue("CFBundleShortVersionString", bundleId);
}
std::optional<std::string> AppVersion(const URL& url) { return AppInfoValue("CFBundleShortVersionString", url); }

bool AppIsRunning(const std::string& bundleId) {
    for (const auto& app : Workspace::shared()->runningApplications())
        if (app->bundleIdentifier == bundleId) return true;
    return false;
}

void RunAppWithName(const std::string& name, double delay, std::function<void()> success) {
    // The captured references are used only before this function returns. With a positive delay,
    // `success` runs later on the main queue; otherwise it runs at once on the calling thread.
    auto callBack = [&] {
        if (!success) return;
        if (delay > 0)
            platform::dispatch::main().asyncAfter(delay, success);
        else
            success();
    };
    for (const auto& app : Workspace::shared()->runningApplications()) {
        // Matches the localized name exactly; an app that is already running gets `success`
        // without being launched.
        if (app->localizedName == name) {
            callBack();
            return;
        }
    }
    // When the launch fails, `success` is never called.
    if (!Workspace::shared()->launchApplication(name)) return;
    callBack();
}

void RunAppWithBundleID(const std::string& bundleId, std::optional<std::vector<std::string>> arguments, bool activates,
                        std::function<void(bool)> completion) {
    // An app that is already running reports true; `arguments` and `activates` are not applied to
    // it.
    if (AppIsRunning(bundleId)) {
        if (completion) completion(true);
        return;
    }
    auto workspace = Workspace::shared();
    // On 11 and later the app is opened by URL, and `completion` runs from the workspace's
    // callback: it is true only when an app came back with no error.
    if (platform::ProcessInfo::processInfo().isOperatingSystemAtLeast({11, 0, 0})) {
        auto url = workspace->urlForApplication(bundleId);
        if (!url) {
            if (completion) completion(false);
            return;
        }
        platform::OpenConfiguration configuration;
        configuration.activates = activates;
        configuration.arguments = arguments.value_or(std::vector<std::string>{});
        workspace->openApplication(
            *url, configuration,
            [completion](std::shared_ptr<platform::RunningApplication> app, std::optional<std::string> error) {
                if (completion) completion(app && !error);
            });
        return;
    }
    // Older systems: launch by identifier (asynchronous launch, with or without activation).
    bool launched = workspace->launchApplication(bundleId, arguments.value_or(std::vector<std::string>{}));
    // The app is brought to the front only when the launch reported success.
    if (launched && activates) platform::Desktop::shared().setFrontmostApplication(bundleId);
    if (completion) completion(launched);
}

bool OpenUrl(const std::string& text) {
    // The text is logged before it is parsed, so text that does not parse is logged as well.
    XQLog(XQLogAt("OpenUrl(_:)"), "Open url: " + text);
    auto url = URL::parse(text);
    if (!url) return false;
    return Workspace::shared()->openURL(*url);
}

}  // namespace XQKit
