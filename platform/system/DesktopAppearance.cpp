#include "platform/system/DesktopAppearance.h"

#include <systemd/sd-bus.h>

#include <cstring>
#include <string>

#include "platform/appkit/Appearance.h"
#include "platform/foundation/DistributedNotificationCenter.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/foundation/detail/BusConnection.h"
#include "platform/foundation/detail/SdBus.h"

namespace platform {

namespace {

constexpr const char* kPortalName = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kSettingsInterface = "org.freedesktop.portal.Settings";
constexpr const char* kAppearanceNamespace = "org.freedesktop.appearance";
constexpr const char* kColorSchemeKey = "color-scheme";

// This process's part of the session bus connection: the portal's signal rule, the question in
// flight, and who owns the portal's name now (only its signals are taken).
struct Follower {
    std::shared_ptr<detail::BusConnection> connection;
    detail::BusConnection::Registration loss;
    detail::BusConnection::Registration portalOwner;
    // Released before the connection.
    detail::SdBusSlotPtr signalSlot;
    detail::SdBusSlotPtr readSlot;
    std::optional<std::string> owner;  // unknown until the bus answers; "" while nobody owns it
};

struct State {
    std::unique_ptr<Follower> follower;
    bool reported = false;  // the missing bus or portal is told once per process
    int lines = 0;
};

State& state() {
    static State s;
    return s;
}

void logOnce(const std::string& line) {
    auto& s = state();
    if (s.reported) return;
    s.reported = true;
    ++s.lines;
    NSLog("DesktopAppearance: " + line);
}

// Takes the desktop's value; when the system appearance changes, this process's observers of the
// theme notice hear of it as if the setting had been written.
void apply(std::optional<bool> preference) {
    bool before = Appearance::system()->isDarkFamily();
    Appearance::setDesktopPreference(preference);
    if (Appearance::system()->isDarkFamily() != before)
        DistributedNotificationCenter::defaultCenter().deliverLocally(kInterfaceThemeChangedNotification, std::nullopt);
}

// Reads a color-scheme value from a variant, unwrapping the extra variant the older Read method adds.
std::optional<std::uint32_t> readScheme(sd_bus_message* m) {
    for (int depth = 0; depth < 2; ++depth) {
        const char* contents = nullptr;
        char type = 0;
        if (sd_bus_message_peek_type(m, &type, &contents) <= 0 || type != SD_BUS_TYPE_VARIANT || !contents)
            return std::nullopt;
        if (std::strcmp(contents, "u") == 0) {
            std::uint32_t value = 0;
            if (sd_bus_message_enter_container(m, SD_BUS_TYPE_VARIANT, "u") < 0) return std::nullopt;
            if (sd_bus_message_read_basic(m, SD_BUS_TYPE_UINT32, &value) < 0) return std::nullopt;
            sd_bus_message_exit_container(m);
            return value;
        }
        if (std::strcmp(contents, "v") != 0) return std::nullopt;
        if (sd_bus_message_enter_container(m, SD_BUS_TYPE_VARIANT, "v") < 0) return std::nullopt;
    }
    return std::nullopt;
}

// The value is taken once the bus library has returned: observers of the theme notice may run the loop.
void applyLater(std::uint32_t scheme) {
    if (auto& follower = state().follower)
        follower->connection->defer([preference = DesktopAppearance::preferenceFor(scheme)] { apply(preference); });
}

int onSettingChanged(sd_bus_message* m, void*, sd_bus_error*) {
    auto& s = state();
    // Only the portal speaks for the desktop: a signal of the same shape from anyone else on the bus
    // is not taken.
    const char* sender = sd_bus_message_get_sender(m);
    if (!s.follower || !sender || !s.follower->owner || *s.follower->owner != sender) return 0;
    const char* ns = nullptr;
    const char* key = nullptr;
    if (sd_bus_message_read(m, "ss", &ns, &key) < 0 || !ns || !key) return 0;
    if (std::strcmp(ns, kAppearanceNamespace) != 0 || std::strcmp(key, kColorSchemeKey) != 0) return 0;
    if (auto scheme = readScheme(m)) applyLater(*scheme);
    return 0;
}

int onRead(sd_bus_message* m, void*, sd_bus_error*) {
    if (const sd_bus_error* error = sd_bus_message_get_error(m)) {
        logOnce(std::string("no desktop appearance setting (") + (error->name ? error->name : "error") +
                "); the system appearance follows the preferences");
        return 0;
    }
    if (auto scheme = readScheme(m))
        applyLater(*scheme);
    else
        logOnce("the desktop portal answered no color-scheme value; the system appearance follows the preferences");
    return 0;
}

// Asks the portal for the value now (without waiting for the answer).
int readValue(Follower& follower) {
    sd_bus_slot* slot = nullptr;
    int r = sd_bus_call_method_async(follower.connection->bus(), &slot, kPortalName, kPortalPath, kSettingsInterface,
                                     "ReadOne", onRead, nullptr, "ss", kAppearanceNamespace, kColorSchemeKey);
    if (r >= 0) follower.readSlot.reset(slot);
    follower.connection->afterUse();
    return r;
}

// A portal that appears, or a new one in place of the old, is asked for its value.
void portalOwnerIs(const std::string& owner) {
    auto& s = state();
    if (!s.follower) return;
    bool known = s.follower->owner.has_value();
    s.follower->owner = owner;
    if (known && !owner.empty()) readValue(*s.follower);
}

}  // namespace

std::optional<bool> DesktopAppearance::preferenceFor(std::uint32_t colorScheme) {
    if (colorScheme == 1) return true;
    if (colorScheme == 2) return false;
    return std::nullopt;
}

void DesktopAppearance::start() {
    auto& s = state();
    if (s.follower) return;
    int r = 0;
    auto connection = detail::BusConnection::shared(&r);
    if (!connection) {
        logOnce(std::string("no session bus (") + std::strerror(-r) +
                "); the system appearance follows the preferences");
        return;
    }
    auto f = std::make_unique<Follower>();
    f->connection = connection;
    std::string rule = std::string("type='signal',interface='") + kSettingsInterface +
                       "',member='SettingChanged',path='" + kPortalPath + "',arg0='" + kAppearanceNamespace + "'";
    sd_bus_slot* slot = nullptr;
    r = sd_bus_add_match(connection->bus(), &slot, rule.c_str(), onSettingChanged, nullptr);
    f->signalSlot.reset(slot);
    if (r < 0) {
        connection->afterUse();
        logOnce(std::string("cannot follow the desktop appearance (") + std::strerror(-r) + ")");
        return;
    }
    // Once the bus has gone, there is nothing to follow; the center reports the loss for the process.
    f->loss = connection->onLoss([](int) { state().follower.reset(); });
    s.follower = std::move(f);
    // The owner is asked before the value, so its answer comes first.
    s.follower->portalOwner = connection->watchNameOwner(kPortalName, portalOwnerIs);
    if (r = readValue(*s.follower); r < 0) {
        s.follower.reset();
        logOnce(std::string("cannot follow the desktop appearance (") + std::strerror(-r) + ")");
    }
}

void DesktopAppearance::stop() {
    auto& s = state();
    if (!s.follower) return;
    s.follower.reset();
    Appearance::setDesktopPreference(std::nullopt);
}

bool DesktopAppearance::isRunning() { return state().follower != nullptr; }

int DesktopAppearance::linesLogged() { return state().lines; }

}  // namespace platform
