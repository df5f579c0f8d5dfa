/*
 * Builds the floating permission window around a new `XQPermissionViewController` and keeps that
 * view controller in `permissionVc_`. The window controller becomes the window's delegate, so
 * every close, whether by the user or by code, reaches `closeHandler` through `windowWillClose`.
 */
#include "XQKit/XQPermissionWindowController.h"

#include "XQKit/XQPermissionManager.h"

namespace XQKit {

using namespace platform;

std::shared_ptr<XQPermissionWindowController> XQPermissionWindowController::make(
    std::weak_ptr<XQPermissionManager> manager) {
    auto vc = ViewController::make<XQPermissionViewController>();
    vc->permissionManager = std::move(manager);
    auto window = Window::make(Rect{},
                               WindowStyleMask::Titled | WindowStyleMask::Closable | WindowStyleMask::Miniaturizable |
                                   WindowStyleMask::FullSizeContentView,
                               BackingStoreType::Buffered, true);
    window->titlebarAppearsTransparent = true;
    window->title = XQPermissionLocalizedFormat("Permission Title");
    // Only zoom is hidden; the window stays closable and can be minimised.
    if (auto zoom = window->standardWindowButton(WindowButtonKind::Zoom)) zoom->setHidden(true);
    window->isOpaque = false;
    window->level = WindowLevel::Floating;
    window->isMovableByWindowBackground = true;

    auto controller = WindowController::make<XQPermissionWindowController>(window);
    controller->permissionVc_ = vc;
    // The window takes the size of the controller's view, 600 by 300 until the rows are known.
    window->setContentViewController(vc);
    // Without the delegate, closing from the title bar would not reach `closeHandler`.
    window->setDelegate(controller);
    window->center();
    return controller;
}

void XQPermissionWindowController::windowWillClose(const WindowPtr&) {
    if (closeHandler) closeHandler();
}

}  // namespace XQKit
