#include "platform/appkit/XKeyboard.h"

#include <xkbcommon/xkbcommon-compose.h>
#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <array>
#include <clocale>
#include <cstdlib>
#include <string_view>

#include "platform/appkit/detail/X11Library.h"
#include "platform/foundation/Log.h"

namespace platform {

namespace {

// XKB's events all start alike; the second byte says which.
struct XkbAnyEvent {
    std::uint8_t responseType;
    std::uint8_t xkbType;
    std::uint16_t sequence;
    xcb_timestamp_t time;
    std::uint8_t deviceID;
};

std::string utf8OfKey(xkb_state* state, xkb_keycode_t key) {
    char buffer[64];
    int size = xkb_state_key_get_utf8(state, key, buffer, sizeof buffer);
    if (size <= 0 || static_cast<std::size_t>(size) >= sizeof buffer) return {};
    return std::string(buffer, static_cast<std::size_t>(size));
}

std::string utf8OfKeysym(xkb_keysym_t sym) {
    char buffer[64];
    int size = xkb_keysym_to_utf8(sym, buffer, sizeof buffer);
    // The size counts the terminating NUL.
    if (size <= 1) return {};
    return std::string(buffer, static_cast<std::size_t>(size - 1));
}

// Control characters are not text a field takes; the key's own code says what it was.
bool isText(const std::string& text) {
    return !text.empty() && static_cast<unsigned char>(text[0]) >= 0x20 && text != "\x7f";
}

}  // namespace

XKeyboard* XKeyboard::shared() {
    return PerConnection<XKeyboard>::current([](XDisplay& connection) {
        auto made = std::make_unique<XKeyboard>(connection);
        return made->isValid() ? std::move(made) : nullptr;
    });
}

XKeyboard::XKeyboard(XDisplay& display) : display_(display) {
    xcb_connection_t* connection = display.connection();
    std::uint8_t eventBase = 0, errorBase = 0;
    if (!xkb_x11_setup_xkb_extension(connection, XKB_X11_MIN_MAJOR_XKB_VERSION, XKB_X11_MIN_MINOR_XKB_VERSION,
                                     XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr, nullptr, &eventBase, &errorBase)) {
        NSLog("The X server has no XKB extension; keys cannot be read");
        return;
    }
    xkbEventBase_ = eventBase;
    deviceId_ = xkb_x11_get_core_keyboard_device_id(connection);
    context_ = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    if (!context_ || deviceId_ < 0) return;
    xkb_context_set_log_level(context_, XKB_LOG_LEVEL_CRITICAL);
    if (!loadKeymap()) return;

    // Dead keys compose as the user's locale says, else as in English.
    const char* locale = std::setlocale(LC_CTYPE, nullptr);
    for (const char* name : {locale, "en_US.UTF-8", "C"}) {
        if (!name) continue;
        composeTable_ = xkb_compose_table_new_from_locale(context_, name, XKB_COMPOSE_COMPILE_NO_FLAGS);
        if (composeTable_) break;
    }
    if (composeTable_) compose_ = xkb_compose_state_new(composeTable_, XKB_COMPOSE_STATE_NO_FLAGS);

    const std::uint16_t events =
        XCB_XKB_EVENT_TYPE_NEW_KEYBOARD_NOTIFY | XCB_XKB_EVENT_TYPE_MAP_NOTIFY | XCB_XKB_EVENT_TYPE_STATE_NOTIFY;
    const std::uint16_t mapParts = XCB_XKB_MAP_PART_KEY_TYPES | XCB_XKB_MAP_PART_KEY_SYMS |
                                   XCB_XKB_MAP_PART_MODIFIER_MAP | XCB_XKB_MAP_PART_EXPLICIT_COMPONENTS |
                                   XCB_XKB_MAP_PART_KEY_ACTIONS | XCB_XKB_MAP_PART_VIRTUAL_MODS |
                                   XCB_XKB_MAP_PART_VIRTUAL_MOD_MAP;
    xcb_xkb_select_events_details_t details{};
    details.affectNewKeyboard = XCB_XKB_NKN_DETAIL_KEYCODES;
    details.newKeyboardDetails = XCB_XKB_NKN_DETAIL_KEYCODES;
    details.affectState = XCB_XKB_STATE_PART_MODIFIER_BASE | XCB_XKB_STATE_PART_MODIFIER_LATCH |
                          XCB_XKB_STATE_PART_MODIFIER_LOCK | XCB_XKB_STATE_PART_GROUP_BASE |
                          XCB_XKB_STATE_PART_GROUP_LATCH | XCB_XKB_STATE_PART_GROUP_LOCK;
    details.stateDetails = details.affectState;
    xcb_xkb_select_events_aux(connection, static_cast<xcb_xkb_device_spec_t>(deviceId_), events, 0, 0, mapParts,
                              mapParts, &details);
    events_ = display.addEventHandler([this](const xcb_generic_event_t* event) { handle(event); });
    display.flush();
}

XKeyboard::~XKeyboard() {
    if (compose_) xkb_compose_state_unref(compose_);
    if (composeTable_) xkb_compose_table_unref(composeTable_);
    if (state_) xkb_state_unref(state_);
    if (keymap_) xkb_keymap_unref(keymap_);
    if (context_) xkb_context_unref(context_);
}

bool XKeyboard::loadKeymap() {
    xkb_keymap* keymap =
        xkb_x11_keymap_new_from_device(context_, display_.connection(), deviceId_, XKB_KEYMAP_COMPILE_NO_FLAGS);
    if (!keymap) {
        NSLog("Could not read the X server's keymap");
        return false;
    }
    xkb_state* state = xkb_x11_state_new_from_device(keymap, display_.connection(), deviceId_);
    if (!state) {
        xkb_keymap_unref(keymap);
        return false;
    }
    if (state_) xkb_state_unref(state_);
    if (keymap_) xkb_keymap_unref(keymap_);
    keymap_ = keymap;
    state_ = state;
    ++generation_;
    return true;
}

void XKeyboard::handle(const xcb_generic_event_t* event) {
    if (xkbEventBase_ == 0 || (event->response_type & 0x7f) != xkbEventBase_) return;
    const auto* any = reinterpret_cast<const XkbAnyEvent*>(event);
    if (any->deviceID != deviceId_) return;
    switch (any->xkbType) {
        case XCB_XKB_NEW_KEYBOARD_NOTIFY:
        case XCB_XKB_MAP_NOTIFY: {
            if (!loadKeymap()) return;
            if (compose_) xkb_compose_state_reset(compose_);
            keymapHandlers_.notify();
            break;
        }
        case XCB_XKB_STATE_NOTIFY: {
            const auto* state = reinterpret_cast<const xcb_xkb_state_notify_event_t*>(event);
            xkb_state_update_mask(state_, state->baseMods, state->latchedMods, state->lockedMods,
                                  static_cast<xkb_layout_index_t>(state->baseGroup),
                                  static_cast<xkb_layout_index_t>(state->latchedGroup),
                                  static_cast<xkb_layout_index_t>(state->lockedGroup));
            break;
        }
        default: break;
    }
}

std::string XKeyboard::layoutName() {
    // The rules names are five NUL-separated texts: rules, model, layout, variant, options.
    auto names = display_.readProperty(display_.root(), display_.atom("_XKB_RULES_NAMES"), XCB_ATOM_STRING, 8, 1024);
    if (!names) return "us";
    std::string_view text(reinterpret_cast<const char*>(names->data()), names->size());
    std::size_t field = 0, start = 0;
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i < text.size() && text[i] != '\0') continue;
        if (field == 2) {
            std::string_view layouts = text.substr(start, i - start);
            // Several layouts are the groups; the one in use is the current group's.
            xkb_layout_index_t group =
                state_ ? static_cast<xkb_layout_index_t>(xkb_state_serialize_layout(state_, XKB_STATE_LAYOUT_EFFECTIVE))
                       : 0;
            for (xkb_layout_index_t g = 0; g < group && layouts.find(',') != std::string_view::npos; ++g)
                layouts.remove_prefix(layouts.find(',') + 1);
            std::string_view name = layouts.substr(0, layouts.find(','));
            return name.empty() ? "us" : std::string(name);
        }
        ++field;
        start = i + 1;
    }
    return "us";
}

