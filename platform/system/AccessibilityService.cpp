#include "platform/system/AccessibilityService.h"

#include <atspi/atspi-constants.h>
#include <limits.h>
#include <sys/stat.h>
#include <systemd/sd-bus.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>

#include "platform/foundation/FileManager.h"
#include "platform/foundation/detail/BusConnection.h"
#include "platform/foundation/detail/SdBus.h"
#include "platform/runtime/Immortal.h"

namespace platform {

namespace {

using Clock = std::chrono::steady_clock;
using detail::SdBusMessagePtr;
using detail::SdBusPtr;

// The keyboard of the whole desktop waits while the agent decides: one question (all its requests
// together) gets the press's time, then it answers that it timed out; one request gets at most that
// too, here as sd-bus takes a time-out.
constexpr std::uint64_t kRequestMicroseconds =
    std::chrono::duration_cast<std::chrono::microseconds>(AccessibilityService::kRequestTimeout).count();

// What another application may hand over, at most.
constexpr int kMaxApplications = 512;
constexpr int kMaxWindows = 64;
constexpr std::int32_t kMaxMatches = 32;
constexpr std::size_t kMaxItems = 100000;
constexpr int kMaxColumns = 16;    // columns tried for the one that holds the items' names
constexpr int kMaxCellParts = 8;   // parts of one cell (its icon, its name)
constexpr int kMaxAncestors = 12;  // steps up from the focused element to the view around it
constexpr std::size_t kMaxAddressBytes = 4096;
constexpr std::size_t kMaxRoleNameBytes = 64;
constexpr int kMaxLeftoverMessages = 64;

constexpr const char* kBusName = "org.a11y.Bus";
constexpr const char* kBusPath = "/org/a11y/bus";
constexpr const char* kRegistry = "org.a11y.atspi.Registry";
constexpr const char* kRootPath = "/org/a11y/atspi/accessible/root";
constexpr const char* kNullPath = "/org/a11y/atspi/null";
constexpr const char* kAccessible = "org.a11y.atspi.Accessible";
constexpr const char* kProperties = "org.freedesktop.DBus.Properties";

// The address of the desktop's accessibility bus, when it answers and accessibility is on; asked of
// the session bus's org.a11y.Bus, with the same bound as every other request.
AccessibilityAnswer<std::string> accessibilityBusAddress() {
    auto connection = detail::BusConnection::shared();
    if (!connection) return Unexpected(AccessibilityFailure::NoBus);
    sd_bus* bus = connection->bus();
    constexpr std::uint64_t timeout = kRequestMicroseconds;
    auto call = [&](const char* interface, const char* member, auto&& append) -> SdBusMessagePtr {
        sd_bus_message* message = nullptr;
        if (sd_bus_message_new_method_call(bus, &message, kBusName, kBusPath, interface, member) < 0) return nullptr;
        SdBusMessagePtr request(message);
        if (!append(message)) return nullptr;
        sd_bus_message* reply = nullptr;
        sd_bus_error error = SD_BUS_ERROR_NULL;
        int r = sd_bus_call(bus, message, timeout, &error, &reply);
        sd_bus_error_free(&error);
        return SdBusMessagePtr(r >= 0 ? reply : nullptr);
    };
    std::optional<std::string> address;
    if (auto reply = call("org.a11y.Bus", "GetAddress", [](sd_bus_message*) { return true; })) {
        const char* text = nullptr;
        if (sd_bus_message_read(reply.get(), "s", &text) >= 0 && text && *text && std::strlen(text) <= kMaxAddressBytes)
            address = text;
    }
    bool enabled = false;
    if (address) {
        auto reply = call(kProperties, "Get", [](sd_bus_message* m) {
            return sd_bus_message_append(m, "ss", "org.a11y.Status", "IsEnabled") >= 0;
        });
        int value = 0;
        enabled = reply && sd_bus_message_read(reply.get(), "v", "b", &value) >= 0 && value;
    }
    connection->afterUse();
    if (!address) return Unexpected(AccessibilityFailure::NoBus);
    if (!enabled) return Unexpected(AccessibilityFailure::NotEnabled);
    return std::move(*address);
}

// An element of another application: its name on the bus and its object path.
struct Element {
    std::string bus, path;
    explicit operator bool() const { return !bus.empty() && !path.empty() && path != kNullPath; }
};

// The first `limit` + 1 bytes of a string another application sent (one more than allowed, so an
// over-long one stays over-long).
std::string bounded(const char* text, std::size_t limit) {
    if (!text) return {};
    return std::string(text, strnlen(text, limit + 1));
}

}  // namespace

// The connection to the accessibility bus, and one question's time and fate on it: each request
// gets what is left of the budget (at most kRequestTimeout), and the first failed request fails the
// question (and says why), so a stopped application costs one time-out and a dying one a refused
// request or two.
struct AccessibilityService::Connection {
    SdBusPtr bus;
    std::string address;
    Clock::time_point end;
    bool failed = false;
    AccessibilityFailure failure = AccessibilityFailure::TimedOut;  // why, once failed
    bool reused = false;             // the question runs on a connection kept from before
    bool missedApplication = false;  // the registry had no application of the process
    // The bus name of the last application found, by process: checked (one request) before use.
    pid_t lastPid = -1;
    std::string lastApplication;

