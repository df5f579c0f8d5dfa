/*
 * Builds the list of system shortcuts from a fixed table keyed by id, overlaid with each usable
 * entry of the user's symbolic hot keys preference file. `CopySymbolicHotKeys` turns the merged
 * map into one dictionary per id, in ascending id order. Each dictionary holds the enabled flag
 * and, where known, the key code and Carbon modifiers. It always returns `noErr`; a file that
 * cannot be read leaves the defaults as they are.
 */
#include "platform/system/SymbolicHotKeys.h"

#include <map>

#include "platform/foundation/FileManager.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/UserDefaults.h"

namespace platform {

namespace {

// Key code and modifiers stay empty for an id that only the file names without usable parameters,
// and the dictionary then omits them.
struct Entry {
    bool enabled = false;
    std::optional<std::int64_t> keyCode;
    std::optional<std::int64_t> modifiers;  // Carbon bits
};

// The defaults of a fresh account: id → (key code, Carbon modifiers).
std::map<std::int64_t, Entry> defaults() {
    return {
        {28, {true, 20, cmdKey | shiftKey}},               // screenshot to a file
        {29, {true, 20, cmdKey | shiftKey | controlKey}},  // screenshot to the clipboard
        {30, {true, 21, cmdKey | shiftKey}},               // selected area to a file
        {31, {true, 21, cmdKey | shiftKey | controlKey}},  // selected area to the clipboard
        {60, {true, 49, controlKey}},                      // previous input source
        {61, {true, 49, controlKey | optionKey}},          // next input source
        {64, {true, 49, cmdKey}},                          // input search
        {184, {true, 23, cmdKey | shiftKey}},              // screenshot and recording options
    };
}

// A value with any bit above the low 16 is read as event modifier flags and converted; otherwise
// only the four Carbon modifier bits are kept and any other low bits are dropped.
std::int64_t carbonFromStored(std::int64_t stored) {
    // The system writes event modifier flags; plain Carbon bits are taken as they are.
    if (stored & 0xFFFF0000)
        return HotKeys::carbonModifiers(ModifierFlags::fromRaw(static_cast<std::uint64_t>(stored)));
    return stored & (cmdKey | shiftKey | optionKey | controlKey);
}

std::optional<bool> truth(const Value& value) {
    if (const bool* b = value.boolValue()) return *b;
    // A number counts as true when nonzero, so 0.0 is false and 1 is true; any other type leaves
    // the current enabled value untouched.
    if (value.isNumber()) return value.doubleValue().value_or(0) != 0;
    return std::nullopt;
}

void overlayFile(std::map<std::int64_t, Entry>& entries) {
    std::string path =
        FileManager::defaultManager().homeDirectory() + "/Library/Preferences/com.apple.symbolichotkeys.plist";
    auto parsed = readPreferencesFile(path);
    if (!parsed) return;
    const Value& all = (*parsed)["AppleSymbolicHotKeys"];
    if (!all.dictionary()) return;
    for (const auto& [idText, item] : *all.dictionary()) {
        std::int64_t id = 0;
        try {
            std::size_t used = 0;
            // The whole key must be a number: "28" gives id 28, "28a" is skipped, and "" throws
            // and is skipped.
            id = std::stoll(idText, &used);
            if (used != idText.size()) continue;
        } catch (...) {
            continue;
        }
        if (!item.dictionary()) continue;
        // A known id starts from its default, so a file entry with only "enabled" keeps the
        // built-in key and modifiers.
        Entry entry = entries.count(id) ? entries[id] : Entry{};
        if (auto enabled = truth(item["enabled"])) entry.enabled = *enabled;
        const Value& parameters = item["value"]["parameters"];
        // The parameters are [character, key code, modifiers]; both numbers must be exact
        // integers, or the previous key and modifiers stay.
        if (const Array* list = parameters.array(); list && list->size() >= 3) {
            auto code = (*list)[1].exactly<std::int64_t>();
            auto modifiers = (*list)[2].exactly<std::int64_t>();
            if (code && modifiers) {
                entry.keyCode = *code;
                entry.modifiers = carbonFromStored(*modifiers);
            }
        }
        entries[id] = entry;
    }
}

}  // namespace

OSStatus CopySymbolicHotKeys(std::optional<Array>& hotKeys) {
    auto entries = defaults();
    overlayFile(entries);
    Array list;
    for (const auto& [id, entry] : entries) {
        Dictionary d{{kHISymbolicHotKeyEnabled, Value(entry.enabled)}};
        if (entry.keyCode) d[kHISymbolicHotKeyCode] = Value(*entry.keyCode);
        if (entry.modifiers) d[kHISymbolicHotKeyModifiers] = Value(*entry.modifiers);
        list.push_back(Value(std::move(d)));
    }
    hotKeys = std::move(list);
    return noErr;
}

}  // namespace platform