ModifierFlags XKeyboard::flagsOfXState(std::uint16_t xState) {
    ModifierFlags flags;
    if (xState & XCB_MOD_MASK_SHIFT) flags |= ModifierFlag::Shift;
    if (xState & XCB_MOD_MASK_LOCK) flags |= ModifierFlag::CapsLock;
    if (xState & XCB_MOD_MASK_CONTROL) flags |= ModifierFlag::Control;
    if (xState & XCB_MOD_MASK_1) flags |= ModifierFlag::Option;
    if (xState & XCB_MOD_MASK_4) flags |= ModifierFlag::Command;
    return flags;
}

std::uint16_t XKeyboard::xStateOfFlags(ModifierFlags flags) {
    std::uint16_t state = 0;
    if (flags.contains(ModifierFlag::Shift)) state |= XCB_MOD_MASK_SHIFT;
    if (flags.contains(ModifierFlag::CapsLock)) state |= XCB_MOD_MASK_LOCK;
    if (flags.contains(ModifierFlag::Control)) state |= XCB_MOD_MASK_CONTROL;
    if (flags.contains(ModifierFlag::Option)) state |= XCB_MOD_MASK_1;
    if (flags.contains(ModifierFlag::Command)) state |= XCB_MOD_MASK_4;
    return state;
}

