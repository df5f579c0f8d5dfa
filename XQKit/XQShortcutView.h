#pragma once

// The control with which the user sets a global shortcut: a button showing the shortcut (or a
// prompt) and, while recording, two small image buttons to end recording or delete the shortcut.
// Clicking the button starts recording; the next acceptable key combination becomes the view's
// shortcut and is reported through `changedHandler`. While recording, the view's shortcut is paused
// in the hot-key manager, every candidate is checked with the manager's rules, and refusals beep and
// show a one-second error HUD. The view never registers the new shortcut: it unregisters the replaced
// one and leaves registration to the handler's owner.
//
// Main thread only.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "XQKit/XQShortcut.h"
#include "XQKit/XQShortcutManager.h"
#include "platform/appkit/Button.h"
#include "platform/appkit/View.h"

namespace XQKit {

class XQShortcutView;
using XQShortcutViewPtr = std::shared_ptr<XQShortcutView>;

class XQShortcutView : public platform::View {
public:
    using ChangedHandler = std::function<void(const XQShortcutViewPtr& view, const XQShortcutPtr& shortcut)>;

    ~XQShortcutView() override;

    const XQShortcutPtr& shortcut() const { return shortcut_; }
    void setShortcut(const XQShortcutPtr& shortcut);
    ChangedHandler changedHandler;
    const XQShortcutConfigPtr& config() const { return config_; }
    void setConfig(const XQShortcutConfigPtr& config);

    const platform::ButtonPtr& shortcutBtn();
    const platform::ButtonPtr& recoverBtn();
    const platform::ButtonPtr& clearBtn();
    const std::vector<platform::ObjectPtr>& monitorArr() const { return monitorArr_; }

    bool recording() const { return recording_; }
    // Every assignment runs the recording update.
    void setRecording(bool recording);

    // Actions (also callable by name: "beginEdit:", "recoverShortcut", "clearShortcut").
    void beginEdit(const platform::ObjectPtr& sender);
    void recoverShortcut();
    void clearShortcut();

    void layout() override;
    bool wantsUpdateLayer() const override { return true; }
    void updateLayer() override;
    void didCreate() override;

    // The configuration in force: the view's own, else the manager's.
    XQShortcutConfigPtr effectiveConfig() const;

private:
    void addMonitors();
    void removeMonitors();
    void updateBtnsImage();
    void updateBtnTitle();
    void setShortcutButton(const std::string& title, const std::optional<std::string>& toolTip);
    platform::EventPtr handleKey(const platform::EventPtr& event);
    void showError(const std::string& key);
    void deleteShortcut();

    XQShortcutPtr shortcut_;
    XQShortcutConfigPtr config_;
    platform::ButtonPtr shortcutBtn_, recoverBtn_, clearBtn_;
    std::vector<platform::ObjectPtr> monitorArr_;
    bool recording_ = false;
};

}  // namespace XQKit
