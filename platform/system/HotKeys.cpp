/*
 * Provides Carbon-style hot-key registration and event handlers inside this process, and shares
 * combinations with other processes through the session driver's grabs or through names on the
 * session bus. `Center` holds the handlers, the registered hot keys as weak pointers, a count per
 * held combination, and the `Bus`. `RegisterEventHotKey` takes a combination once, then counts
 * further registrations; `release` gives it back when the count reaches zero. `pressHotKey` tries
 * this process's registrations, then the Press method of the name's owner, then posts the key
 * through the Session. Press calls from the bus land in `dispatchLocal`, which runs the matching
 * handlers.
 */
#include "platform/system/HotKeys.h"

#include <systemd/sd-bus.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/foundation/Log.h"
#include "platform/system/OptionOnlyHotKeys.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/detail/BusConnection.h"
#include "platform/system/Session.h"
#include "platform/system/SessionDriver.h"

namespace platform {

class EventTarget {};

namespace {

// Only these four bits count; any other bits in a caller's mask are dropped from combinations, bus
// names and matching.
constexpr std::uint32_t kModifierBits = cmdKey | shiftKey | optionKey | controlKey;

using Combination = std::pair<std::uint32_t, std::uint32_t>;  // key code, modifiers

int pressMethod(sd_bus_message* m, void*, sd_bus_error* error);

const sd_bus_vtable kVTable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("Press", "uu", "b", pressMethod, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_VTABLE_END,
};

// The bus side: this process's part of the session bus connection, its names standing for the
// combinations it holds.
struct Bus {
    std::shared_ptr<detail::BusConnection> connection;
    detail::BusConnection::Registration loss;
    // Released before the connection: the object leaves the bus first.
    detail::SdBusSlotPtr slot;
    // Bus names this process owns, in the order they were taken; the destructor releases each.
    std::vector<std::string> names;

