#include "platform/foundation/DistributedNotificationCenter.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <map>

#include "platform/foundation/BusValueCodec.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/detail/SdBus.h"
#include "platform/runtime/Immortal.h"

namespace platform {

namespace {

constexpr const char* kPath = "/org/xqkit/DistributedNotificationCenter";
constexpr const char* kInterface = "org.xqkit.DistributedNotificationCenter";
constexpr const char* kMember = "Notification";
constexpr const char* kMatch =
    "type='signal',path='/org/xqkit/DistributedNotificationCenter',"
    "interface='org.xqkit.DistributedNotificationCenter',member='Notification'";
constexpr std::size_t kMaxRule = 1024;  // the bus refuses longer rules

// A match-rule value in quotes; an apostrophe is written as '\''.
std::string quotedRuleValue(const std::string& value) {
    std::string quoted = "'";
    for (char c : value) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

void logLine(const std::string& line) { NSLog("DistributedNotificationCenter: " + line); }

// A second reference to a connection, kept while its callbacks run: one of them may drop the
// center's own (`reconnect`).
struct SdBusReleaser {
    void operator()(sd_bus* bus) const { sd_bus_unref(bus); }
};
using SdBusRef = std::unique_ptr<sd_bus, SdBusReleaser>;

bool onMainThread() { return RunLoop::main().isCurrent(); }

}  // namespace

// One session bus connection: its match rules (one per observed name, so a process receives only
// the names it observes) and its source on the main run loop.
class DistributedNotificationCenter::Connection {
public:
    static std::unique_ptr<Connection> open(DistributedNotificationCenter& center, int& error) {
        sd_bus* raw = nullptr;
        error = sd_bus_open_user(&raw);
        if (error < 0) return nullptr;
        auto connection = std::make_unique<Connection>(center, detail::SdBusPtr(raw));
        Connection* self = connection.get();
        connection->source_ = std::make_shared<FileDescriptorSource>(
            sd_bus_get_fd(raw), static_cast<short>(POLLIN), [self](short revents) { self->center_.processEvents(revents); });
        RunLoop::main().addFileDescriptor(connection->source_, RunLoopMode::Common);
        connection->updateEvents();
        return connection;
    }

    Connection(DistributedNotificationCenter& center, detail::SdBusPtr bus) : center_(center), bus_(std::move(bus)) {}
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    ~Connection() {
        // The source goes first, so the loop never polls a descriptor this connection no longer owns.
        source_->invalidate();
        RunLoop::main().removeFileDescriptor(source_);
    }

    sd_bus* bus() const { return bus_.get(); }

    // Makes the rules those wanted (key "" is the rule for every name). Answers whether a rule was
    // added: adding waits for the bus's answer, and signals read meanwhile wait in the queue.
    bool setRules(std::map<std::string, std::string> wanted) {
        bool added = false;
        for (auto it = wanted.begin(); it != wanted.end(); ++it) {
            const auto& [key, rule] = *it;
            if (matches_.count(key)) continue;
            sd_bus_slot* slot = nullptr;
            int r = sd_bus_add_match(bus_.get(), &slot, rule.c_str(), &Connection::onSignal, this);
            if (r >= 0) {
                matches_.emplace(key, detail::SdBusSlotPtr(slot));
                added = true;
            } else if (!key.empty() && !wanted.count("")) {
                // A name the rule syntax cannot express is heard through the rule for every name
                // (the map is ordered, so that rule comes first when present; add it now).
                sd_bus_slot* all = nullptr;
                if ((r = sd_bus_add_match(bus_.get(), &all, kMatch, &Connection::onSignal, this)) >= 0) {
                    matches_.insert_or_assign("", detail::SdBusSlotPtr(all));
                    wanted.emplace("", kMatch);
                    added = true;
                }
            }
            if (r < 0 && !matches_.count(""))
                logLine(std::string("cannot listen on the session bus (") + std::strerror(-r) + ")");
        }
        std::erase_if(matches_, [&](const auto& entry) { return !wanted.count(entry.first); });
        return added;
    }

    // Keeps the polled events in step with what the connection waits for; false when it is closed.
    bool updateEvents() {
        int events = sd_bus_get_events(bus_.get());
        if (events < 0) return false;
        source_->setEvents(static_cast<short>(events));
        return true;
    }

private:
    static int onSignal(sd_bus_message* message, void* userdata, sd_bus_error*) {
        auto* self = static_cast<Connection*>(userdata);
        if (!self->firstDelivery(message)) return 0;
        auto notification = buscodec::readNotification(message);
        // Nothing of `self` is used after this: an observer may drop the connection.
        if (notification) self->center_.deliver(notification->name, notification->userInfo);
        return 0;
    }