    static std::unique_ptr<Connection> open(const std::string& address) {
        sd_bus* bus = nullptr;
        if (sd_bus_new(&bus) < 0) return nullptr;
        SdBusPtr owned(bus);
        if (sd_bus_set_address(bus, address.c_str()) < 0 || sd_bus_set_bus_client(bus, 1) < 0 || sd_bus_start(bus) < 0)
            return nullptr;
        auto connection = std::make_unique<Connection>();
        connection->bus = std::move(owned);
        connection->address = address;
        return connection;
    }

    bool usable() const { return bus && sd_bus_is_open(bus.get()) > 0; }

    void begin(std::optional<Clock::time_point> deadline) {
        end = Clock::now() + kPressBudget;
        if (deadline && *deadline < end) end = *deadline;
        failed = false;
        missedApplication = false;
    }

    // The question fails, for the first reason met.
    void fail(AccessibilityFailure why) {
        if (failed) return;
        failed = true;
        failure = why;
    }
    // A request's result code: a time-out, or anything else the other side or the bus did.
    void failCall(int result) {
        fail(result == -ETIMEDOUT ? AccessibilityFailure::TimedOut : AccessibilityFailure::Refused);
    }
    // Why the question has no answer: the failed request's reason, else `otherwise`.
    AccessibilityFailure why(AccessibilityFailure otherwise) const { return failed ? failure : otherwise; }

    // Drops what arrived unasked (the bus's greeting), so nothing piles up between questions.
    void finish() {
        for (int i = 0; i < kMaxLeftoverMessages && sd_bus_process(bus.get(), nullptr) > 0; ++i) {
        }
    }

    // One request; its reply, or null (and the question failed). An element that is none came from
    // an answer that named nothing.
    template <class... Arguments>
    SdBusMessagePtr call(const Element& element, const char* interface, const char* member, const char* types,
                         Arguments... arguments) {
        if (failed) return nullptr;
        auto message = request(element, interface, member, types, arguments...);
        if (!message) {
            fail(AccessibilityFailure::Refused);
            return nullptr;
        }
        return send(message);
    }

    // Sends a request made with `request` and waits for its reply with what is left of the
    // question's time: the one path every single request takes. Null (and the question failed)
    // when it fails or the time is up.
    SdBusMessagePtr send(const SdBusMessagePtr& message) {
        if (failed || !message) return nullptr;
        auto left = remaining();
        if (!left) return nullptr;
        sd_bus_message* reply = nullptr;
        sd_bus_error error = SD_BUS_ERROR_NULL;
        int r = sd_bus_call(bus.get(), message.get(), *left, &error, &reply);
        sd_bus_error_free(&error);
        if (r < 0) {
            failCall(r);
            return nullptr;
        }
        return SdBusMessagePtr(reply);
    }

    // Many requests at once, answered in any order: the round trips to a busy application overlap
    // instead of adding up. `request(i)` makes the i-th (null: none). Every reply, in order; a
    // failed one (an error, the time up) fails the question.
    template <class Request>
    std::vector<SdBusMessagePtr> callAll(std::size_t count, Request request) {
        std::vector<SdBusMessagePtr> replies(count);
        struct Waiting {
            std::vector<SdBusMessagePtr>* replies = nullptr;
            std::size_t index = 0;
            std::size_t* outstanding = nullptr;
            Connection* connection = nullptr;
        };
        auto onReply = [](sd_bus_message* message, void* data, sd_bus_error*) -> int {
            auto* waiting = static_cast<Waiting*>(data);
            if (const sd_bus_error* error = sd_bus_message_get_error(message))
                waiting->connection->fail(sd_bus_error_has_name(error, SD_BUS_ERROR_NO_REPLY)
                                              ? AccessibilityFailure::TimedOut
                                              : AccessibilityFailure::Refused);
            else
                (*waiting->replies)[waiting->index] = detail::retain(message);
            --*waiting->outstanding;
            return 0;
        };
        // In waves, so a long selection does not queue without bound.
        constexpr std::size_t kWave = 256;
        std::vector<Waiting> waiting(std::min(count, kWave));
        std::vector<detail::SdBusSlotPtr> slots(waiting.size());
        for (std::size_t first = 0; first < count && !failed; first += kWave) {
            std::size_t outstanding = 0;
            std::size_t last = std::min(count, first + kWave);
            for (std::size_t i = first; i < last && !failed; ++i) {
                auto left = remaining();
                if (!left) break;
                SdBusMessagePtr message = request(i);
                if (!message) continue;
                Waiting& w = waiting[i - first];
                w = {&replies, i, &outstanding, this};
                sd_bus_slot* slot = nullptr;
                if (int r = sd_bus_call_async(bus.get(), &slot, message.get(), onReply, &w, *left); r < 0) {
                    failCall(r);
                    break;
                }
                slots[i - first].reset(slot);
                ++outstanding;
            }
            while (outstanding > 0 && !failed) {
                int r = sd_bus_process(bus.get(), nullptr);
                if (r < 0) failCall(r);
                if (r != 0) continue;
                auto left = remaining();
                if (!left) break;
                if (int w = sd_bus_wait(bus.get(), *left); w < 0) failCall(w);
            }
            // Whatever is still unanswered is given up.
            for (auto& slot : slots) slot.reset();
            if (outstanding > 0) fail(AccessibilityFailure::TimedOut);
        }
        return replies;
    }

