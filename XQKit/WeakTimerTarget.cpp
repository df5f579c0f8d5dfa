/*
 * Implements the target's life cycle. `make` wires the "fire" action and a did-wake observer.
 * `fire` either ends the timer once the owner is gone or calls the handler. The destructor
 * unsubscribes from the notification.
 */
#include "XQKit/WeakTimerTarget.h"

#include <cstdio>

#include "platform/foundation/Dispatch.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/appkit/Workspace.h"

namespace XQKit {

namespace {
platform::NotificationCenter& workspaceCenter() { return platform::Workspace::shared()->notificationCenter(); }
}  // namespace

std::shared_ptr<WeakTimerTarget> WeakTimerTarget::make() {
    auto target = std::make_shared<WeakTimerTarget>(Key());
    std::weak_ptr<WeakTimerTarget> weak = target;
    target->defineAction("fire", [raw = target.get()](const platform::ObjectPtr&) { raw->fire(); });
    // The observer block captures only a weak pointer, so the subscription never keeps the target
    // alive; the destructor removes the returned token.
    target->observer = workspaceCenter().addObserver(
        platform::kWorkspaceDidWakeNotification, nullptr, nullptr, [weak](const platform::Notification&) {
            platform::dispatch::main().asyncAfter(2.0, [weak] {
                auto self = weak.lock();
                // A target released during the two-second wait, or one with no timer left, is left
                // alone.
                if (!self || !self->timer) return;
                auto& loop = platform::RunLoop::main();
                self->timer->setFireTime(loop.now() + self->timer->timeInterval());
            });
        });
    return target;
}

WeakTimerTarget::~WeakTimerTarget() {
    if (observer) workspaceCenter().removeObserver(observer);
    std::printf("timer deinit\n");
    std::fflush(stdout);
}

void WeakTimerTarget::fire() {
    // An expired owner ends the timer here, and resetting `timer` drops the target's hold on it.
    if (target.expired()) {
        if (timer) timer->invalidate();
        timer.reset();
        return;
    }
    if (!handler) return;
    // The handler may invalidate the timer and so drop this object's last owner: keep both alive.
    auto keep = sharedFromThis<WeakTimerTarget>();
    auto current = timer;
    handler(current);
}

}  // namespace XQKit
