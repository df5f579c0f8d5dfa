#pragma once

// The simulated desktop session: what only the window server and the system services of macOS know.
// It holds this process's accessibility trust, the Automation permission, the focused interface
// element and the event taps, and it carries key events through the taps to the applications. The
// frontmost application and Finder's selection live with the workspace (platform/appkit/Desktop.h);
// the session reads them from there and resets them with itself. Tests drive it through this interface; a running
// program can expose it on the bus for `xq-session`.

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/appkit/KeyCodes.h"
#include "platform/foundation/Value.h"
#include "platform/system/SessionEvent.h"

namespace platform {

class EventTap;
class AXUIElement;

// One event on its way through the taps.
class PostedEvent : public Object {
public:
    enum class State { Pending, Delivered, Swallowed };
    explicit PostedEvent(SessionEvent event) : event(std::move(event)) {}
    State state() const { return state_; }
    bool isDone() const { return state_ != State::Pending; }
    // Called once, when the event has been delivered or swallowed.
    void setCompletion(std::function<void(State)> completion);
    SessionEvent event;

private:
    friend class Session;
    friend class EventTap;
    void resolve(State state);
    State state_ = State::Pending;
    // A press of the real desktop: once through the taps, the desktop delivers it itself.
    bool external_ = false;
    // Swallowed whatever the taps answer (Session::keepHeldPress).
    bool kept_ = false;
    // What a file manager announced the press was on (Session::pressAnnounced).
    std::optional<std::vector<std::string>> announced_;
    std::function<void(State)> completion_;
    std::vector<const EventTap*> visited_;
};

// One review request an application made through the store (the system decides whether to show
// anything; here it is recorded).
struct ReviewRequest {
    Date time;  // on the main run loop's clock
    int processIdentifier = 0;
    std::string application;  // the requesting application's bundle identifier, else its process name
};

class Session {
public:
    static Session& shared();

    enum class Focus { None, TextField, Other };

    // Back to the state of a fresh login: not trusted, Finder frontmost with an empty selection,
    // nothing focused, Automation allowed, no taps; the window server is reset too.
    void reset();

    // On a real desktop the desktop's accessibility service decides (platform/system/AccessibilityService.h):
    // it answers and accessibility is switched on.
    static bool isTrusted() {
        if (desktopDecidesTrust()) [[unlikely]]
            return desktopTrust();
        return trusted_.load(std::memory_order_relaxed);
    }
    static void setTrusted(bool trusted) { trusted_.store(trusted); }
    // Tests of a real desktop's key handling answer the trust question themselves (absent: the
    // desktop's accessibility service answers again).
    void setDesktopTrustForTesting(std::optional<bool> trusted);

    // Whether this process may send Apple events to Finder (the Automation permission).
    bool automationAllowed() const;
    void setAutomationAllowed(bool allowed);

    void setFocus(Focus focus);
    void setFocusedElement(std::shared_ptr<AXUIElement> element);
    std::shared_ptr<AXUIElement> focusedElement() const;

    // Posts a key event through the taps. The taps run on their run loops; the answer tells when the
    // event was delivered to an application or swallowed.
    std::shared_ptr<PostedEvent> postKeyEvent(std::uint16_t keyCode, ModifierFlags flags, bool keyDown = true);
    std::shared_ptr<PostedEvent> post(SessionEvent event);
    // Posts and runs the calling thread's run loop until the event is through (or no tap answers for
    // `realTimeout` seconds of real time).
    PostedEvent::State pressKey(std::uint16_t keyCode, ModifierFlags flags = {}, double realTimeout = 5.0);
    // The user disabled the taps (secure input and the like): each enabled tap is disabled and told.
    void disableTapsByUserInput();
    // The system gave up waiting for the taps: each enabled tap is disabled and gets the time-out notice.
    void disableTapsByTimeout();

    // The held press being decided now is swallowed whatever the taps answer: what it would do in the
    // application is known to be harmful (Space over thousands of selected files opens them all).
    // Nothing when no held press is being decided. Main thread only.
    void keepHeldPress();

    // A press of the key a desktop holds for the taps (platform/system/SessionDriver.h), pressed in
    // the application in front. It goes through the taps while the desktop's keyboard waits; `answer`
    // is called once: swallowed (true) or handed back to the application (false). A press no tap
    // answers within the press budget (platform/system/PressRules.h) is handed back with one log line,
    // and no tap decides on it later. Main thread only.
    void pressHeldKey(KeyCode key, ModifierFlags flags, std::function<void(bool swallowed)> answer);
    // A bare Space a file manager announced itself (platform/system/FileManagerPreviewer.h), pressed
    // in its view over `selection` (file URL texts). It goes through the taps as a held press does;
    // while they decide, the file manager is Finder in front, the focus is in no text, and Finder's
    // selection is `selection`. Main thread only.
    void pressAnnounced(std::vector<std::string> selection, std::function<void(bool swallowed)> answer);
    // The selection of the announced press being decided now; absent when none is.
    const std::vector<std::string>* announcedSelection() const;

    // The user logged in at the console (XQ_CONSOLE_USER, else the user running this process);
    // absent when nobody is.
    std::optional<std::string> consoleUser() const;

    // The taps that exist, in the order events pass them.
    std::vector<std::shared_ptr<EventTap>> taps() const;
    // Events applications posted into the session (synthetic events), oldest first.
    std::vector<SessionEvent> postedSyntheticEvents() const;
    void recordSyntheticEvent(const SessionEvent& event);

    // Review requests made in this session, oldest first.
    std::vector<ReviewRequest> reviewRequests() const;
    void recordReviewRequest(ReviewRequest request);

protected:
    Session();

private:
    friend class EventTap;
    void addTap(const std::shared_ptr<EventTap>& tap);
    void removeTap(const EventTap* tap);
    // Moves the event to its next tap, or delivers it when none is left.
    void advance(const std::shared_ptr<PostedEvent>& posted);
    void finish(const std::shared_ptr<PostedEvent>& posted);
    void disableTaps(SessionEventType notice);
    bool ownApplicationIsFrontmost() const;
    static bool desktopDecidesTrust();
    static bool desktopTrust();
    void pressExternal(const std::shared_ptr<PostedEvent>& posted, std::function<void(bool swallowed)> answer);
    // Whether a tap wants key presses as they happen (enabled, able to swallow).
    bool tapsWantKeyPresses() const;
    // The taps changed: the key the desktop holds for them follows.
    void tapsChanged();

    // Read on every tapped key event from any thread: kept outside the lock, with no guard to pass.
    // Constant-initialised so reading it needs no initialisation guard; the environment's start value
    // is applied by a static initialiser in Session.cpp, before main.
    static inline std::atomic<bool> trusted_{false};
    // The desktop's answer to the trust question, and when (on the main run loop's clock) it was asked.
    std::atomic<bool> desktopTrusted_{false};
    std::optional<double> desktopTrustAsked_;
    std::optional<bool> desktopTrustForTesting_;
    mutable std::mutex mutex_;
    bool automation_ = true;
    std::shared_ptr<AXUIElement> focused_;
    std::vector<std::weak_ptr<EventTap>> taps_;
    // The held press being decided (main thread).
    std::weak_ptr<PostedEvent> heldPress_;
    std::vector<SessionEvent> synthetic_;
    std::vector<ReviewRequest> reviews_;
    // The dead key the user pressed last, waiting for the key it modifies (0: none).
    std::uint32_t deadKeyState_ = 0;
};

}  // namespace platform
