#pragma once

// Keyboard layouts and key translation. The session has one current keyboard layout, an XKB layout
// name (`XQ_KEYBOARD_LAYOUT` at start, default "us"; changed at run time with `setCurrent` or through
// the session service). A virtual key code stands for a physical key; translating it goes through the
// evdev key it stands for and the layout's keysym at the asked level.
//
// On the X11 desktop the layout is the X server's: `current` and the input-source calls answer the
// server's keymap (read through xkbcommon-x11, its current group, named as its XKB rules name it),
// and translation reads that keymap, so key names follow what the user set, `setxkbmap` included.
// `setCurrent` does not change the server's layout there (that is the user's, set in their desktop's
// settings): it logs one line and answers the server's layout. The server's keymap is read on the
// main thread; another thread gets the layout the main thread last read (or the session's, before).
//
// The input-source calls answer the session's layout as the system answers its own: the current
// ASCII-capable layout is the current one when it types Latin letters, otherwise the ASCII-capable
// layout used most recently in this session ("us" when there was none).

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/runtime/Object.h"

struct xkb_keymap;

namespace platform {

using OSStatus = std::int32_t;
inline constexpr OSStatus kUCKeyTranslateNoError = 0;
inline constexpr OSStatus kUCOutputBufferTooSmall = -25340;
inline constexpr OSStatus kUCInvalidKeyCode = -25341;  // no key has this code
inline constexpr OSStatus kUCParamErr = -50;

// Key actions and translation options of `UCKeyTranslate`.
inline constexpr std::uint16_t kUCKeyActionDown = 0, kUCKeyActionUp = 1, kUCKeyActionAutoKey = 2,
                               kUCKeyActionDisplay = 3;
inline constexpr std::uint32_t kUCKeyTranslateNoDeadKeysMask = 1;

// One compiled layout: the data a translation reads.
class UCKeyboardLayout : public Object {
public:
    ~UCKeyboardLayout() override;
    const std::string& name() const { return name_; }
    xkb_keymap* keymap() const { return keymap_; }
    // The keymap's group (layout index) this layout is: 0 but for a keymap of several layouts.
    std::uint32_t group() const { return group_; }
    // Whether its unshifted letter keys type Latin letters.
    bool isASCIICapable() const { return asciiCapable_; }
    // A compiled layout; null when XKB does not know the name.
    static std::shared_ptr<UCKeyboardLayout> compile(const std::string& name);
    // Takes the caller's reference to `keymap`.
    UCKeyboardLayout(std::string name, xkb_keymap* keymap, std::uint32_t group = 0);

private:
    std::string name_;
    xkb_keymap* keymap_;
    std::uint32_t group_ = 0;
    bool asciiCapable_ = false;
};
using UCKeyboardLayoutPtr = std::shared_ptr<UCKeyboardLayout>;

// An input source: a keyboard layout as the system lists it.
class TISInputSource : public Object {
public:
    explicit TISInputSource(UCKeyboardLayoutPtr layout) : layout_(std::move(layout)) {}
    const UCKeyboardLayoutPtr& layout() const { return layout_; }
    std::string inputSourceID() const { return "org.xkb.keylayout." + layout_->name(); }

private:
    UCKeyboardLayoutPtr layout_;
};
using TISInputSourcePtr = std::shared_ptr<TISInputSource>;

enum class TISProperty { UnicodeKeyLayoutData, InputSourceID };

class KeyboardLayouts {
public:
    // The session's current layout name (the X server's on the X11 desktop).
    static std::string current();
    // Makes `name` current; an unknown name falls back to "us" after one log line. Answers the name
    // now in use. On the X11 desktop the server's layout stays (one log line) and is answered.
    static std::string setCurrent(const std::string& name);
    // The evdev key a virtual key code stands for; absent for codes no key has.
    static std::optional<std::uint32_t> evdevKey(std::uint16_t virtualKeyCode);
};

TISInputSourcePtr TISCopyCurrentKeyboardLayoutInputSource();
// The ASCII-capable layout to translate with; null only when no layout can be compiled at all.
TISInputSourcePtr TISCopyCurrentASCIICapableKeyboardLayoutInputSource();
// The layout data of a source (`UnicodeKeyLayoutData`); null for a missing source.
UCKeyboardLayoutPtr TISGetInputSourceLayoutData(const TISInputSourcePtr& source);
// The keyboard type of the attached keyboard (an ANSI keyboard).
std::uint8_t LMGetKbdType();

// Translates one key: the text the key types at the level chosen by `modifierKeyState` (Carbon
// modifier bits shifted right by 8: Shift 0x02, Option 0x08; others ignored) into `unicodeString`
// (UTF-16). A dead key gives its own spacing character when dead keys are off; otherwise it starts
// a dead-key state and types nothing.
OSStatus UCKeyTranslate(const UCKeyboardLayout* layout, std::uint16_t virtualKeyCode, std::uint16_t keyAction,
                        std::uint32_t modifierKeyState, std::uint32_t keyboardType, std::uint32_t keyTranslateOptions,
                        std::uint32_t* deadKeyState, std::size_t maxStringLength, std::size_t* actualStringLength,
                        char16_t* unicodeString);

}  // namespace platform
