#include "XQKit/XQFileAccess.h"

#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <map>
#include <random>
#include <string_view>
#include <unordered_map>
#include <vector>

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

// The stored grant that covers `url`: the URL itself, then each folder above it, then the root. It
// points into the copy of the store it was found in, which the caller keeps while using it.
struct Grant {
    const Data& data;
    const std::string& key;
};

// A stored key longer than this (its path more than PATH_MAX bytes, or its text more than three times
// that, every byte percent-encoded) names no file the system could open: it is refused unread, so a
// hostile store costs no time.
constexpr std::size_t kMaximumGrantPath = PATH_MAX;
constexpr std::size_t kMaximumGrantKey = 3 * PATH_MAX + 64;

// The keys of one copy of the store that hold bookmark data, found by their text in time linear in the
// length of the URL asked about: the folders above a URL are prefixes of its text (plus its query
// and fragment, if any), so a rolling hash of the text gives every candidate's hash at once. The
// hash's base is random per index, so no stored text can be made to collide on purpose; a hash that
// matches is checked against the text.
class GrantIndex {
public:
    // Indexes `store`, which must outlive the index and stay unchanged while it is used.
    explicit GrantIndex(const Dictionary& store) {
        std::random_device seed;
        base_ = ((static_cast<std::uint64_t>(seed()) << 32) | seed()) | 1;
        for (const auto& entry : store)
            if (entry.second.data() && entry.first.size() <= kMaximumGrantKey) keys_.emplace(hash(entry.first), &entry);
    }

    std::optional<Grant> find(const URL& url) const {
        const std::string& text = url.absoluteString();
        if (text.size() > kMaximumGrantKey) return std::nullopt;
        const std::string path = url.percentEncodedPath();
        // The text is everything before the path, the path, then the query and fragment.
        const std::size_t tailBegin = std::min(text.find_first_of("?#"), text.size());
        if (path.size() > tailBegin || text.compare(tailBegin - path.size(), path.size(), path) != 0)
            return lookup(text, hash(text));
        const std::size_t pathBegin = tailBegin - path.size();
        const std::string_view tail = std::string_view(text).substr(tailBegin);
        // prefix[i]: the hash of the first i bytes; power[i]: base^i. The tables are kept per thread
        // between lookups, so a lookup allocates nothing once they have grown to a URL's length.
        thread_local std::vector<std::uint64_t> prefix, power;
        prefix.assign(text.size() + 1, 0);
        power.assign(text.size() + 1, 1);
        for (std::size_t i = 0; i < text.size(); ++i) {
            prefix[i + 1] = prefix[i] * base_ + static_cast<unsigned char>(text[i]) + 1;
            power[i + 1] = power[i] * base_;
        }
        const std::uint64_t tailHash = prefix[text.size()] - prefix[tailBegin] * power[tail.size()];
        auto candidate = [&](std::size_t pathLength) -> std::optional<Grant> {
            std::size_t head = pathBegin + pathLength;
            std::uint64_t h = prefix[head] * power[tail.size()] + tailHash;
            auto [first, last] = keys_.equal_range(h);
            for (auto it = first; it != last; ++it) {
                const std::string& key = it->second->first;
                if (key.size() == head + tail.size() && key.compare(0, head, text, 0, head) == 0 &&
                    std::string_view(key).substr(head) == tail)
                    return Grant{*it->second->second.data(), key};
            }
            return std::nullopt;
        };
        // A path given without its trailing slash may still name a folder, whose grant is stored under
        // the folder's URL: that form is looked at next, so the caller need not ask the file system.
        auto folderForm = [&]() -> std::optional<Grant> {
            const std::size_t head = tailBegin;
            std::uint64_t h =
                (prefix[head] * base_ + static_cast<unsigned char>('/') + 1) * power[tail.size()] + tailHash;
            auto [first, last] = keys_.equal_range(h);
            for (auto it = first; it != last; ++it) {
                const std::string& key = it->second->first;
                if (key.size() == head + 1 + tail.size() && key.compare(0, head, text, 0, head) == 0 &&
                    key[head] == '/' && std::string_view(key).substr(head + 1) == tail)
                    return Grant{*it->second->second.data(), key};
            }
            return std::nullopt;
        };
        // The same walk as taking away the last path component while the path is longer than the root.
        auto longerThanRoot = [&](std::size_t length) {
            return length > 3 || (length >= 2 && !(length == 3 && path[0] == '%'));
        };
        std::size_t length = path.size();
        while (longerThanRoot(length)) {
            if (auto grant = candidate(length)) return grant;
            if (length == path.size() && path.back() != '/')
                if (auto grant = folderForm()) return grant;
            std::size_t end = length;
            while (end > 1 && path[end - 1] == '/') --end;
            auto slash = path.rfind('/', end - 1);
            // A relative path has no folder above it to look at.
            if (slash == std::string::npos) return std::nullopt;
            length = slash + 1;
        }
        return candidate(length);
    }

private:
    std::uint64_t hash(std::string_view text) const {
        std::uint64_t h = 0;
        for (unsigned char c : text) h = h * base_ + c + 1;
        return h;
    }
    std::optional<Grant> lookup(const std::string& text, std::uint64_t h) const {
        auto [first, last] = keys_.equal_range(h);
        for (auto it = first; it != last; ++it)
            if (it->second->first == text) return Grant{*it->second->second.data(), it->second->first};
        return std::nullopt;
    }

    std::uint64_t base_ = 1;
    std::unordered_multimap<std::uint64_t, const Dictionary::value_type*> keys_;
};

std::optional<Data> makeBookmark(const URL& url) {
    std::string error;
    auto data = bookmarkData(url, BookmarkCreationOptions::WithSecurityScope, &error);
    if (!data) std::cout << "Error saving bookmark data: " << error << std::endl;
    return data;
}