    Bus() = default;
    Bus(const Bus&) = delete;
    Bus& operator=(const Bus&) = delete;
    // The connection is shared and may live on: the names go back to the bus now.
    ~Bus() {
        // A lost connection has no names left to give back.
        if (connection->isLost()) return;
        for (const auto& name : names)
            sd_bus_release_name_async(connection->bus(), nullptr, name.c_str(), nullptr, nullptr);
        connection->afterUse();
    }
    // Returns `sd_bus_request_name`'s result. Flags 0 makes it -EEXIST when another connection
    // owns the name, and the name is remembered only on success.
    int hold(const std::string& name) {
        int r = sd_bus_request_name(connection->bus(), name.c_str(), 0);
        connection->afterUse();
        if (r >= 0) names.push_back(name);
        return r;
    }
    // Only a name held here is released, and at once, unlike the asynchronous releases in the
    // destructor.
    void let(const std::string& name) {
        auto it = std::find(names.begin(), names.end(), name);
        if (it == names.end()) return;
        names.erase(it);
        sd_bus_release_name(connection->bus(), name.c_str());
        connection->afterUse();
    }
};

struct Center {
    EventTarget dispatcher;
    std::vector<std::weak_ptr<EventHandler>> handlers;
    std::vector<std::weak_ptr<EventHotKey>> hotKeys;
    // Combination to its number of live registrations; an entry exists only once the combination
    // has been taken.
    std::map<Combination, int> held;
    std::unique_ptr<Bus> bus;
    // Together with `tried`, this remembers the last address attempted, so a failure there is not
    // retried on every call.
    std::string triedAddress;
    bool tried = false;
};

Center& center() {
    static Center instance;
    return instance;
}

// The connection for the current session bus; null when there is none. A changed bus address
// (another session) gives a new connection; a lost bus is not tried again at the same address.
Bus* connection() {
    Center& c = center();
    std::string address = detail::BusConnection::currentAddress();
    // Example: a bus on address A while the session is still on A is reused. Once it moves to B,
    // the reset releases the names on A and a connection to B is tried.
    if (c.bus && c.bus->connection->address() == address) return c.bus.get();
    // After a failed or lost bus at the same address, null comes back without another log line.
    if (c.tried && c.triedAddress == address && !c.bus) return nullptr;
    c.bus.reset();
    c.tried = true;
    c.triedAddress = address;
    auto shared = detail::BusConnection::shared();
    if (!shared) {
        NSLog("Hot keys are this process's own: no session bus");
        return nullptr;
    }
    auto created = std::make_unique<Bus>();
    created->connection = shared;
    sd_bus_slot* slot = nullptr;
    if (sd_bus_add_object_vtable(shared->bus(), &slot, HotKeys::kObjectPath, HotKeys::kInterface, kVTable, nullptr) <
        0) {
        NSLog("Hot keys are this process's own: the bus refused the hot-key object");
        // `c.bus` stays null with `tried` set, so this address is not tried again.
        return nullptr;
    }
    created->slot.reset(slot);
    // The holds went with the bus; the registrations go on as this process's own.
    created->loss = shared->onLoss([](int) { center().bus.reset(); });
    c.bus = std::move(created);
    // Combinations held on an earlier bus are held on this one too, where still free.
    for (const auto& [key, count] : c.held) c.bus->hold(HotKeys::busName(key.first, key.second));
    return c.bus.get();
}

Combination combination(std::uint32_t keyCode, std::uint32_t modifiers) { return {keyCode, modifiers & kModifierBits}; }

// Only this process's own user may press its hot keys: another user's process on the same bus is
// refused. The handlers run once the bus library has returned, so one may show an alert.
int pressMethod(sd_bus_message* m, void*, sd_bus_error* error) {
    Bus* bus = center().bus.get();
    if (!bus) return sd_bus_error_set(error, SD_BUS_ERROR_UNKNOWN_OBJECT, "no hot keys here");
    return bus->connection->serveMethod(m, error, "hot keys answer only their own user",
                                        [](sd_bus_message* call, sd_bus_error*) {
                                            std::uint32_t keyCode = 0, modifiers = 0;
                                            if (int r = sd_bus_message_read(call, "uu", &keyCode, &modifiers); r < 0)
                                                return r;
                                            bool held = HotKeys::dispatchLocal(keyCode, modifiers);
                                            return sd_bus_reply_method_return(call, "b", held ? 1 : 0);
                                        });
}

void release(const EventHotKey& hotKey) {
    Center& c = center();
    auto key = combination(hotKey.keyCode(), hotKey.modifiers());
    auto it = c.held.find(key);
    if (it == c.held.end()) return;
    // Example: two registrations of one combination. The first release leaves the count at 1 and
    // keeps the hold; the second erases the entry and gives up the grab or name.
    if (--it->second > 0) return;
    c.held.erase(it);
    if (auto& driver = sessionDriver(); driver.arbitratesHotKeys()) {
        driver.ungrabHotKey(key.first, key.second);
        return;
    }
    // The name is released only on the current session's bus; a bus from an older address is left
    // alone.
    if (c.bus && c.bus->connection->address() == detail::BusConnection::currentAddress())
        c.bus->let(HotKeys::busName(key.first, key.second));
}

}  // namespace

void CarbonEvent::setParameter(std::uint32_t name, std::uint32_t type, const void* data, std::size_t size) {
    auto bytes = static_cast<const unsigned char*>(data);
    parameters_[name] = {type, std::vector<unsigned char>(bytes, bytes + size)};
}

// `dispatchLocal` checks `installed_`, so a handler being destroyed is skipped even if a strong
// copy is still running.
EventHandler::~EventHandler() { installed_ = false; }

// Dropping the last reference to a registered hot key unregisters it.
EventHotKey::~EventHotKey() {
    if (registered_) {
        registered_ = false;
        release(*this);
    }
}

EventTargetRef GetEventDispatcherTarget() { return &center().dispatcher; }

OSStatus InstallEventHandler(EventTargetRef target, EventHandlerProcPtr handler, std::size_t numTypes,
                             const EventTypeSpec* list, void* userData, EventHandlerRef* outRef) {
    // A null list is accepted when `numTypes` is 0.
    if (!target || !handler || (numTypes > 0 && !list)) return paramErr;
    auto installed =
        std::make_shared<EventHandler>(handler, std::vector<EventTypeSpec>(list, list + numTypes), userData);
    Center& c = center();
    // Expired entries are pruned on each install, so the list does not grow with dead handlers.
    std::erase_if(c.handlers, [](const std::weak_ptr<EventHandler>& h) { return h.expired(); });
    c.handlers.push_back(installed);
    if (outRef) *outRef = installed;
    return noErr;
}

OSStatus RemoveEventHandler(const EventHandlerRef& handler) {
    if (!handler || !handler->installed_) return paramErr;
    handler->installed_ = false;
    std::erase_if(center().handlers, [&](const std::weak_ptr<EventHandler>& h) {
        auto strong = h.lock();
        return !strong || strong == handler;
    });
    return noErr;
}

std::uint32_t GetEventClass(const CarbonEvent* event) { return event ? event->eventClass() : 0; }
std::uint32_t GetEventKind(const CarbonEvent* event) { return event ? event->kind() : 0; }

OSStatus GetEventParameter(const CarbonEvent* event, std::uint32_t name, std::uint32_t desiredType,
                           std::uint32_t* actualType, std::size_t bufferSize, std::size_t* actualSize, void* data) {
    if (!event) return paramErr;
    auto it = event->parameters_.find(name);
    if (it == event->parameters_.end()) return eventParameterNotFoundErr;
    const auto& [type, bytes] = it->second;
    if (type != desiredType) return eventParameterNotFoundErr;
    if (actualType) *actualType = type;
    if (actualSize) *actualSize = bytes.size();
    // At most `bufferSize` bytes are copied, while `actualSize` reports the full size, so a caller
    // can see that the value was truncated.
    if (data) std::memcpy(data, bytes.data(), std::min(bufferSize, bytes.size()));
    return noErr;
}

OSStatus RegisterEventHotKey(std::uint32_t keyCode, std::uint32_t modifiers, EventHotKeyID id, EventTargetRef target,
                             std::uint32_t, EventHotKeyRef* outRef) {
    // Only the dispatcher target is accepted, and key codes above 0xFFFF are refused.
    if (!outRef || target != GetEventDispatcherTarget() || keyCode > 0xFFFF) return paramErr;
    if (HotKeys::refusedOnThisSystem(modifiers)) return eventHotKeyInvalidErr;
    Center& c = center();
    auto key = combination(keyCode, modifiers);
    auto it = c.held.find(key);
    // Only the first registration of a combination asks the driver or the bus; later ones just
    // raise the count.
    if (it == c.held.end()) {
        if (auto& driver = sessionDriver(); driver.arbitratesHotKeys()) {
            // On a real desktop the desktop holds the combination, for every client alike.
            switch (driver.grabHotKey(key.first, key.second)) {
                case SessionDriver::HotKeyGrab::Held: break;
                case SessionDriver::HotKeyGrab::Taken: return eventHotKeyExistsErr;
                case SessionDriver::HotKeyGrab::Failed: return eventInternalErr;
            }
        } else if (Bus* bus = connection()) {
            int r = bus->hold(HotKeys::busName(key.first, key.second));
            if (r == -EEXIST) return eventHotKeyExistsErr;
            if (r < 0) return eventInternalErr;
        }
        it = c.held.emplace(key, 0).first;
    }
    ++it->second;
    // Each registration gets its own hot key with its own id, even for a combination already held.
    auto hotKey = std::make_shared<EventHotKey>(keyCode, modifiers, id);
    std::erase_if(c.hotKeys, [](const std::weak_ptr<EventHotKey>& h) { return h.expired(); });
    c.hotKeys.push_back(hotKey);
    *outRef = hotKey;
    return noErr;
}

OSStatus UnregisterEventHotKey(const EventHotKeyRef& hotKey) {
    if (!hotKey || !hotKey->registered_) return paramErr;
    hotKey->registered_ = false;
    release(*hotKey);
    return noErr;
}

// Example: key code 49 with only `cmdKey` gives the prefix, then "k49.m", then `cmdKey`'s decimal
// value. Bits outside `kModifierBits` never change the name.
std::string HotKeys::busName(std::uint32_t keyCode, std::uint32_t modifiers) {
    return std::string(kBusNamePrefix) + "k" + std::to_string(keyCode) + ".m" +
           std::to_string(modifiers & kModifierBits);
}

const char* HotKeys::describe(Press press) {
    switch (press) {
        case Press::HotKey: return "hotkey";
        case Press::Delivered: return "delivered";
        case Press::Swallowed: return "swallowed";
        case Press::Failed: break;
    }
    return "failed";
}

std::uint32_t HotKeys::carbonModifiers(ModifierFlags flags) {
    std::uint32_t modifiers = 0;
    if (flags.contains(ModifierFlag::Command)) modifiers |= cmdKey;
    if (flags.contains(ModifierFlag::Shift)) modifiers |= shiftKey;
    if (flags.contains(ModifierFlag::Option)) modifiers |= optionKey;
    if (flags.contains(ModifierFlag::Control)) modifiers |= controlKey;
    return modifiers;
}

bool HotKeys::refusedOnThisSystem(std::uint32_t modifiers) {
    auto version = ProcessInfo::processInfo().operatingSystemVersion();
    bool window = refusesOptionOnlyHotKeys(version);
    // Ignoring Shift, Option must be the only modifier: option+shift is refused and option+command
    // is allowed. This applies only when the version check holds.
    return window && (modifiers & (kModifierBits & ~shiftKey)) == optionKey;
}

// Matches are collected before any handler runs. Each match gets its own event carrying its id,
// and the result is true once anything matched, even if no handler wanted the kind.
bool HotKeys::dispatchLocal(std::uint32_t keyCode, std::uint32_t modifiers, std::uint32_t kind) {
    Center& c = center();
    auto key = combination(keyCode, modifiers);
    std::vector<EventHotKeyRef> matching;
    for (const auto& weak : c.hotKeys)
        if (auto hotKey = weak.lock();
            hotKey && hotKey->registered_ && combination(hotKey->keyCode_, hotKey->modifiers_) == key)
            matching.push_back(hotKey);
    if (matching.empty()) return false;
    for (const auto& hotKey : matching) {
        CarbonEvent event(kEventClassKeyboard, kind);
        EventHotKeyID id = hotKey->id_;
        event.setParameter(kEventParamDirectObject, typeEventHotKeyID, &id, sizeof id);
        // Handlers may come and go while they run: work on the list as it was.
        std::vector<EventHandlerRef> handlers;
        for (const auto& weak : c.handlers)
            if (auto handler = weak.lock(); handler && handler->installed_) handlers.push_back(handler);
        for (const auto& handler : handlers) {
            bool wanted = std::any_of(handler->types_.begin(), handler->types_.end(), [kind](const EventTypeSpec& t) {
                return t.eventClass == kEventClassKeyboard && t.eventKind == kind;
            });
            // `installed_` is checked again because an earlier handler may have removed a later
            // one.
            if (wanted && handler->installed_) handler->proc_(nullptr, &event, handler->userData_);
        }
    }
    return true;
}

// A failed bus call, or a false reply, falls through to posting the key through the Session.
HotKeys::Press HotKeys::pressHotKey(std::uint16_t keyCode, ModifierFlags modifierFlags) {
    std::uint32_t modifiers = carbonModifiers(modifierFlags);
    if (dispatchLocal(keyCode, modifiers)) return Press::HotKey;
    if (Bus* bus = connection()) {
        sd_bus_error error = SD_BUS_ERROR_NULL;
        sd_bus_message* reply = nullptr;
        int r = sd_bus_call_method(bus->connection->bus(), busName(keyCode, modifiers).c_str(), kObjectPath, kInterface,
                                   "Press", &error, &reply, "uu", static_cast<std::uint32_t>(keyCode), modifiers);
        bus->connection->afterUse();
        int held = 0;
        // `held` stays 0 when the reply cannot be read, so the key falls through.
        if (r >= 0) sd_bus_message_read(reply, "b", &held);
        sd_bus_message_unref(reply);
        sd_bus_error_free(&error);
        if (r >= 0 && held) return Press::HotKey;
    }
    auto state = Session::shared().pressKey(keyCode, modifierFlags);
    if (state == PostedEvent::State::Swallowed) return Press::Swallowed;
    if (state == PostedEvent::State::Delivered) return Press::Delivered;
    // Any state other than Swallowed or Delivered counts as failed.
    return Press::Failed;
}

std::size_t HotKeys::registrationCount() {
    std::size_t count = 0;
    for (const auto& weak : center().hotKeys)
        if (auto hotKey = weak.lock(); hotKey && hotKey->registered_) ++count;
    return count;
}

// Drops the bus (its destructor releases the names), clears the counts and the driver's grabs, and
// marks every registration unregistered. A later `UnregisterEventHotKey` then returns `paramErr`,
// and destructors release nothing.
void HotKeys::resetConnection() {
    Center& c = center();
    c.bus.reset();
    // Cleared so the next `connection()` tries again even at the same address.
    c.tried = false;
    c.held.clear();
    if (auto& driver = sessionDriver(); driver.arbitratesHotKeys()) driver.ungrabAllHotKeys();
    for (const auto& weak : c.hotKeys)
        if (auto hotKey = weak.lock()) hotKey->registered_ = false;
    c.hotKeys.clear();
}

}  // namespace platform