std::optional<std::uint8_t> XKeyboard::xKeycodeOf(KeyCode keyCode) {
    auto evdev = evdevKeyOfKeyCode(keyCode);
    if (!evdev || *evdev + kXKeycodeOffset > 255) return std::nullopt;
    return static_cast<std::uint8_t>(*evdev + kXKeycodeOffset);
}

std::uint16_t XKeyboard::currentXState() const {
    // The X server's keymaps name the eight core modifiers first, in their bit order.
    return static_cast<std::uint16_t>(xkb_state_serialize_mods(state_, XKB_STATE_MODS_EFFECTIVE) & 0xff);
}

std::uint16_t XKeyboard::numLockMask() {
    if (numLockGeneration_ == generation_ && numLockMask_ != 0) return numLockMask_;
    // The keys that type Num_Lock at their first level, in any group (a few at most).
    struct Found {
        xkb_keymap* keymap;
        std::array<xkb_keycode_t, 8> keys;
        std::size_t count;
    } found{keymap_, {}, 0};
    xkb_keymap_key_for_each(
        keymap_,
        [](xkb_keymap*, xkb_keycode_t key, void* data) {
            auto* f = static_cast<Found*>(data);
            xkb_layout_index_t layouts = xkb_keymap_num_layouts_for_key(f->keymap, key);
            for (xkb_layout_index_t layout = 0; layout < layouts && f->count < f->keys.size(); ++layout) {
                const xkb_keysym_t* syms = nullptr;
                if (xkb_keymap_key_get_syms_by_level(f->keymap, key, layout, 0, &syms) == 1 &&
                    syms[0] == XKB_KEY_Num_Lock) {
                    f->keys[f->count++] = key;
                    return;
                }
            }
        },
        &found);
    std::uint16_t mask = 0;
    xcb_connection_t* connection = display_.connection();
    if (auto owned = display_.reply(xcb_get_modifier_mapping_reply, xcb_get_modifier_mapping(connection))) {
        const xcb_get_modifier_mapping_reply_t* reply = owned.get();
        // Eight rows, one per modifier bit, of `keycodes_per_modifier` key codes each.
        const xcb_keycode_t* codes = xcb_get_modifier_mapping_keycodes(reply);
        int perModifier = reply->keycodes_per_modifier;
        int length = xcb_get_modifier_mapping_keycodes_length(reply);
        for (int modifier = 0; modifier < 8 && mask == 0; ++modifier)
            for (int i = 0; i < perModifier && modifier * perModifier + i < length; ++i) {
                xcb_keycode_t code = codes[modifier * perModifier + i];
                if (code != 0 &&
                    std::find(found.keys.begin(), found.keys.begin() + static_cast<std::ptrdiff_t>(found.count),
                              code) != found.keys.begin() + static_cast<std::ptrdiff_t>(found.count))
                    mask = static_cast<std::uint16_t>(1u << modifier);
            }
    }
    // Lock and the modifiers hot keys use are never Num Lock's, whatever a strange map says.
    constexpr std::uint16_t taken =
        XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_LOCK | XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 | XCB_MOD_MASK_4;
    if (mask == 0 || (mask & taken)) mask = XCB_MOD_MASK_2;
    numLockMask_ = mask;
    numLockGeneration_ = generation_;
    return mask;
}

