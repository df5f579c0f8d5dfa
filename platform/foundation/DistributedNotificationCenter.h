#pragma once

// The distributed notification center: named notifications with optional user information,
// exchanged between the processes of one user over the D-Bus session bus, so that any D-Bus client
// can take part.
//
// Wire form: a signal `Notification` on the object path /org/xqkit/DistributedNotificationCenter,
// interface org.xqkit.DistributedNotificationCenter, arguments (s name, b hasUserInfo, a{sv} userInfo);
// BusValueCodec.h tells how values travel and which are left out (with one log line) or refused.
//
// The center talks on the process's shared session bus connection, a file-descriptor source on the
// main run loop, so notifications are delivered on the main thread as the loop runs (after the bus
// library has returned, so an observer may run a modal loop); it is used on the main thread only.
// Without a session bus the center logs one line, posting does nothing and observers are kept but
// never called. When the bus goes away while connected (the session ends), the center logs one line,
// drops the connection and its source, goes on without the bus the same way, and posts
// `BusLostNotification` on the process's notification center: a program that lives for its session
// (an agent) ends there, a program that only posts carries on.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Value.h"
#include "platform/runtime/Object.h"

namespace platform {

class DistributedNotificationCenter {
public:
    // How notifications are treated while the application is suspended. Every process here is
    // always active, so all four deliver at once; the value is kept for fidelity.
    enum class SuspensionBehavior { Drop = 1, Coalesce = 2, Hold = 3, DeliverImmediately = 4 };
    // Options when posting: deliver immediately (1), post to all sessions (2).
    enum PostOptions : unsigned { DeliverImmediately = 1, PostToAllSessions = 2 };

    using Callback = std::function<void(const std::string& name, const std::optional<Dictionary>& userInfo)>;

    // Posted once on NotificationCenter::defaultCenter(), on the main thread, when the session bus
    // of a working connection has gone away.
    static inline const std::string BusLostNotification = "XQDistributedNotificationCenterBusLostNotification";

    static DistributedNotificationCenter& defaultCenter();
    ~DistributedNotificationCenter();
    DistributedNotificationCenter(const DistributedNotificationCenter&) = delete;
    DistributedNotificationCenter& operator=(const DistributedNotificationCenter&) = delete;

    // Callback form, keyed by an observer identity (any address). Each call adds one registration.
    // An empty name matches every name.
    void addObserver(const void* observer, const std::string& name, Callback callback,
                     SuspensionBehavior suspension = SuspensionBehavior::DeliverImmediately);
    // Removes the observer's registrations for `name`, or for every name when it is absent.
    void removeObserver(const void* observer, const std::optional<std::string>& name);

    // Target-action form: the observer is held weakly and sent `action` with a NotificationObject as
    // sender. Each call adds one registration, also for the same observer and name.
    void addObserver(const ObjectPtr& observer, const std::string& action, const std::string& name,
                     SuspensionBehavior suspension = SuspensionBehavior::DeliverImmediately);
    void removeObserver(const ObjectPtr& observer, const std::optional<std::string>& name);

    // Sends the notification to every process of the session, this one included. Called off the
    // main thread, the post is handed to the main run loop and goes out from there.
    void post(const std::string& name, const std::optional<Dictionary>& userInfo = std::nullopt,
              unsigned options = DeliverImmediately);

    // Whether a session bus connection is up (connecting on first use). Main thread.
    bool isConnected();
    // Forgets the connection (also a lost one); the next use connects to the bus the environment
    // names then. Observers stay registered. Main thread.
    void reconnect();
    // Reads and delivers what has arrived so far, without waiting. Main thread.
    void processIncoming();

    std::size_t observerCount() const;

    // Hands a notification to this process's observers only, as if it had arrived on the bus: for
    // a change this process learns of from elsewhere (the desktop's own settings). Main thread.
    void deliverLocally(const std::string& name, const std::optional<Dictionary>& userInfo);

private:
    DistributedNotificationCenter() = default;
    struct Registration {
        const void* key = nullptr;
        WeakObjectPtr observer;
        bool byObject = false;
        std::string action;
        Callback callback;
        std::string name;
    };
    class Connection;

    // Main thread only.
    Connection* connection();
    void add(std::shared_ptr<Registration> registration);
    void updateMatches();
    void lose(int error);
    void deliver(const std::string& name, const std::optional<Dictionary>& userInfo);

    // Guards the registrations, which any thread may change. Never held while calling out (into
    // sd-bus, the run loop or an observer), so nothing re-enters it.
    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<Registration>> registrations_;

    // The main thread's: the connection, and whether connecting was tried (a failed or lost
    // connection is not retried until `reconnect`).
    std::unique_ptr<Connection> connection_;
    bool tried_ = false;
};

}  // namespace platform
