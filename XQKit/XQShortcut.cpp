#include "XQKit/XQShortcut.h"

#include <unicode/uchar.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>
#include <unicode/utf16.h>

#include <array>
#include <cstdint>
#include <typeinfo>

#include "platform/foundation/KeyedArchiver.h"
#include "platform/system/KeyboardLayout.h"

using namespace platform;

namespace XQKit {

namespace {

constexpr ModifierFlags kShift = 0x20000, kControl = 0x40000, kOption = 0x80000, kCommand = 0x100000;

const std::array<const char*, 128>& specialKeys() {
    static const std::array<const char*, 128> table = [] {
        std::array<const char*, 128> t{};
        const std::pair<int, const char*> entries[] = {
            {36, "\u21A9\uFE0E"}, {48, "\u21E5"}, {49, "Space"}, {51, "\u232B"}, {53, "\u238B"}, {64, "F17"},
            {65, "."}, {67, "*"}, {69, "+"}, {71, "\u2327"}, {75, "/"}, {76, "\u23CE"}, {78, "-"}, {79, "F18"},
            {80, "F19"}, {81, "="}, {82, "0"}, {83, "1"}, {84, "2"}, {85, "3"}, {86, "4"}, {87, "5"}, {88, "6"},
            {89, "7"}, {91, "8"}, {92, "9"}, {96, "F5"}, {97, "F6"}, {98, "F7"}, {99, "F3"}, {100, "F8"},
            {101, "F9"}, {103, "F11"}, {105, "F13"}, {106, "F16"}, {107, "F14"}, {109, "F10"}, {111, "F12"},
            {113, "F15"}, {114, "Help"}, {115, "Home"}, {116, "PageUp"}, {117, "\u2326"}, {118, "F4"},
            {119, "End"}, {120, "F2"}, {121, "PageDown"}, {122, "F1"}, {123, "\u2190"}, {124, "\u2192"},
            {125, "\u2193"}, {126, "\u2191"},
        };
        for (auto [code, text] : entries) t[code] = text;
        return t;
    }();
    return table;
}

// The platform's letter-and-digit class (letters, marks and numbers of every kind: general categories
// L, M and N, so "²" and "½" too, which ICU's narrower alphanumeric test leaves out), punctuation
// and symbols.
bool isPrintable(UChar32 c) {
    constexpr std::uint32_t kNamed = U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK | U_GC_P_MASK | U_GC_S_MASK;
    return (U_GET_GC_MASK(c) & kNamed) != 0;
}

std::string toUTF8(const icu::UnicodeString& text) {
    std::string out;
    text.toUTF8String(out);
    return out;
}

}  // namespace

std::optional<std::string> XQShortcutSpecialKeyText(std::uint16_t keyCode) {
    if (keyCode >= specialKeys().size() || !specialKeys()[keyCode]) return std::nullopt;
    return std::string(specialKeys()[keyCode]);
}

XQShortcut::XQShortcut(std::uint16_t keyCode, ModifierFlags modifierFlags)
    : keyCode_(keyCode), modifierFlags_(modifierFlags & kXQShortcutFlagsMask) {}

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
    if (!json || json->empty()) return nullptr;
    auto keyIt = json->find("keyCode");
    auto flagsIt = json->find("modifierFlags");
    if (keyIt == json->end() || flagsIt == json->end()) return nullptr;
    if (!keyIt->second.isNumber() || !flagsIt->second.isNumber()) return nullptr;
    auto keyCode = keyIt->second.exactly<std::uint16_t>();
    auto flags = flagsIt->second.exactly<std::uint64_t>();
    if (!keyCode || !flags) return nullptr;
    return make(*keyCode, *flags);
}

XQShortcutPtr XQShortcut::fromArchive(const Data& data) {
    auto reader = KeyedUnarchiver::forReading(data, kClassName);
    if (!reader) return nullptr;
    auto keyCode = reader->decodeInt64("keyCode");
    auto flags = reader->decodeInt64("modifierFlags");
    if (!keyCode || *keyCode < 0 || *keyCode > 65535) return nullptr;
    if (!flags || *flags < 0) return nullptr;
    return std::make_shared<XQShortcut>(Unmasked{}, static_cast<std::uint16_t>(*keyCode),
                                        static_cast<ModifierFlags>(*flags));
}

