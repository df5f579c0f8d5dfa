#include "platform/appkit/XGlobalMonitor.h"

#include <cstdlib>
#include <memory>

#include "platform/appkit/EventMonitor.h"
#include "platform/appkit/XDisplay.h"
#include "platform/appkit/XKeyboard.h"
#include "platform/appkit/detail/X11Library.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"

namespace platform {

namespace {

// The raw key events of one connection.
class RawKeys {
public:
    explicit RawKeys(XDisplay& display) : display_(display) {
        xcb_connection_t* connection = display.connection();
        const xcb_query_extension_reply_t* extension = xcb_get_extension_data(connection, x11::inputExtension());
        if (!extension || !extension->present) {
            NSLog("The X server has no XInput extension; keys typed into other applications go unseen");
            return;
        }
        auto version = display.reply(xcb_input_xi_query_version_reply, xcb_input_xi_query_version(connection, 2, 2));
        bool recent =
            version && (version->major_version > 2 || (version->major_version == 2 && version->minor_version >= 1));
        if (!recent) {
            NSLog("The X server's XInput is older than 2.1; keys typed into other applications go unseen");
            return;
        }
        opcode_ = extension->major_opcode;
        const xcb_setup_t* setup = xcb_get_setup(connection);
        idBase_ = setup->resource_id_base;
        idMask_ = setup->resource_id_mask;
    }
    // The selection belongs to the connection, which may be gone already: nothing is sent.
    ~RawKeys() = default;
    RawKeys(const RawKeys&) = delete;
    RawKeys& operator=(const RawKeys&) = delete;

    bool listening() const { return listening_; }

    void select(bool on) {
        if (opcode_ == 0 || on == listening_ || display_.isLost()) return;
        struct {
            xcb_input_event_mask_t head;
            std::uint32_t mask;
        } selection{
            {XCB_INPUT_DEVICE_ALL_MASTER, 1},
            on ? std::uint32_t{XCB_INPUT_XI_EVENT_MASK_RAW_KEY_PRESS | XCB_INPUT_XI_EVENT_MASK_RAW_KEY_RELEASE} : 0u};
        // Checked, so the server listens (or stops) before this returns.
        xcb_connection_t* connection = display_.connection();
        display_.check(xcb_input_xi_select_events_checked(connection, display_.root(), 1, &selection.head));
        if (on)
            events_ = display_.addEventHandler([this](const xcb_generic_event_t* event) { handle(event); });
        else
            events_.reset();
        listening_ = on;
        display_.flush();
    }

private:
    // Whether the keyboard's focus is in a window this connection made.
    bool focusIsOurs() {
        xcb_connection_t* connection = display_.connection();
        auto reply = display_.reply(xcb_get_input_focus_reply, xcb_get_input_focus(connection));
        if (!reply) return false;
        xcb_window_t focus = reply->focus;
        // None and PointerRoot name no window of anyone's.
        if (focus == XCB_NONE || focus == XCB_INPUT_FOCUS_POINTER_ROOT) return false;
        return (focus & ~idMask_) == idBase_;
    }

    void handle(const xcb_generic_event_t* event) {
        if (event->response_type != XCB_GE_GENERIC) return;
        const auto* generic = reinterpret_cast<const xcb_ge_generic_event_t*>(event);
        if (generic->extension != opcode_) return;
        if (generic->event_type != XCB_INPUT_RAW_KEY_PRESS && generic->event_type != XCB_INPUT_RAW_KEY_RELEASE) return;
        const auto* raw = reinterpret_cast<const xcb_input_raw_key_press_event_t*>(event);
        bool press = generic->event_type == XCB_INPUT_RAW_KEY_PRESS;
        if (raw->detail > 255) return;
        auto* keyboard = XKeyboard::shared();
        if (!keyboard || focusIsOurs()) return;
        auto key = keyboard->translate(static_cast<std::uint8_t>(raw->detail), keyboard->currentXState(), press,
                                       /*compose=*/false);
        if (!key.keyCode) return;
        EventType type = key.isModifier ? EventType::FlagsChanged : press ? EventType::KeyDown : EventType::KeyUp;
        if (key.isModifier && !press) return;  // one change of the flags per press, as the state events say
        bool repeat = (raw->flags & XCB_INPUT_KEY_EVENT_FLAGS_KEY_REPEAT) != 0;
        EventMonitor::dispatchGlobal(Event::keyEvent(type, *key.keyCode, key.flags, key.characters, repeat));
    }

    XDisplay& display_;
    std::uint8_t opcode_ = 0;
    std::uint32_t idBase_ = 0, idMask_ = 0;
    bool listening_ = false;
    XDisplay::Registration events_;
};

}  // namespace

void XGlobalMonitor::setListening(bool wanted) {
    // The connection is the main thread's: a monitor added elsewhere is listened for from there, in
    // the order the changes were made.
    if (!RunLoop::main().isCurrent()) {
        RunLoop::main().perform([wanted] { setListening(wanted); });
        return;
    }
    // Nothing is made on the server to stop listening.
    RawKeys* keys =
        wanted ? PerConnection<RawKeys>::current([](XDisplay& display) { return std::make_unique<RawKeys>(display); })
               : PerConnection<RawKeys>::existing();
    if (keys) keys->select(wanted);
}

bool XGlobalMonitor::isListening() {
    RawKeys* keys = PerConnection<RawKeys>::existing();
    return keys && keys->listening();
}

}  // namespace platform
