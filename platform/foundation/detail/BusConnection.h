#pragma once

// Private to the platform layer: the process's one connection to the D-Bus session bus, shared by
// every part that talks on it (the distributed notification center, the session interface, hot keys,
// the desktop appearance follower). Each part adds its own match rules and objects on `bus()` and
// registers its own loss callback; the connection owns the rest:
//
//  - its file-descriptor source on the main run loop (common modes, so a modal loop keeps hearing
//    the bus), with the poll events and the time-out kept in step with sd-bus after every dispatch;
//  - the dispatch itself. Work that may run the run loop again (an observer, a hot-key handler, an
//    alert) is handed to `defer` by the sd-bus callback and runs after sd-bus has returned, so a
//    modal loop inside it hears the bus as usual. A dispatch re-entered from inside an sd-bus callback
//    (sd-bus answers -EBUSY there) is not a lost bus: the source is parked until the outer dispatch
//    returns, so nothing spins meanwhile;
//  - the loss: a hang-up or an error becomes one call of every loss callback, after the source has
//    left the run loop, so nothing polls a dead connection;
//  - the callers' credentials: every method served checks the caller's effective uid, cached per
//    unique bus name until that name leaves the bus.
//
// Ownership: the clients hold the connection (shared_ptr); the process keeps only a weak reference
// per bus address, so a connection closes when its last client lets go. `shared()` hands out the
// live connection to the bus the environment names now (a test that starts a new private bus gets a
// new one; its clients move when they next look); a lost one is not handed out again. Main thread.

#include <sys/types.h>
#include <systemd/sd-bus.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/detail/SdBus.h"
#include "platform/runtime/Subscription.h"

namespace platform {
class FileDescriptorSource;
class Timer;
}  // namespace platform

namespace platform::detail {

class BusConnection : public std::enable_shared_from_this<BusConnection> {
public:
    using LossHandler = std::function<void(int error)>;
    using NameOwnerHandler = std::function<void(const std::string& owner)>;
    using CallerLookup = std::function<std::optional<uid_t>(sd_bus_message* message)>;

    // A loss callback or a watched name is called until its registration goes.
    using Registration = Subscription;

    // The connection to the session bus the environment names now; null, with the negative errno in
    // `error`, when there is none.
    static std::shared_ptr<BusConnection> shared(int* error = nullptr);
    // The address `shared()` connects to now ("" for sd-bus's default).
    static std::string currentAddress();

    ~BusConnection();
    BusConnection(const BusConnection&) = delete;
    BusConnection& operator=(const BusConnection&) = delete;

    sd_bus* bus() const { return bus_.get(); }
    const std::string& address() const { return address_; }
    bool isLost() const { return lost_; }
    // Whether the connection's source is on the main run loop now (not parked, not dropped).
    bool isPolled() const;

    // `handler` is called once, on the main thread, when the bus goes away.
    [[nodiscard]] Registration onLoss(LossHandler handler);

    // Reads and handles what has arrived, then runs the deferred work; `revents` are the poll events
    // that woke the source (0 when called directly).
    void dispatch(short revents = 0);
    // Runs `work` once the current dispatch has returned from sd-bus (soon, when there is none).
    void defer(std::function<void()> work);
    // After a call made on `bus()` outside a dispatch: keeps the polled events and the time-out in
    // step, and has whatever the call read or left queued handled on a later pass.
    void afterUse();

    // ---- callers --------------------------------------------------------------------------------
    // The rule for every method this process serves: only a caller known to run as `ownEuid`.
    static bool sameUser(std::optional<uid_t> callerEuid, uid_t ownEuid);
    // The effective uid of the message's sender, from the bus's credentials, cached per unique name.
    std::optional<uid_t> senderEuid(sd_bus_message* message);
    // 0 for a caller of this process's user; otherwise sets AccessDenied with `refusal` in `error`
    // and answers the negative value the method should return.
    int refuseOtherUsers(sd_bus_message* message, sd_bus_error* error, const char* refusal);
    // Serves a method call: refuses another user's caller (AccessDenied with `refusal`), then runs
    // `handler` once sd-bus has returned, so it may run the loop; a failure it answers (a negative
    // errno or a set error) becomes the error reply. Answers what the sd-bus method callback returns.
    using MethodHandler = std::function<int(sd_bus_message* message, sd_bus_error* error)>;
    int serveMethod(sd_bus_message* message, sd_bus_error* error, const char* refusal, MethodHandler handler);
    // Replaces how a caller's uid is found (the cache stays in front of it): for tests that play
    // another user's process.
    void setCallerLookup(CallerLookup lookup) { lookup_ = std::move(lookup); }
    std::size_t cachedCallerCount() const { return callers_.size(); }

    // ---- names ----------------------------------------------------------------------------------
    // Calls `handler` with the unique name owning `name` ("" for none): once when known, then at
    // every change of owner. It runs inside the dispatch, in order with the messages around it, so
    // it must not run the loop (hand such work to `defer`).
    [[nodiscard]] Registration watchNameOwner(const std::string& name, NameOwnerHandler handler);

private:
    struct Token {};

public:
    // Only `shared()` makes connections.
    BusConnection(Token, SdBusPtr bus, std::string address);

private:
    struct NameWatch {
        BusConnection* connection = nullptr;
        std::uint64_t id = 0;
        std::string name;
        NameOwnerHandler handler;
        SdBusSlotPtr query;  // the pending GetNameOwner
    };

    static std::shared_ptr<BusConnection> open(const std::string& address, int& error);
    void remove(std::uint64_t id);
    Registration registration(std::uint64_t id);
    bool syncEvents();
    void armTimeout(std::uint64_t usec);
    void scheduleDispatch();
    void park();
    void unpark();
    void dropSource();
    void runDeferred();
    void reportLoss(int error);
    bool watchNameOwnerChanges();
    void nameOwnerChanged(const std::string& name, const std::string& oldOwner, const std::string& newOwner);
    void announceOwner(std::uint64_t watchId, const std::string& owner);
    static int onNameOwnerChanged(sd_bus_message* message, void* userdata, sd_bus_error*);
    static int onNameOwner(sd_bus_message* message, void* userdata, sd_bus_error*);

    // Declared first, so every slot below is released while the connection is still open.
    SdBusPtr bus_;
    std::string address_;
    std::shared_ptr<FileDescriptorSource> source_;
    std::shared_ptr<Timer> timeout_;
    std::uint64_t timeoutUsec_ = 0;

    bool dispatching_ = false;
    bool parked_ = false;
    bool dispatchScheduled_ = false;
    bool lost_ = false;
    int lossError_ = 0;
    std::deque<std::function<void()>> deferred_;

    std::uint64_t nextId_ = 1;
    std::map<std::uint64_t, LossHandler> lossHandlers_;
    std::map<std::uint64_t, NameWatch> nameWatches_;

    CallerLookup lookup_;
    std::map<std::string, uid_t> callers_;  // unique name -> effective uid
    SdBusSlotPtr ownerChanges_;             // the NameOwnerChanged rule, added on first need
};

}  // namespace platform::detail