    // What is left of the question's time, as a request's time-out; none when it is up.
    std::optional<std::uint64_t> remaining() {
        auto left = std::chrono::duration_cast<std::chrono::microseconds>(end - Clock::now()).count();
        if (left <= 0) {
            fail(AccessibilityFailure::TimedOut);
            return std::nullopt;
        }
        return std::min<std::uint64_t>(static_cast<std::uint64_t>(left), kRequestMicroseconds);
    }

    // A request to send later (for callAll).
    template <class... Arguments>
    SdBusMessagePtr request(const Element& element, const char* interface, const char* member, const char* types,
                            Arguments... arguments) {
        sd_bus_message* message = nullptr;
        if (!element || sd_bus_message_new_method_call(bus.get(), &message, element.bus.c_str(), element.path.c_str(),
                                                       interface, member) < 0)
            return nullptr;
        SdBusMessagePtr owned(message);
        if (types && sd_bus_message_append(message, types, arguments...) < 0) return nullptr;
        return owned;
    }

    // The names of `elements` (empty for an element that is none), asked all at once.
    std::vector<std::string> names(const std::vector<Element>& elements, std::size_t limit) {
        auto replies = callAll(elements.size(), [&](std::size_t i) {
            return request(elements[i], kProperties, "Get", "ss", kAccessible, "Name");
        });
        std::vector<std::string> result(elements.size());
        for (std::size_t i = 0; i < replies.size(); ++i) {
            const char* text = nullptr;
            if (replies[i] && sd_bus_message_read(replies[i].get(), "v", "s", &text) >= 0)
                result[i] = bounded(text, limit);
        }
        return result;
    }

    // A property of the element, positioned at its value (inside the variant of type `type`).
    SdBusMessagePtr property(const Element& element, const char* interface, const char* name, const char* type) {
        auto reply = call(element, kProperties, "Get", "ss", interface, name);
        if (reply && sd_bus_message_enter_container(reply.get(), 'v', type) < 0) {
            fail(AccessibilityFailure::Refused);
            return nullptr;
        }
        return reply;
    }

    Element readElement(sd_bus_message* message) {
        const char* name = nullptr;
        const char* path = nullptr;
        if (!message || sd_bus_message_read(message, "(so)", &name, &path) <= 0 || !name || !path) return {};
        return Element{bounded(name, 255), bounded(path, 1024)};
    }

    std::optional<std::int32_t> integer(const Element& element, const char* interface, const char* name) {
        auto reply = property(element, interface, name, "i");
        std::int32_t value = 0;
        if (!reply || sd_bus_message_read(reply.get(), "i", &value) < 0) return std::nullopt;
        return value;
    }

    std::string name(const Element& element, std::size_t limit) {
        auto reply = property(element, kAccessible, "Name", "s");
        const char* text = nullptr;
        if (!reply || sd_bus_message_read(reply.get(), "s", &text) < 0) return {};
        return bounded(text, limit);
    }

    Element parent(const Element& element) {
        auto reply = property(element, kAccessible, "Parent", "(so)");
        return readElement(reply.get());
    }

    int childCount(const Element& element, int limit) {
        return std::clamp(integer(element, kAccessible, "ChildCount").value_or(0), 0, limit);
    }

    Element child(const Element& element, int index) {
        auto reply = call(element, kAccessible, "GetChildAtIndex", "i", static_cast<std::int32_t>(index));
        return readElement(reply.get());
    }

    std::optional<std::uint32_t> role(const Element& element) {
        auto reply = call(element, kAccessible, "GetRole", nullptr);
        std::uint32_t value = 0;
        if (!reply || sd_bus_message_read(reply.get(), "u", &value) < 0) return std::nullopt;
        return value;
    }

    std::string roleName(const Element& element) {
        auto reply = call(element, kAccessible, "GetRoleName", nullptr);
        const char* text = nullptr;
        if (!reply || sd_bus_message_read(reply.get(), "s", &text) < 0) return {};
        return bounded(text, kMaxRoleNameBytes);
    }

