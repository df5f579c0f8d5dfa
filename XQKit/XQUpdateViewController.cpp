#include "XQKit/XQUpdateViewController.h"

#include <algorithm>
#include <limits>

#include "XQKit/XQUpdateManager.h"
#include "platform/appkit/Color.h"
#include "platform/appkit/Font.h"
#include "platform/appkit/Text.h"
#include "platform/appkit/Window.h"
#include "platform/appkit/Workspace.h"
#include "platform/foundation/ProcessInfo.h"
#include "platform/foundation/UserDefaults.h"

using namespace platform;

namespace XQKit {

namespace {

constexpr double kTextWidth = 460;
constexpr double kWindowWidth = 500;
constexpr double kMaximumWindowHeight = 600;

// Room around the notes: the title bar and the button row. The title bar of macOS 26 is shorter.
double chromeHeight() {
    return ProcessInfo::processInfo().isOperatingSystemAtLeast({26, 0, 0}) ? 85 : 100;
}

}  // namespace

XQUpdateViewController::XQUpdateViewController() {
    // The buttons reach the actions by name; they live inside the object, so they cannot outlive it.
    defineAction("skip", [this](const ObjectPtr&) { skip(); });
    defineAction("cancel", [this](const ObjectPtr&) { cancel(); });
    defineAction("update", [this](const ObjectPtr&) { update(); });
}

const VisualEffectViewPtr& XQUpdateViewController::effectView() {
    if (!effectView_) {
        effectView_ = View::make<VisualEffectView>();
        effectView_->blendingMode = VisualEffectBlendingMode::BehindWindow;
    }
    return effectView_;
}

const ScrollViewPtr& XQUpdateViewController::scrollView() {
    if (!scrollView_) {
        scrollView_ = View::make<ScrollView>();
        scrollView_->hasHorizontalScroller = false;
        scrollView_->hasVerticalScroller = false;
        scrollView_->drawsBackground = false;
        scrollView_->setDocumentView(infoView());
    }
    return scrollView_;
}

const TextViewPtr& XQUpdateViewController::infoView() {
    if (!infoView_) {
        infoView_ = View::make<TextView>();
        infoView_->font = Font::systemFont(13);
        infoView_->isEditable = false;
        infoView_->drawsBackground = false;
    }
    return infoView_;
}

const ButtonPtr& XQUpdateViewController::skipBtn() {
    if (!skipBtn_) skipBtn_ = Button::withTitle(XQUpdateLocalized("Skip This Version"), shared_from_this(), "skip");
    return skipBtn_;
}

const ButtonPtr& XQUpdateViewController::cancelBtn() {
    if (!cancelBtn_) cancelBtn_ = Button::withTitle(XQUpdateLocalized("Cancel"), shared_from_this(), "cancel");
    return cancelBtn_;
}

const ButtonPtr& XQUpdateViewController::updateBtn() {
    if (!updateBtn_) {
        updateBtn_ = Button::withTitle(XQUpdateLocalized("Update"), shared_from_this(), "update");
        updateBtn_->bezelColor = Color::controlAccent();
    }
    return updateBtn_;
}

void XQUpdateViewController::loadView() { setView(View::make({0, 0, kWindowWidth, 300})); }

void XQUpdateViewController::viewDidLoad() {
    for (const ViewPtr& subview : std::initializer_list<ViewPtr>{effectView(), scrollView(), skipBtn(), cancelBtn(),
                                                                 updateBtn()})
        view()->addSubview(subview);
}

void XQUpdateViewController::viewWillLayout() {
    const Rect bounds = view()->bounds();
    const double W = bounds.width(), H = bounds.height();
    effectView()->setFrame(bounds);
    for (const auto& button : {skipBtn(), cancelBtn(), updateBtn()}) button->sizeToFit();
    const Rect update = updateBtn()->frame();
    updateBtn()->setFrameOrigin({W - 20 - update.width(), 10});
    cancelBtn()->setFrameOrigin({updateBtn()->frame().minX() - 5 - cancelBtn()->frame().width(), 10});
    skipBtn()->setFrameOrigin({20, 10});
    const double y = 10 + update.height() + 10;
    scrollView()->setFrame({20, y, W - 40, H - y - 40});
}

void XQUpdateViewController::setInfo(std::optional<std::string> info) {
    info_ = std::move(info);
    const std::string text = info_.value_or("");
    infoView()->string = text;
    const double h =
        boundingRect(text, infoView()->font, {kTextWidth, std::numeric_limits<double>::infinity()}).height();
    infoView()->setFrame({0, 0, kTextWidth, h});
    if (auto window = view()->window()) {
        window->setFrame({0, 0, kWindowWidth, std::min(h + chromeHeight(), kMaximumWindowHeight)}, true);
        window->center();
    }
}

void XQUpdateViewController::setShowSkipButton(bool show) {
    showSkipButton_ = show;
    skipBtn()->setHidden(!show);
}

void XQUpdateViewController::closeWindow() {
    if (auto window = view()->window()) window->close();
}

void XQUpdateViewController::skip() {
    auto self = sharedFromThis<XQUpdateViewController>();  // closing the window may release the controller
    closeWindow();
    auto defaults = UserDefaults::standard();
    defaults->set(kXQUpdateSkipVersionKey, Value(newVersion));
    defaults->synchronize();
}

void XQUpdateViewController::cancel() {
    auto self = sharedFromThis<XQUpdateViewController>();
    closeWindow();
}

void XQUpdateViewController::update() {
    auto self = sharedFromThis<XQUpdateViewController>();
    auto manager = updateManager.lock();
    const auto& link = (manager ? *manager : XQUpdateManager::shared()).appStoreUrl;
    if (auto url = link ? URL::parse(*link) : std::nullopt) Workspace::shared()->openURL(*url);
    closeWindow();
}

}  // namespace XQKit
