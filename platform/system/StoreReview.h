#pragma once

// The store's review request: an application asks the system to let the user rate it, and the system
// decides whether to show anything. In the simulated session the request is recorded (time, process
// and application), so tests and `xq-session reviews` can see it.

namespace platform {

class StoreReviewController {
public:
    static void requestReview();
};

}  // namespace platform