std::string XQShortcut::keyCodeString() const {
    if (auto special = XQShortcutSpecialKeyText(keyCode_)) return *special;
    auto source = TISCopyCurrentASCIICapableKeyboardLayoutInputSource();
    auto layout = TISGetInputSourceLayoutData(source);
    if (!source || !layout) return {};
    std::uint32_t deadKeyState = 0;
    char16_t buffer[256];
    std::size_t length = 0;
    OSStatus status = UCKeyTranslate(layout.get(), keyCode_, kUCKeyActionDisplay, 0, LMGetKbdType(),
                                     kUCKeyTranslateNoDeadKeysMask, &deadKeyState, 256, &length, buffer);
    if (status != 0 || length == 0) return {};
    icu::UnicodeString text(reinterpret_cast<const UChar*>(buffer), static_cast<int32_t>(length));
    for (int32_t i = 0; i < text.length();) {
        UChar32 c = text.char32At(i);
        if (!isPrintable(c)) return {};
        i += U16_LENGTH(c);
    }
    text.toUpper(icu::Locale::getRoot());
    return toUTF8(text);
}

std::string XQShortcut::modifierFlagsString() const {
    std::string text;
    if (modifierFlags_ & kControl) text += "\u2303";
    if (modifierFlags_ & kOption) text += "\u2325";
    if (modifierFlags_ & kShift) text += "\u21E7";
    if (modifierFlags_ & kCommand) text += "\u2318";
    return text;
}

std::string XQShortcut::keyCodeStringForKeyEquivalent() const {
    if (auto special = XQShortcutSpecialKeyText(keyCode_)) return *special;
    icu::UnicodeString text = icu::UnicodeString::fromUTF8(keyCodeString());
    text.toLower(icu::Locale::getRoot());
    return toUTF8(text);
}

std::uint32_t XQShortcut::carbonFlags() const {
    std::uint32_t flags = 0;
    if (modifierFlags_ & kCommand) flags |= 0x100;
    if (modifierFlags_ & kShift) flags |= 0x200;
    if (modifierFlags_ & kOption) flags |= 0x800;
    if (modifierFlags_ & kControl) flags |= 0x1000;
    return flags;
}

std::optional<Data> XQShortcut::archivedData() const {
    KeyedArchiver archiver({kClassName, "NSObject"}, supportsSecureCoding);
    archiver.encodeObject(Value(static_cast<std::uint64_t>(keyCode_)), "keyCode");
    archiver.encodeObject(Value(static_cast<std::uint64_t>(modifierFlags_)), "modifierFlags");
    return archiver.encodedData();
}

Dictionary XQShortcut::toJson() const {
    return Dictionary{{"keyCode", Value(static_cast<std::uint64_t>(keyCode_))},
                      {"modifierFlags", Value(static_cast<std::uint64_t>(modifierFlags_))},
                      {"keyCodeString", Value(keyCodeString())},
                      {"modifierFlagsString", Value(modifierFlagsString())}};
}

XQShortcutPtr XQShortcut::copy() const { return make(keyCode_, modifierFlags_); }

bool XQShortcut::isEqual(const ObjectPtr& other) const {
    auto shortcut = std::dynamic_pointer_cast<XQShortcut>(other);
    if (!shortcut) return false;
    const XQShortcut& theirs = *shortcut;
    if (typeid(theirs) != typeid(*this)) return false;
    return shortcut->keyCode_ == keyCode_ && shortcut->modifierFlags_ == modifierFlags_;
}

std::string XQShortcut::description() const {
    return "<XQShortcut: " + modifierFlagsString() + keyCodeString() + " keyCode=" + std::to_string(keyCode_) +
           " flags=" + std::to_string(modifierFlags_) + ">";
}

}  // namespace XQKit
