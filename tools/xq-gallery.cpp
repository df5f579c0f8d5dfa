// xq-gallery: renders every screen and component of the library to PNG files in a folder, so that a
// person can look at them.
//
//   xq-gallery [--dark] [--x11] [FOLDER]      (FOLDER defaults to "gallery")
//
// With --x11 each screen is also opened as a real window on the X server at DISPLAY, and what the
// server shows of it is written beside the PNG as NAME.x11.png, so the two can be compared.
//
// Each entry below makes a window or a view; it is laid out and rendered at the screen's scale. The
// program runs inside an application bundle of its own ("XQKit Gallery"), so the screens show a real
// application's name and icon. It prints the path of each file written, and the window's title
// when it has one.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/appkit/Alert.h"
#include "platform/appkit/Box.h"
#include "platform/appkit/GraphicsContext.h"
#include "platform/appkit/ImageView.h"
#include "platform/appkit/KeyCodes.h"
#include "platform/appkit/Button.h"
#include "platform/appkit/ProgressIndicator.h"
#include "platform/appkit/Renderer.h"
#include "platform/appkit/TextField.h"
#include "platform/appkit/VisualEffectView.h"
#include "platform/appkit/Window.h"
#include "platform/appkit/DesktopDriver.h"
#include "platform/foundation/RunLoop.h"
#include "platform/system/Session.h"
#include "XQKit/ColorExtension.h"
#include "XQKit/ImageViewExtension.h"
#include "XQKit/SmoothCorner.h"
#include "XQKit/ThemeObserver.h"
#include "XQKit/XQControl.h"
#include "XQKit/XQScrollLabel.h"
#include "XQKit/XQTextField.h"
#include "XQKit/XQWindowButton.h"
#include "XQKit/XQHud.h"
#include "XQKit/XQShortcutView.h"
#include "XQKit/XQFileAccess.h"
#include "XQKit/XQLanguage.h"
#include "XQKit/XQResourceBundle.h"
#include "XQKit/XQPermissionManager.h"
#include "XQKit/XQPermissionWindowController.h"
#include "XQKit/XQUpdateWindowController.h"
#include "XQKit/ViewExtension.h"
#include "XQKit/XQCollectionView.h"

using namespace XQKit;

using namespace platform;

