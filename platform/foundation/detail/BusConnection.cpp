#include "platform/foundation/detail/BusConnection.h"

#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/foundation/RunLoop.h"
#include "platform/runtime/Immortal.h"

namespace platform::detail {

namespace {

constexpr short kHangUp = POLLHUP | POLLERR | POLLNVAL;
// Callers remembered at once; a bus with more distinct callers than this forgets one to make room.
constexpr std::size_t kMaxCachedCallers = 256;
constexpr const char* kOwnerChangesRule =
    "type='signal',sender='org.freedesktop.DBus',path='/org/freedesktop/DBus',"
    "interface='org.freedesktop.DBus',member='NameOwnerChanged'";

// The live connection to each bus address (one, unless a test moved between private buses).
std::map<std::string, std::weak_ptr<BusConnection>>& sharedInstances() {
    static Immortal<std::map<std::string, std::weak_ptr<BusConnection>>> instances;
    return instances.get();
}

std::uint64_t monotonicUsec() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1000000u + static_cast<std::uint64_t>(now.tv_nsec) / 1000u;
}

// What the bus knows of the sender: its effective uid (a question to the bus daemon).
std::optional<uid_t> queryEuid(sd_bus_message* message) {
    sd_bus_creds* raw = nullptr;
    if (sd_bus_query_sender_creds(message, SD_BUS_CREDS_EUID | SD_BUS_CREDS_AUGMENT, &raw) < 0) return std::nullopt;
    SdBusCredsPtr creds(raw);
    uid_t euid = 0;
    if (sd_bus_creds_get_euid(creds.get(), &euid) < 0) return std::nullopt;
    return euid;
}

}  // namespace

// ---- registrations ------------------------------------------------------------------------------

BusConnection::Registration BusConnection::registration(std::uint64_t id) {
    return Registration([connection = weak_from_this(), id] {
        if (auto strong = connection.lock()) strong->remove(id);
    });
}

void BusConnection::remove(std::uint64_t id) {
    lossHandlers_.erase(id);
    nameWatches_.erase(id);
}

BusConnection::Registration BusConnection::onLoss(LossHandler handler) {
    std::uint64_t id = nextId_++;
    lossHandlers_.emplace(id, std::move(handler));
    return registration(id);
}

// ---- opening ------------------------------------------------------------------------------------

std::string BusConnection::currentAddress() {
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    return address ? address : "";
}

std::shared_ptr<BusConnection> BusConnection::shared(int* error) {
    std::string address = currentAddress();
    auto& instances = sharedInstances();
    std::erase_if(instances, [](const auto& entry) { return entry.second.expired(); });
    if (auto it = instances.find(address); it != instances.end())
        if (auto current = it->second.lock(); current && !current->lost_) return current;
    int failure = 0;
    auto opened = open(address, failure);
    if (error) *error = failure;
    if (opened) instances[address] = opened;
    return opened;
}

std::shared_ptr<BusConnection> BusConnection::open(const std::string& address, int& error) {
    sd_bus* raw = nullptr;
    error = sd_bus_open_user(&raw);
    if (error < 0) return nullptr;
    auto connection = std::make_shared<BusConnection>(Token{}, SdBusPtr(raw), address);
    std::weak_ptr<BusConnection> weak = connection;
    connection->source_ =
        std::make_shared<FileDescriptorSource>(sd_bus_get_fd(raw), static_cast<short>(POLLIN), [weak](short revents) {
            if (auto self = weak.lock()) self->dispatch(revents);
        });
    // Common modes: a modal alert keeps hearing the bus.
    RunLoop::main().addFileDescriptor(connection->source_, RunLoopMode::Common);
    connection->syncEvents();
    return connection;
}

BusConnection::BusConnection(Token, SdBusPtr bus, std::string address)
    : bus_(std::move(bus)), address_(std::move(address)) {}

BusConnection::~BusConnection() {
    // The source goes first, so the loop never polls a descriptor this connection no longer owns.
    dropSource();
}

bool BusConnection::isPolled() const { return source_ && source_->isValid() && !parked_; }

// ---- dispatching --------------------------------------------------------------------------------

