#pragma once

// Virtual key codes: the layout-independent numbers key events carry for the keys of the standard
// keyboard (the A key is 0 whatever letter the layout puts there). Applications store and compare
// these numbers, so they never change.

#include <cstdint>
#include <optional>

namespace platform {

using KeyCode = std::uint16_t;

namespace KeyCodes {
// Letters, by their position on the US layout.
inline constexpr KeyCode A = 0, Q = 12, W = 13, P = 35, M = 46;

inline constexpr KeyCode Return = 36, Tab = 48, Space = 49, Delete = 51, Escape = 53;

// Modifier keys, left and right.
inline constexpr KeyCode Command = 55, RightCommand = 54, Shift = 56, RightShift = 60, CapsLock = 57, Option = 58,
                         RightOption = 61, Control = 59, RightControl = 62, Function = 63;

inline constexpr KeyCode F1 = 122, F2 = 120, F3 = 99, F4 = 118, F5 = 96, F6 = 97, F7 = 98, F8 = 100, F9 = 101,
                         F10 = 109, F11 = 103, F12 = 111, F13 = 105, F14 = 107, F15 = 113, F16 = 106, F17 = 64,
                         F18 = 79, F19 = 80, F20 = 90;

inline constexpr KeyCode Help = 114, Home = 115, PageUp = 116, ForwardDelete = 117, End = 119, PageDown = 121,
                         LeftArrow = 123, RightArrow = 124, DownArrow = 125, UpArrow = 126;

inline constexpr KeyCode KeypadDecimal = 65, KeypadMultiply = 67, KeypadPlus = 69, KeypadClear = 71, KeypadDivide = 75,
                         KeypadEnter = 76, KeypadMinus = 78, KeypadEquals = 81, Keypad0 = 82, Keypad1 = 83,
                         Keypad2 = 84, Keypad3 = 85, Keypad4 = 86, Keypad5 = 87, Keypad6 = 88, Keypad7 = 89,
                         Keypad8 = 91, Keypad9 = 92;

// The twenty function keys in order, F1 first.
inline constexpr KeyCode FunctionKeys[] = {F1,  F2,  F3,  F4,  F5,  F6,  F7,  F8,  F9,  F10,
                                           F11, F12, F13, F14, F15, F16, F17, F18, F19, F20};
}  // namespace KeyCodes

// The evdev key (the kernel's number, which X key codes are plus 8) at the physical place of a
// virtual key code on an ANSI keyboard; absent for codes no key has.
std::optional<std::uint32_t> evdevKeyOfKeyCode(KeyCode keyCode);
// The virtual key code of an evdev key; absent for keys the standard keyboard does not have.
std::optional<KeyCode> keyCodeOfEvdevKey(std::uint32_t evdevKey);
// X servers number keys as evdev does, plus 8.
inline constexpr std::uint32_t kXKeycodeOffset = 8;

// The numbers other programs and stored shortcuts rely on.
static_assert(KeyCodes::Space == 49 && KeyCodes::Return == 36 && KeyCodes::Tab == 48 && KeyCodes::Escape == 53);
static_assert(KeyCodes::Delete == 51 && KeyCodes::ForwardDelete == 117);
static_assert(KeyCodes::Q == 12 && KeyCodes::W == 13 && KeyCodes::P == 35 && KeyCodes::M == 46);
static_assert(KeyCodes::Control == 59 && KeyCodes::RightControl == 62 && KeyCodes::Shift == 56 &&
              KeyCodes::RightShift == 60 && KeyCodes::Command == 55 && KeyCodes::RightCommand == 54 &&
              KeyCodes::Option == 58 && KeyCodes::RightOption == 61);
static_assert(KeyCodes::F1 == 122 && KeyCodes::F5 == 96 && KeyCodes::F9 == 101 && KeyCodes::F17 == 64 &&
              KeyCodes::F20 == 90);

}  // namespace platform
