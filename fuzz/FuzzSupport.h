#pragma once

// Small helpers shared by the fuzz targets: the input as text, splitting it into parts, and a check
// that stops the run (as a crash libFuzzer records) when a property every input must keep is broken.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>

namespace fuzz {

inline std::string_view text(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

// The parts before and after the first `separator`; without one, the whole input is both parts, so a
// seed of one part still feeds both.
inline std::pair<std::string_view, std::string_view> split(std::string_view input, std::string_view separator) {
    auto at = input.find(separator);
    if (at == std::string_view::npos) return {input, input};
    return {input.substr(0, at), input.substr(at + separator.size())};
}

[[noreturn]] inline void fail(const char* what) {
    std::fprintf(stderr, "fuzz property broken: %s\n", what);
    std::abort();
}

inline void require(bool holds, const char* what) {
    if (!holds) fail(what);
}

}  // namespace fuzz
