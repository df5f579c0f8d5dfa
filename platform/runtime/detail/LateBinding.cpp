#include "platform/runtime/detail/LateBinding.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>

#include "platform/runtime/Immortal.h"

namespace platform::detail {

namespace {

[[noreturn]] void giveUp(const char* what, const char* name) {
    const char* reason = dlerror();
    std::fprintf(stderr, "Cannot load a library this program needs: %s %s (%s)\n", what, name,
                 reason ? reason : "not found");
    std::abort();
}

// Each library opened once, on the first call of one of its functions, and never closed: the
// functions looked up stay valid. The table is never destroyed either: objects destroyed at exit
// (an image held by the shared application) may still make their first call then.
struct OpenedLibraries {
    std::mutex mutex;
    std::map<std::string, void*, std::less<>> handles;
};

void* library(const char* soname) {
    static Immortal<OpenedLibraries> libraries;
    auto& [mutex, opened] = libraries.get();
    std::lock_guard lock(mutex);
    if (auto it = opened.find(std::string_view(soname)); it != opened.end()) return it->second;
    void* handle = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (!handle) giveUp("cannot open", soname);
    opened.emplace(soname, handle);
    return handle;
}

}  // namespace

void* lateSymbol(const char* soname, const char* function) {
    void* handle = library(soname);
    dlerror();
    // The library's dependencies are searched too: a library that brings others serves all of them.
    void* address = dlsym(handle, function);
    if (!address) giveUp("cannot find", function);
    return address;
}

}  // namespace platform::detail
