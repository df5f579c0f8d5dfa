/*
 * Runs an update check as a chain of steps: `checkForUpdates` requests the store lookup,
 * `lookupFinished` and `readLookup` read the reply on the loader's thread and pick an `Offer`,
 * then `fetchPolicy`, `decide` and the show methods run on the main queue. Each step captures the
 * manager through a shared pointer, so it outlives the transfers, and passes the `Offer` along by
 * value. One policy handler, `xmlDelegate_`, serves every `decide`, so its model carries fields
 * from check to check. `set` must run first: it fills `appID` and the addresses the later steps
 * read.
 */
#include "XQKit/XQUpdateManager.h"

#include <cstdio>
#include <iostream>

#include "XQKit/AppInfo.h"
#include "XQKit/XQResourceBundle.h"
#include "XQKit/XQUpdateWindowController.h"
#include "platform/appkit/Alert.h"
#include "platform/appkit/Application.h"
#include "platform/appkit/Workspace.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/DateFormatter.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/JSON.h"
#include "platform/foundation/Locale.h"
#include "platform/foundation/ProcessInfo.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/StringCompare.h"
#include "platform/foundation/StringFormat.h"
#include "platform/foundation/URLSession.h"
#include "platform/foundation/UserDefaults.h"

using namespace platform;