    // The element's states, as AT-SPI's bit set (bit n for state n).
    std::uint64_t states(const Element& element) {
        auto reply = call(element, kAccessible, "GetState", nullptr);
        if (!reply || sd_bus_message_enter_container(reply.get(), 'a', "u") < 0) return 0;
        std::uint64_t set = 0;
        std::uint32_t word = 0;
        for (int i = 0; i < 2 && sd_bus_message_read(reply.get(), "u", &word) > 0; ++i)
            set |= std::uint64_t{word} << (32 * i);
        return set;
    }
    static bool has(std::uint64_t states, AtspiStateType state) { return (states >> state) & 1; }

    // Whether the element offers the AT-SPI interface `interface` ("org.a11y.atspi.Table", ...).
    bool offers(const Element& element, const char* interface) {
        auto reply = call(element, kAccessible, "GetInterfaces", nullptr);
        if (!reply || sd_bus_message_enter_container(reply.get(), 'a', "s") < 0) return false;
        const char* name = nullptr;
        for (int i = 0; i < 64 && sd_bus_message_read(reply.get(), "s", &name) > 0; ++i)
            if (name && std::strcmp(name, interface) == 0) return true;
        return false;
    }

    // The first `limit` characters of the element's text.
    std::string text(const Element& element, std::size_t limit) {
        auto reply = call(element, "org.a11y.atspi.Text", "GetText", "ii", std::int32_t{0},
                          static_cast<std::int32_t>(limit + 1));
        const char* text = nullptr;
        if (!reply || sd_bus_message_read(reply.get(), "s", &text) < 0) return {};
        return bounded(text, limit);
    }