void BusConnection::dispatch(short revents) {
    if (lost_) return;
    // A callback this dispatch runs has turned the run loop, which found the descriptor ready again.
    // sd-bus cannot be entered twice (it answers -EBUSY) and this is no loss: the source waits off
    // the loop until the outer dispatch, which reads what came meanwhile, has returned.
    if (dispatching_) {
        park();
        return;
    }
    auto self = shared_from_this();  // a callback may drop every client's reference
    dispatching_ = true;
    // While sd-bus reads (the events may have left input out while messages waited in its queue), a
    // pass run from a callback sees what arrives and parks the source, rather than reading nothing.
    if (source_) source_->setEvents(static_cast<short>(source_->events() | POLLIN));
    int r;
    while ((r = sd_bus_process(bus_.get(), nullptr)) > 0) {
    }
    dispatching_ = false;
    unpark();
    // A hang-up the connection has not taken for an error yet would be reported again at every pass.
    if (r >= 0 && (revents & kHangUp)) r = -ECONNRESET;
    if (r < 0 || !syncEvents()) {
        // Nothing polls the dead connection from here on, also while the deferred work runs.
        lost_ = true;
        lossError_ = r < 0 ? r : -ENOTCONN;
        dropSource();
    }
    runDeferred();
    if (lost_) reportLoss(lossError_);
}

void BusConnection::defer(std::function<void()> work) {
    deferred_.push_back(std::move(work));
    if (!dispatching_) scheduleDispatch();
}

void BusConnection::runDeferred() {
    // Work may run the loop again, and a nested dispatch takes the next items: the queue is shared.
    while (!deferred_.empty()) {
        auto work = std::move(deferred_.front());
        deferred_.pop_front();
        work();
    }
}

void BusConnection::afterUse() {
    if (dispatching_ || lost_) return;      // the running dispatch brings everything in step when done
    if (!syncEvents()) scheduleDispatch();  // the dispatch finds the loss and reports it
}

bool BusConnection::syncEvents() {
    int events = sd_bus_get_events(bus_.get());
    if (events < 0) return false;
    if (source_) source_->setEvents(static_cast<short>(events));
    std::uint64_t usec = 0;
    int r = sd_bus_get_timeout(bus_.get(), &usec);
    if (r < 0) return false;
    if (r == 0 || usec == UINT64_MAX) {
        if (timeout_) timeout_->invalidate();
        timeout_.reset();
    } else {
        armTimeout(usec);
    }
    return true;
}

// sd-bus gives an absolute CLOCK_MONOTONIC time: zero (or a time passed) means "dispatch again
// now" (messages already read, a closing connection); a later one is a call's reply deadline.
void BusConnection::armTimeout(std::uint64_t usec) {
    std::uint64_t now = monotonicUsec();
    if (usec <= now) {
        scheduleDispatch();
        return;
    }
    if (timeout_ && timeout_->isValid() && timeoutUsec_ == usec) return;
    if (timeout_) timeout_->invalidate();
    timeoutUsec_ = usec;
    std::weak_ptr<BusConnection> weak = weak_from_this();
    timeout_ = Timer::make(static_cast<double>(usec - now) / 1e6, false, [weak](const std::shared_ptr<Timer>&) {
        if (auto self = weak.lock()) self->dispatch(0);
    });
    RunLoop::main().addTimer(timeout_, RunLoopMode::Common);
}

void BusConnection::scheduleDispatch() {
    if (dispatchScheduled_) return;
    dispatchScheduled_ = true;
    std::weak_ptr<BusConnection> weak = weak_from_this();
    RunLoop::main().perform([weak] {
        if (auto self = weak.lock()) {
            self->dispatchScheduled_ = false;
            self->dispatch(0);
        }
    });
}

void BusConnection::park() {
    if (parked_ || !source_) return;
    parked_ = true;
    RunLoop::main().removeFileDescriptor(source_);
}

void BusConnection::unpark() {
    if (!parked_) return;
    parked_ = false;
    if (source_ && source_->isValid()) RunLoop::main().addFileDescriptor(source_, RunLoopMode::Common);
}

void BusConnection::dropSource() {
    if (!source_) return;
    source_->invalidate();
    RunLoop::main().removeFileDescriptor(source_);
    parked_ = false;
    if (timeout_) timeout_->invalidate();
}

void BusConnection::reportLoss(int error) {
    // Each handler once: the list is emptied before any runs, and a handler may drop its client.
    auto handlers = std::exchange(lossHandlers_, {});
    for (auto& [id, handler] : handlers) handler(error);
}

// ---- callers ------------------------------------------------------------------------------------

bool BusConnection::sameUser(std::optional<uid_t> callerEuid, uid_t ownEuid) {
    return callerEuid && *callerEuid == ownEuid;
}

