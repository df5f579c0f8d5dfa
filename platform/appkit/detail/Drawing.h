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
// The libraries' headers still give the types and constants; only their symbols are resolved late.

#include <cairo.h>
#include <pango/pangocairo.h>

#include <atomic>

namespace platform::drawing {

// The address of `name` in the drawing libraries, loading them on the first call. A library or a
// function that cannot be found ends the program with a message naming it: nothing could be drawn.
void* resolve(const char* name);

template <typename Function>
class LateFunction;

template <typename Result, typename... Arguments>
class LateFunction<Result(Arguments...)> {
public:
    explicit constexpr LateFunction(const char* name) : name_(name) {}
    LateFunction(const LateFunction&) = delete;
    LateFunction& operator=(const LateFunction&) = delete;

    Result operator()(Arguments... arguments) const {
        Pointer function = function_.load(std::memory_order_acquire);
        if (!function) {
            // Two threads may both look it up; they find the same address.
            function = reinterpret_cast<Pointer>(resolve(name_));
            function_.store(function, std::memory_order_release);
        }
        return function(arguments...);
    }

private:
    using Pointer = Result (*)(Arguments...);
    const char* name_;
    mutable std::atomic<Pointer> function_{nullptr};
};

}  // namespace platform::drawing

namespace platform::drawing::functions {
#define XQ_DRAWING_FUNCTION(name) inline constinit LateFunction<decltype(::name)> name{#name};
#include "platform/appkit/detail/DrawingFunctions.inc"
#undef XQ_DRAWING_FUNCTION
}  // namespace platform::drawing::functions

namespace platform {
using namespace drawing::functions;
}  // namespace platform
