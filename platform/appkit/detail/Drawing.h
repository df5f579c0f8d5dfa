#pragma once
// The drawing libraries (Cairo, Pango and what they stand on: fontconfig, HarfBuzz, FreeType, GLib)
// are loaded when something is first drawn or measured, not when the program starts: a program that
// never shows a window (the agent, the command-line tools) neither maps nor relocates them.
//
// Each function the toolkit calls has one line in DrawingFunctions.inc, which makes it an object of
// the function's own name and type in namespace platform::drawing::functions. A source that includes
// this header calls the functions as usual (`cairo_save(cr)`): inside namespace platform, the
// using-directive below makes an unqualified name find that object before the library's declaration,
// and the object looks the function up on its first call. A function that is not listed names the
// library's own symbol, which the platform does not link: the build fails until it is listed.
//
// The libraries' headers still give the types and constants; only their symbols are resolved late
// (runtime/detail/LateBinding.h).

#include <cairo-xcb.h>
#include <cairo.h>
#include <pango/pangocairo.h>

#include "platform/runtime/detail/LateBinding.h"

namespace platform::drawing {

// Pango's Cairo binding brings Pango, Cairo, GObject and the font libraries with it: every listed
// function is found in it or in what it loads.
inline constexpr const char* kLibrary = "libpangocairo-1.0.so.0";

}  // namespace platform::drawing

namespace platform::drawing::functions {
#define XQ_DRAWING_FUNCTION(name) inline constinit detail::LateFunction<decltype(::name)> name{kLibrary, #name};
#include "platform/appkit/detail/DrawingFunctions.inc"
#undef XQ_DRAWING_FUNCTION
}  // namespace platform::drawing::functions

namespace platform {
using namespace drawing::functions;
}  // namespace platform
