#include "platform/system/DesktopAppearance.h"

#include <poll.h>
#include <systemd/sd-bus.h>

#include <cstring>
#include <iostream>
#include <string>

#include "platform/appkit/Appearance.h"
#include "platform/foundation/DistributedNotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"

namespace platform {

namespace {

constexpr const char* kPortalName = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kSettingsInterface = "org.freedesktop.portal.Settings";
constexpr const char* kAppearanceNamespace = "org.freedesktop.appearance";
constexpr const char* kColorSchemeKey = "color-scheme";

struct Connection {
    sd_bus* bus = nullptr;
    sd_bus_slot* signalSlot = nullptr;
    sd_bus_slot* readSlot = nullptr;
    std::shared_ptr<FileDescriptorSource> source;
    ~Connection() {
        if (source) source->invalidate();
        if (readSlot) sd_bus_slot_unref(readSlot);
        if (signalSlot) sd_bus_slot_unref(signalSlot);
        if (bus) sd_bus_flush_close_unref(bus);
    }
};

struct State {
    std::unique_ptr<Connection> connection;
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
    std::cerr << "DesktopAppearance: " << line << std::endl;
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

int onSettingChanged(sd_bus_message* m, void*, sd_bus_error*) {
    const char* ns = nullptr;
    const char* key = nullptr;
    if (sd_bus_message_read(m, "ss", &ns, &key) < 0 || !ns || !key) return 0;
    if (std::strcmp(ns, kAppearanceNamespace) != 0 || std::strcmp(key, kColorSchemeKey) != 0) return 0;
    if (auto scheme = readScheme(m)) apply(DesktopAppearance::preferenceFor(*scheme));
    return 0;
}

int onRead(sd_bus_message* m, void*, sd_bus_error*) {
    if (const sd_bus_error* error = sd_bus_message_get_error(m)) {
        logOnce(std::string("no desktop appearance setting (") + (error->name ? error->name : "error") +
                "); the system appearance follows the preferences");
        return 0;
    }
    if (auto scheme = readScheme(m))
        apply(DesktopAppearance::preferenceFor(*scheme));
    else
        logOnce("the desktop portal answered no color-scheme value; the system appearance follows the preferences");
    return 0;
}

void processIncoming() {
    auto& s = state();
    if (!s.connection) return;
    sd_bus* bus = s.connection->bus;
    // Handlers may stop the connection; keep the bus alive for the loop.
    sd_bus_ref(bus);
    while (sd_bus_process(bus, nullptr) > 0) {
        if (!state().connection) break;
    }
    sd_bus_unref(bus);
}

}  // namespace

std::optional<bool> DesktopAppearance::preferenceFor(std::uint32_t colorScheme) {
    if (colorScheme == 1) return true;
    if (colorScheme == 2) return false;
    return std::nullopt;
}

void DesktopAppearance::start() {
    auto& s = state();
    if (s.connection) return;
    auto c = std::make_unique<Connection>();
    int r = sd_bus_open_user(&c->bus);
    if (r < 0) {
        c->bus = nullptr;
        logOnce(std::string("no session bus (") + std::strerror(-r) + "); the system appearance follows the preferences");
        return;
    }
    std::string rule = std::string("type='signal',interface='") + kSettingsInterface +
                       "',member='SettingChanged',path='" + kPortalPath + "',arg0='" + kAppearanceNamespace + "'";
    r = sd_bus_add_match(c->bus, &c->signalSlot, rule.c_str(), onSettingChanged, nullptr);
    if (r >= 0)
        r = sd_bus_call_method_async(c->bus, &c->readSlot, kPortalName, kPortalPath, kSettingsInterface, "ReadOne",
                                     onRead, nullptr, "ss", kAppearanceNamespace, kColorSchemeKey);
    if (r < 0) {
        logOnce(std::string("cannot follow the desktop appearance (") + std::strerror(-r) + ")");
        return;
    }
    c->source = std::make_shared<FileDescriptorSource>(sd_bus_get_fd(c->bus), static_cast<short>(POLLIN),
                                                       [](short) { processIncoming(); });
    RunLoop::main().addFileDescriptor(c->source, RunLoopMode::Common);
    s.connection = std::move(c);
    // What was queued by the calls above goes out now.
    sd_bus_flush(s.connection->bus);
}

void DesktopAppearance::stop() {
    auto& s = state();
    if (!s.connection) return;
    s.connection.reset();
    Appearance::setDesktopPreference(std::nullopt);
}

bool DesktopAppearance::isRunning() { return state().connection != nullptr; }

int DesktopAppearance::linesLogged() { return state().lines; }

}  // namespace platform