    // The first `count` elements in `root` (itself included) that have all of `states` and one of
    // `roles`, in the tree's order. The application walks its own tree: one request, which ends at
    // the last one asked for (a view of thousands of items after it is not walked).
    std::vector<Element> matches(const Element& root, std::initializer_list<AtspiStateType> states,
                                 std::initializer_list<AtspiRole> roles, std::int32_t count) {
        count = std::clamp(count, std::int32_t{1}, kMaxMatches);
        std::vector<Element> found;
        if (failed) return found;
        SdBusMessagePtr request = this->request(root, "org.a11y.atspi.Collection", "GetMatches", nullptr);
        if (!request) {
            fail(AccessibilityFailure::Refused);
            return found;
        }
        sd_bus_message* message = request.get();
        std::int32_t stateWords[2] = {0, 0};
        for (auto state : states) stateWords[state / 32] |= std::int32_t(1u << (state % 32));
        std::int32_t roleWords[4] = {0, 0, 0, 0};
        for (auto role : roles) roleWords[role / 32] |= std::int32_t(1u << (role % 32));
        // The rule: states, how they match, attributes, how, roles, how, interfaces, how, inverted.
        bool built =
            sd_bus_message_open_container(message, 'r', "aiia{ss}iaiiasib") >= 0 &&
            sd_bus_message_append_array(message, 'i', stateWords, sizeof stateWords) >= 0 &&
            sd_bus_message_append(
                message, "i", std::int32_t(states.size() ? ATSPI_Collection_MATCH_ALL : ATSPI_Collection_MATCH_NONE)) >=
                0 &&
            sd_bus_message_append(message, "a{ss}", 0) >= 0 &&
            sd_bus_message_append(message, "i", std::int32_t(ATSPI_Collection_MATCH_NONE)) >= 0 &&
            sd_bus_message_append_array(message, 'i', roleWords, sizeof roleWords) >= 0 &&
            sd_bus_message_append(
                message, "i", std::int32_t(roles.size() ? ATSPI_Collection_MATCH_ANY : ATSPI_Collection_MATCH_NONE)) >=
                0 &&
            sd_bus_message_append(message, "as", 0) >= 0 &&
            sd_bus_message_append(message, "i", std::int32_t(ATSPI_Collection_MATCH_NONE)) >= 0 &&
            sd_bus_message_append(message, "b", 0) >= 0 && sd_bus_message_close_container(message) >= 0 &&
            sd_bus_message_append(message, "uib", std::uint32_t(ATSPI_Collection_SORT_ORDER_CANONICAL), count, 1) >= 0;
        if (!built) {
            fail(AccessibilityFailure::Refused);
            return found;
        }
        SdBusMessagePtr owned = send(request);
        if (!owned) return found;
        if (sd_bus_message_enter_container(owned.get(), 'a', "(so)") < 0) {
            fail(AccessibilityFailure::Refused);
            return found;
        }
        while (static_cast<std::int32_t>(found.size()) < count) {
            Element element = readElement(owned.get());
            if (!element) break;
            found.push_back(std::move(element));
        }
        return found;
    }
};

namespace {

using Connection = AccessibilityService::Connection;

}  // namespace

static_assert(AccessibilityService::kMaxSelectedItems == 256, "the description names the bound");

const char* describe(AccessibilityFailure failure) {
    switch (failure) {
        case AccessibilityFailure::NoBus: return "the desktop's accessibility bus is not running";
        case AccessibilityFailure::NotEnabled: return "accessibility is switched off for the desktop";
        case AccessibilityFailure::NoApplication: return "the application is not on the accessibility bus";
        case AccessibilityFailure::NoActiveWindow: return "none of the application's windows is active";
        case AccessibilityFailure::NoFocus: return "no element of the application's window has the keyboard focus";
        case AccessibilityFailure::ViewNotReadable:
            return "the view shows its items to no assistive technology (Thunar's icon and compact views do not)";
        case AccessibilityFailure::FolderNotFound: return "no field of the window names the folder it shows";
        case AccessibilityFailure::TimedOut: return "the application did not answer in time";
        case AccessibilityFailure::Refused: return "the application refused a request or answered it with nonsense";
        case AccessibilityFailure::TooManyItems:
            return "more items are selected than a press takes (at most 256 are read)";
    }
    return "unknown";
}

AccessibilityService& AccessibilityService::shared() {
    static Immortal<AccessibilityService> instance;
    return instance.get();
}

AccessibilityService::AccessibilityService() = default;
AccessibilityService::~AccessibilityService() = default;

bool AccessibilityService::isEnabled() { return accessibilityBusAddress().has_value(); }

AccessibilityService::Connection* AccessibilityService::connect(bool checkBus, AccessibilityFailure& failure) {
    // The connection stays while the accessibility bus does: what arrived meanwhile is dropped, and
    // a bus that has gone shows here as a closed connection. Whether accessibility is on is the
    // caller's question (isEnabled), asked on its own schedule.
    if (connection_) connection_->finish();
    if (connection_ && connection_->usable() && !checkBus) {
        connection_->begin(deadline_);
        connection_->reused = true;
        return connection_.get();
    }
    auto address = accessibilityBusAddress();
    if (!address) {
        failure = address.error();
        connection_.reset();
        return nullptr;
    }
    // A new bus (the session's accessibility bus was restarted, or this is the first question), or
    // a lost connection: a new connection.
    if (connection_ && connection_->address == *address && connection_->usable()) {
        if (checkBus) return nullptr;
    } else {
        connection_ = Connection::open(*address);
    }
    if (!connection_) {
        failure = AccessibilityFailure::NoBus;
        return nullptr;
    }
    connection_->begin(deadline_);
    connection_->reused = false;
    return connection_.get();
}

namespace {

// A question on the connection; what arrived unasked is dropped at its end.
class Asking {
public:
    explicit Asking(Connection* connection) : connection_(connection) {}
    ~Asking() {
        if (connection_) connection_->finish();
    }
    Asking(const Asking&) = delete;
    Asking& operator=(const Asking&) = delete;
    Connection& operator*() const { return *connection_; }
    explicit operator bool() const { return connection_ != nullptr; }

private:
    Connection* connection_;
};

std::optional<pid_t> processOf(Connection& c, const std::string& name) {
    auto owner = c.call({"org.freedesktop.DBus", "/org/freedesktop/DBus"}, "org.freedesktop.DBus",
                        "GetConnectionUnixProcessID", "s", name.c_str());
    std::uint32_t process = 0;
    if (!owner || sd_bus_message_read(owner.get(), "u", &process) <= 0) return std::nullopt;
    return static_cast<pid_t>(process);
}

// After a failed request the question may go on: unless its time is up (which is then why it failed).
bool timeIsUp(Connection& c) {
    if (Clock::now() < c.end) return false;
    c.failed = false;
    c.fail(AccessibilityFailure::TimedOut);
    return true;
}

// The application of process `pid` on the accessibility bus: its root element.
Element application(Connection& c, pid_t pid) {
    // The same application as last time, while its name is still that process's.
    if (pid == c.lastPid && !c.lastApplication.empty()) {
        if (processOf(c, c.lastApplication) == pid) return Element{c.lastApplication, kRootPath};
        if (timeIsUp(c)) return {};
        c.failed = false;
        c.lastPid = -1;
    }
    auto reply = c.call({kRegistry, kRootPath}, kAccessible, "GetChildren", nullptr);
    if (!reply || sd_bus_message_enter_container(reply.get(), 'a', "(so)") < 0) return {};
    std::vector<std::string> names;
    for (int i = 0; i < kMaxApplications; ++i) {
        Element app = c.readElement(reply.get());
        if (!app) break;
        names.push_back(app.bus);
    }
    for (const auto& name : names) {
        // A name that has left meanwhile answers an error: no reason to give up on the others.
        auto process = processOf(c, name);
        if (!process) {
            if (timeIsUp(c)) return {};
            c.failed = false;
            continue;
        }
        if (*process == pid) {
            c.lastPid = pid;
            c.lastApplication = name;
            return Element{name, kRootPath};
        }
    }
    c.missedApplication = !c.failed;
    return {};
}

// The application's window that is active: the one the user works in.
Element activeWindow(Connection& c, const Element& app) {
    int count = c.childCount(app, kMaxWindows);
    Element only;
    int shown = 0;
    for (int i = 0; i < count && !c.failed; ++i) {
        Element window = c.child(app, i);
        if (!window) continue;
        std::uint64_t states = c.states(window);
        if (Connection::has(states, ATSPI_STATE_ACTIVE)) return window;
        if (Connection::has(states, ATSPI_STATE_SHOWING)) {
            ++shown;
            only = window;
        }
    }
    // A window manager that does not say which window is active: a single shown window is the one.
    return shown == 1 ? only : Element{};
}

// The element with the keyboard focus in `window`: the first in the tree's order that says it has
// it. That is the widget itself; a view's item under it may say so too (the view's cursor), but
// the widget is what takes the keys.
Element focusedIn(Connection& c, const Element& window) {
    auto found = c.matches(window, {ATSPI_STATE_FOCUSED}, {}, 1);
    return found.empty() ? Element{} : found.front();
}

bool isViewRole(std::uint32_t role) {
    switch (role) {
        case ATSPI_ROLE_TABLE:
        case ATSPI_ROLE_TREE_TABLE:
        case ATSPI_ROLE_TREE:
        case ATSPI_ROLE_LAYERED_PANE:
        case ATSPI_ROLE_LIST:
        case ATSPI_ROLE_LIST_BOX: return true;
        default: return false;
    }
}

// Whether `element` is a view of items that can be selected.
bool isView(Connection& c, const Element& element) {
    auto role = c.role(element);
    return role && isViewRole(*role) && c.offers(element, "org.a11y.atspi.Selection");
}

// The view of items the focus is in: the focused element or one around it, or (a scrolled view
// whose frame has the focus) the one just inside it.
Element viewAround(Connection& c, Element focused) {
    Element current = std::move(focused);
    for (int step = 0; current && step < kMaxAncestors && !c.failed; ++step) {
        if (isView(c, current)) return current;
        if (step == 0) {
            int count = c.childCount(current, kMaxCellParts);
            for (int i = 0; i < count && !c.failed; ++i) {
                Element inside = c.child(current, i);
                if (inside && isView(c, inside)) return inside;
            }
        }
        current = c.parent(current);
    }
    return {};
}

// The folder the window shows, from its location bar.
std::optional<std::string> shownFolder(Connection& c, const Element& window) {
    // The location bar comes before the view in the tree: the first editable field.
    for (const auto& field : c.matches(window, {ATSPI_STATE_EDITABLE}, {ATSPI_ROLE_TEXT, ATSPI_ROLE_ENTRY}, 1)) {
        if (c.failed) break;
        auto folder = AccessibilityService::folderOf(c.text(field, PATH_MAX));
        if (folder && FileManager::defaultManager().directoryExists(*folder)) return folder;
    }
    return std::nullopt;
}

// The path of the item named `name` in `folder`, when that is an entry of it.
std::optional<std::string> itemPath(const std::string& folder, const std::string& name) {
    if (!AccessibilityService::isItemName(name)) return std::nullopt;
    std::string path = folder == "/" ? "/" + name : folder + "/" + name;
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0) return std::nullopt;
    return path;
}

// The names `cells` show: each its own, or that of its first part that has one (a name beside an
// icon). Asked in a few rounds, each for all cells at once.
std::vector<std::string> cellNames(Connection& c, const std::vector<Element>& cells) {
    std::vector<std::string> names = c.names(cells, NAME_MAX);
    std::vector<std::size_t> unnamed;
    for (std::size_t i = 0; i < cells.size(); ++i)
        if (names[i].empty() && cells[i]) unnamed.push_back(i);
    if (unnamed.empty() || c.failed) return names;
    auto counts = c.callAll(unnamed.size(), [&](std::size_t i) {
        return c.request(cells[unnamed[i]], kProperties, "Get", "ss", kAccessible, "ChildCount");
    });
    // Each unnamed cell's parts, then their names.
    std::vector<std::pair<std::size_t, std::int32_t>> parts;  // cell, part index
    for (std::size_t i = 0; i < counts.size(); ++i) {
        std::int32_t count = 0;
        if (counts[i] && sd_bus_message_read(counts[i].get(), "v", "i", &count) >= 0)
            for (std::int32_t p = 0; p < std::min(count, kMaxCellParts); ++p) parts.emplace_back(unnamed[i], p);
    }
    auto partReplies = c.callAll(parts.size(), [&](std::size_t i) {
        return c.request(cells[parts[i].first], kAccessible, "GetChildAtIndex", "i", parts[i].second);
    });
    std::vector<Element> partElements;
    for (auto& reply : partReplies) partElements.push_back(c.readElement(reply.get()));
    std::vector<std::string> partNames = c.names(partElements, NAME_MAX);
    for (std::size_t i = 0; i < parts.size(); ++i)
        if (names[parts[i].first].empty() && !partNames[i].empty()) names[parts[i].first] = partNames[i];
    return names;
}

// The selected rows of a list view, one item per row: the first column whose cell names an entry
// of the folder holds the names (found on the first row that has one).
std::optional<std::vector<std::int32_t>> selectedRowIndices(Connection& c, const Element& table) {
    auto reply = c.call(table, "org.a11y.atspi.Table", "GetSelectedRows", nullptr);
    if (!reply || sd_bus_message_enter_container(reply.get(), 'a', "i") < 0) return std::nullopt;
    std::vector<std::int32_t> rows;
    std::int32_t row = 0;
    while (rows.size() < kMaxItems && sd_bus_message_read(reply.get(), "i", &row) > 0) rows.push_back(row);
    return rows;
}

// The names in the selected rows, read once.
std::optional<std::vector<std::string>> selectedRowsOnce(Connection& c, const Element& table, const std::string& folder,
                                                         const std::vector<std::int32_t>& rows) {
    std::vector<std::string> paths;
    if (rows.empty()) return paths;
    if (rows.size() > AccessibilityService::kMaxSelectedItems) {
        c.fail(AccessibilityFailure::TooManyItems);
        return std::nullopt;
    }
    int columns = std::clamp(c.integer(table, "org.a11y.atspi.Table", "NColumns").value_or(0), 0, kMaxColumns);
    auto cellsAt = [&](const std::vector<std::int32_t>& at, std::int32_t column) {
        auto replies = c.callAll(at.size(), [&](std::size_t i) {
            return c.request(table, "org.a11y.atspi.Table", "GetAccessibleAt", "ii", at[i], column);
        });
        std::vector<Element> cells;
        for (auto& r : replies) cells.push_back(c.readElement(r.get()));
        return cells;
    };
    std::optional<std::int32_t> nameColumn;
    for (std::int32_t column = 0; column < columns && !nameColumn && !c.failed; ++column) {
        auto names = cellNames(c, cellsAt({rows.front()}, column));
        if (!names.empty() && itemPath(folder, names.front())) nameColumn = column;
    }
    if (c.failed) return std::nullopt;
    if (!nameColumn) return paths;
    auto names = cellNames(c, cellsAt(rows, *nameColumn));
    if (c.failed) return std::nullopt;
    for (const auto& name : names)
        if (auto path = itemPath(folder, name)) paths.push_back(std::move(*path));
    return paths;
}

// Rows are asked for by index, and the view may remove or insert rows between the question for the
// selected indices and the questions for their cells (a file deleted or made meanwhile), so a cell read
// may belong to a row that is not selected. The read holds only when the selected indices are the same
// after it as before; otherwise it is made again, a few times at most.
constexpr int kMaxRowReads = 3;

std::optional<std::vector<std::string>> selectedRows(Connection& c, const Element& table, const std::string& folder) {
    auto rows = selectedRowIndices(c, table);
    for (int attempt = 0; rows && attempt < kMaxRowReads && !c.failed; ++attempt) {
        auto paths = selectedRowsOnce(c, table, folder, *rows);
        if (!paths || c.failed) return std::nullopt;
        auto after = selectedRowIndices(c, table);
        if (!after) return std::nullopt;
        if (*after == *rows) return paths;
        rows = std::move(after);
    }
    return std::nullopt;
}

// The selected items of an icon view: their names, or else their texts.
std::optional<std::vector<std::string>> selectedItems(Connection& c, const Element& view, const std::string& folder) {
    auto count = c.integer(view, "org.a11y.atspi.Selection", "NSelectedChildren");
    if (!count) return std::nullopt;
    auto total = static_cast<std::size_t>(std::max(*count, 0));
    if (total > AccessibilityService::kMaxSelectedItems) {
        c.fail(AccessibilityFailure::TooManyItems);
        return std::nullopt;
    }
    auto replies = c.callAll(total, [&](std::size_t i) {
        return c.request(view, "org.a11y.atspi.Selection", "GetSelectedChild", "i", static_cast<std::int32_t>(i));
    });
    std::vector<Element> items;
    for (auto& reply : replies) items.push_back(c.readElement(reply.get()));
    std::vector<std::string> names = c.names(items, NAME_MAX);
    std::vector<std::size_t> unnamed;
    for (std::size_t i = 0; i < items.size(); ++i)
        if (names[i].empty() && items[i]) unnamed.push_back(i);
    auto texts = c.callAll(unnamed.size(), [&](std::size_t i) {
        return c.request(items[unnamed[i]], "org.a11y.atspi.Text", "GetText", "ii", std::int32_t{0},
                         std::int32_t{NAME_MAX + 1});
    });
    for (std::size_t i = 0; i < texts.size(); ++i) {
        const char* text = nullptr;
        if (texts[i] && sd_bus_message_read(texts[i].get(), "s", &text) >= 0)
            names[unnamed[i]] = bounded(text, NAME_MAX);
    }
    if (c.failed) return std::nullopt;
    std::vector<std::string> paths;
    for (const auto& name : names)
        if (auto path = itemPath(folder, name)) paths.push_back(std::move(*path));
    return paths;
}

// The active window of the application of process `pid`, and the element with the keyboard focus
// in it (none when nothing says it has it).
struct Focus {
    Element window, focused;
};
AccessibilityAnswer<Focus> focusOf(Connection& c, pid_t pid) {
    Element app = application(c, pid);
    if (!app) return Unexpected(c.why(AccessibilityFailure::NoApplication));
    Focus focus;
    focus.window = activeWindow(c, app);
    if (!focus.window) return Unexpected(c.why(AccessibilityFailure::NoActiveWindow));
    focus.focused = focusedIn(c, focus.window);
    if (c.failed) return Unexpected(c.failure);
    return focus;
}

}  // namespace

