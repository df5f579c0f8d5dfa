#include "platform/system/Session.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>

#include "platform/appkit/Desktop.h"
#include "platform/appkit/FileManagers.h"
#include "platform/appkit/EventMonitor.h"
#include "platform/appkit/Window.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/ProcessInfo.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UTF16.h"
#include "platform/runtime/Immortal.h"
#include "platform/system/Accessibility.h"
#include "platform/system/EventTap.h"
#include "platform/system/KeyboardLayout.h"
#include "platform/system/WindowServer.h"
#include "platform/system/AccessibilityService.h"
#include "platform/system/FileManagerPreviewer.h"
#include "platform/system/PressRules.h"
#include "platform/system/SessionDriver.h"

namespace platform {

namespace {
std::string ownIdentifier() {
    static const std::string identifier = [] {
        auto id = Bundle::main()->bundleIdentifier();
        return id ? *id : ProcessInfo::processInfo().processName();
    }();
    return identifier;
}
}  // namespace

Session& Session::shared() {
    // Immortal: taps held by statics (an application's own) are destroyed at exit, after any static
    // session would have been, and still tell the session they went.
    struct Access : Session {};
    static Immortal<Access> session;
    return session.get();
}

Session::Session() = default;

namespace {
// A login starts untrusted; XQ_SESSION_TRUSTED=1 starts a program as if Accessibility were granted.
const bool kTrustFromEnvironment = [] {
    const char* trusted = std::getenv("XQ_SESSION_TRUSTED");
    bool value = trusted && std::string_view(trusted) == "1";
    if (value) Session::setTrusted(true);
    return value;
}();
}  // namespace

void Session::reset() {
    std::vector<std::shared_ptr<EventTap>> oldTaps = taps();
    trusted_.store(false);
    desktopTrustAsked_.reset();
    {
        std::lock_guard lock(mutex_);
        automation_ = true;
        deadKeyState_ = 0;
        focused_.reset();
        taps_.clear();
        synthetic_.clear();
        reviews_.clear();
    }
    for (const auto& tap : oldTaps) tap->invalidate();
    Desktop::shared().reset();
    WindowServer::shared().reset();
}

bool Session::automationAllowed() const {
    std::lock_guard lock(mutex_);
    return automation_;
}

void Session::setAutomationAllowed(bool allowed) {
    std::lock_guard lock(mutex_);
    automation_ = allowed;
}

void Session::setFocus(Focus focus) {
    switch (focus) {
        case Focus::None: setFocusedElement(nullptr); break;
        case Focus::TextField:
            // A text field answers its selected text even when nothing is selected.
            setFocusedElement(std::make_shared<AXUIElement>(std::map<std::string, Value>{
                {"AXRole", Value("AXTextField")}, {"AXSelectedText", Value("")}, {"AXValue", Value("")}}));
            break;
        case Focus::Other:
            setFocusedElement(std::make_shared<AXUIElement>(
                std::map<std::string, Value>{{"AXRole", Value("AXList")}, {"AXTitle", Value("Files")}}));
            break;
    }
}

void Session::setFocusedElement(std::shared_ptr<AXUIElement> element) {
    std::lock_guard lock(mutex_);
    focused_ = std::move(element);
}

std::shared_ptr<AXUIElement> Session::focusedElement() const {
    std::lock_guard lock(mutex_);
    return focused_;
}

void Session::addTap(const std::shared_ptr<EventTap>& tap) {
    {
        std::lock_guard lock(mutex_);
        std::erase_if(taps_, [](const std::weak_ptr<EventTap>& t) { return t.expired(); });
        if (tap->placement() == EventTapPlacement::HeadInsert)
            taps_.insert(taps_.begin(), tap);
        else
            taps_.push_back(tap);
    }
    tapsChanged();
}

void Session::removeTap(const EventTap* tap) {
    {
        std::lock_guard lock(mutex_);
        std::erase_if(taps_, [tap](const std::weak_ptr<EventTap>& t) {
            auto strong = t.lock();
            return !strong || strong.get() == tap;
        });
    }
    tapsChanged();
}

bool Session::tapsWantKeyPresses() const {
    constexpr std::uint64_t keyDown = std::uint64_t{1} << kSessionEventKeyDown;
    for (const auto& tap : taps())
        if (tap->isEnabled() && tap->options() == EventTapOptions::Default && (tap->eventsOfInterest() & keyDown))
            return true;
    return false;
}

void Session::tapsChanged() {
    if (!RunLoop::main().isCurrent()) return;
    bool wanted = tapsWantKeyPresses();
    sessionDriver().holdKey(wanted ? std::optional<KeyHold>(pressKeyHold()) : std::nullopt);
    // File managers that announce their Space themselves reach the taps on any desktop.
    FileManagerPreviewer::shared().setServing(wanted);
}

KeyHold pressKeyHold() {
    return KeyHold{kPressKey, [](const FrontClient& client) { return FileManagers::contains(client); }};
}

void Session::pressHeldKey(KeyCode key, ModifierFlags flags, std::function<void(bool swallowed)> answer) {
    pressExternal(std::make_shared<PostedEvent>(SessionEvent::keyboard(key, true, flags)), std::move(answer));
}

void Session::pressAnnounced(std::vector<std::string> selection, std::function<void(bool swallowed)> answer) {
    if (auto held = heldPress_.lock(); held && !held->isDone()) {
        // One press at a time: the user pressed again before the last one was decided.
        NSLog("A file manager's Space came while another was being decided: it is dropped");
        answer(false);
        return;
    }
    auto posted = std::make_shared<PostedEvent>(SessionEvent::keyboard(kPressKey, true, {}));
    posted->announced_ = std::move(selection);
    pressExternal(posted, std::move(answer));
}

const std::vector<std::string>* Session::announcedSelection() const {
    auto held = heldPress_.lock();
    return held && !held->isDone() && held->announced_ ? &*held->announced_ : nullptr;
}

void Session::pressExternal(const std::shared_ptr<PostedEvent>& posted, std::function<void(bool swallowed)> answer) {
    posted->external_ = true;
    std::weak_ptr<PostedEvent> weak = posted;
    std::shared_ptr<Timer> limit;
    // A held press holds the whole desktop's keyboard: a press no tap got to (its run loop busy, or in
    // a mode the tap's source is not in) goes to the application after the budget, and no tap decides
    // on it later. An announced one holds nothing: the file manager was answered already.
    if (!posted->announced_) {
        constexpr double budget = std::chrono::duration<double>(kPressBudget).count();
        limit = Timer::make(budget, false, [weak](const std::shared_ptr<Timer>&) {
            if (auto late = weak.lock()) {
                // Said, so that a press that did nothing on a busy machine can be told from a decision.
                if (!late->kept_) NSLog(kPressHandedBack);
                late->resolve(PostedEvent::State::Delivered);
            }
        });
        RunLoop::main().addTimer(limit, RunLoopMode::Common);
        // What the taps ask the accessibility service while the keyboard waits shares the same budget.
        AccessibilityService::shared().setDeadline(std::chrono::steady_clock::now() + kPressBudget);
    }
    posted->setCompletion([answer = std::move(answer), limit, weak](PostedEvent::State state) {
        if (limit) limit->invalidate();
        AccessibilityService::shared().setDeadline(std::nullopt);
        auto done = weak.lock();
        answer(state == PostedEvent::State::Swallowed || (done && done->kept_));
    });
    heldPress_ = posted;
    advance(posted);
}

void Session::keepHeldPress() {
    if (auto held = heldPress_.lock(); held && !held->isDone()) held->kept_ = true;
}

void Session::setDesktopTrustForTesting(std::optional<bool> trusted) {
    desktopTrustForTesting_ = trusted;
    desktopTrustAsked_.reset();
}

bool Session::desktopDecidesTrust() { return sessionDriver().decidesTrust(); }

bool Session::desktopTrust() {
    // Asked on every press a tap sees and by permission windows every second: one answer serves for
    // a second. Other threads get the main thread's last answer.
    Session& session = shared();
    if (session.desktopTrustForTesting_) return *session.desktopTrustForTesting_;
    if (!RunLoop::main().isCurrent()) return session.desktopTrusted_.load();
    double now = RunLoop::main().now();
    if (session.desktopTrustAsked_ && now - *session.desktopTrustAsked_ < 1.0 && now >= *session.desktopTrustAsked_)
        return session.desktopTrusted_.load();
    session.desktopTrusted_.store(AccessibilityService::shared().isEnabled());
    session.desktopTrustAsked_ = now;
    return session.desktopTrusted_.load();
}

std::vector<std::shared_ptr<EventTap>> Session::taps() const {
    std::lock_guard lock(mutex_);
    std::vector<std::shared_ptr<EventTap>> result;
    for (const auto& weak : taps_)
        if (auto tap = weak.lock(); tap && tap->isValid()) result.push_back(tap);
    return result;
}

std::vector<SessionEvent> Session::postedSyntheticEvents() const {
    std::lock_guard lock(mutex_);
    return synthetic_;
}

void Session::recordSyntheticEvent(const SessionEvent& event) {
    std::lock_guard lock(mutex_);
    synthetic_.push_back(event);
}

std::shared_ptr<PostedEvent> Session::postKeyEvent(std::uint16_t keyCode, ModifierFlags flags, bool keyDown) {
    return post(SessionEvent::keyboard(keyCode, keyDown, flags));
}

std::shared_ptr<PostedEvent> Session::post(SessionEvent event) {
    auto posted = std::make_shared<PostedEvent>(std::move(event));
    advance(posted);
    return posted;
}

PostedEvent::State Session::pressKey(std::uint16_t keyCode, ModifierFlags flags, double realTimeout) {
    auto posted = postKeyEvent(keyCode, flags, true);
    RunLoop::current().runUntil([&] { return posted->isDone(); }, realTimeout);
    return posted->state();
}

void Session::advance(const std::shared_ptr<PostedEvent>& posted) {
    std::uint64_t bit = posted->event.type() < 64 ? (std::uint64_t{1} << posted->event.type()) : 0;
    for (const auto& tap : taps()) {
        if (std::find(posted->visited_.begin(), posted->visited_.end(), tap.get()) != posted->visited_.end()) continue;
        posted->visited_.push_back(tap.get());
        if (!tap->isEnabled() || !(tap->eventsOfInterest() & bit)) continue;
        // A tap whose source is on no run loop never answers; the window server does not wait for it.
        if (!tap->source_ || !tap->source_->isValid()) continue;
        tap->enqueue(posted);
        return;
    }
    finish(posted);
}

namespace {

// The text a key types on the current layout with `flags` held (a dead key leaves `deadKeyState` set
// and types nothing; the next key types the composed text), and the text the key types alone.
std::pair<std::string, std::string> typedText(std::uint16_t keyCode, ModifierFlags flags, bool down,
                                              std::uint32_t& deadKeyState) {
    auto layout = TISGetInputSourceLayoutData(TISCopyCurrentKeyboardLayoutInputSource());
    if (!layout) return {};
    auto translate = [&](std::uint32_t modifiers, std::uint32_t options, std::uint32_t& state) {
        char16_t units[16];
        std::size_t length = 0;
        UCKeyTranslate(layout.get(), keyCode, down ? kUCKeyActionDown : kUCKeyActionUp, modifiers, LMGetKbdType(),
                       options, &state, std::size(units), &length, units);
        std::string text = fromUTF16(std::u16string_view(units, length));
        // Control characters are no text; the key code says what the key was.
        bool control = !text.empty() && (static_cast<unsigned char>(text[0]) < 0x20 || text == "\x7f");
        return control ? std::string() : text;
    };
    std::uint32_t modifiers = (flags.contains(ModifierFlag::Shift) ? 0x02 : 0) |
                              (flags.contains(ModifierFlag::CapsLock) ? 0x04 : 0) |
                              (flags.contains(ModifierFlag::Option) ? 0x08 : 0);
    std::uint32_t none = 0;
    std::string alone = translate(0, kUCKeyTranslateNoDeadKeysMask, none);
    std::string typed =
        down ? translate(modifiers, 0, deadKeyState) : translate(modifiers, kUCKeyTranslateNoDeadKeysMask, none);
    return {typed, alone};
}

// Hands a key event of this application to it: its local monitors, then its key window, which is
// the event's window.
void deliverOwnKeyEvent(const EventPtr& event) {
    auto deliver = [event] {
        if (!event->window()) event->setWindow(Window::keyWindow());
        Window::dispatchApplicationEvent(event);
    };
    if (RunLoop::main().isCurrent())
        deliver();
    else
        RunLoop::main().perform(deliver);
}

}  // namespace

std::optional<std::string> Session::consoleUser() const {
    if (const char* user = std::getenv("XQ_CONSOLE_USER")) {
        if (!*user) return std::nullopt;
        return std::string(user);
    }
    if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_name) return std::string(entry->pw_name);
    return std::nullopt;
}

