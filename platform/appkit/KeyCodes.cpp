/*
 * Translates between virtual key codes and evdev key numbers using two lookup tables built at
 * compile time. The forward table is filled from a list of pairs, and the reverse table is derived
 * from it, so editing the pair list updates both directions. Both lookups check bounds first and
 * report keys without a mapping as nullopt.
 */
#include "platform/appkit/KeyCodes.h"

#include <array>
#include <utility>

namespace platform {

namespace {

// Virtual key codes (the layout-independent numbering of key events) to the evdev keys of the same
// physical places on an ANSI keyboard; 0 where no key has the code.
constexpr std::array<std::uint16_t, 128> kEvdevOfKeyCode = [] {
    // Starts as all zeros, so any code missing from the pair list reads as 0, meaning no key. With
    // 128 slots, every code in the list must stay below 128.
    std::array<std::uint16_t, 128> t{};
    const std::pair<int, int> pairs[] = {
        {0, 30},    {1, 31},    {2, 32},    {3, 33},    {4, 35},    {5, 34},    {6, 44},    {7, 45},    {8, 46},
        {9, 47},    {10, 86},   {11, 48},   {12, 16},   {13, 17},   {14, 18},   {15, 19},   {16, 21},   {17, 20},
        {18, 2},    {19, 3},    {20, 4},    {21, 5},    {22, 7},    {23, 6},    {24, 13},   {25, 10},   {26, 8},
        {27, 12},   {28, 9},    {29, 11},   {30, 27},   {31, 24},   {32, 22},   {33, 26},   {34, 23},   {35, 25},
        {36, 28},   {37, 38},   {38, 36},   {39, 40},   {40, 37},   {41, 39},   {42, 43},   {43, 51},   {44, 53},
        {45, 49},   {46, 50},   {47, 52},   {48, 15},   {49, 57},   {50, 41},   {51, 14},   {53, 1},    {54, 126},
        {55, 125},  {56, 42},   {57, 58},   {58, 56},   {59, 29},   {60, 54},   {61, 100},  {62, 97},   {63, 464},
        {64, 187},  {65, 83},   {67, 55},   {69, 78},   {71, 69},   {72, 115},  {73, 114},  {74, 113},  {75, 98},
        {76, 96},   {78, 74},   {79, 188},  {80, 189},  {81, 117},  {82, 82},   {83, 79},   {84, 80},   {85, 81},
        {86, 75},   {87, 76},   {88, 77},   {89, 71},   {90, 190},  {91, 72},   {92, 73},   {93, 124},  {94, 89},
        {95, 121},  {96, 63},   {97, 64},   {98, 65},   {99, 61},   {100, 66},  {101, 67},  {103, 87},  {105, 183},
        {106, 186}, {107, 184}, {109, 68},  {110, 127}, {111, 88},  {113, 185}, {114, 110}, {115, 102}, {116, 104},
        {117, 111}, {118, 62},  {119, 107}, {120, 60},  {121, 109}, {122, 59},  {123, 105}, {124, 106}, {125, 108},
        {126, 103},
    };
    for (auto [code, key] : pairs) t[code] = static_cast<std::uint16_t>(key);
    return t;
}();

// The same table read the other way.
constexpr std::array<std::uint16_t, 512> kKeyCodeOfEvdev = [] {
    std::array<std::uint16_t, 512> t{};
    // 0xffff marks an evdev key with no code, because 0 is itself a valid key code and cannot
    // serve as the empty marker.
    t.fill(0xffff);
    // Codes are scanned upward and a slot is written only while it is still unset, so if two codes
    // shared an evdev key, the lower code would win.
    for (std::size_t code = 0; code < kEvdevOfKeyCode.size(); ++code)
        if (kEvdevOfKeyCode[code] != 0 && t[kEvdevOfKeyCode[code]] == 0xffff)
            t[kEvdevOfKeyCode[code]] = static_cast<std::uint16_t>(code);
    return t;
}();

}  // namespace

std::optional<std::uint32_t> evdevKeyOfKeyCode(KeyCode keyCode) {
    // Example: code 200 is past the table and code 52 has no pair, so both give nullopt.
    if (keyCode >= kEvdevOfKeyCode.size() || kEvdevOfKeyCode[keyCode] == 0) return std::nullopt;
    return kEvdevOfKeyCode[keyCode];
}

std::optional<KeyCode> keyCodeOfEvdevKey(std::uint32_t evdevKey) {
    // Evdev numbers of 512 or more, and keys no code maps to, give nullopt.
    if (evdevKey >= kKeyCodeOfEvdev.size() || kKeyCodeOfEvdev[evdevKey] == 0xffff) return std::nullopt;
    return kKeyCodeOfEvdev[evdevKey];
}

}  // namespace platform