// A question asked on the connection `connect(checkBus)` gives. An application missing on a
// connection kept from before may have joined a new accessibility bus that the session names now
// (the old one not yet gone): then the question is asked there once more.
template <class T, class Question>
AccessibilityAnswer<T> AccessibilityService::ask(Question question) {
    AccessibilityAnswer<T> result = Unexpected(AccessibilityFailure::NoBus);
    for (bool checkBus : {false, true}) {
        AccessibilityFailure failure = AccessibilityFailure::NoBus;
        Asking asking(connect(checkBus, failure));
        if (!asking) {
            // The second round finds no other bus than the one asked: the first answer stands.
            if (!checkBus) result = Unexpected(failure);
            break;
        }
        result = question(*asking);
        if (result || !(*asking).reused || !(*asking).missedApplication) break;
    }
    return result;
}

bool AccessibilityService::hasApplication(pid_t pid) {
    return ask<bool>([&](Connection& c) -> AccessibilityAnswer<bool> {
               if (application(c, pid)) return true;
               return Unexpected(c.why(AccessibilityFailure::NoApplication));
           })
        .has_value();
}

AccessibilityAnswer<AccessibilityService::FocusedElement> AccessibilityService::focusedElement(pid_t pid) {
    return ask<FocusedElement>([&](Connection& c) -> AccessibilityAnswer<FocusedElement> {
        auto focus = focusOf(c, pid);
        if (!focus) return Unexpected(focus.error());
        if (!focus->focused) return Unexpected(AccessibilityFailure::NoFocus);
        const Element& focused = focus->focused;
        FocusedElement element;
        element.role = c.roleName(focused);
        std::uint64_t states = c.states(focused);
        // Typing goes into an element that says it is editable, or one that can edit its text and
        // is not read-only.
        element.editableText =
            Connection::has(states, ATSPI_STATE_EDITABLE) ||
            (!Connection::has(states, ATSPI_STATE_READ_ONLY) && c.offers(focused, "org.a11y.atspi.EditableText"));
        if (c.failed) return Unexpected(c.failure);
        return element;
    });
}

