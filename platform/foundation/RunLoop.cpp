/*
 * Runs a per-thread event loop that, on each pass, runs queued blocks, signalled sources and due
 * timers, then polls file descriptors together with an eventfd that other threads write to wake
 * it. The loop's mutex guards the timer, source, descriptor and block lists and each added timer's
 * fire time. Callbacks run with that mutex released, on copies taken under it, so they may add,
 * remove or invalidate entries. Entries carry a mode and run only in a pass whose mode matches.
 * With a manual clock, advanceBy steps the clock from one due timer to the next instead of
 * sleeping.
 */
#include "platform/foundation/RunLoop.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>

#include "platform/runtime/Immortal.h"

namespace platform {

// ---- clocks -------------------------------------------------------------------------------------

double SystemClock::now() const {
    using namespace std::chrono;
    // Seconds since the steady clock's epoch as a double; only differences between readings mean
    // anything.
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// Offsets the present wall date by the gap from now; a reading 5 s ahead gives Date::now() plus 5
// s.
Date SystemClock::wallDate(double time) const { return Date::now().addingTimeInterval(time - now()); }

// ---- timers -------------------------------------------------------------------------------------

Timer::Timer(Key, double interval, bool repeats, Block block)
    : interval_(std::max(interval, 0.0001)), repeats_(repeats), block_(std::move(block)) {}

std::shared_ptr<Timer> Timer::make(double interval, bool repeats, Block block) {
    return std::make_shared<Timer>(Key(), interval, repeats, std::move(block));
}

std::shared_ptr<Timer> Timer::scheduled(double interval, bool repeats, Block block) {
    auto timer = make(interval, repeats, std::move(block));
    // The interval starts counting from the clock of the calling thread's loop at this moment.
    RunLoop::current().addTimer(timer, RunLoopMode::Default);
    return timer;
}

double Timer::fireTime() const {
    // Before the timer is added there is no loop lock to take. Afterwards fireTime_ is read under
    // the loop's mutex, where the loop thread writes it.
    if (!loop_) return fireTime_;
    std::lock_guard lock(loop_->mutex_);
    return fireTime_;
}

void Timer::setFireTime(double time) {
    if (!loop_) {
        fireTime_ = time;
        return;
    }
    {
        std::lock_guard lock(loop_->mutex_);
        fireTime_ = time;
    }
    // Wakes a blocked poll so it recomputes its timeout against the new fire time.
    loop_->wakeUp();
}

Date Timer::fireDate() const {
    // Without a loop there is no clock, so the answer is simply the present.
    if (!loop_) return Date::now();
    return loop_->clock().wallDate(fireTime());
}

void Timer::setFireDate(Date date) {
    if (!loop_) return;
    const Clock& clock = loop_->clock();
    double now = clock.now();
    // Turns the date into a clock reading by adding its offset from the wall date of now. With now
    // 1000 and a date 3 s after wallDate(1000), the fire time becomes 1003. This does nothing
    // before the timer is added.
    setFireTime(now + date.timeIntervalSince(clock.wallDate(now)));
}

void Timer::fire() {
    if (!isValid()) return;
    auto self = sharedFromThis<Timer>();
    Block block = block_;  // the block may invalidate the timer and so release itself
    if (block) block(self);
    // A repeating timer stays valid; its next fire time is set by the loop in rescheduleAfterFire,
    // not here.
    if (!repeats_) invalidate();
}

void Timer::invalidate() {
    // The exchange lets only the first call proceed; later calls return at once.
    if (!valid_.exchange(false)) return;
    RunLoop* loop = loop_;
    Block released;
    if (loop) {
        std::lock_guard lock(loop->mutex_);
        // The block moves into a local that is destroyed when the function returns, after the lock
        // is released, so its captures are destroyed with the lock not held.
        released = std::move(block_);
    } else {
        released = std::move(block_);
    }
    // The loop drops its reference at its next pass; wake it so that happens promptly.
    if (loop) loop->wakeUp();
}

// ---- sources ------------------------------------------------------------------------------------

void RunLoopSource::signal() {
    if (!isValid()) return;
    // The flag is set before the wake-up so that a woken loop sees it.
    signalled_.store(true);
    std::lock_guard lock(loopsMutex_);
    for (RunLoop* loop : loops_) loop->wakeUp();
}

void RunLoopSource::invalidate() {
    valid_.store(false);
    std::vector<RunLoop*> loops;
    {
        std::lock_guard lock(loopsMutex_);
        // The list is taken out under the lock and the loops are told without it, because
        // removeSource takes loopsMutex_ itself. Removing in Common drops the source's entries in
        // every mode.
        loops.swap(loops_);
    }
    auto self = sharedFromThis<RunLoopSource>();
    for (RunLoop* loop : loops) loop->removeSource(self, RunLoopMode::Common);
}

void FileDescriptorSource::setEvents(short events) {
    events_.store(events);
    // The poll set is rebuilt on every poll, so a wake-up is enough to apply the new mask.
    if (loop_) loop_->wakeUp();
}

// ---- the loop -----------------------------------------------------------------------------------

namespace {
// The calling thread's loop, cached on the first current().
thread_local RunLoop* tCurrent = nullptr;
// The main thread's kernel thread id is the process id.
bool onProcessMainThread() { return ::gettid() == ::getpid(); }
}  // namespace

RunLoop& RunLoop::main() {
    // Immortal: at exit, destructors of statics (a center dropping its observers) still reach it,
    // after the thread-local loops have gone.
    struct Access : RunLoop {
        // As a local class of a member function, Access may call the private MainThread
        // constructor, and it gives the static holder a public constructor to use.
        Access() : RunLoop(MainThread{}) {}
    };
    static Immortal<Access> loop;
    return loop.get();
}

RunLoop& RunLoop::current() {
    if (!tCurrent) {
        // On the main thread, current() and main() return the same loop.
        if (onProcessMainThread()) {
            tCurrent = &main();
        } else {
            // Thread-local ownership: the loop lives as long as its thread.
            thread_local std::unique_ptr<RunLoop> owned = std::make_unique<RunLoop>();
            // The cached raw pointer stays valid for the thread's lifetime; the owning unique_ptr
            // is destroyed with thread-local storage when the thread exits.
            tCurrent = owned.get();
        }
    }
    return *tCurrent;
}

// Compares kernel thread ids; the main loop stores the process id, which is the main thread's id.
bool RunLoop::isCurrent() const { return ::gettid() == thread_; }

RunLoop::RunLoop() : clock_(std::make_shared<SystemClock>()), thread_(::gettid()) {
    // Non-blocking, so the drain in pollDescriptors stops once the counter is empty. If creation
    // fails the descriptor stays -1 and wakeUp does nothing.
    wakeFd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
}

// thread_ is set to the process id, not the caller's, so the main loop belongs to the main thread
// even when first reached from another thread.
RunLoop::RunLoop(MainThread) : clock_(std::make_shared<SystemClock>()), thread_(::getpid()) {
    wakeFd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
}

RunLoop::~RunLoop() {
    if (wakeFd_ >= 0) close(wakeFd_);
}

void RunLoop::setClock(std::shared_ptr<Clock> clock) {
    std::lock_guard lock(mutex_);
    // A null clock puts back a system clock, so clock_ is never null.
    clock_ = clock ? std::move(clock) : std::make_shared<SystemClock>();
}

// An entry in Common runs in any of the three named modes. A pass running in Common itself matches
// only Common entries.
bool RunLoop::modeMatches(const std::string& entryMode, const std::string& runningMode) {
    if (entryMode == runningMode) return true;
    return entryMode == RunLoopMode::Common &&
           (runningMode == RunLoopMode::Default || runningMode == RunLoopMode::ModalPanel ||
            runningMode == RunLoopMode::EventTracking);
}

void RunLoop::addTimer(const std::shared_ptr<Timer>& timer, const std::string& mode) {
    if (!timer || !timer->isValid()) return;
    {
        std::lock_guard lock(mutex_);
        // A timer is added once per mode; the same timer in another mode gets a second entry.
        for (const auto& entry : timers_)
            if (entry.timer == timer && entry.mode == mode) return;
        // Only the first add binds the loop and sets the fire time: with the clock at 1000 and an
        // interval of 2, it fires at 1002. Adds in further modes keep that time.
        if (!timer->loop_) {
            timer->loop_ = this;
            timer->fireTime_ = clock_->now() + timer->interval_;
        }
        timers_.push_back({timer, mode});
    }
    // Wakes a blocked poll so its timeout can shrink to this timer.
    wakeUp();
}

void RunLoop::addSource(const std::shared_ptr<RunLoopSource>& source, const std::string& mode) {
    if (!source || !source->isValid()) return;
    {
        std::lock_guard lock(mutex_);
        for (const auto& entry : sources_)
            if (entry.source == source && entry.mode == mode) return;
        sources_.push_back({source, mode});
    }
    {
        // The source keeps a list of loops for signal and invalidate, with each loop listed once
        // however many modes it uses.
        std::lock_guard lock(source->loopsMutex_);
        if (std::find(source->loops_.begin(), source->loops_.end(), this) == source->loops_.end())
            source->loops_.push_back(this);
    }
    // A source signalled before it was added would otherwise wait for some other wake-up.
    if (source->signalled_.load()) wakeUp();
}

void RunLoop::removeSource(const std::shared_ptr<RunLoopSource>& source, const std::string& mode) {
    std::vector<SourceEntry> removed;  // released outside the lock
    bool stillHere = false;
    {
        std::lock_guard lock(mutex_);
        for (auto it = sources_.begin(); it != sources_.end();) {
            // Common removes the source in every mode, and an invalidated source loses all its
            // entries whatever mode is given.
            if (it->source == source && (mode == RunLoopMode::Common || it->mode == mode || !source->isValid())) {
                removed.push_back(std::move(*it));
                it = sources_.erase(it);
            } else {
                if (it->source == source) stillHere = true;
                ++it;
            }
        }
    }
    // The back-pointer stays while entries in other modes remain, so signal still wakes this loop.
    if (!stillHere && source) {
        std::lock_guard lock(source->loopsMutex_);
        std::erase(source->loops_, this);
    }
}

bool RunLoop::containsSource(const std::shared_ptr<RunLoopSource>& source, const std::string& mode) const {
    std::lock_guard lock(mutex_);
    return std::any_of(sources_.begin(), sources_.end(),
                       [&](const SourceEntry& e) { return e.source == source && e.mode == mode; });
}

void RunLoop::addFileDescriptor(const std::shared_ptr<FileDescriptorSource>& source, const std::string& mode) {
    if (!source) return;
    {
        std::lock_guard lock(mutex_);
        // The back-pointer lets setEvents wake this loop. Each call appends an entry.
        source->loop_ = this;
        fds_.push_back({source, mode});
    }
    wakeUp();
}

void RunLoop::removeFileDescriptor(const std::shared_ptr<FileDescriptorSource>& source) {
    std::vector<FdEntry> removed;
    {
        std::lock_guard lock(mutex_);
        for (auto it = fds_.begin(); it != fds_.end();) {
            if (it->source == source) {
                removed.push_back(std::move(*it));
                it = fds_.erase(it);
            } else {
                ++it;
            }
        }
    }
}

std::size_t RunLoop::fileDescriptorCount() const {
    std::lock_guard lock(mutex_);
    // Invalid entries stay in the list until the next pollDescriptors drops them, so they are
    // filtered out here.
    return static_cast<std::size_t>(
        std::count_if(fds_.begin(), fds_.end(), [](const FdEntry& e) { return e.source->isValid(); }));
}

void RunLoop::perform(std::function<void()> block, const std::string& mode) {
    {
        std::lock_guard lock(mutex_);
        performs_.push_back({std::move(block), mode});
    }
    wakeUp();
}

void RunLoop::wakeUp() {
    if (wakeFd_ < 0) return;
    // The loop's own thread is not waiting: before it next waits, it looks again at every block,
    // source, timer and descriptor, so what it added itself needs no wake-up (which would cost the
    // write here, and a pass that polls and reads the counter back).
    if (isCurrent()) return;
    std::uint64_t one = 1;
    ssize_t written = write(wakeFd_, &one, sizeof one);
    (void)written;  // a full counter already means "awake"
}

// The back of the stack belongs to the innermost runMode, runUntil or runPending.
std::string RunLoop::currentMode() const { return modeStack_.empty() ? std::string() : modeStack_.back(); }

void RunLoop::stop() {
    // runMode consumes the flag; the wake-up ends a blocked poll so the flag is seen.
    stopRequested_.store(true);
    wakeUp();
}

std::optional<double> RunLoop::nextTimerFireTime(const std::string& mode) const {
    std::lock_guard lock(mutex_);
    std::optional<double> next;
    for (const auto& entry : timers_) {
        if (!entry.timer->isValid() || !modeMatches(entry.mode, mode)) continue;
        if (!next || entry.timer->fireTime_ < *next) next = entry.timer->fireTime_;
    }
    return next;
}

bool RunLoop::firePerforms(const std::string& mode) {
    std::vector<Perform> ready;
    {
        std::lock_guard lock(mutex_);
        // Matching blocks move to the tail while both groups keep their order. Blocks for other
        // modes stay queued, and the ready ones run in the order they were queued. Blocks queued
        // while these run wait for a later pass.
        auto split = std::stable_partition(performs_.begin(), performs_.end(),
                                           [&](const Perform& p) { return !modeMatches(p.mode, mode); });
        ready.assign(std::make_move_iterator(split), std::make_move_iterator(performs_.end()));
        performs_.erase(split, performs_.end());
    }
    for (auto& perform : ready) perform.block();
    return !ready.empty();
}

bool RunLoop::fireSources(const std::string& mode) {
    std::vector<std::shared_ptr<RunLoopSource>> ready;
    {
        std::lock_guard lock(mutex_);
        // A source added in several matching modes is collected once.
        for (const auto& entry : sources_)
            if (modeMatches(entry.mode, mode) && entry.source->isValid() && entry.source->signalled_.load() &&
                std::find(ready.begin(), ready.end(), entry.source) == ready.end())
                ready.push_back(entry.source);
    }
    bool handled = false;
    for (const auto& source : ready) {
        // The signal is cleared before perform runs, so a signal raised during perform arms the
        // source for the next pass. A source invalidated by an earlier perform is skipped.
        if (!source->signalled_.exchange(false) || !source->isValid()) continue;
        handled = true;
        auto perform = source->perform_;
        if (perform) perform();
    }
    return handled;
}

void RunLoop::rescheduleAfterFire(const std::shared_ptr<Timer>& timer, double now) {
    std::lock_guard lock(mutex_);
    if (!timer->isValid() || !timer->repeats_) return;
    // A fire date moved by the block itself is kept; otherwise skip the missed intervals, as the
    // platform does after the process was blocked or asleep.
    if (timer->fireTime_ > now) return;
    double interval = timer->interval_;
    // Moves to the first slot after now. With interval 2, fire time 10 and now 15: missed =
    // floor(2.5) + 1 = 3, so the next fire time is 16. A timer exactly on time moves by one
    // interval.
    double missed = std::floor((now - timer->fireTime_) / interval) + 1;
    timer->fireTime_ += missed * interval;
}

bool RunLoop::fireTimers(const std::string& mode) {
    double now = clock_->now();
    std::vector<std::shared_ptr<Timer>> due;
    {
        std::lock_guard lock(mutex_);
        // Drop invalidated timers; their blocks were released by invalidate().
        std::erase_if(timers_, [](const TimerEntry& e) { return !e.timer->isValid(); });
        // Due timers are judged against a single reading of now and sorted by fire time, so they
        // fire in schedule order.
        for (const auto& entry : timers_)
            if (modeMatches(entry.mode, mode) && entry.timer->fireTime_ <= now &&
                std::find(due.begin(), due.end(), entry.timer) == due.end())
                due.push_back(entry.timer);
        std::stable_sort(due.begin(), due.end(),
                         [](const auto& a, const auto& b) { return a->fireTime_ < b->fireTime_; });
    }
    for (const auto& timer : due) {
        if (!timer->isValid()) continue;
        // Still due? An earlier block may have moved it.
        {
            std::lock_guard lock(mutex_);
            if (timer->fireTime_ > now) continue;
        }
        // fire runs with the mutex released, so the block may add, move or invalidate timers.
        timer->fire();
        rescheduleAfterFire(timer, now);
    }
    // Reports work whenever a timer was due at the snapshot, even if it was then skipped.
    return !due.empty();
}

bool RunLoop::pollDescriptors(const std::string& mode, int timeoutMs) {
    std::vector<pollfd> fds;
    std::vector<std::shared_ptr<FileDescriptorSource>> owners;
    // Slot 0 is always the wake descriptor; owners gets a null at 0 so the indices of the two
    // vectors line up.
    fds.push_back({wakeFd_, POLLIN, 0});
    owners.push_back(nullptr);
    {
        std::lock_guard lock(mutex_);
        // Invalid descriptor entries are dropped and released here.
        std::erase_if(fds_, [](const FdEntry& e) { return !e.source->isValid(); });
        for (const auto& entry : fds_) {
            if (!modeMatches(entry.mode, mode)) continue;
            // The event mask is read on every call, which is how setEvents takes effect.
            fds.push_back({entry.source->fd_, entry.source->events(), 0});
            owners.push_back(entry.source);
        }
    }
    int count = ::poll(fds.data(), fds.size(), timeoutMs);
    // A timeout (0) or a failed poll (for example EINTR) counts as nothing handled.
    if (count <= 0) return false;
    bool handled = false;
    if (fds[0].revents) {
        std::uint64_t value;
        // Reads until the non-blocking descriptor would block, leaving the counter at zero so the
        // next poll does not return at once. A wake-up alone does not count as handled.
        while (read(wakeFd_, &value, sizeof value) > 0) {
        }
    }
    for (std::size_t i = 1; i < fds.size(); ++i) {
        // Skips a source invalidated by an earlier callback in this same pass.
        if (!fds[i].revents || !owners[i]->isValid()) continue;
        handled = true;
        auto callback = owners[i]->callback_;
        if (callback) callback(fds[i].revents);
    }
    return handled;
}

bool RunLoop::runOnePass(const std::string& mode, double waitUntil, bool mayBlock) {
    // Blocks, then sources, then timers, then a poll that does not wait.
    bool handled = firePerforms(mode);
    handled |= fireSources(mode);
    handled |= fireTimers(mode);
    handled |= pollDescriptors(mode, 0);
    if (handled || !mayBlock || stopRequested_.load()) return handled;

    // Nothing ready: wait for a descriptor, a wake-up, or the next timer.
    double now = clock_->now();
    double until = waitUntil;
    // Waits until the caller's limit or the earliest timer, whichever comes first.
    if (auto next = nextTimerFireTime(mode)) until = std::min(until, *next);
    int timeoutMs = -1;
    if (clock_->isManual()) {
        // A manual clock never moves by itself: only wait for descriptors and wake-ups, and only as
        // long as the caller allows in real time (encoded as +infinity = forever).
        timeoutMs = std::isinf(waitUntil) ? -1 : 0;
        if (until <= now) timeoutMs = 0;
    } else if (!std::isinf(until)) {
        // Rounds up so the wait does not end just before the timer is due: 12.3 ms left gives 13.
        // An infinite limit keeps -1, which waits without a limit.
        timeoutMs = static_cast<int>(std::ceil(std::max(0.0, until - now) * 1000.0));
    }
    {
        std::lock_guard lock(mutex_);
        // A block queued during this pass by the loop's own thread wrote nothing to the eventfd,
        // so a wait here would sleep past it.
        if (!performs_.empty()) timeoutMs = 0;
    }
    // Handlers run only when the loop is really about to block.
    if (timeoutMs != 0 && aboutToWait()) timeoutMs = 0;
    return pollDescriptors(mode, timeoutMs);
}

bool RunLoop::aboutToWait() {
    // Copies: a handler may add or remove handlers.
    auto handlers = beforeWaiting_;
    bool ready = false;
    // Every handler runs; |= does not stop at the first true.
    for (auto& [id, handler] : handlers) ready |= handler();
    return ready;
}

std::uint64_t RunLoop::addBeforeWaitingHandler(std::function<bool()> handler) {
    // Ids start at 1 and count up, so no two handlers share one.
    auto id = nextBeforeWaitingId_++;
    beforeWaiting_.emplace_back(id, std::move(handler));
    return id;
}

void RunLoop::removeBeforeWaitingHandler(std::uint64_t id) {
    std::erase_if(beforeWaiting_, [id](const auto& entry) { return entry.first == id; });
}

RunLoop::RunResult RunLoop::runMode(const std::string& mode, double deadline, bool returnAfterSourceHandled) {
    // Pushed so currentMode names the innermost run. Each exit goes through a break, so the pop
    // below always runs.
    modeStack_.push_back(mode);
    RunResult result = RunResult::TimedOut;
    while (true) {
        // The exchange consumes the request, so one stop() ends one runMode level.
        if (stopRequested_.exchange(false)) {
            result = RunResult::Stopped;
            break;
        }
        if (clock_->now() >= deadline) {
            result = RunResult::TimedOut;
            break;
        }
        bool handled = runOnePass(mode, deadline, true);
        if (handled && returnAfterSourceHandled) {
            result = RunResult::HandledSource;
            break;
        }
        // A manual clock never reaches a finite deadline by itself, so a pass that handled nothing
        // ends the run as TimedOut.
        if (clock_->isManual() && !std::isinf(deadline) && !handled) {
            result = RunResult::TimedOut;
            break;
        }
    }
    modeStack_.pop_back();
    return result;
}

void RunLoop::run() {
    // Clears an earlier stop() so the run does not end at once.
    stopRequested_.store(false);
    runMode(RunLoopMode::Default, std::numeric_limits<double>::infinity());
}

bool RunLoop::runUntil(const std::function<bool()>& condition, double realTimeout, const std::string& mode) {
    using namespace std::chrono;
    // The limit is measured on the steady clock whatever clock the loop uses.
    auto end = steady_clock::now() + duration_cast<steady_clock::duration>(duration<double>(realTimeout));
    modeStack_.push_back(mode);
    // The condition is checked before any pass; if it already holds, no pass runs.
    bool met = condition();
    while (!met && steady_clock::now() < end) {
        // A waitUntil of 0 with mayBlock false means this pass never waits; the poll below does
        // the waiting.
        bool handled = runOnePass(mode, 0, false);
        if (!handled) {
            // Block on descriptors and wake-ups until the next timer (system clock) or a short slice,
            // so the real-time limit is honoured.
            double sliceMs = duration<double, std::milli>(end - steady_clock::now()).count();
            // Waits at most 50 ms at a time: with 120 ms left the slice is 50 ms.
            int timeoutMs = static_cast<int>(std::clamp(sliceMs, 0.0, 50.0));
            if (!clock_->isManual())
                if (auto next = nextTimerFireTime(mode))
                    timeoutMs = std::min(timeoutMs, static_cast<int>(std::ceil(std::max(0.0, *next - now()) * 1000)));
            if (timeoutMs != 0 && aboutToWait()) timeoutMs = 0;
            pollDescriptors(mode, timeoutMs);
        }
        met = condition();
    }
    modeStack_.pop_back();
    return met;
}

void RunLoop::runPending(const std::string& mode) {
    modeStack_.push_back(mode);
    // Keep going while work produces more work (a block that posts a block), but never wait.
    for (int guard = 0; guard < 1000 && runOnePass(mode, 0, false); ++guard) {
    }
    modeStack_.pop_back();
}

void RunLoop::advanceBy(double seconds, const std::string& mode) {
    // The target is fixed before anything runs, so timer blocks cannot move it.
    double target = clock_->now() + seconds;
    if (!clock_->isManual()) {
        runMode(mode, target);
        return;
    }
    // The cast assumes that a clock answering isManual is a ManualClock.
    auto* manual = static_cast<ManualClock*>(clock_.get());
    runPending(mode);
    while (true) {
        auto next = nextTimerFireTime(mode);
        if (!next || *next > target) break;
        // An overdue timer does not move the clock backwards. With now 1000, seconds 5 and a timer
        // repeating every 2 s from 1002, the clock steps to 1002 and 1004, the timer fires at
        // each, and the loop stops at 1006.
        if (*next > manual->now()) manual->set(*next);
        runPending(mode);
    }
    // Ends on the target, 1005 in that example, and runs whatever became ready there.
    manual->set(target);
    runPending(mode);
}

}  // namespace platform
