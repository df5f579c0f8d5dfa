#pragma once

// The content of the update window: the store's release notes in a borderless, scroller-less text
// area over a behind-window backdrop, and the "Skip This Version", "Cancel" and "Update" buttons
// along the bottom. Setting the notes measures them and sizes the window to fit, up to 600 points.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/appkit/Button.h"
#include "platform/appkit/ScrollView.h"
#include "platform/appkit/TextView.h"
#include "platform/appkit/ViewController.h"
#include "platform/appkit/VisualEffectView.h"

namespace XQKit {

class XQUpdateManager;

class XQUpdateViewController : public platform::ViewController {
public:
    XQUpdateViewController();

    const std::optional<std::string>& info() const { return info_; }
    // Puts the notes in the text view, measures them at 460 points wide and sizes the window. Notes
    // longer than 32 KB are measured on a background queue: until the height arrives on the main
    // queue the window is at its tallest (600 points).
    void setInfo(std::optional<std::string> info);
    // The offered version, written to the preferences by the skip action.
    std::optional<std::string> newVersion;
    // The manager whose store link the update action opens (the shared one when none was given).
    std::weak_ptr<XQUpdateManager> updateManager;
    bool showSkipButton() const { return showSkipButton_; }
    void setShowSkipButton(bool show);

    // Views, each made on first use.
    const platform::VisualEffectViewPtr& effectView();
    const platform::ScrollViewPtr& scrollView();
    const platform::TextViewPtr& infoView();
    const platform::ButtonPtr& skipBtn();
    const platform::ButtonPtr& cancelBtn();
    const platform::ButtonPtr& updateBtn();

    // The actions the buttons send, also reachable by name ("skip", "cancel", "update").
    void skip();
    void cancel();
    void update();

    void loadView() override;
    void viewDidLoad() override;
    void viewWillLayout() override;

private:
    void closeWindow();
    void setNotesHeight(double height);

    std::optional<std::string> info_;
    bool showSkipButton_ = true;
    std::uint64_t notesGeneration_ = 0;
    platform::VisualEffectViewPtr effectView_;
    platform::ScrollViewPtr scrollView_;
    platform::TextViewPtr infoView_;
    platform::ButtonPtr skipBtn_, cancelBtn_, updateBtn_;
};

using XQUpdateViewControllerPtr = std::shared_ptr<XQUpdateViewController>;

// The height of release notes laid out 460 points wide in `font`: measured whole when short, else
// as the sum of pieces cut at line breaks, so no single layout is large.
double XQUpdateNotesHeight(const std::string& text, const platform::FontPtr& font);

}  // namespace XQKit