std::optional<uid_t> BusConnection::senderEuid(sd_bus_message* message) {
    const char* sender = sd_bus_message_get_sender(message);
    bool unique = sender && sender[0] == ':';
    if (unique)
        if (auto it = callers_.find(sender); it != callers_.end()) return it->second;
    auto euid = lookup_ ? lookup_(message) : queryEuid(message);
    // Only what the bus answered is kept, and only while the name can be seen leaving.
    if (euid && unique && watchNameOwnerChanges()) {
        if (callers_.size() >= kMaxCachedCallers) callers_.erase(callers_.begin());
        callers_.emplace(sender, *euid);
    }
    return euid;
}

int BusConnection::refuseOtherUsers(sd_bus_message* message, sd_bus_error* error, const char* refusal) {
    if (sameUser(senderEuid(message), ::geteuid())) return 0;
    return sd_bus_error_set(error, SD_BUS_ERROR_ACCESS_DENIED, refusal);
}

int BusConnection::serveMethod(sd_bus_message* message, sd_bus_error* error, const char* refusal,
                               MethodHandler handler) {
    if (int r = refuseOtherUsers(message, error, refusal); r < 0) return r;
    std::shared_ptr<sd_bus_message> call(sd_bus_message_ref(message), SdBusMessageReleaser());
    defer([weak = weak_from_this(), call, handler = std::move(handler)] {
        sd_bus_error failure = SD_BUS_ERROR_NULL;
        int r = handler(call.get(), &failure);
        if (sd_bus_error_is_set(&failure))
            sd_bus_reply_method_error(call.get(), &failure);
        else if (r < 0)
            sd_bus_reply_method_errno(call.get(), r, nullptr);
        sd_bus_error_free(&failure);
        if (auto self = weak.lock()) self->afterUse();
    });
    return 1;
}

// ---- names --------------------------------------------------------------------------------------

bool BusConnection::watchNameOwnerChanges() {
    if (ownerChanges_) return true;
    if (lost_) return false;
    sd_bus_slot* slot = nullptr;
    if (sd_bus_add_match(bus_.get(), &slot, kOwnerChangesRule, &BusConnection::onNameOwnerChanged, this) < 0)
        return false;
    ownerChanges_.reset(slot);
    afterUse();
    return true;
}

int BusConnection::onNameOwnerChanged(sd_bus_message* message, void* userdata, sd_bus_error*) {
    const char *name = nullptr, *oldOwner = nullptr, *newOwner = nullptr;
    if (sd_bus_message_read(message, "sss", &name, &oldOwner, &newOwner) < 0 || !name || !oldOwner || !newOwner)
        return 0;
    static_cast<BusConnection*>(userdata)->nameOwnerChanged(name, oldOwner, newOwner);
    return 0;
}

void BusConnection::nameOwnerChanged(const std::string& name, const std::string& oldOwner,
                                     const std::string& newOwner) {
    // A unique name leaving is a connection gone: unique names are never given out again.
    if (!oldOwner.empty() && newOwner.empty()) callers_.erase(oldOwner);
    std::vector<std::uint64_t> watching;
    for (auto& [id, watch] : nameWatches_)
        if (watch.name == name) {
            watch.query.reset();  // an answer still on its way is older than this
            watching.push_back(id);
        }
    for (auto id : watching) announceOwner(id, newOwner);
}

// At once, inside the dispatch: what is read next (a signal from that name) is judged by it.
void BusConnection::announceOwner(std::uint64_t watchId, const std::string& owner) {
    if (auto it = nameWatches_.find(watchId); it != nameWatches_.end()) it->second.handler(owner);
}

BusConnection::Registration BusConnection::watchNameOwner(const std::string& name, NameOwnerHandler handler) {
    std::uint64_t id = nextId_++;
    auto& watch = nameWatches_[id];
    watch.connection = this;
    watch.id = id;
    watch.name = name;
    watch.handler = std::move(handler);
    // The rule first: a change after the question is then heard after its answer.
    if (watchNameOwnerChanges()) {
        sd_bus_slot* slot = nullptr;
        if (sd_bus_call_method_async(bus_.get(), &slot, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                     "org.freedesktop.DBus", "GetNameOwner", &BusConnection::onNameOwner, &watch, "s",
                                     name.c_str()) >= 0)
            watch.query.reset(slot);
        afterUse();
    }
    return registration(id);
}

int BusConnection::onNameOwner(sd_bus_message* message, void* userdata, sd_bus_error*) {
    auto* watch = static_cast<NameWatch*>(userdata);
    const char* owner = nullptr;
    if (sd_bus_message_is_method_error(message, nullptr) || sd_bus_message_read(message, "s", &owner) < 0 || !owner)
        owner = "";
    watch->connection->announceOwner(watch->id, owner);
    return 0;
}

}  // namespace platform::detail
