#include "platform/foundation/DistributedNotificationCenter.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <map>

#include "platform/foundation/BusValueCodec.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/detail/BusConnection.h"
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

bool onMainThread() { return RunLoop::main().isCurrent(); }

}  // namespace

// The center's part of the process's session bus connection: its match rules (one per observed
// name, so a process receives only the names it observes) and its hold on the connection.
class DistributedNotificationCenter::Connection {
public:
    Connection(DistributedNotificationCenter& center, std::shared_ptr<detail::BusConnection> bus)
        : center_(center), bus_(std::move(bus)) {
        loss_ = bus_->onLoss([&center](int error) { center.lose(error); });
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    detail::BusConnection& bus() const { return *bus_; }

    // Makes the rules those wanted (key "" is the rule for every name). Adding waits for the bus's
    // answer; signals read meanwhile are handled on a later pass.
    void setRules(std::map<std::string, std::string> wanted) {
        for (auto it = wanted.begin(); it != wanted.end(); ++it) {
            const auto& [key, rule] = *it;
            if (matches_.count(key)) continue;
            sd_bus_slot* slot = nullptr;
            int r = sd_bus_add_match(bus_->bus(), &slot, rule.c_str(), &Connection::onSignal, this);
            if (r >= 0) {
                matches_.emplace(key, detail::SdBusSlotPtr(slot));
            } else if (!key.empty() && !wanted.count("")) {
                // A name the rule syntax cannot express is heard through the rule for every name
                // (the map is ordered, so that rule comes first when present; add it now).
                sd_bus_slot* all = nullptr;
                if ((r = sd_bus_add_match(bus_->bus(), &all, kMatch, &Connection::onSignal, this)) >= 0) {
                    matches_.insert_or_assign("", detail::SdBusSlotPtr(all));
                    wanted.emplace("", kMatch);
                }
            }
            if (r < 0 && !matches_.count(""))
                logLine(std::string("cannot listen on the session bus (") + std::strerror(-r) + ")");
        }
        std::erase_if(matches_, [&](const auto& entry) { return !wanted.count(entry.first); });
        bus_->afterUse();
    }

private:
    static int onSignal(sd_bus_message* message, void* userdata, sd_bus_error*) {
        auto* self = static_cast<Connection*>(userdata);
        if (!self->firstDelivery(message)) return 0;
        auto notification = buscodec::readNotification(message);
        if (!notification) return 0;
        // Observers run once sd-bus has returned: one may run a modal loop that hears the bus again,
        // or drop the connection.
        self->bus_->defer(
            [&center = self->center_, n = std::move(*notification)] { center.deliver(n.name, n.userInfo); });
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
    std::shared_ptr<detail::BusConnection> bus_;
    detail::BusConnection::Registration loss_;
    // Declared after the connection: the rules are released first, while it is still open.
    std::map<std::string, detail::SdBusSlotPtr> matches_;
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
    auto bus = detail::BusConnection::shared(&error);
    if (!bus) {
        logLine(std::string("no session bus (") + std::strerror(-error) +
                "); distributed notifications are not sent or received");
        return nullptr;
    }
    connection_ = std::make_unique<Connection>(*this, std::move(bus));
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
    connection_->setRules(std::move(wanted));
}

void DistributedNotificationCenter::reconnect() {
    connection_.reset();
    tried_ = false;
}

bool DistributedNotificationCenter::isConnected() { return connection() != nullptr; }

void DistributedNotificationCenter::processIncoming() {
    if (connection_) connection_->bus().dispatch();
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
        std::erase_if(registrations_,
                      [](const std::shared_ptr<Registration>& r) { return r->byObject && r->observer.expired(); });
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

void DistributedNotificationCenter::deliverLocally(const std::string& name, const std::optional<Dictionary>& userInfo) {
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
    int r = sd_bus_message_new_signal(current->bus().bus(), &raw, kPath, kInterface, kMember);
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
    r = sd_bus_send(current->bus().bus(), message.get(), nullptr);
    if (r >= 0) r = sd_bus_flush(current->bus().bus());
    // A connection that has gone is reported by the connection itself, on the next pass.
    if (r < 0 && r != -ENOTCONN && r != -ECONNRESET && r != -EPIPE)
        logLine("cannot post \"" + name + "\" (" + std::strerror(-r) + ")");
    current->bus().afterUse();
}

}  // namespace platform
