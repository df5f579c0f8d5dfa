/*
 * Builds and lays out the content of the permission window. Each subview is made lazily by its
 * getter and added once by `loadView`. `reloadItems` replaces the box's rows with one
 * `XQPermissionItem` per model and resizes the window. `refreshItems` asks every row to retest and
 * fires `allAuthPassedHandler` when none fails, and `viewDidLayout` places everything top-down in
 * the flipped root. The buttons reach their actions by name through the table set up in the
 * constructor, and the actions find the manager through `owner()`, which falls back to the shared
 * manager.
 */
#include "XQKit/XQPermissionViewController.h"

#include <limits>

#include "XQKit/XQPermissionManager.h"
#include "platform/appkit/Application.h"
#include "platform/appkit/Window.h"
#include "platform/appkit/Workspace.h"
#include "platform/foundation/Bundle.h"

namespace XQKit {

using namespace platform;

// ---- box ------------------------------------------------------------------------------------------

void XQPermissionBoxView::didCreate() {
    Box::didCreate();
    boxType = BoxType::Custom;
    title = "";
    titlePosition = TitlePosition::NoTitle;
    cornerRadius = 15;
    borderWidth = 0;
    contentViewMargins = {0, 0};
    updateFillColor();
}

void XQPermissionBoxView::viewDidChangeEffectiveAppearance() { updateFillColor(); }

void XQPermissionBoxView::updateFillColor() {
    // `bestMatch` picks the nearer of the two appearances; no match counts as light.
    auto match = Appearance::applicationEffective()->bestMatch({AppearanceName::DarkAqua, AppearanceName::Aqua});
    bool dark = match && *match == AppearanceName::DarkAqua;
    fillColor = dark ? Color::white(0, 0.15) : Color::white(1, 0.4);
    setNeedsDisplay(true);
}

// ---- view controller ------------------------------------------------------------------------------

XQPermissionViewController::XQPermissionViewController() {
    // These names are the targets the buttons below are built with, so a button's action string
    // must match one of them.
    defineAction("displayInFinder", [this](const ObjectPtr&) { displayInFinder(); });
    defineAction("lookTutorialVideo", [this](const ObjectPtr&) { lookTutorialVideo(); });
    defineAction("quitApp", [this](const ObjectPtr&) { quitApp(); });
    defineAction("skip", [this](const ObjectPtr&) { skip(); });
}

const VisualEffectViewPtr& XQPermissionViewController::effectView() {
    if (!effectView_) {
        effectView_ = View::make<VisualEffectView>();
        effectView_->blendingMode = VisualEffectBlendingMode::BehindWindow;
    }
    return effectView_;
}

const TextFieldPtr& XQPermissionViewController::titleLabel() {
    if (!titleLabel_) {
        titleLabel_ = TextField::wrappingLabelWithString(XQPermissionLocalizedFormat("Permission sub Title"));
        titleLabel_->setFont(Font::systemFont(15));
        titleLabel_->alignment = TextAlignment::Center;
    }
    return titleLabel_;
}

const ButtonPtr& XQPermissionViewController::openBtn() {
    if (!openBtn_) {
        // The image helper answers an empty image rather than null when the file is missing, so
        // the template flag below is always set on an object.
        auto image = XQPermissionImage("search_finder@2x.png");
        image->isTemplate = true;
        // `sharedFromThis` needs this controller to be owned by a shared pointer, which holds once
        // `make` has built it and `loadView` calls the getters.
        openBtn_ = Button::withImage(image, sharedFromThis<Object>(), "displayInFinder");
        openBtn_->setBordered(false);
        openBtn_->toolTip = XQPermissionLocalized("Display in Finder");
    }
    return openBtn_;
}

const std::shared_ptr<XQPermissionBoxView>& XQPermissionViewController::box() {
    if (!box_) box_ = View::make<XQPermissionBoxView>();
    return box_;
}

const ButtonPtr& XQPermissionViewController::lookBtn() {
    if (!lookBtn_) {
        lookBtn_ = Button::withTitle(XQPermissionLocalized("View permission setting tutorail"),
                                     sharedFromThis<Object>(), "lookTutorialVideo");
        lookBtn_->bezelColor = Color::controlAccent();
        // Decided once: a link set later does not bring the button back.
        auto manager = owner();
        // Hidden when there is no manager, no link, or an empty link.
        lookBtn_->setHidden(!manager || !manager->tutorialLink || manager->tutorialLink->empty());
    }
    return lookBtn_;
}

const ButtonPtr& XQPermissionViewController::quitBtn() {
    if (!quitBtn_) quitBtn_ = Button::withTitle(XQPermissionLocalized("Quit App"), sharedFromThis<Object>(), "quitApp");
    return quitBtn_;
}

const ButtonPtr& XQPermissionViewController::skipBtn() {
    if (!skipBtn_) skipBtn_ = Button::withTitle(XQPermissionLocalized("Skip"), sharedFromThis<Object>(), "skip");
    return skipBtn_;
}

void XQPermissionViewController::loadView() {
    // The 600 by 300 size is what the window first takes; `reloadItems` later changes only the
    // height.
    auto root = View::make<XQPermissionView>({0, 0, 600, 300});
    setView(root);
    // Each getter builds its view on first call; the order is the stacking order, with the effect
    // view at the back.
    for (const ViewPtr& subview :
         std::vector<ViewPtr>{effectView(), titleLabel(), openBtn(), box(), lookBtn(), quitBtn(), skipBtn()})
        root->addSubview(subview);
}

std::vector<XQPermissionItemPtr> XQPermissionViewController::items() {
    std::vector<XQPermissionItemPtr> rows;
    // Only `XQPermissionItem` children count. Their order is the order `reloadItems` added them,
    // which is the models' order.
    for (const auto& subview : box()->contentView()->subviews())
        if (auto row = std::dynamic_pointer_cast<XQPermissionItem>(subview)) rows.push_back(row);
    return rows;
}

double XQPermissionViewController::windowHeight(std::size_t count) const {
    double n = static_cast<double>(count);
    // Example with the defaults and 2 rows: 25 * 3 + 50 * 2 + 180 = 355. The box takes 175 of it,
    // and the 180 points hold what sits above and below the box.
    return itemSpace * (n + 1) + itemHeight * n + 180;
}

void XQPermissionViewController::reloadItems() {
    const auto& content = box()->contentView();
    // The old rows go first, so a second reload does not double them.
    for (const auto& row : items()) row->removeFromSuperview();
    for (const auto& model : authTypes) {
        auto row = View::make<XQPermissionItem>();
        row->model = model;
        // The rows get the weak pointer as it was given, not the `owner()` fallback.
        row->manager = permissionManager;
        row->configure();
        content->addSubview(row);
    }
    // Before the view is in a window there is nothing to resize. The window keeps its origin and
    // width, and only its height changes.
    if (auto window = view()->window()) {
        Rect frame = window->frame();
        frame.size.height = windowHeight(authTypes.size());
        window->setFrame(frame, true);
    }
    view()->setNeedsLayout(true);
}

void XQPermissionViewController::refreshItems() {
    // The all-passed callback may close the window that owns this controller.
    auto self = sharedFromThis<XQPermissionViewController>();
    bool allGranted = true;
    // One test per row: the answer the row shows is the one that counts.
    for (const auto& row : items())
        if (!row->refreshState()) allGranted = false;
    if (allGranted && allAuthPassedHandler) allAuthPassedHandler();
}

void XQPermissionViewController::viewDidLayout() {
    const auto& root = view();
    double W = root->bounds().width();
    double n = static_cast<double>(authTypes.size());

    effectView()->setFrame(root->bounds());
    openBtn()->setFrame({W - 26, 8, 18, 18});

    // The width is capped at W - 80 and the height is unbounded, so the label wraps with at least
    // 40 points each side.
    Size title = titleLabel()->sizeThatFits({W - 80, std::numeric_limits<double>::infinity()});
    titleLabel()->setFrame({W / 2 - title.width / 2, 60, title.width, title.height});

    // The box starts 20 points below the title. Its height is `windowHeight` less 180, for example
    // 175 for 2 rows.
    box()->setFrame({40, titleLabel()->frame().maxY() + 20, W - 80, itemSpace * (n + 1) + itemHeight * n});
    box()->contentView()->setFrame(box()->contentRect());
    // The content view is not flipped: walking from the last row up puts the first model on top.
    double contentWidth = box()->contentView()->bounds().width();
    double offset = itemSpace;
    auto rows = items();
    // Example with 2 rows: the last row gets y = 25 and the first gets 25 + 50 + 25 = 100, which
    // is higher on screen.
    for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
        (*it)->setFrame({30, offset, contentWidth - 60, itemHeight});
        offset = (*it)->frame().maxY() + itemSpace;
    }

