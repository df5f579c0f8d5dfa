#include "platform/system/XAccessibility.h"

// Placeholder until the AT-SPI client lands: the service never answers.
namespace platform {

XAccessibility& XAccessibility::shared() {
    static XAccessibility accessibility;
    return accessibility;
}
XAccessibility::XAccessibility() = default;
XAccessibility::~XAccessibility() = default;
bool XAccessibility::isEnabled() { return false; }
bool XAccessibility::hasApplication(pid_t) { return false; }
std::optional<XAccessibility::FocusedElement> XAccessibility::focusedElement(pid_t) { return std::nullopt; }
std::optional<std::vector<std::string>> XAccessibility::selectedPaths(pid_t) { return std::nullopt; }

}  // namespace platform
