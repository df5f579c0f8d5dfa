
/*
 * Keeps a process-wide queue of given answers, an optional default, and a list of non-blocking
 * dialogs waiting with their completions, all under one mutex. takeLocked hands out the oldest
 * queued answer, or else the default. answer either gives a new answer straight to the oldest
 * waiting dialog or queues it. runModal and begin each record the dialog and try takeLocked first;
 * runModal then turns the main run loop, and begin registers a waiting completion. Completions run
 * on the main queue, outside the lock.
 */
#include "platform/appkit/UserResponses.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/RunLoop.h"

namespace platform {

UserResponses& UserResponses::shared() {
    static UserResponses instance;
    return instance;
}

void UserResponses::reset() {
    // modalDepth_ is left as it is, so a modal run already in progress still counts and still
    // takes the next answer.
    std::lock_guard lock(mutex_);
    answers_.clear();
    default_.reset();
    waiting_.clear();
    presented_.clear();
}

std::optional<UserResponse> UserResponses::takeLocked() {
    if (!answers_.empty()) {
        UserResponse r = answers_.front();
        // Answers are taken first in, first out; the default is never used up.
        answers_.erase(answers_.begin());
        return r;
    }
    return default_;
}

void UserResponses::answer(UserResponse response) {
    std::function<void(const UserResponse&)> completion;
    {
        std::lock_guard lock(mutex_);
        // A modal run is the innermost thing on screen: it takes the answer first.
        if (modalDepth_ == 0 && !waiting_.empty()) {
            completion = std::move(waiting_.front().second);
            waiting_.erase(waiting_.begin());
        } else {
            // While a modal run is active, the answer is queued for that run even when sheets are
            // waiting.
            answers_.push_back(std::move(response));
        }
    }
    // The completion is called outside the lock, on the main queue, with its own copy of the
    // answer.
    if (completion) dispatch::main().async([completion = std::move(completion), response] { completion(response); });
    // The wake-up lets a modal run's loop check again for a queued answer.
    RunLoop::main().wakeUp();
}

void UserResponses::setDefaultAnswer(std::optional<UserResponse> response) {
    std::lock_guard lock(mutex_);
    default_ = std::move(response);
}

std::size_t UserResponses::pendingAnswers() const {
    std::lock_guard lock(mutex_);
    return answers_.size();
}

std::size_t UserResponses::waitingDialogs() const {
    std::lock_guard lock(mutex_);
    // Each active modal run counts as one waiting dialog.
    return waiting_.size() + static_cast<std::size_t>(modalDepth_);
}

std::vector<PresentedDialog> UserResponses::presented() const {
    std::lock_guard lock(mutex_);
    return presented_;
}

UserResponse UserResponses::runModal(const PresentedDialog& dialog, const std::function<void()>& present) {
    {
        std::lock_guard lock(mutex_);
        presented_.push_back(dialog);
        // A queued answer or a default returns at once, without presenting or turning the loop.
        if (auto r = takeLocked()) return *r;
        // While the depth is above 0, answer() queues answers instead of handing them to waiting
        // sheets.
        ++modalDepth_;
    }
    if (present) present();
    std::optional<UserResponse> result;
    // Called by the run loop; once an answer is taken it is kept, so a later call takes no second
    // one.
    auto arrived = [&] {
        std::lock_guard lock(mutex_);
        if (!result) result = takeLocked();
        return result.has_value();
    };
    // The user may take as long as they like; keep turning the loop in the modal mode.
    while (!RunLoop::main().runUntil(arrived, 3600.0, RunLoopMode::ModalPanel)) {
    }
    std::lock_guard lock(mutex_);
    // The depth drops only after the answer is in hand.
    --modalDepth_;
    return *result;
}

std::uint64_t UserResponses::begin(const PresentedDialog& dialog, std::function<void(const UserResponse&)> completion) {
    std::optional<UserResponse> now;
    {
        std::lock_guard lock(mutex_);
        presented_.push_back(dialog);
        now = takeLocked();
        if (!now) {
            // Numbers start at 1, so 0 can mean "answered now".
            std::uint64_t id = nextWaiting_++;
            waiting_.emplace_back(id, std::move(completion));
            return id;
        }
    }
    // Even an answer found at once reaches the completion asynchronously, never before begin
    // returns.
    dispatch::main().async([completion = std::move(completion), r = *now] { completion(r); });
    return 0;
}

void UserResponses::withdraw(std::uint64_t waiting) {
    std::lock_guard lock(mutex_);
    // An unknown or already answered number removes nothing.
    std::erase_if(waiting_, [&](const auto& entry) { return entry.first == waiting; });
}

}  // namespace platform
