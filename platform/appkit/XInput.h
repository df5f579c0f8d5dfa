#pragma once

// Private to the platform layer: input the X server sends to one of our windows (keys, buttons, the
// wheel, pointer motion and crossing, focus), handed to the toolkit's event path exactly as the
// simulated session hands its events, so controls, text fields, tracking areas and local event
// monitors cannot tell the two desktops apart.

#include <xcb/xcb.h>

#include <cstdint>

namespace platform {

class Window;

// The input events an X window of ours selects, beyond exposure, structure and property changes.
inline constexpr std::uint32_t kXInputEventMask = XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_KEY_RELEASE |
                                                  XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE |
                                                  XCB_EVENT_MASK_POINTER_MOTION | XCB_EVENT_MASK_ENTER_WINDOW |
                                                  XCB_EVENT_MASK_LEAVE_WINDOW | XCB_EVENT_MASK_FOCUS_CHANGE;

// Hands `event`, which the server sent to `window`'s X window, to the toolkit. Events that are not
// input are ignored.
void deliverXInputEvent(const xcb_generic_event_t* event, Window& window);

}  // namespace platform
