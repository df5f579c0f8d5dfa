#include "platform/system/Accessibility.h"

#include "platform/appkit/Desktop.h"
#include "platform/system/Session.h"
#include "platform/system/AccessibilityService.h"

namespace platform {

namespace {
// The focused element of the application in front, as the desktop's accessibility service sees it: an
// element that takes typing answers a selected text (empty: the service is not asked for it).
std::shared_ptr<AXUIElement> focusedOnDesktop(const Desktop::FrontProcess& front) {
    if (front.pid <= 0) return nullptr;
    auto element = AccessibilityService::shared().focusedElement(front.pid);
    if (!element) return nullptr;
    std::map<std::string, Value> attributes{{"AXRole", Value(element->role)}};
    if (element->editableText) attributes.emplace("AXSelectedText", Value(""));
    return std::make_shared<AXUIElement>(std::move(attributes));
}
}  // namespace

bool AXIsProcessTrustedWithOptions(bool prompt) {
    (void)prompt;  // the simulated system has no prompt of its own: the user grants through the session
    return Session::shared().isTrusted();
}

std::shared_ptr<AXUIElement> AXUIElement::createSystemWide() {
    return std::make_shared<AXUIElement>(std::map<std::string, Value>{}, true);
}

AXError AXUIElement::copyAttributeValue(const std::string& attribute, Value& value) const {
    value = Value();
    if (!AXIsProcessTrusted()) return kAXErrorAPIDisabled;
    if (systemWide_) {
        if (attribute != "AXFocusedUIElement" && attribute != "AXFocusedApplication")
            return kAXErrorAttributeUnsupported;
        if (attribute == "AXFocusedApplication") {
            value = Value(Desktop::shared().frontmostApplication());
            return kAXErrorSuccess;
        }
        // A file manager that announced its Space had the focus in its view of items.
        if (Session::shared().announcedSelection()) {
            value = Value(
                ObjectPtr(std::make_shared<AXUIElement>(std::map<std::string, Value>{{"AXRole", Value("AXList")}})));
            return kAXErrorSuccess;
        }
        auto front = Desktop::shared().frontmostProcess();
        auto focused = front ? focusedOnDesktop(*front) : Session::shared().focusedElement();
        if (!focused) return kAXErrorNoValue;
        value = Value(ObjectPtr(focused));
        return kAXErrorSuccess;
    }
    auto it = attributes_.find(attribute);
    if (it == attributes_.end()) return kAXErrorAttributeUnsupported;
    if (it->second.isAbsent()) return kAXErrorNoValue;
    value = it->second;
    return kAXErrorSuccess;
}

}  // namespace platform
