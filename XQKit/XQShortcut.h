#pragma once

// One keyboard shortcut: a virtual key code plus modifier flags, kept to Shift, Control, Option,
// Command and Function (every constructor but archive decoding masks with `kXQShortcutFlagsMask`). It names itself
// with the modifier glyphs and the key's text (a fixed table for special keys, the current
// ASCII-capable keyboard layout for the others), gives the Carbon hot-key values, and is stored as a
// keyed archive or as a plain dictionary.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "XQKit/ModifierFlags.h"
#include "platform/appkit/Event.h"
#include "platform/foundation/Data.h"
#include "platform/foundation/Value.h"
#include "platform/runtime/Object.h"

namespace XQKit {

class XQShortcut;
using XQShortcutPtr = std::shared_ptr<XQShortcut>;

// The five flags a shortcut keeps.
inline constexpr platform::ModifierFlags kXQShortcutFlagsMask = MODIFIER_MASK | platform::ModifierFlag::Function;
static_assert(kXQShortcutFlagsMask.toRaw() == 0x9E0000);

class XQShortcut : public platform::Object {
public:
    static constexpr const char* kClassName = "XQShortcut";
    static constexpr bool supportsSecureCoding = true;

    XQShortcut(std::uint16_t keyCode, platform::ModifierFlags modifierFlags);

    static XQShortcutPtr make(std::uint16_t keyCode, platform::ModifierFlags modifierFlags);
    // The key code and flags of a key event; null for no event.
    static XQShortcutPtr fromEvent(const platform::EventPtr& event);
    // From a dictionary holding "keyCode" (a number fitting 16 bits) and "modifierFlags" (a
    // non-negative integer); null when absent, empty or either is missing or of another kind.
    static XQShortcutPtr fromJson(const std::optional<platform::Dictionary>& json);
    // From a keyed archive of this class; null (after nothing worse) for anything else, a key code
    // outside 0...65535 or negative flags. The flags are kept as archived.
    static XQShortcutPtr fromArchive(const platform::Data& data);

    virtual std::uint16_t keyCode() const { return keyCode_; }
    virtual platform::ModifierFlags modifierFlags() const { return modifierFlags_; }

    // The key's text: the special-key table, else the layout's unshifted character upper-cased;
    // empty when the layout gives nothing printable.
    virtual std::string keyCodeString() const;
    // ⌃⌥⇧⌘ for the flags present, in that order.
    virtual std::string modifierFlagsString() const;
    // The key's text as a menu key equivalent: the table text, else `keyCodeString` lower-cased.
    virtual std::string keyCodeStringForKeyEquivalent() const;
    virtual std::uint32_t carbonKeyCode() const { return keyCode_; }
    // Command 0x100, Shift 0x200, Option 0x800, Control 0x1000.
    virtual std::uint32_t carbonFlags() const;

    // The keyed archive (binary property list).
    virtual std::optional<platform::Data> archivedData() const;
    // "keyCode", "modifierFlags", "keyCodeString", "modifierFlagsString".
    virtual platform::Dictionary toJson() const;
    virtual XQShortcutPtr copy() const;

    // Same class, same key code and stored flags.
    virtual bool isEqual(const platform::ObjectPtr& other) const;
    virtual std::size_t hash() const { return static_cast<std::size_t>(modifierFlags_.toRaw() + keyCode_); }

    std::string description() const override;

private:
    struct Unmasked {};

public:
    // Archive decoding only (the tag cannot be named outside): keeps the flags as they are.
    XQShortcut(Unmasked, std::uint16_t keyCode, platform::ModifierFlags modifierFlags);

private:
    std::uint16_t keyCode_;
    platform::ModifierFlags modifierFlags_;
};

// The special-key table: the text of a key code it lists; absent for other codes.
std::optional<std::string> XQShortcutSpecialKeyText(std::uint16_t keyCode);

// For hashed containers keyed by shortcut (equality and hash of the shortcut, not of the pointer).
struct XQShortcutHash {
    std::size_t operator()(const XQShortcutPtr& shortcut) const { return shortcut ? shortcut->hash() : 0; }
};
struct XQShortcutEqual {
    bool operator()(const XQShortcutPtr& a, const XQShortcutPtr& b) const {
        return a == b || (a && b && a->isEqual(b));
    }
};

}  // namespace XQKit
