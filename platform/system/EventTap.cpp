/*
 * Implements session event taps. `create` checks the callback and accessibility trust, marks the
 * tap enabled and hands it to the Session, which then feeds it events and notices through
 * `enqueue` and `enqueueNotice`. Each queued item waits in `pending_` until the run-loop source,
 * made lazily by `runLoopSource`, fires `deliver` on whatever loop it was added to. `deliver` runs
 * the callback per item and then has the Session advance the event past this tap, or resolves it
 * as swallowed. The Session hears through `tapsChanged` or `removeTap` whenever the enabled or
 * valid state changes.
 */
#include "platform/system/EventTap.h"

#include <optional>

#include "platform/system/Accessibility.h"

namespace platform {

EventTap::EventTap(EventTapLocation location, EventTapPlacement placement, EventTapOptions options, std::uint64_t mask,
                   EventTapCallBack callback, void* userInfo)
    : location_(location),
      placement_(placement),
      options_(options),
      mask_(mask),
      callback_(callback),
      userInfo_(userInfo) {}

// The source is invalidated so a loop still holding it no longer fires. The Session is told only
// while the tap is still valid, since `invalidate` has already removed it otherwise.
EventTap::~EventTap() {
    if (source_) source_->invalidate();
    if (valid_) Session::shared().tapsChanged();
}

std::shared_ptr<EventTap> EventTap::create(EventTapLocation location, EventTapPlacement placement,
                                           EventTapOptions options, std::uint64_t eventsOfInterest,
                                           EventTapCallBack callback, void* userInfo) {
    // Refused before any tap exists, so a null callback or an untrusted process leaves the Session
    // untouched.
    if (!callback || !AXIsProcessTrusted()) return nullptr;
    auto tap = std::make_shared<EventTap>(location, placement, options, eventsOfInterest, callback, userInfo);
    // The constructor leaves `enabled_` false; only a tap that passed the checks starts enabled.
    tap->enabled_ = true;
    Session::shared().addTap(tap);
    return tap;
}

std::shared_ptr<RunLoopSource> EventTap::runLoopSource() {
    if (!source_) {
        // The source holds only a weak pointer, so it never keeps the tap alive; once the tap is
        // gone, firing does nothing.
        std::weak_ptr<EventTap> weak = sharedFromThis<EventTap>();
        source_ = std::make_shared<RunLoopSource>([weak] {
            if (auto tap = weak.lock()) tap->deliver();
        });
        // Items queued before the source existed would otherwise wait for the next enqueue;
        // signalling now gets them delivered.
        if (!pending_.empty()) source_->signal();
    }
    return source_;
}

void EventTap::enable(bool enabled) {
    bool was = enabled_;
    // An invalidated tap cannot be enabled again. The Session is told only on a real change:
    // `enable(true)` on an enabled tap does nothing.
    enabled_ = enabled && valid_;
    if (was != enabled_) Session::shared().tapsChanged();
}

void EventTap::invalidate() {
    if (!valid_) return;
    valid_ = false;
    enabled_ = false;
    Session::shared().removeTap(this);
    if (source_) source_->invalidate();
    // Events waiting here go on as if the tap had never been there.
    auto waiting = std::move(pending_);
    for (auto& item : waiting)
        if (item.event) Session::shared().advance(item.event);
}

void EventTap::enqueue(const std::shared_ptr<PostedEvent>& event) {
    pending_.push_back({event, 0});
    if (source_) source_->signal();
}

void EventTap::enqueueNotice(SessionEventType notice) {
    pending_.push_back({nullptr, notice});
    if (source_) source_->signal();
}

void EventTap::deliver() {
    auto self = sharedFromThis<EventTap>();  // the callback may drop the last other reference
    while (!pending_.empty()) {
        Pending item = std::move(pending_.front());
        pending_.pop_front();
        if (!item.event) {
            // A notice carries an empty event built here, and its answer is ignored.
            SessionEvent notice(item.notice, {});
            callback_(this, item.notice, &notice, userInfo_);
            continue;
        }
        auto& posted = item.event;
        // A press the desktop stopped waiting for has gone on already.
        if (posted->isDone()) continue;
        // An event queued while the tap was enabled but delivered after a disable or invalidate is
        // passed on without running the callback.
        if (!valid_ || !enabled_) {
            Session::shared().advance(posted);
            continue;
        }
        RunLoop& loop = RunLoop::current();
        double started = loop.now();
        // A listen-only tap sees a copy: whatever its callback does to the event, the applications
        // get it as it came.
        std::optional<SessionEvent> copy;
        if (options_ == EventTapOptions::ListenOnly) copy = posted->event;
        SessionEvent* event = copy ? &*copy : &posted->event;
        SessionEvent* answer = callback_(this, event->type(), event, userInfo_);
        double took = loop.now() - started;
        // Example: a callback taking 1.5 s against `kTimeout` 1.0 disables the tap, queues the
        // timeout notice behind the remaining items, and advances the event, ignoring even a null
        // answer. A tap the callback itself invalidated skips this.
        if (took > kTimeout && valid_) {
            // Too slow: the system stops waiting, passes the event on unchanged and disables the tap.
            enabled_ = false;
            pending_.push_back({nullptr, kSessionEventTapDisabledByTimeout});
            Session::shared().advance(posted);
            continue;
        }
        // Only a Default tap's answer counts: null resolves the event as swallowed, and another
        // pointer has its event copied in. A ListenOnly tap's answer is ignored.
        if (options_ == EventTapOptions::Default) {
            if (!answer) {
                posted->resolve(PostedEvent::State::Swallowed);
                continue;
            }
            if (answer != &posted->event) posted->event = *answer;
        }
        Session::shared().advance(posted);
    }
}

}  // namespace platform
