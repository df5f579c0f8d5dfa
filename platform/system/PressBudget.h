#pragma once

// How long the desktop's keyboard may wait on one key press while this process decides what becomes
// of it. A desktop tap holds the whole keyboard while it decides: past this time the press goes on
// to the application it was meant for, and every question asked to decide it (the accessibility
// service's requests to the file manager) shares the same time, so one slow answer cannot stretch it.
// A key that lags by more than about a quarter of a second is one a person notices.

#include <chrono>

namespace platform {

inline constexpr std::chrono::milliseconds kPressBudget{250};

}  // namespace platform
