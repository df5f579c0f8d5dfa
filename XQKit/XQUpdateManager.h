#pragma once

// The update checker. An application configures the shared manager once with its store identifier,
// the address of an optional update-policy document and whether background checks may offer
// "Skip This Version", then calls `checkForUpdates(background)` whenever it likes:
//
//     XQUpdateManager::shared().set("1234567890", "https://example.com/policy.xml", true);
//     XQUpdateManager::shared().checkForUpdates(true);
//
// A check asks the store lookup service whether a newer version is published. If one is, the policy
// document may force the update (or declare this version or this system expired) — then a modal
// alert sends the user to the store and the application quits — and otherwise the update window
// offers the new version. A foreground check with nothing newer says so in an alert; a background
// check stays silent. The lookup reply is read on the URL loader's thread; the rest runs on the main
// queue. A lookup reply or policy document longer than 4 MB once decoded is a failed transfer, and a
// reply that cannot be read for any reason offers no update.
//
// The store's hosts can be pointed elsewhere (a test server, a mirror) with environment variables,
// read by `set`:
//   XQ_STORE_HOST          store-app links ("itms-apps://<host>/..."), default apps.apple.com
//   XQ_STORE_LOOKUP_HOST   the lookup service ("http://<host>/lookup?..."), default itunes.apple.com
//   XQ_STORE_WEB_HOST      the store's web pages ("https://<host>/..."), default apps.apple.com

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/XMLParser.h"
#include "platform/runtime/Object.h"

namespace XQKit {

// The standard-preferences key holding the store version the user chose to skip.
inline const std::string kXQUpdateSkipVersionKey = "XQUpdateSkipVersion";

// The text for `key` in the "XQUpdateManager" string table (the key itself when there is none).
std::string XQUpdateLocalized(const std::string& key);

// The store hosts, as the environment sets them at this call.
std::string XQStoreHost();
std::string XQStoreLookupHost();
std::string XQStoreWebHost();

// What an update-policy document says; a field is absent until a document supplies it.
struct XQUpdateXMLModel {
    std::optional<std::string> Name;
    std::optional<std::string> BundleId;
    std::optional<std::string> MiniVersion;
    std::optional<std::string> ExpiredOSVersion;
    std::optional<std::string> ExpiredDate;
    std::optional<bool> ForceUpdateToTheLatest;
    friend bool operator==(const XQUpdateXMLModel&, const XQUpdateXMLModel&) = default;
};

// How a policy document's text reads as a bool: "true" and "false", a decimal integer with an
// optional sign (zero is false), and anything else, the empty text included, true.
bool XQUpdateBoolValue(std::string_view text);

// Fills the model from the parser's events. The model lives as long as the handler: a field keeps
// its value until a later document has the element again, and after a parse error the model is gone
// for good.
class XQUpdateXMLParserDelegate : public platform::Object, public platform::XMLParserDelegate {
public:
    std::optional<XQUpdateXMLModel> update = XQUpdateXMLModel{};
    std::optional<std::string> currentElement;

    void didStartElement(platform::XMLParser&, const std::string& elementName,
                         const std::map<std::string, std::string>& attributes) override;
    void foundCharacters(platform::XMLParser&, const std::string& string) override;
    void didEndElement(platform::XMLParser&, const std::string& elementName) override;
    void parseErrorOccurred(platform::XMLParser&, const platform::XMLParseError& error) override;
    void parserDidEndDocument(platform::XMLParser&) override {}
};

class XQUpdateManager : public platform::Object {
public:
    static XQUpdateManager& shared();

    std::optional<std::string> appID;
    bool isSkipEnable = false;
    std::optional<std::string> forceUpdateUrl;
    std::optional<std::string> appStoreUrl;
    std::optional<std::string> appUpdateUrl;
    std::optional<std::string> appIntroduceUrl;
    const std::shared_ptr<XQUpdateXMLParserDelegate>& xmlDelegate() const { return xmlDelegate_; }

    // Stores the identifier and builds the three store addresses from it (left as they were when it is
    // empty), the policy address and the skip switch. Meant for the main thread, before checks.
    void set(const std::string& appID, const std::optional<std::string>& forceUpdate, bool isSkipEnable);
    // Starts a check and returns at once.
    void checkForUpdates(bool background);

    XQUpdateManager();

private:
    struct Offer {
        std::string runningVersion;
        std::string storeVersion;
        std::string releaseNotes;
        bool background = false;
    };
    void lookupFinished(const std::optional<platform::Data>& data, bool failed, bool background);
    void readLookup(const std::optional<platform::Data>& data, bool failed, bool background);
    void fetchPolicy(const Offer& offer);
    void decide(const std::optional<platform::Data>& data, bool failed, const Offer& offer);
    void showUpdateWindow(const Offer& offer);
    void showForcedAlert(const std::string& informativeText, const std::string& firstButton);
    void showLatestVersionAlert();

    std::shared_ptr<XQUpdateXMLParserDelegate> xmlDelegate_;
};

}  // namespace XQKit