namespace {

struct Entry {
    std::string name;
    std::function<WindowPtr()> make;
};

WindowPtr alertWindow(const std::string& title, const std::string& message, std::vector<std::string> buttons,
                      const std::string& checkbox = {}) {
    auto alert = Alert::make();
    alert->messageText = title;
    alert->informativeText = message;
    if (!checkbox.empty()) {
        alert->showsSuppressionButton = true;
        alert->suppressionButton()->setTitle(checkbox);
    }
    for (auto& b : buttons) alert->addButton(b);
    return alert->window();
}

ViewPtr caption(const std::string& text, double x, double y) {
    auto label = TextField::labelWithString(text);
    label->setFont(Font::systemFont(11));
    label->setFrameOrigin({x, y});
    return label;
}

// Every layer style the views use: background, border, round and partly round corners, a shape
// mask, a text layer, a vibrant backdrop and a tinted spinner.
WindowPtr layerStyles() {
    const double W = 640, H = 340;
    auto window = Window::make({0, 0, W, H}, WindowStyleMask::Titled | WindowStyleMask::Closable);
    window->title = "Layer styles";
    auto root = View::make({0, 0, W, H});
    root->setFlipped(true);
    window->setContentView(root);

    auto effect = View::make<VisualEffectView>({0, 0, W, H});
    root->addSubview(effect);

    auto tile = [&](double x, double y) {
        auto v = View::make({x, y, 120, 80});
        root->addSubview(v);
        return v;
    };
    auto plain = tile(20, 20);
    setBgColor(plain, colorWithHexString("#3478F6"));
    root->addSubview(caption("background", 20, 104));

    auto bordered = tile(170, 20);
    setBgColor(bordered, Color::whiteColor());
    setBorder(bordered, colorWithHexString("#FF9500"), 4);
    root->addSubview(caption("border 4", 170, 104));

    auto rounded = tile(320, 20);
    setBgColor(rounded, colorWithHexString("#34C759"));
    setBorder(rounded, Color::black()->withAlphaComponent(0.3), 1, 20);
    root->addSubview(caption("corner radius 20", 320, 104));

    auto someCorners = tile(470, 20);
    setBgColor(someCorners, colorWithHexString("#AF52DE"));
    setCornerRadius(someCorners, 30, CornerMask::MinXMaxY | CornerMask::MaxXMinY);
    root->addSubview(caption("two corners", 470, 104));

    auto masked = tile(20, 140);
    setBgColor(masked, colorWithHexString("#FF3B30"));
    auto mask = ShapeLayer::make();
    mask->setFrame({0, 0, 120, 80});
    mask->path = BezierPath::oval({20, 0, 80, 80});
    masked->layer()->mask = mask;
    root->addSubview(caption("oval mask", 20, 224));

    auto text = tile(170, 140);
    setBgColor(text, Color::black()->withAlphaComponent(0.8));
    setCornerRadius(text, 10);
    auto textLayer = TextLayer::make();
    textLayer->setFrame({8, 8, 104, 64});
    textLayer->string = "Text layer 文字 ✓";
    textLayer->fontSize = 14;
    textLayer->isWrapped = true;
    text->layer()->addSublayer(textLayer);
    root->addSubview(caption("text layer", 170, 224));

    auto box = View::make<Box>({320, 140, 120, 80});
    box->boxType = BoxType::Custom;
    box->cornerRadius = 15;
    box->borderWidth = 0;
    box->fillColor = colorWith(Color::white(1, 0.4), Color::white(0, 0.15));
    box->titlePosition = TitlePosition::NoTitle;
    root->addSubview(box);
    root->addSubview(caption("box", 320, 224));

    auto spinner = View::make<ProgressIndicator>({490, 150, 60, 60});
    spinner->style = ProgressIndicatorStyle::Spinning;
    spinner->startAnimation();
    auto clamp = Filter::named("CIColorClamp");
    clamp->setDefaults();
    clamp->setValue("inputMinComponents", Value(Array{Value(0.2), Value(0.47), Value(0.96), Value(0.0)}));
    clamp->setValue("inputMaxComponents", Value(Array{Value(0.2), Value(0.47), Value(0.96), Value(1.0)}));
    spinner->contentFilters = {clamp};
    root->addSubview(spinner);
    root->addSubview(caption("tinted spinner", 470, 224));

    auto push = Button::withTitle("Push button");
    push->setFrameOrigin({20, 270});
    auto accent = Button::withTitle("Accent");
    accent->bezelColor = Color::controlAccent();
    accent->setFrameOrigin({150, 270});
    auto check = Button::checkbox("Check box");
    check->setState(ControlState::On);
    check->setFrameOrigin({260, 274});
    auto field = TextField::textFieldWithString("Text field");
    field->setFrame({380, 268, 200, 24});
    addSubviews(root, {push, accent, check, field});
    return window;
}

// A striped picture to show what an aspect fill keeps: four bands, left to right or top to bottom.
ImagePtr bandedPicture(Size size, bool vertical) {
    return Image::drawn(size, 1, [&](GraphicsContext& g) {
        const ColorPtr bands[] = {Color::rgb(0.85, 0.25, 0.2), Color::rgb(0.95, 0.7, 0.2), Color::rgb(0.3, 0.7, 0.4),
                                  Color::rgb(0.2, 0.45, 0.85)};
        for (int i = 0; i < 4; ++i)
            g.fillRect(vertical ? Rect{size.width / 4 * i, 0, size.width / 4, size.height}
                                : Rect{0, size.height / 4 * i, size.width, size.height / 4},
                       bands[i]);
    });
}

// The collection view wrapper as a grid (vertical flow, a header, one item selected) and as a strip
// (horizontal flow, moved sideways by three wheel lines), in the light or the dark look. Items are
// tiles with a caption; the selected one takes the accent colour.
WindowPtr collectionWindow(bool strip, bool dark) {
    const double W = 460, H = strip ? 150 : 300;
    auto window = Window::make({0, 0, W, H}, WindowStyleMask::Titled | WindowStyleMask::Closable);
    window->title = std::string(strip ? "Collection view: strip" : "Collection view: grid") + (dark ? " (dark)" : "");
    if (dark) window->setAppearance(Appearance::darkAqua());
    auto root = View::make({0, 0, W, H});
    root->setFlipped(true);
    window->setContentView(root);
    root->setWantsLayer(true);
    root->layer()->backgroundColor = Color::windowBackground();

    auto flow = std::make_shared<CollectionViewFlowLayout>();
    flow->itemSize = strip ? Size{90, 90} : Size{96, 64};
    flow->minimumInteritemSpacing = 10;
    flow->minimumLineSpacing = 10;
    flow->sectionInset = {12, 12, 12, 12};
    flow->scrollDirection = strip ? ScrollDirection::Horizontal : ScrollDirection::Vertical;
    if (!strip) flow->headerReferenceSize = {0, 28};
    auto collection = XQCollectionView::makeWithLayout(flow);
    collection->setFrame({10, 10, W - 20, H - 20});
    const long count = strip ? 12 : 11;
    collection->numberOfItemsHandler = [count](const auto&, long) { return count; };
    collection->itemHandler = [](const CollectionViewPtr& cv, const IndexPath& path) {
        auto item = cv->makeItem("tile", path);
        auto tile = View::make();
        bool selected = cv->selectionIndexPaths().count(path) > 0;
        setBgColor(tile, selected ? Color::controlAccent() : Color::controlBackground());
        setBorder(tile, Color::separator(), 1, 8);
        auto label = TextField::labelWithString("Item " + std::to_string(path.item + 1));
        label->setFont(Font::systemFont(12));
        label->sizeToFit();
        label->setFrameOrigin({10, 8});
        tile->addSubview(label);
        item->setView(tile);
        return item;
    };
    collection->supplementaryViewHandler = [](const CollectionViewPtr&, const std::string& kind, const IndexPath&) {
        if (kind != CollectionElementKindSectionHeader) return ViewPtr();
        auto label = TextField::labelWithString("Recent items");
        label->setFont(Font::boldSystemFont(13));
        label->sizeToFit();
        label->setFrameOrigin({12, 6});
        auto header = View::make();
        header->addSubview(label);
        return header;
    };
    root->addSubview(collection);
    collection->layoutSubtreeIfNeeded();
    collection->reloadData();
    // Selected the way a click does, then shown again so the tiles take their colours.
    collection->collectionView->selectItemsByUser({{0, strip ? 4 : 2}});
    collection->reloadData();
    collection->layoutSubtreeIfNeeded();
    if (strip) {
        collection->clipView()->scrollWheel(Event::scrollEvent(0, -3, false));
        collection->layoutSubtreeIfNeeded();
    }
    return window;
}

// Smooth corners of several radii (one per corner, larger than half a side, none) with and without
// borders; image views filled by aspect from a wide and a tall picture; a label that follows the
// view's light/dark look.
WindowPtr smoothCornersAndAspectFill() {
    const double W = 640, H = 330;
    auto window = Window::make({0, 0, W, H}, WindowStyleMask::Titled | WindowStyleMask::Closable);
    window->title = "Smooth corners and aspect fill";
    auto root = View::make({0, 0, W, H});
    root->setFlipped(true);
    window->setContentView(root);
    root->setWantsLayer(true);
    root->layer()->backgroundColor = Color::windowBackground();

    struct Tile {
        const char* text;
        NSViewMaskCorner radii;
        double border;
    };
    const Tile tiles[] = {
        {"radius 12", {12, 12, 12, 12}, 0},          {"radius 24, border 2", {24, 24, 24, 24}, 2},
        {"radius 60 (> half)", {60, 60, 60, 60}, 1}, {"4, 16, 28, 40", {4, 16, 28, 40}, 1.5},
        {"radius 0, border", {0, 0, 0, 0}, 2},
    };
    double x = 16;
    for (const auto& t : tiles) {
        auto v = View::make({x, 36, 104, 80});
        v->setWantsLayer(true);
        v->layer()->backgroundColor = Color::controlAccent();
        setSmoothCorner(v, t.radii.topLeft, t.radii.topRight, t.radii.bottomRight, t.radii.bottomLeft);
        if (t.border > 0) setSmoothCornerBorder(v, Color::label(), t.border);
        root->addSubview(v);
        root->addSubview(caption(t.text, x, 122));
        x += 122;
    }
    root->addSubview(caption("Smooth corners", 16, 10));

    root->addSubview(caption("Aspect fill: wide and tall pictures into a square, a wide and a tall view", 16, 150));
    struct Fill {
        Size picture;
        bool vertical;
        Rect frame;
    };
    const Fill fills[] = {
        {{240, 80}, true, {16, 176, 120, 120}},
        {{80, 240}, false, {152, 176, 120, 120}},
        {{240, 80}, true, {288, 206, 160, 60}},
        {{80, 240}, false, {464, 176, 60, 120}},
    };
    std::vector<std::pair<ImageViewPtr, ImagePtr>> pending;
    for (const auto& f : fills) {
        auto picture = bandedPicture(f.picture, f.vertical);
        auto view = ImageView::withImage(picture);
        view->setFrame(f.frame);
        view->imageScaling = ImageScaling::AxesIndependently;
        setSmoothCorner(view, 10);
        root->addSubview(view);
        aspectFill(view);
        pending.emplace_back(view, picture);
    }
    RunLoop::main().runUntil([&] {
        for (const auto& [view, before] : pending)
            if (view->image() == before) return false;
        return true;
    });

    auto look = TextField::labelWithString("");
    look->setFrame({540, 206, 90, 20});
    setThemeChangedHandler(look, [](const ViewPtr& v, bool dark) {
        std::static_pointer_cast<TextField>(v)->setStringValue(dark ? "Look: dark" : "Look: light");
    });
    root->addSubview(look);
    return window;
}

// The permission window with its three rows, one of them granted, and the tutorial button.
WindowPtr permissionWindow() {
    XQPermissionManager::shared().tutorialLink = "https://example.com/permissions";
    Session::shared().setTrusted(true);
    auto controller = XQPermissionWindowController::make();
    controller->permissionVc()->authTypes = {
        XQPermissionModel::make(XQPermissionAuthType::accessibility, "Lets the Space bar open a preview"),
        XQPermissionModel::make(XQPermissionAuthType::fullDiskAccess, ""),
        XQPermissionModel::make(XQPermissionAuthType::screenCapture, "Needed to show windows of other apps"),
    };
    controller->permissionVc()->reloadItems();
    Session::shared().setTrusted(false);
    return controller->window();
}

// The update window as a check finds a new version: short notes with and without the skip button,
// and notes taller than the window's cap.
WindowPtr updateWindow(const std::string& notes, bool skip) {
    auto controller = XQUpdateWindowController::make();
    controller->configure("2.4.0", notes, skip);
    // The controller keeps itself while the window is open; closing it after rendering is the caller's.
    return controller->window();
}

std::string longReleaseNotes() {
    std::string notes = "What's new in 2.4.0\n\n";
    for (int i = 1; i <= 40; ++i)
        notes += "• Improvement " + std::to_string(i) + ": archives open faster and previews keep their place.\n";
    return notes;
}

// A document window with some content, as the target of a HUD.
WindowPtr hudTarget() {
    auto window = Window::make(Rect{200, 200, 460, 320});
    window->title = "Document";
    auto root = window->contentView();
    auto text = TextField::wrappingLabelWithString(
        "The HUD sits centred over this window; the near-transparent backdrop covers the window, so it "
        "cannot be clicked while the HUD is up.");
    text->preferredMaxLayoutWidth = 420;
    text->setFrame({20, 180, 420, 80});
    root->addSubview(text);
    auto button = Button::withTitle("Behind the HUD");
    button->setFrameOrigin({20, 30});
    root->addSubview(button);
    window->orderFrontRegardless();
    return window;
}

// One HUD of each kind over its window, in the given style (automatic contrasts with the appearance).
WindowPtr hud(const std::string& kind, XQHudStyle style) {
    XQHud::config() = XQHudConfig{};
    XQHud::config().style = style;
    auto window = hudTarget();
    if (kind == "success")
        XQHud::showSuccess("Saved", window);
    else if (kind == "error")
        XQHud::showError("The archive could not be opened", window);
    else if (kind == "text")
        XQHud::showText("Copied to the clipboard", window);
    else if (kind == "chinese")
        XQHud::showError("该快捷键已被系统占用", window);
    else if (kind == "spinner")
        XQHud::showLoading("Loading…", window);
    else if (kind == "progress")
        XQHud::showProgress(0.62f, std::nullopt, window);
    else if (kind == "custom") {
        auto custom = View::make<View>(Rect{0, 0, 120, 36});
        auto field = TextField::textFieldWithString("A view of your own");
        field->setFrame({0, 6, 120, 24});
        custom->addSubview(field);
        XQHud::showCustomView(custom, "Custom content", window);
    }
    return window;
}

// The shortcut recorder: idle without a shortcut, and recording with one.
WindowPtr shortcutRecorder() {
    auto window = Window::make(Rect{200, 200, 320, 120});
    window->title = "Shortcut";
    auto idle = View::make<XQShortcutView>(Rect{20, 70, 220, 30});
    auto recording = View::make<XQShortcutView>(Rect{20, 20, 220, 30});
    recording->setShortcut(XQShortcut::make(KeyCodes::A, ModifierFlag::Command | ModifierFlag::Option));
    window->contentView()->addSubview(idle);
    window->contentView()->addSubview(recording);
    window->orderFrontRegardless();
    recording->setRecording(true);
    idle->display();
    recording->display();
    return window;
}

// The open panel's accessory offering to authorise the whole disk, in a window of its size.
WindowPtr fileAccessAccessory() {
    auto access = std::make_shared<XQFileAccess>();
    access->allowRootOption = true;
    access->requestAccess(std::filesystem::current_path().string(), true, [](bool) {});
    ViewPtr accessory = access->openPanelModel() ? access->openPanelModel()->openPanel->accessoryView : nullptr;
    if (!accessory) accessory = View::make({0, 0, 400, 60});
    Rect frame = accessory->frame();
    auto window = Window::make({0, 0, frame.size.width, frame.size.height}, WindowStyleMask::Titled);
    window->title = XQResourceLocalized("XQFileAccess", "XQFileAccess", "File access title");
    window->setContentView(accessory);
    return window;
}

// The app-drawn title-bar buttons: a row per state (inactive window, key window, hovered, pressed,
// full screen with minimise greyed and the exit glyph), and a large row of each state to show the
// drawing's detail.
WindowPtr windowButtons(bool dark) {
    const double W = 420, H = 300;
    auto window =
        Window::make({0, 0, W, H}, WindowStyleMask::Titled | WindowStyleMask::Closable |
                                       WindowStyleMask::Miniaturizable | WindowStyleMask::FullSizeContentView);
    window->title = dark ? "Title-bar buttons (dark)" : "Title-bar buttons";
    window->titlebarAppearsTransparent = true;
    window->titleVisibility = TitleVisibility::Hidden;
    if (dark) window->setAppearance(Appearance::darkAqua());
    // The window's own buttons give way to the drawn ones.
    for (auto kind : {WindowButtonKind::Close, WindowButtonKind::Miniaturize, WindowButtonKind::Zoom})
        if (auto button = window->standardWindowButton(kind)) button->setHidden(true);
    auto root = View::make<XQFlipView>(Rect{0, 0, W, H});
    window->setContentView(root);
    using T = XQWindowButtonType;
    struct State {
        const char* name;
        bool active, hover, fullScreen;
    };
    // A press looks like hover: the drawing has no pressed state of its own.
    const State states[] = {{"inactive", false, false, false},     {"key", true, false, false},
                            {"hover, pressed", true, true, false}, {"inactive, hover", false, true, false},
                            {"full screen", true, false, true},    {"full screen, hover", true, true, true}};
    double y = 14;
    for (const auto& state : states) {
        auto row = XQWindowOperateView::make({T::close, T::minimize, T::fullScreen});
        row->setFrameOrigin({14, y});
        root->addSubview(row);
        auto big = XQWindowOperateView::make({T::close, T::minimize, T::fullScreen});
        big->buttonWH = 30;
        big->buttonMargin = 12;
        big->setButtonTypes(big->buttonTypes());
        big->setFrame({150, y - 8, big->frame().width(), 34});
        root->addSubview(big);
        for (const auto& r : {row, big}) {
            for (const auto& view : r->subviews()) {
                auto button = std::dynamic_pointer_cast<XQWindowButton>(view);
                button->setIsActive(state.active);
                button->setIsHover(state.hover);
                if (state.fullScreen) {
                    button->windowDidFullScreen();
                    if (button->buttonType() == T::fullScreen) button->setButtonType(T::exitFullScreen);
                    button->setIsHover(state.hover);
                }
            }
        }
        root->addSubview(caption(state.name, 290, y - 1));
        y += 46;
    }
    window->orderFrontRegardless();
    return window;
}

// The small controls: a scrolling label at rest and in the middle of its slide (on a manual clock),
// a text field centred vertically next to a plain one (idle and editing), a flipped view with a tag
// whose children are placed top-down, and a control.
WindowPtr smallControls(bool dark) {
    const double W = 440, H = 330;
    auto window = Window::make({0, 0, W, H}, WindowStyleMask::Titled | WindowStyleMask::Closable);
    window->title = dark ? "Small controls (dark)" : "Small controls";
    if (dark) window->setAppearance(Appearance::darkAqua());
    auto root = View::make<XQFlipView>(Rect{0, 0, W, H});
    window->setContentView(root);
    const std::string name = "Torvane archive of the summer holidays 2026 (final).zip";

    // The slide is shown at a chosen instant: the run loop keeps this clock for the rendering.
    RunLoop::main().setClock(std::make_shared<ManualClock>());
    auto rest = View::make<XQScrollLabel>();
    rest->setStringValue(name);
    rest->setFrame({20, 20, 220, 22});
    setBorder(rest, Color::separator(), 1);
    root->addSubview(rest);
    root->addSubview(caption("scroll label, at rest", 260, 24));
    auto sliding = View::make<XQScrollLabel>();
    sliding->setStringValue(name);
    sliding->setFrame({20, 52, 220, 22});
    setBorder(sliding, Color::separator(), 1);
    root->addSubview(sliding);
    root->addSubview(caption("scroll label, hovered: at the end", 260, 56));
    window->orderFrontRegardless();
    window->layoutIfNeeded();
    sliding->mouseEntered(Event::mouseEvent(EventType::MouseMoved, {}));
    // Resting at the end of its first pass.
    RunLoop::main().advanceBy(sliding->animationDuration() + 0.25);

    auto centred = View::make<XQTextField>();
    centred->setFrame({20, 100, 220, 34});
    centred->isBezeled = true;
    centred->drawsBackground = true;
    centred->backgroundColor = Color::controlBackground();
    centred->setStringValue("Centred text field");
    root->addSubview(centred);
    root->addSubview(caption("XQTextField, 34 pt high", 260, 110));
    auto plain = TextField::textFieldWithString("Plain text field");
    plain->setFrame({20, 144, 220, 34});
    root->addSubview(plain);
    root->addSubview(caption("plain field, same height", 260, 154));
    auto editing = View::make<XQTextField>();
    editing->setFrame({20, 188, 220, 34});
    editing->isBezeled = true;
    editing->setStringValue("Editing, centred");
    root->addSubview(editing);
    window->makeFirstResponder(editing);
    root->addSubview(caption("XQTextField, editing", 260, 198));

    auto flip = View::make<XQFlipView>(Rect{20, 236, 100, 70});
    flip->setTag(7);
    setBgColor(flip, Color::controlAccent()->withAlphaComponent(0.25));
    auto child = View::make({0, 0, 40, 20});
    setBgColor(child, Color::controlAccent());
    flip->addSubview(child);
    root->addSubview(flip);
    auto control = View::make<XQControl>(Rect{140, 236, 100, 70});
    setBgColor(control, Color::gray());
    setCornerRadius(control, 8);
    root->addSubview(control);
    root->addSubview(caption("flip view, tag 7 (child top-left)", 260, 254));
    root->addSubview(caption("and a control", 260, 272));
    window->layoutIfNeeded();
    return window;
}

}  // namespace

