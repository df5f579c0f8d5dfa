#include "XQKit/XQControl.h"

#include "platform/appkit/Application.h"
#include "platform/appkit/Window.h"

using namespace platform;

namespace XQKit {

void XQControl::mouseDown(const EventPtr& event) {
    if (isEnabled())
        if (auto window = this->window()) window->makeFirstResponder(sharedFromThis<XQControl>());
    Control::mouseDown(event);
}

void XQControl::mouseUp(const EventPtr& event) {
    if (isEnabled() && !action().empty())
        Application::shared()->sendAction(action(), target(), sharedFromThis<XQControl>());
    // The click is complete: no second action from the plain control's inside-only rule.
    endPress();
    View::mouseUp(event);
}

}  // namespace XQKit
