#pragma once
// Functions of a shared library looked up when first called, for libraries that only some paths of a
// program need (the drawing stack, OpenSSL's codecs): a program that never takes such a path neither
// maps nor relocates the library, which keeps its start-up and its memory small.
//
// A `LateFunction` has the type of the library's function and is called like it. The library is
// opened (by its soname) on the first call of any of its functions and kept open for the life of the
// process. A library or a function that cannot be found ends the program with a message naming it:
// the build found both, so the installation is broken.

#include <atomic>

namespace platform::detail {

// The address of `function` in the shared library `library`, opening the library if it is not yet.
void* lateSymbol(const char* library, const char* function);

template <typename Function>
class LateFunction;

template <typename Result, typename... Arguments>
class LateFunction<Result(Arguments...)> {
public:
    constexpr LateFunction(const char* library, const char* name) : library_(library), name_(name) {}
    LateFunction(const LateFunction&) = delete;
    LateFunction& operator=(const LateFunction&) = delete;

    Result operator()(Arguments... arguments) const {
        Pointer function = function_.load(std::memory_order_acquire);
        if (!function) {
            // Two threads may both look it up; they find the same address.
            function = reinterpret_cast<Pointer>(lateSymbol(library_, name_));
            function_.store(function, std::memory_order_release);
        }
        return function(arguments...);
    }

private:
    using Pointer = Result (*)(Arguments...);
    const char* library_;
    const char* name_;
    mutable std::atomic<Pointer> function_{nullptr};
};

}  // namespace platform::detail
