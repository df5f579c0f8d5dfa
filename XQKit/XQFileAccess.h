#pragma once

// Folder grants kept across launches. The user picks a folder once in an open panel restricted to
// exactly that folder; a security-scoped bookmark for it is stored in the standard preferences under
// "XQBookmarkDatas" (absolute URL text -> bookmark data), and later runs restore access from it
// without asking. A grant for a folder serves every path below it. Nothing here ever ends access it
// opened; cancelling only forgets stored grants.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/appkit/OpenPanel.h"
#include "platform/foundation/URL.h"
#include "platform/foundation/Value.h"
#include "platform/runtime/Object.h"

namespace XQKit {

// Enables in the panel only the folder asked for: a URL whose path components equal `paths`.
class XQFileAccessOpenPanelDelegate : public platform::Object, public platform::OpenPanelDelegate {
public:
    XQFileAccessOpenPanelDelegate(platform::URL url, std::vector<std::string> paths)
        : url(std::move(url)), paths(std::move(paths)) {}
    bool panelShouldEnableURL(const platform::OpenPanel& panel, const platform::URL& candidate) override;

    const platform::URL url;
    const std::vector<std::string> paths;
};

struct XQFileAccessGrants;

struct XQFileAccessOpenPanelModel {
    platform::OpenPanelPtr openPanel;
    std::shared_ptr<XQFileAccessOpenPanelDelegate> delegate;
    std::function<void(bool)> completionHandler;
    bool tempAuth = false;
};

class XQFileAccess : public platform::Object {
public:
    static XQFileAccess& shared();

    bool loadAccess(const std::string& path);
    bool loadAccess(const platform::URL& url);
    void loadAllAccessPath();
    // Restores from the store, else asks with a modal panel.
    bool requestAccess(const std::string& path, bool temp);
    bool requestAccess(const platform::URL& url, bool temp);
    // Restores from the store, else asks with a panel that does not block; `completion` gets the result.
    void requestAccess(const std::string& path, bool temp, std::function<void(bool)> completion);
    void requestAccess(const platform::URL& url, bool temp, std::function<void(bool)> completion);
    void cancelAccess(const std::string& path);
    void cancelAccess(const platform::URL& url);
    void cancelAllAccess();

    bool allowRootOption = false;
    bool rootPathAuthIsAvailable() const { return rootPathAuthIsAvailable_; }
    const std::optional<XQFileAccessOpenPanelModel>& openPanelModel() const { return openPanelModel_; }
    // The action of the "Authorization root directory" button.
    void authRootPath(const platform::ObjectPtr& sender);

    // The rule for a system version: false on 15.7 and later and on 14.8 up to 15.0.
    static bool rootPathAuthIsAvailableOn(int major, int minor);

    XQFileAccess();

private:
    struct Prepared {
        bool opened = false;
        platform::OpenPanelPtr panel;
        std::shared_ptr<XQFileAccessOpenPanelDelegate> delegate;
        std::string target;
    };
    Prepared prepare(const platform::URL& url);
    void beginRequest(const platform::URL& url, bool temp, std::function<void(bool)> completion);
    bool grant(const platform::URL& url, bool temp);
    platform::ViewPtr rootAccessoryView();

    bool rootPathAuthIsAvailable_ = true;
    std::optional<XQFileAccessOpenPanelModel> openPanelModel_;
    // The stored grants as last read, kept until the store changes.
    std::shared_ptr<XQFileAccessGrants> grants_;
};

}  // namespace XQKit