    // False when the message (sender, serial) was just delivered through another of the rules.
    bool firstDelivery(sd_bus_message* message) {
        std::uint64_t cookie = 0;
        sd_bus_message_get_cookie(message, &cookie);
        const char* sender = sd_bus_message_get_sender(message);
        std::string from = sender ? sender : "";
        if (cookie != 0 && cookie == lastCookie_ && from == lastSender_) return false;
        lastCookie_ = cookie;
        lastSender_ = std::move(from);
        return true;
    }

    DistributedNotificationCenter& center_;
    detail::SdBusPtr bus_;
    // Declared after the bus: the rules are released first, while the connection is still open.
    std::map<std::string, detail::SdBusSlotPtr> matches_;
    std::shared_ptr<FileDescriptorSource> source_;
    std::string lastSender_;
    std::uint64_t lastCookie_ = 0;
};

DistributedNotificationCenter& DistributedNotificationCenter::defaultCenter() {
    struct Access : DistributedNotificationCenter {};  // reaches the private constructor
    static Immortal<Access> center;
    return center.get();
}

DistributedNotificationCenter::~DistributedNotificationCenter() = default;

DistributedNotificationCenter::Connection* DistributedNotificationCenter::connection() {
    if (connection_ || tried_) return connection_.get();
    tried_ = true;
    int error = 0;
    connection_ = Connection::open(*this, error);
    if (!connection_) {
        logLine(std::string("no session bus (") + std::strerror(-error) +
                "); distributed notifications are not sent or received");
        return nullptr;
    }
    updateMatches();
    return connection_.get();
}

void DistributedNotificationCenter::updateMatches() {
    if (!onMainThread()) {
        RunLoop::main().perform([this] { updateMatches(); });
        return;
    }
    if (!connection_) return;
    // The rules wanted now: one per observed name, or the catch-all.
    std::map<std::string, std::string> wanted;
    {
        std::lock_guard lock(mutex_);
        for (const auto& r : registrations_) {
            if (r->byObject && r->observer.expired()) continue;
            std::string rule = std::string(kMatch) + ",arg0=" + quotedRuleValue(r->name);
            // A backslash reads differently to sd-bus's own rule parser and to the daemon's, so such
            // names (like empty ones and those too long for a rule) are heard through the rule for
            // every name; delivery still compares names exactly.
            if (r->name.empty() || rule.size() > kMaxRule || r->name.find('\\') != std::string::npos)
                wanted[""] = kMatch;
            else
                wanted[r->name] = std::move(rule);
        }
    }
    if (connection_->setRules(wanted)) scheduleProcessing();
}

void DistributedNotificationCenter::reconnect() {
    connection_.reset();
    tried_ = false;
}

bool DistributedNotificationCenter::isConnected() { return connection() != nullptr; }

void DistributedNotificationCenter::scheduleProcessing() {
    if (processingScheduled_) return;
    processingScheduled_ = true;
    RunLoop::main().perform([this] { processIncoming(); });
}

void DistributedNotificationCenter::processIncoming() { processEvents(0); }

void DistributedNotificationCenter::processEvents(short revents) {
    processingScheduled_ = false;
    if (!connection_) return;
    SdBusRef bus(sd_bus_ref(connection_->bus()));
    int r;
    while ((r = sd_bus_process(bus.get(), nullptr)) > 0) {
    }
    // An observer may have replaced the connection meanwhile; only this one's fate is decided here.
    if (!connection_ || connection_->bus() != bus.get()) return;
    // A hang-up the connection has not taken for an error yet would be reported again at every pass.
    if (r >= 0 && (revents & (POLLHUP | POLLERR | POLLNVAL))) r = -ECONNRESET;
    if (r < 0 || !connection_->updateEvents()) lose(r < 0 ? r : -ENOTCONN);
}

void DistributedNotificationCenter::lose(int error) {
    logLine(std::string("lost the session bus (") + std::strerror(-error) +
            "); distributed notifications are no longer sent or received");
    // `tried_` stays set: the center goes on without a bus rather than trying again.
    connection_.reset();
    NotificationCenter::defaultCenter().post(BusLostNotification);
}

void DistributedNotificationCenter::add(std::shared_ptr<Registration> registration) {
    {
        std::lock_guard lock(mutex_);
        registrations_.push_back(std::move(registration));
    }
    // The bus match rules are the main thread's to change.
    if (!onMainThread()) {
        RunLoop::main().perform([this] { updateMatches(); });
    } else if (connection()) {
        updateMatches();
    }
}

void DistributedNotificationCenter::addObserver(const void* observer, const std::string& name, Callback callback,
                                                SuspensionBehavior) {
    auto registration = std::make_shared<Registration>();
    registration->key = observer;
    registration->callback = std::move(callback);
    registration->name = name;
    add(std::move(registration));
}

void DistributedNotificationCenter::addObserver(const ObjectPtr& observer, const std::string& action,
                                                const std::string& name, SuspensionBehavior) {
    if (!observer) return;
    auto registration = std::make_shared<Registration>();
    registration->key = observer.get();
    registration->observer = observer;
    registration->byObject = true;
    registration->action = action;
    registration->name = name;
    add(std::move(registration));
}

void DistributedNotificationCenter::removeObserver(const void* observer, const std::optional<std::string>& name) {
    std::vector<std::shared_ptr<Registration>> removed;  // destroyed outside the lock
    {
        std::lock_guard lock(mutex_);
        std::erase_if(registrations_, [&](const std::shared_ptr<Registration>& r) {
            bool match = r->key == observer && (!name || r->name == *name);
            if (match) removed.push_back(r);
            return match;
        });
    }
    if (!removed.empty()) updateMatches();
}

void DistributedNotificationCenter::removeObserver(const ObjectPtr& observer, const std::optional<std::string>& name) {
    removeObserver(static_cast<const void*>(observer.get()), name);
}

std::size_t DistributedNotificationCenter::observerCount() const {
    std::lock_guard lock(mutex_);
    return registrations_.size();
}

void DistributedNotificationCenter::deliver(const std::string& name, const std::optional<Dictionary>& userInfo) {
    std::vector<std::shared_ptr<Registration>> matching;
    {
        std::lock_guard lock(mutex_);
        std::erase_if(registrations_, [](const std::shared_ptr<Registration>& r) {
            return r->byObject && r->observer.expired();
        });
        for (const auto& r : registrations_)
            if (r->name.empty() || r->name == name) matching.push_back(r);
    }
    for (const auto& r : matching) {
        {
            // Removed by an earlier observer of this same notification? Then it must not run.
            std::lock_guard lock(mutex_);
            if (std::find(registrations_.begin(), registrations_.end(), r) == registrations_.end()) continue;
        }
        if (r->callback) {
            r->callback(name, userInfo);
        } else if (auto observer = r->observer.lock()) {
            observer->perform(r->action, std::make_shared<NotificationObject>(Notification{name, nullptr, userInfo}));
        }
    }
}

void DistributedNotificationCenter::deliverLocally(const std::string& name,
                                                   const std::optional<Dictionary>& userInfo) {
    deliver(name, userInfo);
}

void DistributedNotificationCenter::post(const std::string& name, const std::optional<Dictionary>& userInfo,
                                         unsigned options) {
    // The connection belongs to the main thread; a post from elsewhere is handed over to it.
    if (!onMainThread()) {
        RunLoop::main().perform([this, name, userInfo, options] { post(name, userInfo, options); });
        return;
    }
    Connection* current = connection();
    if (!current) return;
    sd_bus_message* raw = nullptr;
    int r = sd_bus_message_new_signal(current->bus(), &raw, kPath, kInterface, kMember);
    detail::SdBusMessagePtr message(raw);
    std::vector<std::string> leftOut;
    if (r >= 0) r = buscodec::appendNotification(message.get(), name, userInfo, leftOut);
    if (!leftOut.empty()) {
        std::string keys;
        for (const auto& k : leftOut) keys += (keys.empty() ? "" : ", ") + k;
        logLine("\"" + name + "\": left out user information that cannot cross processes: " + keys);
    }
    if (r < 0) {
        logLine("cannot post \"" + name + "\" (" + std::strerror(-r) + ")");
        return;
    }
    r = sd_bus_send(current->bus(), message.get(), nullptr);
    if (r >= 0) r = sd_bus_flush(current->bus());
    if (r == -ENOTCONN || r == -ECONNRESET || r == -EPIPE) {
        lose(r);
        return;
    }
    if (r < 0) logLine("cannot post \"" + name + "\" (" + std::strerror(-r) + ")");
    if (!current->updateEvents()) lose(-ENOTCONN);
}

}  // namespace platform
