/*
 * Implements the shortcut value: built from raw values, key events, dictionaries or keyed
 * archives, and turned back into text, Carbon values, an archive or a dictionary. Only
 * `fromArchive` uses the `Unmasked` constructor; every other path masks the flags to the five kept
 * ones. Key text comes first from a 128-slot table indexed by key code, then from `UCKeyTranslate`
 * on the current ASCII-capable layout, and the layout text is dropped unless every code point is
 * printable. `keyCodeStringForKeyEquivalent`, `toJson` and `description` all build on
 * `keyCodeString` and `modifierFlagsString`.
 */
#include "XQKit/XQShortcut.h"

#include <unicode/uchar.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>
#include <unicode/utf16.h>

#include <array>
#include <cstdint>
#include <typeinfo>

#include "platform/appkit/KeyCodes.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/system/HotKeys.h"
#include "platform/system/KeyboardLayout.h"

using namespace platform;

namespace XQKit {

namespace {

// Built once, on the first call. Unlisted slots stay null, which `XQShortcutSpecialKeyText` reads
// as "not a special key". The key code is used directly as the index, so every listed code must be
// below 128.
const std::array<const char*, 128>& specialKeys() {
    static const std::array<const char*, 128> table = [] {
        std::array<const char*, 128> t{};
        namespace Key = KeyCodes;
        const std::pair<KeyCode, const char*> entries[] = {
            {Key::Return, "\u21A9\uFE0E"},
            {Key::Tab, "\u21E5"},
            {Key::Space, "Space"},
            {Key::Delete, "\u232B"},
            {Key::Escape, "\u238B"},
            {Key::F17, "F17"},
            {Key::KeypadDecimal, "."},
            {Key::KeypadMultiply, "*"},
            {Key::KeypadPlus, "+"},
            {Key::KeypadClear, "\u2327"},
            {Key::KeypadDivide, "/"},
            {Key::KeypadEnter, "\u23CE"},
            {Key::KeypadMinus, "-"},
            {Key::F18, "F18"},
            {Key::F19, "F19"},
            {Key::KeypadEquals, "="},
            {Key::Keypad0, "0"},
            {Key::Keypad1, "1"},
            {Key::Keypad2, "2"},
            {Key::Keypad3, "3"},
            {Key::Keypad4, "4"},
            {Key::Keypad5, "5"},
            {Key::Keypad6, "6"},
            {Key::Keypad7, "7"},
            {Key::Keypad8, "8"},
            {Key::Keypad9, "9"},
            {Key::F5, "F5"},
            {Key::F6, "F6"},
            {Key::F7, "F7"},
            {Key::F3, "F3"},
            {Key::F8, "F8"},
            {Key::F9, "F9"},
            {Key::F11, "F11"},
            {Key::F13, "F13"},
            {Key::F16, "F16"},
            {Key::F14, "F14"},
            {Key::F10, "F10"},
            {Key::F12, "F12"},
            {Key::F15, "F15"},
            {Key::Help, "Help"},
            {Key::Home, "Home"},
            {Key::PageUp, "PageUp"},
            {Key::ForwardDelete, "\u2326"},
            {Key::F4, "F4"},
            {Key::End, "End"},
            {Key::F2, "F2"},
            {Key::PageDown, "PageDown"},
            {Key::F1, "F1"},
            {Key::LeftArrow, "\u2190"},
            {Key::RightArrow, "\u2192"},
            {Key::DownArrow, "\u2193"},
            {Key::UpArrow, "\u2191"},
        };
        // If a code appeared twice, the later entry would win.
        for (auto [code, text] : entries) t[code] = text;
        return t;
    }();
    return table;
}

// The platform's letter-and-digit class (letters, marks and numbers of every kind: general categories
// L, M and N, so "²" and "½" too, which ICU's narrower alphanumeric test leaves out), punctuation
// and symbols.
bool isPrintable(UChar32 c) {
    // `U_GET_GC_MASK` gives one bit for the character's category, so any overlap with the five
    // category masks makes it printable.
    constexpr std::uint32_t kNamed = U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK | U_GC_P_MASK | U_GC_S_MASK;
    return (U_GET_GC_MASK(c) & kNamed) != 0;
}

std::string toUTF8(const icu::UnicodeString& text) {
    std::string out;
    text.toUTF8String(out);
    return out;
}

}  // namespace

// The bounds check comes before the index. For example, key code 200 fails the size test and a
// listed code below 128 with a null slot fails the second test; both give nullopt.
std::optional<std::string> XQShortcutSpecialKeyText(std::uint16_t keyCode) {
    if (keyCode >= specialKeys().size() || !specialKeys()[keyCode]) return std::nullopt;
    return std::string(specialKeys()[keyCode]);
}

// Drops every bit outside `kXQShortcutFlagsMask`, such as the device bits an event carries, so two
// shortcuts for the same keys compare equal.
XQShortcut::XQShortcut(std::uint16_t keyCode, ModifierFlags modifierFlags)
    : keyCode_(keyCode), modifierFlags_(modifierFlags & kXQShortcutFlagsMask) {}

// Keeps every archived bit, so an archive read back holds exactly the flags it held when written.
XQShortcut::XQShortcut(Unmasked, std::uint16_t keyCode, ModifierFlags modifierFlags)
    : keyCode_(keyCode), modifierFlags_(modifierFlags) {}

XQShortcutPtr XQShortcut::make(std::uint16_t keyCode, ModifierFlags modifierFlags) {
    return std::make_shared<XQShortcut>(keyCode, modifierFlags);
}

XQShortcutPtr XQShortcut::fromEvent(const EventPtr& event) {
    if (!event) return nullptr;
    return make(event->keyCode(), event->modifierFlags());
}

XQShortcutPtr XQShortcut::fromJson(const std::optional<Dictionary>& json) {
    // An empty dictionary is treated the same as no dictionary.
    if (!json || json->empty()) return nullptr;
    auto keyIt = json->find("keyCode");
    auto flagsIt = json->find("modifierFlags");
    if (keyIt == json->end() || flagsIt == json->end()) return nullptr;
    if (!keyIt->second.isNumber() || !flagsIt->second.isNumber()) return nullptr;
    auto keyCode = keyIt->second.exactly<std::uint16_t>();
    auto flags = flagsIt->second.exactly<std::uint64_t>();
    // If either conversion gives nothing, the whole dictionary is rejected, not just that field.
    if (!keyCode || !flags) return nullptr;
    return make(*keyCode, ModifierFlags::fromRaw(*flags));
}

XQShortcutPtr XQShortcut::fromArchive(const Data& data) {
    auto reader = KeyedUnarchiver::forReading(data, kClassName);
    // Null when the data is not a keyed archive naming this class.
    if (!reader) return nullptr;
    auto keyCode = reader->decodeInt64("keyCode");
    auto flags = reader->decodeInt64("modifierFlags");
    // The range is checked before the narrowing cast, so the cast cannot truncate. For example,
    // 70000 is rejected rather than stored as 4464.
    if (!keyCode || *keyCode < 0 || *keyCode > 65535) return nullptr;
    if (!flags || *flags < 0) return nullptr;
    return std::make_shared<XQShortcut>(Unmasked{}, static_cast<std::uint16_t>(*keyCode),
                                        ModifierFlags::fromRaw(static_cast<std::uint64_t>(*flags)));
}

std::string XQShortcut::keyCodeString() const {
    if (auto special = XQShortcutSpecialKeyText(keyCode_)) return *special;
    auto source = TISCopyCurrentASCIICapableKeyboardLayoutInputSource();
    auto layout = TISGetInputSourceLayoutData(source);
    if (!source || !layout) return {};
    // The dead-key state starts at 0, and together with `kUCKeyTranslateNoDeadKeysMask` a dead key
    // yields its own character at once. Passing 0 as the modifier state gives the unshifted
    // character.
    std::uint32_t deadKeyState = 0;
    char16_t buffer[256];
    std::size_t length = 0;
    OSStatus status = UCKeyTranslate(layout.get(), keyCode_, kUCKeyActionDisplay, 0, LMGetKbdType(),
                                     kUCKeyTranslateNoDeadKeysMask, &deadKeyState, 256, &length, buffer);
    if (status != 0 || length == 0) return {};
    icu::UnicodeString text(reinterpret_cast<const UChar*>(buffer), static_cast<int32_t>(length));
    // Walks by code point: `U16_LENGTH` advances 2 over a surrogate pair and 1 otherwise, so
    // `char32At` always starts on a whole character.
    for (int32_t i = 0; i < text.length();) {
        UChar32 c = text.char32At(i);
        // A single unprintable code point, such as a control character, empties the whole result.
        if (!isPrintable(c)) return {};
        i += U16_LENGTH(c);
    }
    // The root locale keeps the casing free of language-specific rules; for example, "a" becomes
    // "A".
    text.toUpper(icu::Locale::getRoot());
    return toUTF8(text);
}

std::string XQShortcut::modifierFlagsString() const {
    std::string text;
    // The glyph order is fixed here (Control, Option, Shift, Command), whatever the bit order.
    // Function has no glyph.
    if (modifierFlags_.contains(ModifierFlag::Control)) text += "\u2303";
    if (modifierFlags_.contains(ModifierFlag::Option)) text += "\u2325";
    if (modifierFlags_.contains(ModifierFlag::Shift)) text += "\u21E7";
    if (modifierFlags_.contains(ModifierFlag::Command)) text += "\u2318";
    return text;
}

std::string XQShortcut::keyCodeStringForKeyEquivalent() const {
    // Table text is returned as it stands; only layout text is lowered, so "A" from
    // `keyCodeString` becomes "a".
    if (auto special = XQShortcutSpecialKeyText(keyCode_)) return *special;
    icu::UnicodeString text = icu::UnicodeString::fromUTF8(keyCodeString());
    text.toLower(icu::Locale::getRoot());
    return toUTF8(text);
}

std::uint32_t XQShortcut::carbonFlags() const { return HotKeys::carbonModifiers(modifierFlags_); }

std::optional<Data> XQShortcut::archivedData() const {
    // Writes the same two keys that `fromArchive` reads, with the raw flags as stored.
    KeyedArchiver archiver({kClassName, "NSObject"}, supportsSecureCoding);
    archiver.encodeObject(Value(static_cast<std::uint64_t>(keyCode_)), "keyCode");
    archiver.encodeObject(Value(modifierFlags_.toRaw()), "modifierFlags");
    return archiver.encodedData();
}

Dictionary XQShortcut::toJson() const {
    // The two text entries are for reading only; `fromJson` uses just "keyCode" and
    // "modifierFlags".
    return Dictionary{{"keyCode", Value(static_cast<std::uint64_t>(keyCode_))},
                      {"modifierFlags", Value(modifierFlags_.toRaw())},
                      {"keyCodeString", Value(keyCodeString())},
                      {"modifierFlagsString", Value(modifierFlagsString())}};
}

// Goes through `make`, which masks again, so a copy of an archive-decoded shortcut that carries
// extra bits loses them.
XQShortcutPtr XQShortcut::copy() const { return make(keyCode_, modifierFlags_); }

bool XQShortcut::isEqual(const ObjectPtr& other) const {
    // The cast alone would also accept a subclass.
    auto shortcut = std::dynamic_pointer_cast<XQShortcut>(other);
    if (!shortcut) return false;
    const XQShortcut& theirs = *shortcut;
    // Requires the exact same dynamic class, so a subclass instance never equals a base instance,
    // and the test gives the same answer from either side.
    if (typeid(theirs) != typeid(*this)) return false;
    return shortcut->keyCode_ == keyCode_ && shortcut->modifierFlags_ == modifierFlags_;
}

std::string XQShortcut::description() const {
    return "<XQShortcut: " + modifierFlagsString() + keyCodeString() + " keyCode=" + std::to_string(keyCode_) +
           " flags=" + std::to_string(modifierFlags_.toRaw()) + ">";
}

}  // namespace XQKit