XKeyboard::Key XKeyboard::translate(std::uint8_t keycode, std::uint16_t xState, bool press, bool compose) {
    Key key;
    key.flags = flagsOfXState(xState);
    if (keycode >= kXKeycodeOffset) key.keyCode = keyCodeOfEvdevKey(keycode - kXKeycodeOffset);
    const xkb_keysym_t* syms = nullptr;
    int count = xkb_state_key_get_syms(state_, keycode, &syms);
    xkb_keysym_t sym = count == 1 ? syms[0] : XKB_KEY_NoSymbol;
    key.isModifier = xkb_keymap_key_repeats(keymap_, keycode) == 0 && sym != XKB_KEY_NoSymbol &&
                     ((sym >= XKB_KEY_Shift_L && sym <= XKB_KEY_Hyper_R) || sym == XKB_KEY_ISO_Level3_Shift ||
                      sym == XKB_KEY_Mode_switch || sym == XKB_KEY_Num_Lock);
    if (!press || key.isModifier) return key;
    // Ignoring modifiers means the key's first level in the current group.
    xkb_layout_index_t group = xkb_state_key_get_layout(state_, keycode);
    const xkb_keysym_t* plain = nullptr;
    if (xkb_keymap_key_get_syms_by_level(keymap_, keycode, group, 0, &plain) == 1) {
        std::string text = utf8OfKeysym(plain[0]);
        if (isText(text)) key.charactersIgnoringModifiers = text;
    }
    std::string typed;
    bool composing = false;
    if (compose && compose_ && sym != XKB_KEY_NoSymbol &&
        xkb_compose_state_feed(compose_, sym) == XKB_COMPOSE_FEED_ACCEPTED) {
        switch (xkb_compose_state_get_status(compose_)) {
            case XKB_COMPOSE_COMPOSING: composing = true; break;
            case XKB_COMPOSE_COMPOSED: {
                char buffer[64];
                int size = xkb_compose_state_get_utf8(compose_, buffer, sizeof buffer);
                if (size > 0 && static_cast<std::size_t>(size) < sizeof buffer)
                    typed.assign(buffer, static_cast<std::size_t>(size));
                xkb_compose_state_reset(compose_);
                composing = true;  // the composed text stands for the key's own
                break;
            }
            case XKB_COMPOSE_CANCELLED: xkb_compose_state_reset(compose_); break;
            case XKB_COMPOSE_NOTHING: break;
        }
    }
    if (!composing) typed = utf8OfKey(state_, keycode);
    if (isText(typed)) key.characters = typed;
    return key;
}

}  // namespace platform