bool Session::ownApplicationIsFrontmost() const { return Desktop::shared().frontmostApplication() == ownIdentifier(); }

void PostedEvent::setCompletion(std::function<void(State)> completion) {
    if (isDone()) {
        if (completion) completion(state_);
        return;
    }
    completion_ = std::move(completion);
}

void PostedEvent::resolve(State state) {
    if (isDone()) return;
    state_ = state;
    if (auto completion = std::move(completion_)) completion(state);
}

void Session::finish(const std::shared_ptr<PostedEvent>& posted) {
    if (posted->isDone()) return;
    posted->resolve(PostedEvent::State::Delivered);
    if (posted->external_) return;
    const SessionEvent& e = posted->event;
    if (e.type() == kSessionEventLeftMouseDown || e.type() == kSessionEventLeftMouseUp) {
        // A click in another application is seen by system-wide monitors only; this application's own
        // clicks reach it through its windows.
        if (!ownApplicationIsFrontmost())
            EventMonitor::dispatchGlobal(Event::mouseEvent(static_cast<EventType>(e.type()), e.location, e.flags()));
        return;
    }
    if (e.type() != kSessionEventKeyDown && e.type() != kSessionEventKeyUp && e.type() != kSessionEventFlagsChanged)
        return;
    auto keyCode = static_cast<std::uint16_t>(e.integerValueField(kKeyboardEventKeycode));
    std::pair<std::string, std::string> text;
    if (e.type() != kSessionEventFlagsChanged) {
        std::lock_guard lock(mutex_);
        text = typedText(keyCode, e.flags(), e.type() == kSessionEventKeyDown, deadKeyState_);
    }
    auto event = Event::keyEvent(static_cast<EventType>(e.type()), keyCode, e.flags(), std::move(text.first));
    if (e.type() != kSessionEventFlagsChanged) event->setCharactersIgnoringModifiers(std::move(text.second));
    if (ownApplicationIsFrontmost())
        deliverOwnKeyEvent(event);
    else
        EventMonitor::dispatchGlobal(event);
}

void Session::disableTaps(SessionEventType notice) {
    for (const auto& tap : taps()) {
        if (!tap->isEnabled()) continue;
        tap->enabled_ = false;
        tap->enqueueNotice(notice);
    }
    tapsChanged();
}

void Session::disableTapsByUserInput() { disableTaps(kSessionEventTapDisabledByUserInput); }
void Session::disableTapsByTimeout() { disableTaps(kSessionEventTapDisabledByTimeout); }

std::vector<ReviewRequest> Session::reviewRequests() const {
    std::lock_guard lock(mutex_);
    return reviews_;
}

void Session::recordReviewRequest(ReviewRequest request) {
    std::lock_guard lock(mutex_);
    reviews_.push_back(std::move(request));
}

}  // namespace platform
