#include "platform/appkit/Appearance.h"

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <iterator>

#include "platform/foundation/DistributedNotificationCenter.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/Unicode.h"
#include "platform/foundation/UserDefaults.h"

namespace platform {

namespace {

struct AppearanceState {
    AppearancePtr application;
    AppearancePtr lastEffective;
    AppearancePtr system;
    std::optional<bool> desktop;
    bool following = false;
    HookPoint<const AppearancePtr&, const AppearancePtr&> changed;
};

AppearanceState& state() {
    static AppearanceState s;
    return s;
}

}  // namespace

AppearancePtr Appearance::named(const std::string& name) {
    static const AppearancePtr all[] = {
        std::make_shared<Appearance>(AppearanceName::Aqua, false),
        std::make_shared<Appearance>(AppearanceName::DarkAqua, true),
        std::make_shared<Appearance>(AppearanceName::VibrantLight, false),
        std::make_shared<Appearance>(AppearanceName::VibrantDark, true),
    };
    for (const auto& a : all)
        if (a->name() == name) return a;
    return nullptr;
}

std::optional<std::string> Appearance::bestMatch(const std::vector<std::string>& names) const {
    for (const auto& n : names)
        if (n == name_) return n;
    for (const auto& n : names)
        if (auto other = named(n); other && other->isDarkFamily() == dark_) return n;
    return std::nullopt;
}

namespace {
AppearancePtr readSystemSetting() {
    const char* home = std::getenv("HOME");
    if (!home) return Appearance::aqua();
    std::string path = std::string(home) + "/Library/Preferences/.GlobalPreferences.plist";
    auto value = readPreferencesFile(path);
    if (!value) return Appearance::aqua();
    const Value& style = (*value)[kInterfaceStyleKey];
    if (const auto* text = style.string(); text && equalsIgnoringASCIICase(*text, "dark"))
        return Appearance::darkAqua();
    return Appearance::aqua();
}

// The effective appearance as it stands before a change is applied: the one last reported, else the
// one the current state gives (read now, while the setting is still the old one where nothing has
// read it yet). Computed before the new value is visible, so a first change is a change too.
AppearancePtr effectiveBeforeChange() {
    auto& s = state();
    return s.lastEffective ? s.lastEffective : Appearance::applicationEffective();
}

// Records the effective appearance after a change and tells the observers when it differs from `old`.
void reportChange(const AppearancePtr& old) {
    auto& s = state();
    auto now = Appearance::applicationEffective();
    s.lastEffective = now;
    if (old != now) s.changed.run(old, now);
}
}  // namespace

// Read once and then on every change notice, as the setting is consulted on every drawing.
AppearancePtr Appearance::system() {
    auto& s = state();
    if (s.desktop) return *s.desktop ? darkAqua() : aqua();
    if (!s.system) s.system = readSystemSetting();
    return s.system;
}

void Appearance::followSystemSettingNotices() {
    auto& s = state();
    if (s.following) return;
    s.following = true;
    // What the application looks like before the first notice, so that notice is measured against it
    // and not against a setting that has already changed.
    if (!s.lastEffective) s.lastEffective = applicationEffective();
    DistributedNotificationCenter::defaultCenter().addObserver(
        &s, kInterfaceThemeChangedNotification,
        [](const std::string&, const std::optional<Dictionary>&) { systemSettingChanged(); });
}

void Appearance::setDesktopPreference(std::optional<bool> dark) {
    auto& s = state();
    auto old = effectiveBeforeChange();
    s.desktop = dark;
    s.system = readSystemSetting();
    reportChange(old);
}

std::optional<bool> Appearance::desktopPreference() { return state().desktop; }

AppearancePtr Appearance::application() { return state().application; }

void Appearance::setApplication(const AppearancePtr& appearance) {
    auto old = effectiveBeforeChange();
    state().application = appearance;
    reportChange(old);
}

AppearancePtr Appearance::applicationEffective() {
    if (state().application) return state().application;
    return system();
}

void Appearance::systemSettingChanged() {
    auto old = effectiveBeforeChange();
    state().system = readSystemSetting();
    reportChange(old);
}

HookPoint<const AppearancePtr&, const AppearancePtr&>& Appearance::applicationEffectiveChanged() {
    return state().changed;
}

}  // namespace platform
