/*
 * Builds the update window around an `XQUpdateViewController` and keeps its controller alive while
 * the window is open: `make` assembles the window and a self-reference, `configure` fills in the
 * title, notes, version and skip button, and `windowWillClose` drops the self-reference.
 */
#include "XQKit/XQUpdateWindowController.h"

#include "XQKit/XQUpdateManager.h"

using namespace platform;

namespace XQKit {

std::shared_ptr<XQUpdateWindowController> XQUpdateWindowController::make(std::weak_ptr<XQUpdateManager> manager) {
    auto vc = ViewController::make<XQUpdateViewController>();
    vc->updateManager = std::move(manager);
    auto window = Window::make({0, 0, 500, 300},
                               WindowStyleMask::Titled | WindowStyleMask::Closable | WindowStyleMask::Miniaturizable |
                                   WindowStyleMask::FullSizeContentView,
                               BackingStoreType::Buffered, true);
    window->titlebarAppearsTransparent = true;
    if (auto zoom = window->standardWindowButton(WindowButtonKind::Zoom)) zoom->setHidden(true);
    window->isOpaque = false;
    window->isMovableByWindowBackground = true;
    window->setContentViewController(vc);

    auto controller = WindowController::make<XQUpdateWindowController>(window);
    controller->vc_ = vc;
    // Without this cycle the controller would die as soon as its caller's pointer went, since
    // `showUpdateWindow` holds it only in a local.
    controller->keptWhileOpen_ = controller;
    window->setDelegate(controller);
    window->center();
    return controller;
}

void XQUpdateWindowController::configure(const std::string& newVersion, const std::string& info, bool showSkipButton) {
    if (window()) window()->title = XQUpdateLocalized("New version found") + ": " + newVersion;
    // The notes size the window the view already sits in, which `make` set up.
    vc_->setInfo(info);
    vc_->newVersion = newVersion;
    vc_->setShowSkipButton(showSkipButton);
}

void XQUpdateWindowController::windowWillClose(const WindowPtr&) {
    // A closed window is not shown again: the controller goes with it (once this call returns).
    auto self = std::move(keptWhileOpen_);
    keptWhileOpen_.reset();
}

}  // namespace XQKit
