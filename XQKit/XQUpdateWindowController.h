#pragma once

// The update window: a 500 by 300 point titled window with a transparent title bar and a full-size
// content view, around an `XQUpdateViewController`. One is made for every offer; it keeps itself
// alive while its window is open and lets go when the window closes, so nobody else has to hold it.

#include <memory>
#include <string>

#include "XQKit/XQUpdateViewController.h"
#include "platform/appkit/Window.h"
#include "platform/appkit/WindowController.h"

namespace XQKit {

class XQUpdateWindowController : public platform::WindowController, public platform::WindowDelegate {
public:
    // Builds the window and its content controller, centred. The controller gets `manager` (the
    // shared one when absent) from the start, so it never reaches for the shared manager while that
    // manager is making the window.
    static std::shared_ptr<XQUpdateWindowController> make(std::weak_ptr<XQUpdateManager> manager = {});

    const XQUpdateViewControllerPtr& vc() const { return vc_; }
    // Titles the window "<New version found>: <newVersion>", shows the notes (sizing the window) and
    // shows or hides the skip button.
    void configure(const std::string& newVersion, const std::string& info, bool showSkipButton);

    void windowWillClose(const platform::WindowPtr& window) override;

private:
    XQUpdateViewControllerPtr vc_;
    std::shared_ptr<XQUpdateWindowController> keptWhileOpen_;
};

using XQUpdateWindowControllerPtr = std::shared_ptr<XQUpdateWindowController>;

}  // namespace XQKit
