#include "XQKit/XQUpdateViewController.h"

#include <algorithm>
#include <limits>

#include "XQKit/XQUpdateManager.h"
#include "platform/appkit/Color.h"
#include "platform/appkit/Font.h"
#include "platform/appkit/Text.h"
#include "platform/appkit/Window.h"
#include "platform/foundation/Dispatch.h"
#include "platform/appkit/Workspace.h"
#include "platform/foundation/ProcessInfo.h"
#include "platform/foundation/UserDefaults.h"

using namespace platform;

namespace XQKit {

namespace {

constexpr double kTextWidth = 460;
constexpr double kWindowWidth = 500;
constexpr double kMaximumWindowHeight = 600;
// Notes up to this many bytes are measured where they are set; longer ones off the main thread, in
// pieces of this size (tens of milliseconds of layout each).
constexpr std::size_t kNotesMeasuredAtOnce = 32 << 10;

// Room around the notes: the title bar and the button row. The title bar of macOS 26 is shorter.
double chromeHeight() { return ProcessInfo::processInfo().isOperatingSystemAtLeast({26, 0, 0}) ? 85 : 100; }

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
    for (const ViewPtr& subview :
         std::initializer_list<ViewPtr>{effectView(), scrollView(), skipBtn(), cancelBtn(), updateBtn()})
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
    auto text = std::make_shared<const std::string>(info_.value_or(""));
    infoView()->string = *text;
    const std::uint64_t generation = ++notesGeneration_;
    if (text->size() <= kNotesMeasuredAtOnce) {
        setNotesHeight(XQUpdateNotesHeight(*text, infoView()->font));
        return;
    }
    // Long notes are measured on a background queue, piece by piece, so the main loop goes on turning
    // meanwhile; the window stands at its tallest until the height arrives. Notes set again in the
    // meantime make this measurement moot.
    setNotesHeight(kMaximumWindowHeight);
    std::weak_ptr<XQUpdateViewController> weak = sharedFromThis<XQUpdateViewController>();
    dispatch::global(dispatch::QoS::UserInitiated).async([weak, text, generation, font = infoView()->font] {
        const double height = XQUpdateNotesHeight(*text, font);
        dispatch::main().async([weak, generation, height] {
            auto self = weak.lock();
            if (self && self->notesGeneration_ == generation) self->setNotesHeight(height);
        });
    });
}

void XQUpdateViewController::setNotesHeight(double h) {
    infoView()->setFrame({0, 0, kTextWidth, h});
    if (auto window = view()->window()) {
        window->setFrame({0, 0, kWindowWidth, std::min(h + chromeHeight(), kMaximumWindowHeight)}, true);
        window->center();
    }
}

double XQUpdateNotesHeight(const std::string& text, const FontPtr& font) {
    const Size bounds{kTextWidth, std::numeric_limits<double>::infinity()};
    if (text.size() <= kNotesMeasuredAtOnce) return boundingRect(text, font, bounds).height();
    // Paragraphs are laid out independently, so pieces cut at line breaks (the break itself left out)
    // add up to the whole text's height. A paragraph longer than a piece is cut at a space, or at a
    // character boundary, which can misplace at most one line per cut.
    double height = 0;
    std::size_t at = 0;
    while (true) {
        std::size_t end = at + kNotesMeasuredAtOnce;
        bool last = end >= text.size();
        std::size_t next;
        if (last) {
            end = next = text.size();
        } else if (auto br = text.rfind('\n', end); br != std::string::npos && br >= at) {
            next = br + 1;
            end = br;
        } else if (auto space = text.rfind(' ', end); space != std::string::npos && space > at) {
            end = next = space;
        } else {
            while (end > at + 1 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
            next = end;
        }
        height += boundingRect(text.substr(at, end - at), font, bounds).height();
        if (last) break;
        at = next;
    }
    return height;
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
