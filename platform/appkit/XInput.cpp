#include "platform/appkit/XInput.h"

namespace platform {

void deliverXInputEvent(const xcb_generic_event_t* event, Window& window) {
    // Input from the server is not translated yet.
    (void)event;
    (void)window;
}

}  // namespace platform
