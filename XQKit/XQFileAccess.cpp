#include "XQKit/XQFileAccess.h"

#include <sys/stat.h>

#include <filesystem>
#include <iostream>

#include "XQKit/AppInfo.h"
#include "XQKit/XQResourceBundle.h"
#include "platform/appkit/Application.h"
#include "platform/appkit/Button.h"
#include "platform/appkit/Color.h"
#include "platform/appkit/TextField.h"
#include "platform/appkit/View.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/ProcessInfo.h"
#include "platform/foundation/StringFormat.h"
#include "platform/foundation/URLBookmark.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/system/SecurityScopedAccess.h"

namespace XQKit {

using namespace platform;

namespace {

const std::string kTable = "XQFileAccess";
const std::string kStoreKey = "XQBookmarkDatas";
constexpr unsigned long kResolutionOptions =
    BookmarkResolutionOptions::WithSecurityScope | BookmarkResolutionOptions::WithoutUI;  // 1280

std::string localized(const std::string& key) { return XQResourceLocalized(kTable, kTable, key); }
std::string localizedFormat(const std::string& key) { return stringWithFormat(localized(key), {App_Name()}); }

// ---- the store ----

Dictionary readStore() {
    // A value of another kind reads as empty; it stays stored until the next change rewrites it.
    auto stored = UserDefaults::standard()->object(kStoreKey);
    const Dictionary* dictionary = stored.dictionary();
    return dictionary ? *dictionary : Dictionary{};
}

void writeStore(const Dictionary& store) {
    auto defaults = UserDefaults::standard();
    defaults->set(kStoreKey, Value(store));
    defaults->synchronize();
}

void removeEntry(const std::string& key) {
    auto store = readStore();
    store.erase(key);
    writeStore(store);
}

void storeEntry(const std::string& key, const Data& data) {
    auto store = readStore();
    store[key] = Value(data);
    writeStore(store);
}

// The stored grant that covers `url`: the URL itself, then each folder above it, then the root.
struct Grant {
    Data data;
    std::string key;
};

std::optional<Grant> findGrant(const URL& url) {
    auto store = readStore();
    auto lookup = [&](const URL& candidate) -> std::optional<Grant> {
        auto found = store.find(candidate.absoluteString());
        if (found == store.end() || !found->second.data()) return std::nullopt;
        return Grant{*found->second.data(), found->first};
    };
    URL current = url;
    while (current.path().size() > 1) {
        if (auto grant = lookup(current)) return grant;
        current = current.deletingLastPathComponent();
    }
    return lookup(current);
}

std::optional<Data> makeBookmark(const URL& url) {
    std::string error;
    auto data = bookmarkData(url, BookmarkCreationOptions::WithSecurityScope, &error);
    if (!data) std::cout << "Error saving bookmark data: " << error << std::endl;
    return data;
}

// Opens access from a stored grant: resolving, replacing a stale grant, starting access.
enum class Restore { Failed, Opened, NotOpened };

Restore restoreFrom(const Grant& grant) {
    std::string error;
    auto resolved = resolveBookmarkData(grant.data, kResolutionOptions, &error);
    if (!resolved) {
        std::cout << "Error resolving bookmark data: " << error << std::endl;
        removeEntry(grant.key);
        return Restore::Failed;
    }
    if (resolved->isStale) {
        removeEntry(grant.key);
        auto fresh = makeBookmark(resolved->url);
        if (!fresh) return Restore::Failed;
        storeEntry(resolved->url.absoluteString(), *fresh);
    }
    return SecurityScopedAccess::shared().startAccessing(resolved->url) ? Restore::Opened : Restore::NotOpened;
}

bool restore(const URL& url) {
    auto grant = findGrant(url);
    return grant && restoreFrom(*grant) == Restore::Opened;
}

bool exists(const std::string& path) {
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0;
}

std::string dropLastComponent(const std::string& path) {
    auto slash = path.find_last_of('/');
    if (slash == std::string::npos || slash == 0) return "/";
    return path.substr(0, slash);
}

// The path with "." and ".." removed and symbolic links of its existing part followed.
std::string standardizedResolvingLinks(const std::string& path) {
    std::error_code error;
    auto normal = std::filesystem::path(path).lexically_normal();
    auto resolved = std::filesystem::weakly_canonical(normal, error);
    std::string text = (error ? normal : resolved).string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return text.empty() ? "/" : text;
}

}  // namespace

bool XQFileAccessOpenPanelDelegate::panelShouldEnableURL(const OpenPanel&, const URL& candidate) {
    return candidate.pathComponents() == paths;
}

bool XQFileAccess::rootPathAuthIsAvailableOn(int major, int minor) {
    auto at = [&](int M, int m) { return major > M || (major == M && minor >= m); };
    if (at(15, 7)) return false;
    if (at(14, 8) && !at(15, 0)) return false;
    return true;
}

XQFileAccess::XQFileAccess() {
    // The object owns the action, so it never outlives this.
    defineAction("authRootPath", [this](const ObjectPtr& sender) { authRootPath(sender); });
    auto version = ProcessInfo::processInfo().operatingSystemVersion();
    rootPathAuthIsAvailable_ = rootPathAuthIsAvailableOn(version.majorVersion, version.minorVersion);
}

XQFileAccess& XQFileAccess::shared() {
    static const std::shared_ptr<XQFileAccess> instance = std::make_shared<XQFileAccess>();
    return *instance;
}

bool XQFileAccess::loadAccess(const std::string& path) { return loadAccess(URL::fileURLWithPath(path)); }
bool XQFileAccess::loadAccess(const URL& url) { return restore(url); }

void XQFileAccess::loadAllAccessPath() {
    auto store = readStore();
    for (const auto& [key, value] : store) {
        auto url = URL::parse(key);
        if (!url) continue;
        if (auto grant = findGrant(*url)) restoreFrom(*grant);
    }
}

bool XQFileAccess::requestAccess(const std::string& path, bool temp) {
    return requestAccess(URL::fileURLWithPath(path), temp);
}

bool XQFileAccess::requestAccess(const URL& url, bool temp) {
    auto prepared = prepare(url);
    if (prepared.opened) return true;
    Application::shared()->activate(true);
    long response = prepared.panel->runModal();
    if (response != 1 || !prepared.panel->url()) return false;
    return grant(*prepared.panel->url(), temp);
}

void XQFileAccess::requestAccess(const std::string& path, bool temp, std::function<void(bool)> completion) {
    requestAccess(URL::fileURLWithPath(path), temp, std::move(completion));
}

void XQFileAccess::requestAccess(const URL& url, bool temp, std::function<void(bool)> completion) {
    beginRequest(url, temp, std::move(completion));
}

void XQFileAccess::beginRequest(const URL& url, bool temp, std::function<void(bool)> completion) {
    auto prepared = prepare(url);
    if (prepared.opened) {
        if (completion) completion(true);
        return;
    }
    openPanelModel_ = XQFileAccessOpenPanelModel{prepared.panel, prepared.delegate, std::move(completion), temp};
    if (rootPathAuthIsAvailable_ && prepared.target != "/" && allowRootOption) {
        prepared.panel->accessoryView = rootAccessoryView();
        prepared.panel->isAccessoryViewDisclosed = true;
    }
    Application::shared()->activate(true);
    std::weak_ptr<XQFileAccess> weak = sharedFromThis<XQFileAccess>();
    std::weak_ptr<OpenPanel> weakPanel = prepared.panel;
    prepared.panel->begin([weak, weakPanel](long response) {
        auto self = weak.lock();
        auto panel = weakPanel.lock();
        // Only the request this panel belongs to is answered; a newer one has replaced it.
        if (!self || !panel || !self->openPanelModel_ || self->openPanelModel_->openPanel != panel) return;
        auto model = *self->openPanelModel_;
        bool result = false;
        if (response == 1 && panel->url()) result = self->grant(*panel->url(), model.tempAuth);
        if (model.completionHandler) model.completionHandler(result);
        if (self->openPanelModel_ && self->openPanelModel_->openPanel == panel) self->openPanelModel_.reset();
    });
}

XQFileAccess::Prepared XQFileAccess::prepare(const URL& url) {
    Prepared prepared;
    std::string path = standardizedResolvingLinks(url.path());
    URL standardized = URL::fileURLWithPath(path);
    if (restore(standardized)) {
        prepared.opened = true;
        return prepared;
    }
    std::string target = path;
    while (target.size() > 1 && !exists(target)) target = dropLastComponent(target);
    if (!rootPathAuthIsAvailable_) {
        std::vector<std::string> components;
        for (const auto& component : URL::fileURLWithPath(target).pathComponents())
            if (component != "/") components.push_back(component);
        if (components.empty())
            target = "/Users";
        else if (components[0] == "Users" && components.size() > 1)
            target = "/Users/" + components[1];
        else
            target = "/" + components[0];
    }
    URL targetURL = URL::fileURLWithPath(target);
    prepared.target = target;
    prepared.delegate = std::make_shared<XQFileAccessOpenPanelDelegate>(targetURL, targetURL.pathComponents());
    auto panel = OpenPanel::make();
    panel->canCreateDirectories = false;
    panel->canChooseFiles = true;
    panel->canChooseDirectories = true;
    panel->allowsMultipleSelection = false;
    panel->prompt = localized("File access prompt");
    panel->title = localized("File access title");
    panel->message = localizedFormat("File access message");
    panel->showsHiddenFiles = false;
    panel->isExtensionHidden = false;
    panel->directoryURL = targetURL;
    panel->delegate = prepared.delegate;
    prepared.panel = panel;
    return prepared;
}

bool XQFileAccess::grant(const URL& url, bool temp) {
    auto data = makeBookmark(url);
    if (!data) return false;
    if (!temp) storeEntry(url.absoluteString(), *data);
    return SecurityScopedAccess::shared().startAccessing(url);
}

void XQFileAccess::cancelAccess(const std::string& path) { cancelAccess(URL::fileURLWithPath(path)); }

void XQFileAccess::cancelAccess(const URL& url) {
    auto store = readStore();
    if (store.erase(url.absoluteString())) writeStore(store);
}

void XQFileAccess::cancelAllAccess() {
    auto defaults = UserDefaults::standard();
    defaults->removeObject(kStoreKey);
    defaults->synchronize();
}

void XQFileAccess::authRootPath(const ObjectPtr& sender) {
    if (auto control = std::dynamic_pointer_cast<Control>(sender)) control->setEnabled(false);
    if (openPanelModel_ && openPanelModel_->openPanel) openPanelModel_->openPanel->close();
    std::weak_ptr<XQFileAccess> weak = sharedFromThis<XQFileAccess>();
    dispatch::main().asyncAfter(0.2, [weak] {
        auto self = weak.lock();
        if (!self || !self->openPanelModel_ || !self->openPanelModel_->completionHandler) return;
        auto model = *self->openPanelModel_;
        self->beginRequest(URL::fileURLWithPath("/", true), model.tempAuth, model.completionHandler);
    });
}

ViewPtr XQFileAccess::rootAccessoryView() {
    auto button = Button::withTitle(localized("Authorization root directory"), sharedFromThis<XQFileAccess>(),
                                    "authRootPath");
    button->bezelColor = Color::controlAccent();
    auto label = TextField::wrappingLabelWithString(localizedFormat("Authorization root directory message"));
    auto container = View::make<View>();
    container->addSubview(button);
    container->addSubview(label);
    // Button 20 points in from the leading edge, label 10 points after it, both centred vertically;
    // the container is 30 points taller than the label.
    Size buttonSize = button->fittingSize();
    double labelWidth = 400;
    label->preferredMaxLayoutWidth = labelWidth;
    Size labelSize = label->fittingSize();
    double height = labelSize.height + 30;
    double width = 20 + buttonSize.width + 10 + labelSize.width + 20;
    container->setFrame({{0, 0}, {width, height}});
    button->setFrame({{20, (height - buttonSize.height) / 2}, buttonSize});
    label->setFrame({{20 + buttonSize.width + 10, (height - labelSize.height) / 2}, labelSize});
    return container;
}

}  // namespace XQKit