namespace {

// Whether `window` and the child windows shown with it are on the server and drawn.
bool drawnOnServer(const Window& window) {
    if (!window.isVisible()) return true;
    auto* x = window.serverWindow();
    if (!x || !x->isSettled()) return false;
    for (const auto& child : window.childWindows())
        if (!drawnOnServer(*child)) return false;
    return true;
}

// Shows `window` (and its child windows) on the X server and writes what the server shows there to
// `path`: the window with whatever of its children lies over it, as the PNG has them.
bool writeServerShot(const WindowPtr& window, const std::string& path) {
    window->center();
    window->orderFrontRegardless();
    if (!window->serverWindow()) return false;
    auto& desktop = desktopDriver();
    bool drawn = RunLoop::main().runUntil([&] { return drawnOnServer(*window); }, 10.0);
    // What the window manager did meanwhile (moves, exposures) is handled and drawn too.
    desktop.sync();
    RunLoop::main().runPending();
    desktop.sync();
    auto shot = drawn ? window->serverWindow()->capture() : nullptr;
    return shot && shot->writePNG(path);
}

}  // namespace

int main(int argc, char** argv) {
    std::string folder = "gallery";
    bool onServer = false;
    // The desktop is chosen on first use, so before anything else.
    for (int i = 1; i < argc; ++i)
        if (std::string(argv[i]) == "--x11") {
            setenv("XQ_DESKTOP", "x11", 1);
            onServer = true;
        }
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--dark")
            Appearance::setApplication(Appearance::darkAqua());
        else if (arg == "--x11")
            continue;
        else if (arg == "-h" || arg == "--help") {
            std::printf("usage: xq-gallery [--dark] [--x11] [FOLDER]\n");
            return 0;
        } else
            folder = arg;
    }
    if (onServer && desktopBackend() != DesktopBackend::X11) {
        std::fprintf(stderr, "xq-gallery: no X server answers at DISPLAY\n");
        return 1;
    }
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) {
        std::fprintf(stderr, "xq-gallery: cannot create %s: %s\n", folder.c_str(), error.message().c_str());
        return 1;
    }
    std::vector<Entry> entries = {
        {"alert-one-button", [] { return alertWindow("Update finished", "Everything is up to date.", {"OK"}); }},
        {"alert-two-buttons",
         [] {
             return alertWindow(XQPermissionLocalized("Kind tips"), XQPermissionLocalizedFormat("Accessibility Tips"),
                                {XQPermissionLocalized("To Authorize"), XQPermissionLocalized("Cancel")});
         }},
        {"alert-three-buttons",
         [] {
             return alertWindow("Save changes?", "Your changes will be lost otherwise.",
                                {"Save", "Don't Save", "Cancel"});
         }},
        {"alert-checkbox",
         [] {
             return alertWindow("Delete the item?", "It cannot be restored.", {"Delete", "Cancel"}, "Do not ask again");
         }},
        {"layer-styles", layerStyles},
        {"permission-window", permissionWindow},
        {"update-window",
         [] { return updateWindow("• Previews open faster.\n• Fixed a crash with large archives.", true); }},
        {"update-window-no-skip",
         [] { return updateWindow("• Previews open faster.\n• 修复了大压缩包的崩溃问题。", false); }},
        {"update-window-empty-notes", [] { return updateWindow("", true); }},
        {"update-window-tall-notes", [] { return updateWindow(longReleaseNotes(), false); }},
        {"shortcut-recorder", shortcutRecorder},
        {"smooth-corners-aspect-fill", smoothCornersAndAspectFill},
        {"collection-grid-light", [] { return collectionWindow(false, false); }},
        {"collection-grid-dark", [] { return collectionWindow(false, true); }},
        {"collection-strip-light", [] { return collectionWindow(true, false); }},
        {"collection-strip-dark", [] { return collectionWindow(true, true); }},
        {"window-buttons-light", [] { return windowButtons(false); }},
        {"window-buttons-dark", [] { return windowButtons(true); }},
        {"small-controls-light", [] { return smallControls(false); }},
        {"small-controls-dark", [] { return smallControls(true); }},
        {"file-access-accessory", fileAccessAccessory},
        {"language-restart-alert",
         [] {
             auto text = [](const char* key) { return XQResourceLocalized("XQLanguage", "XQLanguage", key); };
             return alertWindow(text("Kind tips"), text("Restart app tips"), {text("Restart"), text("Cancel")});
         }},
    };
    for (const char* kind : {"success", "error", "text", "chinese", "spinner", "progress", "custom"}) {
        for (auto choice : {std::pair{"dark", XQHudStyle::dark}, std::pair{"light", XQHudStyle::light}}) {
            std::string name = std::string("hud-") + kind + "-" + choice.first;
            XQHudStyle style = choice.second;
            entries.push_back({name, [kind, style] { return hud(kind, style); }});
        }
    }
    int failures = 0;
    for (const auto& entry : entries) {
        auto window = entry.make();
        std::string path = folder + "/" + entry.name + ".png";
        if (Renderer::imageOfWindowWithChildren(window)->writePNG(path)) {
            if (window->title.empty())
                std::printf("%s\n", path.c_str());
            else
                std::printf("%s \"%s\"\n", path.c_str(), window->title.c_str());
        } else {
            std::fprintf(stderr, "xq-gallery: could not write %s\n", path.c_str());
            ++failures;
        }
        if (onServer) {
            std::string shot = folder + "/" + entry.name + ".x11.png";
            if (writeServerShot(window, shot))
                std::printf("%s\n", shot.c_str());
            else {
                std::fprintf(stderr, "xq-gallery: could not capture %s from the X server\n", shot.c_str());
                ++failures;
            }
        }
        // Closed once drawn, as a person looking at it would close it, so that whatever an open window
        // keeps alive (a window controller keeps itself until its window closes) goes with it.
        window->close();
    }
    return failures == 0 ? 0 : 1;
}
