#include "platform/system/KeyboardLayout.h"

#include <xkbcommon/xkbcommon-compose.h>
#include <xkbcommon/xkbcommon.h>

#include <array>
#include <cstdlib>
#include <mutex>

#include "platform/appkit/KeyCodes.h"
#include "platform/appkit/DesktopDriver.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UTF16.h"

namespace platform {

namespace {

constexpr const char* kDefaultLayout = "us";

constexpr std::uint32_t kEvdevKeyA = 30;

// The spacing character a dead key types when dead keys are off.
std::optional<char32_t> spacingCharacter(xkb_keysym_t sym) {
    switch (sym) {
        case XKB_KEY_dead_grave: return U'`';
        case XKB_KEY_dead_acute: return U'\u00B4';
        case XKB_KEY_dead_circumflex: return U'^';
        case XKB_KEY_dead_tilde: return U'~';
        case XKB_KEY_dead_diaeresis: return U'\u00A8';
        case XKB_KEY_dead_cedilla: return U'\u00B8';
        case XKB_KEY_dead_abovering: return U'\u02DA';
        case XKB_KEY_dead_caron: return U'\u02C7';
        case XKB_KEY_dead_macron: return U'\u00AF';
        case XKB_KEY_dead_ogonek: return U'\u02DB';
        case XKB_KEY_dead_doubleacute: return U'\u02DD';
        case XKB_KEY_dead_breve: return U'\u02D8';
        case XKB_KEY_dead_abovedot: return U'\u02D9';
        default: return std::nullopt;
    }
}

xkb_context* context();

// The sequences dead keys start, as the X server's clients compose them (the same table for every
// layout: composing belongs to the language, not to the keyboard).
xkb_compose_table* composeTable() {
    static xkb_compose_table* shared = [] {
        xkb_compose_table* table = nullptr;
        for (const char* name : {"en_US.UTF-8", "C"})
            if (context() && (table = xkb_compose_table_new_from_locale(context(), name, XKB_COMPOSE_COMPILE_NO_FLAGS)))
                break;
        return table;
    }();
    return shared;
}

// What the dead key `dead` followed by `next` types: the composed character, else the dead key's
// spacing character and then the key's own text, as a keyboard types an accent it cannot put on a
// letter.
std::string composeDeadKey(xkb_keysym_t dead, xkb_keysym_t next, const std::string& nextText) {
    if (xkb_compose_table* table = composeTable()) {
        xkb_compose_state* state = xkb_compose_state_new(table, XKB_COMPOSE_STATE_NO_FLAGS);
        std::string composed;
        if (state) {
            xkb_compose_state_feed(state, dead);
            xkb_compose_state_feed(state, next);
            if (xkb_compose_state_get_status(state) == XKB_COMPOSE_COMPOSED) {
                char buffer[64];
                int size = xkb_compose_state_get_utf8(state, buffer, sizeof buffer);
                if (size > 0 && static_cast<std::size_t>(size) < sizeof buffer)
                    composed.assign(buffer, static_cast<std::size_t>(size));
            }
            xkb_compose_state_unref(state);
        }
        if (!composed.empty()) return composed;
    }
    std::string text;
    if (auto spacing = spacingCharacter(dead)) text = fromUTF16(std::u16string(1, static_cast<char16_t>(*spacing)));
    return next == XKB_KEY_space ? text : text + nextText;
}

xkb_context* context() {
    // One context for the process, as the system has one keyboard service.
    static xkb_context* shared = [] {
        xkb_context* made = xkb_context_new(
            static_cast<xkb_context_flags>(XKB_CONTEXT_NO_ENVIRONMENT_NAMES | XKB_CONTEXT_NO_DEFAULT_INCLUDES));
        if (!made) return made;
        // Only the system's layouts; a refused name is reported once, by us.
        xkb_context_include_path_append(made, "/usr/share/X11/xkb");
        xkb_context_set_log_level(made, XKB_LOG_LEVEL_CRITICAL);
        return made;
    }();
    return shared;
}

struct State {
    std::mutex mutex;
    UCKeyboardLayoutPtr current;
    UCKeyboardLayoutPtr lastASCIICapable;
    bool started = false;
    // The X server's layout, made again when the connection, the keymap or its group changes.
    UCKeyboardLayoutPtr server, serverASCIICapable;
    std::uint64_t serverConnection = 0, serverGeneration = 0;
};

State& state() {
    static State instance;
    return instance;
}

// Compiles `name`, falling back to the default layout after one log line.
UCKeyboardLayoutPtr compileOrDefault(const std::string& name) {
    if (auto layout = UCKeyboardLayout::compile(name)) return layout;
    NSLog("Unknown keyboard layout \"" + name + "\"; using \"" + kDefaultLayout + "\"");
    return UCKeyboardLayout::compile(kDefaultLayout);
}

void install(State& s, UCKeyboardLayoutPtr layout) {
    s.current = std::move(layout);
    if (s.current && s.current->isASCIICapable()) s.lastASCIICapable = s.current;
}

// Called with the lock held: the layout of the environment on first use.
void startIfNeeded(State& s) {
    if (s.started) return;
    s.started = true;
    const char* name = std::getenv("XQ_KEYBOARD_LAYOUT");
    install(s, compileOrDefault(name && *name ? name : kDefaultLayout));
}

// Called with the lock held: the desktop's own layout where it has one; null elsewhere (and when
// its keyboard cannot be read).
UCKeyboardLayoutPtr serverLayout(State& s) {
    auto& driver = desktopDriver();
    if (!driver.tellsKeyboard()) return nullptr;
    // Only the main thread talks to the desktop; others get what it read last.
    if (!RunLoop::main().isCurrent()) return s.server;
    auto keyboard = driver.keyboard();
    if (!keyboard) return nullptr;
    if (s.server && s.serverConnection == keyboard->connection && s.serverGeneration == keyboard->generation &&
        s.server->group() == keyboard->group)
        return s.server;
    if (s.serverConnection != keyboard->connection) s.serverASCIICapable.reset();
    s.server = std::make_shared<UCKeyboardLayout>(driver.keyboardLayoutName(), xkb_keymap_ref(keyboard->keymap),
                                                  keyboard->group);
    s.serverConnection = keyboard->connection;
    s.serverGeneration = keyboard->generation;
    if (s.server->isASCIICapable()) s.serverASCIICapable = s.server;
    return s.server;
}

}  // namespace

UCKeyboardLayout::UCKeyboardLayout(std::string name, xkb_keymap* keymap, std::uint32_t group)
    : name_(std::move(name)), keymap_(keymap), group_(group) {
    const xkb_keysym_t* syms = nullptr;
    int count = xkb_keymap_key_get_syms_by_level(keymap_, kEvdevKeyA + kXKeycodeOffset, group_, 0, &syms);
    asciiCapable_ = count == 1 &&
                    ((syms[0] >= XKB_KEY_a && syms[0] <= XKB_KEY_z) || (syms[0] >= XKB_KEY_A && syms[0] <= XKB_KEY_Z));
}

UCKeyboardLayout::~UCKeyboardLayout() { xkb_keymap_unref(keymap_); }

UCKeyboardLayoutPtr UCKeyboardLayout::compile(const std::string& name) {
    if (name.empty() || !context()) return nullptr;
    // XKB quietly ignores an unknown variant but refuses an unknown layout; a name with a comma would
    // ask for several groups, which is not one layout.
    if (name.find(',') != std::string::npos) return nullptr;
    std::string layoutName = name, variant;
    if (auto paren = name.find('('); paren != std::string::npos && name.back() == ')') {
        layoutName = name.substr(0, paren);
        variant = name.substr(paren + 1, name.size() - paren - 2);
    }
    xkb_rule_names names{};
    names.rules = "evdev";
    names.model = "pc105";
    names.layout = layoutName.c_str();
    names.variant = variant.empty() ? nullptr : variant.c_str();
    names.options = "";
    xkb_keymap* keymap = xkb_keymap_new_from_names(context(), &names, XKB_KEYMAP_COMPILE_NO_FLAGS);
    if (!keymap) return nullptr;
    return std::make_shared<UCKeyboardLayout>(name, keymap);
}

std::string KeyboardLayouts::current() {
    State& s = state();
    std::lock_guard lock(s.mutex);
    if (auto server = serverLayout(s)) return server->name();
    startIfNeeded(s);
    return s.current ? s.current->name() : std::string();
}

std::string KeyboardLayouts::setCurrent(const std::string& name) {
    State& s = state();
    {
        std::lock_guard lock(s.mutex);
        if (auto server = serverLayout(s)) {
            if (name != server->name())
                NSLog("The keyboard layout is the X server's (\"" + server->name() + "\"); \"" + name +
                      "\" is not set");
            return server->name();
        }
    }
    auto layout = compileOrDefault(name);
    std::lock_guard lock(s.mutex);
    s.started = true;
    install(s, std::move(layout));
    return s.current ? s.current->name() : std::string();
}

std::optional<std::uint32_t> KeyboardLayouts::evdevKey(std::uint16_t virtualKeyCode) {
    return evdevKeyOfKeyCode(virtualKeyCode);
}

TISInputSourcePtr TISCopyCurrentKeyboardLayoutInputSource() {
    State& s = state();
    std::lock_guard lock(s.mutex);
    if (auto server = serverLayout(s)) return std::make_shared<TISInputSource>(server);
    startIfNeeded(s);
    return s.current ? std::make_shared<TISInputSource>(s.current) : nullptr;
}

TISInputSourcePtr TISCopyCurrentASCIICapableKeyboardLayoutInputSource() {
    State& s = state();
    std::lock_guard lock(s.mutex);
    if (serverLayout(s)) {
        // The server's layout when it types Latin letters, else the last of its layouts that did.
        if (!s.serverASCIICapable) s.serverASCIICapable = UCKeyboardLayout::compile(kDefaultLayout);
        return s.serverASCIICapable ? std::make_shared<TISInputSource>(s.serverASCIICapable) : nullptr;
    }
    startIfNeeded(s);
    if (!s.lastASCIICapable) s.lastASCIICapable = UCKeyboardLayout::compile(kDefaultLayout);
    return s.lastASCIICapable ? std::make_shared<TISInputSource>(s.lastASCIICapable) : nullptr;
}

UCKeyboardLayoutPtr TISGetInputSourceLayoutData(const TISInputSourcePtr& source) {
    return source ? source->layout() : nullptr;
}

std::uint8_t LMGetKbdType() { return 40; }  // an ANSI keyboard

OSStatus UCKeyTranslate(const UCKeyboardLayout* layout, std::uint16_t virtualKeyCode, std::uint16_t keyAction,
                        std::uint32_t modifierKeyState, std::uint32_t, std::uint32_t keyTranslateOptions,
                        std::uint32_t* deadKeyState, std::size_t maxStringLength, std::size_t* actualStringLength,
                        char16_t* unicodeString) {
    if (!layout || !deadKeyState || !actualStringLength || keyAction > kUCKeyActionDisplay) return kUCParamErr;
    *actualStringLength = 0;
    auto evdev = KeyboardLayouts::evdevKey(virtualKeyCode);
    if (!evdev) return kUCInvalidKeyCode;
    // Levels of the usual four-level keys: Shift is level 2, AltGr (Option) level 3.
    bool shift = modifierKeyState & 0x02, option = modifierKeyState & 0x08;
    xkb_level_index_t level = (shift ? 1 : 0) + (option ? 2 : 0);
    xkb_keycode_t key = *evdev + kXKeycodeOffset;
    const xkb_keysym_t* syms = nullptr;
    xkb_layout_index_t group = layout->group();
    int count = xkb_keymap_key_get_syms_by_level(layout->keymap(), key, group, level, &syms);
    if (count <= 0 && level > 0) count = xkb_keymap_key_get_syms_by_level(layout->keymap(), key, group, 0, &syms);
    if (count != 1) return kUCKeyTranslateNoError;  // the key types nothing
    std::u16string units;
    bool deadKeys = !(keyTranslateOptions & kUCKeyTranslateNoDeadKeysMask) && keyAction != kUCKeyActionUp;
    if (auto spacing = spacingCharacter(syms[0])) {
        if (deadKeys && *deadKeyState == 0) {
            *deadKeyState = syms[0];  // remembered for the next key; nothing typed yet
            return kUCKeyTranslateNoError;
        }
        units.assign(1, static_cast<char16_t>(*spacing));  // every spacing accent lies in the BMP
    } else {
        char utf8[16] = {};
        // The count includes the terminating zero; 0 or 1 means the keysym has no text.
        int written = xkb_keysym_to_utf8(syms[0], utf8, sizeof utf8);
        if (written > 1) units = toUTF16(std::string_view(utf8, static_cast<std::size_t>(written - 1)));
    }
    // A key after a dead key types what the two compose to.
    if (deadKeys && *deadKeyState != 0) {
        auto dead = static_cast<xkb_keysym_t>(*deadKeyState);
        *deadKeyState = 0;
        units = toUTF16(composeDeadKey(dead, syms[0], fromUTF16(units)));
    }
    if (units.empty()) return kUCKeyTranslateNoError;
    if (units.size() > maxStringLength || (!unicodeString && !units.empty())) return kUCOutputBufferTooSmall;
    std::copy(units.begin(), units.end(), unicodeString);
    *actualStringLength = units.size();
    return kUCKeyTranslateNoError;
}

}  // namespace platform
