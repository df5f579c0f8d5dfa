#pragma once
// The X11 client libraries (XCB and its extensions, xkbcommon's X11 part) are loaded when the X11
// desktop is first used, not when the program starts: a program on the simulated desktop, or one that
// never shows a window (the agent waiting for its first key press), neither maps nor relocates them.
//
// Each function the platform calls has one line in X11Functions.inc, which makes it an object of the
// function's own name and type in namespace platform::x11::functions; the X11 sources of the platform
// include this header and call the functions as usual (`xcb_flush(connection)`), as the toolkit does
// with the drawing libraries (Drawing.h). A function that is not listed names the library's own
// symbol, which the platform does not link: the build fails until it is listed.
//
// Private to the platform's own sources: a program that links XCB itself and says `using namespace
// platform` would find both names.

#include <xcb/res.h>
#include <xcb/shape.h>
#include <xcb/xcb.h>
#include <xcb/xcb_icccm.h>
#include <xcb/xinput.h>
// The XKB protocol header names a member `explicit`, which C++ reserves.
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit
#include <xkbcommon/xkbcommon-x11.h>

#include "platform/runtime/detail/LateBinding.h"

namespace platform::x11 {

// Each library by its soname; one that brings others in (xkbcommon's X11 part brings XCB-XKB) serves
// for them only where it is listed.
inline constexpr const char* kXcb = "libxcb.so.1";
inline constexpr const char* kXcbXkb = "libxcb-xkb.so.1";
inline constexpr const char* kXcbInput = "libxcb-xinput.so.0";
inline constexpr const char* kXcbIcccm = "libxcb-icccm.so.4";
inline constexpr const char* kXcbShape = "libxcb-shape.so.0";
inline constexpr const char* kXcbRes = "libxcb-res.so.0";
inline constexpr const char* kXkbCommonX11 = "libxkbcommon-x11.so.0";

// An extension's identity, which XCB keeps as a variable of the extension's library.
inline xcb_extension_t* extension(const char* library, const char* name) {
    return static_cast<xcb_extension_t*>(detail::lateSymbol(library, name));
}
inline xcb_extension_t* inputExtension() {
    static xcb_extension_t* const id = extension(kXcbInput, "xcb_input_id");
    return id;
}
inline xcb_extension_t* shapeExtension() {
    static xcb_extension_t* const id = extension(kXcbShape, "xcb_shape_id");
    return id;
}
inline xcb_extension_t* resExtension() {
    static xcb_extension_t* const id = extension(kXcbRes, "xcb_res_id");
    return id;
}

}  // namespace platform::x11

namespace platform::x11::functions {
#define XQ_X11_FUNCTION(library, name) inline constinit detail::LateFunction<decltype(::name)> name{library, #name};
#include "platform/appkit/detail/X11Functions.inc"
#undef XQ_X11_FUNCTION
}  // namespace platform::x11::functions

namespace platform {
using namespace x11::functions;
}  // namespace platform
