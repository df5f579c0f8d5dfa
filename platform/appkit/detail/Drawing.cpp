#include "platform/appkit/detail/Drawing.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

namespace platform::drawing {

namespace {

// Pango's Cairo binding brings Pango, Cairo, GObject and the font libraries with it: every listed
// function is found in it or in what it loaded.
constexpr const char* kLibrary = "libpangocairo-1.0.so.0";

[[noreturn]] void giveUp(const char* what, const char* name) {
    const char* reason = dlerror();
    std::fprintf(stderr, "Cannot load the drawing libraries: %s %s (%s)\n", what, name, reason ? reason : "not found");
    std::abort();
}

// Opened once, on the first call, and kept for the life of the process: the functions looked up
// stay valid.
void* handle() {
    static void* const opened = [] {
        void* library = dlopen(kLibrary, RTLD_NOW | RTLD_LOCAL);
        if (!library) giveUp("cannot open", kLibrary);
        return library;
    }();
    return opened;
}

}  // namespace

void* resolve(const char* name) {
    void* library = handle();
    dlerror();
    void* function = dlsym(library, name);
    if (!function) giveUp("no function", name);
    return function;
}

}  // namespace platform::drawing