AccessibilityAnswer<std::vector<std::string>> AccessibilityService::selectedPaths(pid_t pid) {
    return ask<std::vector<std::string>>([&](Connection& c) -> AccessibilityAnswer<std::vector<std::string>> {
        auto focus = focusOf(c, pid);
        if (!focus) return Unexpected(focus.error());
        Element view = viewAround(c, focus->focused);
        if (!view) return Unexpected(c.why(AccessibilityFailure::ViewNotReadable));
        auto folder = shownFolder(c, focus->window);
        if (!folder) return Unexpected(c.why(AccessibilityFailure::FolderNotFound));
        auto paths =
            c.offers(view, "org.a11y.atspi.Table") ? selectedRows(c, view, *folder) : selectedItems(c, view, *folder);
        if (c.failed || !paths) return Unexpected(c.why(AccessibilityFailure::Refused));
        return std::move(*paths);
    });
}

bool AccessibilityService::isItemName(std::string_view name) {
    if (name.empty() || name == "." || name == ".." || name.size() > NAME_MAX) return false;
    return name.find('/') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

std::optional<std::string> AccessibilityService::folderOf(std::string_view text) {
    if (text.empty() || text.front() != '/' || text.size() > PATH_MAX) return std::nullopt;
    if (text.find('\0') != std::string_view::npos) return std::nullopt;
    std::string folder;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t slash = text.find('/', start);
        if (slash == std::string_view::npos) slash = text.size();
        std::string_view part = text.substr(start, slash - start);
        start = slash + 1;
        if (part.empty() || part == ".") continue;
        if (part == "..") return std::nullopt;
        folder += '/';
        folder += part;
    }
    if (folder.empty()) folder = "/";
    return folder;
}

}  // namespace platform
