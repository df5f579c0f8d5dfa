#pragma once

// Private to the platform layer: input the X server sends to one of our windows (keys, buttons, the
// wheel, pointer motion and crossing, focus), handed to the toolkit's event path exactly as the
// simulated session hands its events, so controls, text fields, tracking areas and local event
// monitors cannot tell the two desktops apart.
//
// An X window's inside is its window's content view, origin at the top-left corner; events are
// placed in the window's own coordinates (y up) through the content view. Key presses are read with
// the server's keymap (`XKeyboard`), dead keys composed. Main thread only.

#include <xcb/xcb.h>

#include <array>
#include <cstdint>
#include <vector>

#include "platform/appkit/Event.h"

namespace platform {

class Window;
class XKeyboard;

// The input events an X window of ours selects, beyond exposure, structure and property changes.
inline constexpr std::uint32_t kXInputEventMask = XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_KEY_RELEASE |
                                                  XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE |
                                                  XCB_EVENT_MASK_POINTER_MOTION | XCB_EVENT_MASK_ENTER_WINDOW |
                                                  XCB_EVENT_MASK_LEAVE_WINDOW | XCB_EVENT_MASK_FOCUS_CHANGE;

// Hands `event`, which the server sent to `window`'s X window, to the toolkit: the events it stands
// for go through the local event monitors to the window; focus changes make the window key or end
// its key state. Events that are not input are ignored.
void deliverXInputEvent(const xcb_generic_event_t* event, Window& window);

// What the server's input events mean to the toolkit. It remembers what a single event does not say:
// the last press of each button (to count clicks), the keys held down (to tell repeats) and where the
// pointer was (for the movement of a drag).
class XInputTranslator {
public:
    // The process's translator, which `deliverXInputEvent` uses.
    static XInputTranslator& shared();

    // A press counts as the next click of a series when it is of the same button in the same window,
    // this soon after the previous press and this close to it.
    static constexpr std::uint32_t kDoubleClickMilliseconds = 500;
    static constexpr int kDoubleClickDistance = 4;

    // The toolkit events `event` stands for in `window` (none for what the toolkit has no event for:
    // focus changes, crossing while a grab starts, keys no standard keyboard has). Key events need
    // the server's keyboard; without one they stand for nothing.
    std::vector<EventPtr> translate(const xcb_generic_event_t* event, const Window& window, XKeyboard* keyboard);

private:
    EventPtr translateKey(const xcb_key_press_event_t& event, bool press, XKeyboard& keyboard);
    EventPtr translateButton(const xcb_button_press_event_t& event, bool press, const Window& window);

    struct Press {
        std::uint8_t button = 0;
        int window = 0;
        std::uint32_t time = 0;
        int x = 0, y = 0;
        int count = 0;
    };
    Press lastPress_;
    std::array<int, 8> pressCount_{};  // the click count of each button's press, for its release
    std::array<bool, 256> keysDown_{};
    int pointerX_ = 0, pointerY_ = 0;
};

}  // namespace platform
