/*
 * Maps each LanguageType to a code and a title through a table indexed by raw value. It reads the
 * running language from the main bundle's preferred localizations and stores a choice in the
 * standard user defaults under the languages key. allLanguages builds one model per table row, and
 * currentType matches the first preferred localization against those models' codes. Both set
 * overloads call store first and then, when asked, offerRestart, so a cancelled relaunch still
 * leaves the choice in place for the next launch.
 */
#include "XQKit/XQLanguage.h"

#include <array>
#include <iostream>

#include "XQKit/XQResourceBundle.h"
#include "platform/appkit/Alert.h"
#include "platform/appkit/Application.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Process.h"
#include "platform/foundation/UserDefaults.h"

namespace XQKit {

using namespace platform;

namespace {

// Passed as both the first and the second argument of XQResourceLocalized by localized below.
const std::string kTable = "XQLanguage";
const std::string kLanguagesKey = "AppleLanguages";

struct Entry {
    const char* code;
    const char* title;  // in its own language, never translated
};

// Indexed by raw value; the first entry's title is looked up in the string table.
constexpr std::array<Entry, 10> kEntries{{
    {"", "Follow The System"},
    {"zh-Hans", "简体中文"},
    {"zh-Hant", "繁體中文"},
    {"en", "English"},
    {"ja", "日本語"},
    {"ko", "한국어"},
    {"fr", "Français"},
    {"es", "Español"},
    {"pt-PT", "Português"},
    {"de", "Deutsch"},
}};

std::string localized(const std::string& key) { return XQResourceLocalized(kTable, kTable, key); }

// followSystem removes the key entirely; any other type writes a one-element array holding its
// code. synchronize is called before returning, so the store is done before offerRestart can
// terminate the process.
void store(LanguageType type) {
    auto defaults = UserDefaults::standard();
    if (type == LanguageType::followSystem)
        defaults->removeObject(kLanguagesKey);
    else
        defaults->set(kLanguagesKey, Value(Array{Value(XQLanguage::code(type))}));
    defaults->synchronize();
}

void offerRestart(const XQLanguage::BeforeRestartHandler& beforeRestart) {
    auto alert = Alert::make();
    alert->alertStyle = AlertStyle::Warning;
    alert->messageText = localized("Kind tips");
    alert->informativeText = localized("Restart app tips");
    alert->addButton(localized("Restart"));
    alert->addButton(localized("Cancel"));
    // Only the first button, Restart, counts as agreement; Cancel or any other modal response
    // leaves restart false.
    bool restart = alert->runModal() == ModalResponse::FirstButtonReturn;
    // Before the relaunch, so the caller can save its state.
    if (beforeRestart) beforeRestart(restart);
    if (!restart) return;  // the stored choice takes effect at the next launch
    std::string error;
    // open -n starts a new instance of the bundle even while this one is running. The current
    // instance terminates only after that launch succeeds; on failure the error is printed and the
    // application keeps running.
    if (!Process::launchDetached("/usr/bin/open", {"-n", Bundle::main()->bundlePath()}, &error)) {
        std::cout << "重启app失败:" << error << std::endl;
        return;
    }
    Application::shared()->terminate(nullptr);
}

}  // namespace

// The table has ten rows, so any byte from 10 upward has no entry: 10 gives nullopt, while 9 gives
// german.
std::optional<LanguageType> LanguageTypeFromRaw(std::uint8_t raw) {
    if (raw >= kEntries.size()) return std::nullopt;
    return static_cast<LanguageType>(raw);
}

// A value outside the table (a raw byte cast without `LanguageTypeFromRaw`) names no language, so the
// model is the one for following the system, whose code stores nothing.
XQLanguageModel::XQLanguageModel(LanguageType type)
    : languageType(LanguageTypeFromRaw(static_cast<std::uint8_t>(type)).value_or(LanguageType::followSystem)),
      code(XQLanguage::code(languageType)) {
    // languageType was clamped into the table's range above, so this index stays in bounds. code
    // could be initialised from languageType because languageType is declared before code.
    const auto& entry = kEntries[static_cast<std::size_t>(languageType)];
    // Only the follow-system title goes through the string table; every other title is the native
    // name exactly as written in the table.
    title = languageType == LanguageType::followSystem ? localized(entry.title) : entry.title;
}

std::vector<XQLanguageModelPtr> XQLanguage::allLanguages() {
    std::vector<XQLanguageModelPtr> models;
    for (std::size_t raw = 0; raw < kEntries.size(); ++raw)
        models.push_back(std::make_shared<XQLanguageModel>(static_cast<LanguageType>(raw)));
    return models;
}

LanguageType XQLanguage::currentType() {
    auto preferred = Bundle::main()->preferredLocalizations();
    if (preferred.empty()) return LanguageType::followSystem;
    // Only the first preferred localization is compared, and only by exact match. For example, a
    // first entry of pt-BR matches no code, so the result is followSystem.
    for (const auto& model : allLanguages())
        if (model->code == preferred.front()) return model->languageType;
    return LanguageType::followSystem;
}

std::string XQLanguage::code(LanguageType type) {
    auto raw = static_cast<std::size_t>(type);
    return raw < kEntries.size() ? kEntries[raw].code : "";
}

void XQLanguage::set(const XQLanguageModel& language, LanguageType from, BeforeRestartHandler beforeRestart) {
    // Choosing the type already in use neither stores anything nor shows the alert.
    if (language.languageType == from) return;
    store(language.languageType);
    offerRestart(beforeRestart);
}

void XQLanguage::set(LanguageType languageType, bool restart, BeforeRestartHandler beforeRestart) {
    store(languageType);
    if (restart) offerRestart(beforeRestart);
}

}  // namespace XQKit
