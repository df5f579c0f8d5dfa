/*
 * Lays out and drives one permission row. Each getter builds its subview on first call, so
 * `didCreate`, `configure` and `layout` may reach them in any order. `didCreate` binds the action
 * names the buttons target and adds the subviews. `configure` fills them from the model and asks
 * `refreshState` for the granted state. Both buttons end in `openSetting`, which opens the
 * permission's pane through the owning manager, or through the shared manager when there is none.
 */
#include "XQKit/XQPermissionItem.h"

#include "XQKit/XQPermissionManager.h"

namespace XQKit {

using namespace platform;

const ImageViewPtr& XQPermissionItem::iconView() {
    if (!iconView_) {
        iconView_ = View::make<ImageView>();
        iconView_->imageScaling = ImageScaling::ProportionallyUpOrDown;
    }
    return iconView_;
}

const ButtonPtr& XQPermissionItem::checkBtn() {
    // The target is the row itself, reached by the action name that `didCreate` binds.
    if (!checkBtn_) checkBtn_ = Button::checkbox("", sharedFromThis<Object>(), "checkBtnClick");
    return checkBtn_;
}

const TextFieldPtr& XQPermissionItem::infoLabel() {
    if (!infoLabel_) {
        infoLabel_ = TextField::labelWithString("");
        infoLabel_->setFont(Font::systemFont(10));
        infoLabel_->textColor = Color::lightGray();
    }
    return infoLabel_;
}

const ButtonPtr& XQPermissionItem::authBtn() {
    if (!authBtn_) {
        authBtn_ = Button::withTitle(XQPermissionLocalized("Authorize"), sharedFromThis<Object>(), "authBtnClick");
        authBtn_->bezelColor = Color::controlAccent();
    }
    return authBtn_;
}

void XQPermissionItem::didCreate() {
    // The names are bound before the subviews are added, because adding them builds the buttons
    // that target these names.
    defineAction("checkBtnClick", [this](const ObjectPtr&) { checkBtnClick(); });
    defineAction("authBtnClick", [this](const ObjectPtr&) { authBtnClick(); });
    addSubview(iconView());
    addSubview(checkBtn());
    addSubview(infoLabel());
    addSubview(authBtn());
}

void XQPermissionItem::configure() {
    if (!model) return;
    switch (model->authType) {
        case XQPermissionAuthType::accessibility:
            iconView()->setImage(XQPermissionImage("Accessbility@2x.png"));
            checkBtn()->setTitle(XQPermissionLocalized("Accessibility permission authorization"));
            break;
        case XQPermissionAuthType::fullDiskAccess:
            iconView()->setImage(XQPermissionImage("Folder@2x.png"));
            checkBtn()->setTitle(XQPermissionLocalized("Full disk access authorization"));
            break;
        case XQPermissionAuthType::screenCapture:
            iconView()->setImage(XQPermissionImage("ScreenRecording@2x.png"));
            checkBtn()->setTitle(XQPermissionLocalized("Screen recording permission authorization"));
            break;
        case XQPermissionAuthType::none: break;
    }
    // An empty description leaves the label empty, and `layout` reads that to choose between the
    // two-line and the centred arrangement.
    if (!model->desc.empty()) infoLabel()->setStringValue("*" + model->desc);
    refreshState();
    setNeedsLayout(true);
}

std::shared_ptr<XQPermissionManager> XQPermissionItem::permissionManager() const {
    if (auto owner = manager.lock()) return owner;
    // The manager is held weakly, so when no owner is set or the owner is gone, the row falls back
    // to the shared instance.
    return XQPermissionManager::shared().sharedFromThis<XQPermissionManager>();
}

bool XQPermissionItem::refreshState() {
    // For `none` the expression stops before the manager is asked, because `isGranted` would
    // answer true for it.
    bool granted =
        model && model->authType != XQPermissionAuthType::none && permissionManager()->isGranted(model->authType);
    checkBtn()->setState(granted ? ControlState::On : ControlState::Off);
    authBtn()->setHidden(granted);
    return granted;
}

void XQPermissionItem::layout() {
    double W = bounds().width(), H = bounds().height();
    checkBtn()->sizeToFit();
    infoLabel()->sizeToFit();
    authBtn()->sizeToFit();
    bool hasInfo = !infoLabel()->stringValue().empty();

    // With a description and H = 60, the icon spans y 5–25, the check box centres on y 15 and the
    // label starts at y 35. Without one, the icon and check box both sit at y 20.
    Rect icon{0, hasInfo ? H / 2 - 25 : H / 2 - 10, 20, 20};
    iconView()->setFrame(icon);
    Size check = checkBtn()->frame().size;
    checkBtn()->setFrameOrigin({30, hasInfo ? icon.midY() - check.height / 2 : H / 2 - 10});
    infoLabel()->setFrameOrigin({30, H / 2 + 5});
    Size auth = authBtn()->frame().size;
    // The button is right-aligned to the row's width and centred vertically, whatever the
    // description.
    authBtn()->setFrameOrigin({W - auth.width, H / 2 - auth.height / 2});
}

void XQPermissionItem::openSetting() {
    if (!model) return;
    auto owner = permissionManager();
    switch (model->authType) {
        case XQPermissionAuthType::accessibility: owner->openPrivacyAccessibilitySetting(); break;
        case XQPermissionAuthType::fullDiskAccess: owner->openFullDiskAccessSetting(); break;
        case XQPermissionAuthType::screenCapture: owner->openScreenCaptureSetting(); break;
        case XQPermissionAuthType::none: break;
    }
}

void XQPermissionItem::checkBtnClick() {
    // The click toggled the box; the state is the test's to decide, at the next refresh.
    checkBtn()->setState(checkBtn()->state() == ControlState::Off ? ControlState::On : ControlState::Off);
    openSetting();
}

void XQPermissionItem::authBtnClick() { openSetting(); }

}  // namespace XQKit