namespace XQKit {

namespace {

const std::string kTable = "XQUpdateManager";

// An unset variable and one set to the empty text both give the fallback.
std::string hostFromEnvironment(const char* variable, const char* fallback) {
    auto value = ProcessInfo::processInfo().environmentValue(variable);
    return value && !value->empty() ? *value : fallback;
}

// A store lookup reply is a few kilobytes and a policy document less: anything longer than this,
// counted after the transfer's compression is undone, ends the transfer as a failure.
constexpr std::size_t kMaximumReplyLength = std::size_t(4) << 20;

// Every transfer in this file goes through here, so both the lookup and the policy document get
// the 4,194,304-byte limit.
URLRequest boundedRequest(const URL& url) {
    URLRequest request(url);
    request.maximumBodyLength = kMaximumReplyLength;
    return request;
}

std::string lowercase(std::string text) {
    // The cast to unsigned char keeps bytes above 127 from reaching `tolower` as negative values,
    // which it does not accept.
    for (auto& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The running application's version, read from its Info.plist at each call.
std::optional<std::string> runningVersion() {
    const auto& info = Bundle::main()->infoDictionary();
    auto it = info.find("CFBundleShortVersionString");
    // A missing key or a non-string value gives no version, and then `readLookup` offers nothing.
    if (it == info.end() || !it->second.string()) return std::nullopt;
    return *it->second.string();
}

// A warning-style modal alert in front of everything; answers the button's code.
long runAlert(const std::string& informativeText, const std::vector<std::string>& buttons) {
    // Activating first brings the application forward, so the modal alert is not hidden behind
    // another application's windows.
    Application::shared()->activate(true);
    auto alert = Alert::make();
    alert->alertStyle = AlertStyle::Warning;
    alert->messageText = XQUpdateLocalized("Kind tips");
    alert->informativeText = informativeText;
    for (const auto& title : buttons) alert->addButton(title);
    return alert->runModal();
}

}  // namespace

std::string XQUpdateLocalized(const std::string& key) { return XQResourceLocalized(kTable, kTable, key); }

std::string XQStoreHost() { return hostFromEnvironment("XQ_STORE_HOST", "apps.apple.com"); }
std::string XQStoreLookupHost() { return hostFromEnvironment("XQ_STORE_LOOKUP_HOST", "itunes.apple.com"); }
std::string XQStoreWebHost() { return hostFromEnvironment("XQ_STORE_WEB_HOST", "apps.apple.com"); }

// ---- the policy document ---------------------------------------------------------------------------

bool XQUpdateBoolValue(std::string_view text) {
    if (text == "true") return true;
    if (text == "false") return false;
    std::string_view digits = text;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) digits.remove_prefix(1);
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) return true;
    // Any non-zero digit makes a non-zero number, however long the text.
    return digits.find_first_not_of('0') != std::string_view::npos;
}

void XQUpdateXMLParserDelegate::didStartElement(XMLParser&, const std::string& elementName,
                                                const std::map<std::string, std::string>&) {
    currentElement = elementName;
}

void XQUpdateXMLParserDelegate::foundCharacters(XMLParser&, const std::string& string) {
    if (!update || !currentElement) return;
    const std::string& name = *currentElement;
    if (name == "Name")
        update->Name = string;
    else if (name == "BundleId")
        update->BundleId = string;
    else if (name == "MiniVersion")
        update->MiniVersion = string;
    else if (name == "ExpiredOSVersion")
        update->ExpiredOSVersion = string;
    else if (name == "ExpiredDate")
        update->ExpiredDate = string;
    else if (name == "ForceUpdateToTheLatest")
        update->ForceUpdateToTheLatest = XQUpdateBoolValue(string);
}

void XQUpdateXMLParserDelegate::didEndElement(XMLParser&, const std::string&) { currentElement.reset(); }

void XQUpdateXMLParserDelegate::parseErrorOccurred(XMLParser&, const XMLParseError&) { update.reset(); }

// ---- the manager -----------------------------------------------------------------------------------

XQUpdateManager& XQUpdateManager::shared() {
    // Created once, on first call, and never destroyed; it is held by a shared pointer because the
    // check's steps call `sharedFromThis` on it.
    static const std::shared_ptr<XQUpdateManager> manager = std::make_shared<XQUpdateManager>();
    return *manager;
}

XQUpdateManager::XQUpdateManager() : xmlDelegate_(std::make_shared<XQUpdateXMLParserDelegate>()) {}

void XQUpdateManager::set(const std::string& appID, const std::optional<std::string>& forceUpdate, bool isSkipEnable) {
    this->appID = appID;
    if (!appID.empty()) {
        // A locale with no region gives the empty text, so the lookup carries "country=" with no
        // value; a region of "US" becomes "country=us".
        std::string region = lowercase(Locale::current().regionCode().value_or(""));
        appStoreUrl = "itms-apps://" + XQStoreHost() + "/cn/app/id" + appID;
        appUpdateUrl =
            "http://" + XQStoreLookupHost() + "/lookup?id=" + appID + "&country=" + region + "&entity=desktopSoftware";
        appIntroduceUrl = "https://" + XQStoreWebHost() + "/cn/app/id" + appID;
    }
    forceUpdateUrl = forceUpdate;
    this->isSkipEnable = isSkipEnable;
}

void XQUpdateManager::checkForUpdates(bool background) {
    // Without an identifier, or with a lookup address that does not parse, the check ends
    // silently, even in the foreground.
    if (!appID || appID->empty()) return;
    auto url = appUpdateUrl ? URL::parse(*appUpdateUrl) : std::nullopt;
    if (!url) return;
    auto self = sharedFromThis<XQUpdateManager>();
    URLSession::shared()
        ->dataTask(
            boundedRequest(*url),
            [self, background](std::optional<Data> data, std::shared_ptr<URLResponse>, std::optional<URLError> error) {
                // Only whether an error arrived is passed on; the error itself and the response
                // are dropped.
                self->lookupFinished(data, error.has_value(), background);
            })
        ->resume();
}

// On the URL loader's thread: reads the reply and hands what follows to the main queue. A reply that
// cannot be read for any reason, memory running out included, offers nothing.
void XQUpdateManager::lookupFinished(const std::optional<Data>& data, bool failed, bool background) {
    try {
        readLookup(data, failed, background);
    } catch (const std::exception& e) {
        std::cout << "JSON parsing error: " << e.what() << std::endl;
    } catch (...) {
        std::cout << "JSON parsing error: " << std::endl;
    }
}

void XQUpdateManager::readLookup(const std::optional<Data>& data, bool failed, bool background) {
    // A failed transfer returns without the "latest version" alert, even for a foreground check.
    if (!data || failed) return;
    std::string error;
    auto json = jsonObject(*data, &error);
    if (!json) {
        std::cout << "JSON parsing error: " << error << std::endl;
        return;
    }
    if (!json->dictionary()) return;

    auto self = sharedFromThis<XQUpdateManager>();
    auto offer = [&]() -> std::optional<Offer> {
        auto count = (*json)["resultCount"].exactly<std::int64_t>();
        // The count must be an exact integer of at least 1; a count of 0, or 1.5, offers nothing.
        if (!count || *count < 1) return std::nullopt;
        const Array* results = (*json)["results"].array();
        if (!results || results->empty()) return std::nullopt;
        // One non-dictionary entry anywhere in the results rejects the whole reply, although only
        // the first entry is read.
        for (const auto& result : *results)
            if (!result.dictionary()) return std::nullopt;
        const std::string* version = results->front()["version"].string();
        const std::string* notes = results->front()["releaseNotes"].string();
        auto running = runningVersion();
        if (!version || !notes || !running) return std::nullopt;
        // Store version and running version must both be present, and `isNewerVersion` must accept
        // the store's one over the running one, before anything is offered.
        if (!isNewerVersion(*version, *running)) return std::nullopt;
        return Offer{*running, *version, *notes, background};
    }();
    if (offer) {
        dispatch::main().async([self, offer = *offer] { self->fetchPolicy(offer); });
    } else if (!background) {
        dispatch::main().async([self] { self->showLatestVersionAlert(); });
    }
}

void XQUpdateManager::fetchPolicy(const Offer& offer) {
    // With no policy address the offer goes straight to the update window without any forced
    // checks.
    if (!forceUpdateUrl || forceUpdateUrl->empty()) {
        showUpdateWindow(offer);
        return;
    }
    auto url = URL::parse(*forceUpdateUrl);
    if (!url) return;
    auto self = sharedFromThis<XQUpdateManager>();
    URLSession::shared()
        ->dataTask(
            boundedRequest(*url),
            [self, offer](std::optional<Data> data, std::shared_ptr<URLResponse>, std::optional<URLError> error) {
                bool failed = error.has_value();
                // The result hops to the main queue because `decide` touches the shared parser
                // handler and shows windows or alerts.
                dispatch::main().async(
                    [self, offer, data = std::move(data), failed] { self->decide(data, failed, offer); });
            })
        ->resume();
}

void XQUpdateManager::decide(const std::optional<Data>& data, bool failed, const Offer& offer) {
    // A failed or empty policy transfer never blocks the offer; the user still gets the ordinary
    // update window.
    if (!data || failed) {
        showUpdateWindow(offer);
        return;
    }
    XMLParser parser(*data);
    parser.delegate = xmlDelegate_;
    parser.parse();
    if (!xmlDelegate_->update) {
        showUpdateWindow(offer);
        return;
    }
    const XQUpdateXMLModel update = *xmlDelegate_->update;
    // An absent BundleId also differs here, so a document naming no application, or another one,
    // is ignored.
    if (update.BundleId != Bundle::main()->bundleIdentifier()) {
        showUpdateWindow(offer);
        return;
    }
    // Comparing the optional with true makes an absent flag count as false.
    if (update.ForceUpdateToTheLatest == true) {
        showForcedAlert(XQUpdateLocalized("Force Update Tips"), XQUpdateLocalized("Click to update"));
        return;
    }
    // The running version is below the minimum when `isNewerVersion` puts the minimum above it;
    // for example a minimum of 2.0 against a running 1.9.
    if (update.MiniVersion && isNewerVersion(*update.MiniVersion, offer.runningVersion)) {
        showForcedAlert(XQUpdateLocalized("Force Update Tips"), XQUpdateLocalized("Click to update"));
        return;
    }
    if (update.ExpiredDate && !update.ExpiredDate->empty()) {
        DateFormatter formatter(Locale("en_US_POSIX"), *TimeZone::withIdentifier("Asia/Shanghai"), "yyyy-MM-dd");
        // The day parses as its start in the formatter's zone, so the application expires as soon
        // as that day begins there; a date that does not parse is ignored.
        if (auto day = formatter.date(*update.ExpiredDate); day && RunLoop::main().date().timeIntervalSince(*day) > 0) {
            showForcedAlert(stringWithFormat(XQUpdateLocalized("Expire Tips"), {App_Name()}),
                            XQUpdateLocalized("Click to download"));
            return;
        }
    }
    if (update.ExpiredOSVersion) {
        // An empty ExpiredOSVersion ends the checks with the update window at once, so it skips
        // nothing but the final step.
        if (update.ExpiredOSVersion->empty()) {
            showUpdateWindow(offer);
            return;
        }
        auto os = ProcessInfo::processInfo().operatingSystemVersion();
        char system[64];
        std::snprintf(system, sizeof system, "%ld.%ld.%ld", static_cast<long>(os.majorVersion),
                      static_cast<long>(os.minorVersion), static_cast<long>(os.patchVersion));
        // The system expires when its version is equal to or above the document's, that is,
        // whenever the numeric comparison is not ascending.
        if (compareNumeric(system, *update.ExpiredOSVersion) != ComparisonResult::OrderedAscending) {
            showForcedAlert(stringWithFormat(XQUpdateLocalized("OS Expire Tips"), {App_Name()}),
                            XQUpdateLocalized("Click to update"));
            return;
        }
    }
    showUpdateWindow(offer);
}

void XQUpdateManager::showUpdateWindow(const Offer& offer) {
    if (offer.background) {
        auto skipped = UserDefaults::standard()->string(kXQUpdateSkipVersionKey);
        // Only background checks honour a skipped version; a foreground check shows the window
        // even for the version the user skipped.
        if (skipped && *skipped == offer.storeVersion) return;
    }
    // The controller is not kept here; it keeps itself alive until its window closes.
    auto controller = XQUpdateWindowController::make(sharedFromThis<XQUpdateManager>());
    // The skip button appears only for background checks, and only when `set` enabled it.
    controller->configure(offer.storeVersion, offer.releaseNotes, offer.background && isSkipEnable);
    const auto& window = controller->window();
    window->center();
    window->makeKeyAndOrderFront();
    Application::shared()->activate(true);
}

void XQUpdateManager::showForcedAlert(const std::string& informativeText, const std::string& firstButton) {
    long response = runAlert(informativeText, {firstButton, XQUpdateLocalized("Quit")});
    // Either answer ends the application; only the first button opens the store first, and an
    // address that does not parse opens nothing.
    if (response == ModalResponse::FirstButtonReturn) {
        if (auto url = appStoreUrl ? URL::parse(*appStoreUrl) : std::nullopt) Workspace::shared()->openURL(*url);
    }
    Application::shared()->terminate(nullptr);
}

void XQUpdateManager::showLatestVersionAlert() {
    auto version = runningVersion();
    // Without a readable running version the alert shows the bare "Latest version" text.
    std::string text =
        version ? *version + " " + XQUpdateLocalized("Latest version") : XQUpdateLocalized("Latest version");
    runAlert(text, {XQUpdateLocalized("Sure")});
}

}  // namespace XQKit