// Opens access from a stored grant: resolving, replacing a stale grant, starting access.
enum class Restore { Failed, Opened, NotOpened };

// `bookmark`, when given, is `grant`'s data already read.
Restore restoreFrom(const Grant& grant, const Bookmark* bookmark = nullptr) {
    std::string error;
    auto failure = BookmarkResolutionFailure::NotABookmark;
    auto resolved = bookmark ? resolveBookmark(*bookmark, kResolutionOptions, &error, &failure)
                             : resolveBookmarkData(grant.data, kResolutionOptions, &error, &failure);
    if (!resolved) {
        std::cout << "Error resolving bookmark data: " << error << std::endl;
        // Only an item that is certainly gone (or data that can never resolve) loses its grant; one
        // that merely cannot be reached now keeps it for when it can.
        if (failure != BookmarkResolutionFailure::Unreachable) removeEntry(grant.key);
        return Restore::Failed;
    }
    if (resolved->isStale) {
        removeEntry(grant.key);
        auto fresh = makeBookmark(resolved->url);
        if (!fresh) return Restore::Failed;
        storeEntry(resolved->url.absoluteString(), *fresh);
    }
    // An item found where it was has just been looked at there.
    auto& access = SecurityScopedAccess::shared();
    bool opened = resolved->isStale ? access.startAccessing(resolved->url) : access.startAccessingFound(resolved->url);
    return opened ? Restore::Opened : Restore::NotOpened;
}

}  // namespace

// The bookmarks of the stored grants, read once for each state of the store. The store is a value of
// the preferences; holding it keeps its identity, so a store that is the same object is unchanged.
struct XQFileAccessGrants {
    Value store;
    std::optional<GrantIndex> index;
    std::map<std::string, std::optional<Bookmark>, std::less<>> bookmarks;

    const Bookmark* bookmark(const Grant& grant) {
        auto [it, added] = bookmarks.try_emplace(grant.key);
        if (added) it->second = readBookmark(grant.data);
        return it->second ? &*it->second : nullptr;
    }
};

namespace {

bool restore(XQFileAccessGrants& cache, const URL& url) {
    // A value of another kind reads as an empty store.
    auto stored = UserDefaults::standard()->object(kStoreKey);
    const Dictionary* store = stored.dictionary();
    if (!store) return false;
    if (store != cache.store.dictionary()) {
        cache.store = stored;
        cache.index.emplace(*cache.store.dictionary());
        cache.bookmarks.clear();
    }
    auto grant = cache.index->find(url);
    return grant && restoreFrom(*grant, cache.bookmark(*grant)) == Restore::Opened;
}

bool exists(const std::string& path) {
    struct stat st {};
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

XQFileAccess::XQFileAccess() : grants_(std::make_shared<XQFileAccessGrants>()) {
    // The object owns the action, so it never outlives this.
    defineAction("authRootPath", [this](const ObjectPtr& sender) { authRootPath(sender); });
    auto version = ProcessInfo::processInfo().operatingSystemVersion();
    rootPathAuthIsAvailable_ = rootPathAuthIsAvailableOn(version.majorVersion, version.minorVersion);
}

XQFileAccess& XQFileAccess::shared() {
    static const std::shared_ptr<XQFileAccess> instance = std::make_shared<XQFileAccess>();
    return *instance;
}

// The lookup finds a folder's grant from its path with or without the trailing slash, so the path
// is not looked at to tell a folder from a file: resolving the grant looks at what it names.
bool XQFileAccess::loadAccess(const std::string& path) { return loadAccess(URL::fileURLWithPath(path, false)); }
bool XQFileAccess::loadAccess(const URL& url) { return restore(*grants_, url); }

void XQFileAccess::loadAllAccessPath() {
    // One copy of the store, indexed once: each key then costs time linear in its length.
    auto store = readStore();
    GrantIndex index(store);
    for (const auto& [key, value] : store) {
        if (key.size() > kMaximumGrantKey) {
            std::cout << "Skipping a stored grant whose key is longer than " << kMaximumGrantKey << " bytes"
                      << std::endl;
            continue;
        }
        auto url = URL::parse(key);
        if (!url) continue;
        if (url->path().size() > kMaximumGrantPath) {
            std::cout << "Skipping a stored grant whose path is longer than " << kMaximumGrantPath << " bytes"
                      << std::endl;
            continue;
        }
        if (auto grant = index.find(*url)) restoreFrom(*grant);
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
    // A newer request takes the place of one still waiting: the earlier panel, whose answer could no
    // longer count, is taken away, and its caller is answered false (once the new panel is up) rather
    // than never.
    std::optional<XQFileAccessOpenPanelModel> replaced = std::move(openPanelModel_);
    if (replaced && replaced->openPanel) replaced->openPanel->close();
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
    if (replaced && replaced->completionHandler) replaced->completionHandler(false);
}

XQFileAccess::Prepared XQFileAccess::prepare(const URL& url) {
    Prepared prepared;
    std::string path = standardizedResolvingLinks(url.path());
    URL standardized = URL::fileURLWithPath(path);
    if (restore(*grants_, standardized)) {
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
        // The request goes on for the root folder with the same completion: it is carried over, not
        // replaced, so its caller hears only the outcome of the new panel.
        auto model = std::move(*self->openPanelModel_);
        self->openPanelModel_.reset();
        self->beginRequest(URL::fileURLWithPath("/", true), model.tempAuth, std::move(model.completionHandler));
    });
}

ViewPtr XQFileAccess::rootAccessoryView() {
    auto button =
        Button::withTitle(localized("Authorization root directory"), sharedFromThis<XQFileAccess>(), "authRootPath");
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