    Rect boxFrame = box()->frame();
    // Sizing first is needed so the widths read below are the fitted ones.
    for (const auto& button : {lookBtn(), quitBtn(), skipBtn()}) button->sizeToFit();
    // The root is flipped, so this is 10 points below the box.
    double top = boxFrame.maxY() + 10;
    lookBtn()->setFrameOrigin({boxFrame.minX(), top});
    skipBtn()->setFrameOrigin({boxFrame.maxX() - skipBtn()->frame().width(), top});
    // The skip button is right-aligned with the box, quit sits 5 points to its left, and the
    // tutorial button is left-aligned.
    quitBtn()->setFrameOrigin({skipBtn()->frame().minX() - 5 - quitBtn()->frame().width(), top});
}

std::shared_ptr<XQPermissionManager> XQPermissionViewController::owner() const {
    if (auto manager = permissionManager.lock()) return manager;
    // `sharedFromThis` on the shared manager assumes it is held by a shared pointer.
    return XQPermissionManager::shared().sharedFromThis<XQPermissionManager>();
}

void XQPermissionViewController::displayInFinder() {
    // Opens Finder with the application's own bundle selected.
    Workspace::shared()->activateFileViewerSelecting({URL::fileURLWithPath(Bundle::main()->bundlePath())});
}

void XQPermissionViewController::lookTutorialVideo() {
    auto manager = owner();
    if (!manager || !manager->tutorialLink) return;
    // A link that does not parse as a URL does nothing.
    if (auto url = URL::parse(*manager->tutorialLink)) Workspace::shared()->openURL(*url);
}

void XQPermissionViewController::quitApp() {
    // The handler runs before termination is requested, so the owner can react first.
    if (quitHandler) quitHandler();
    Application::shared()->terminate(sharedFromThis<Object>());
}

void XQPermissionViewController::skip() {
    // Only reports the skip; ending the flow or closing the window is left to the handler.
    if (skipHandler) skipHandler();
}

}  // namespace XQKit
