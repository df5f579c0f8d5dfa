#pragma once
// The desktop's accessibility library, libatspi (and the GLib and libdbus it stands on), is loaded
// when the accessibility service is first asked something, not when the program starts: the agent
// asks only when a key is pressed, and many runs never do.
//
// Each function the platform calls has one line in AtspiFunctions.inc, which makes it an object of
// the function's own name and type in namespace platform::atspi::functions, looked up on its first
// call (runtime/detail/LateBinding.h). A source that wants them says
// `using namespace atspi::functions;` inside namespace platform, so an unqualified call finds that
// object before the library's own declaration. The headers still give the types and constants.

#include <atspi/atspi.h>
#include <dbus/dbus.h>

#include "platform/runtime/detail/LateBinding.h"

namespace platform::atspi {

// libatspi brings GLib, GObject and libdbus with it: every listed function is found in it or in
// what it loads.
inline constexpr const char* kLibrary = "libatspi.so.0";

}  // namespace platform::atspi

namespace platform::atspi::functions {
#define XQ_ATSPI_FUNCTION(name) inline constinit detail::LateFunction<decltype(::name)> name{kLibrary, #name};
#include "platform/system/detail/AtspiFunctions.inc"
#undef XQ_ATSPI_FUNCTION
}  // namespace platform::atspi::functions
