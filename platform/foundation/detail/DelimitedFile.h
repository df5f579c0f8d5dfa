#pragma once
// Private to the platform layer: the fields of a small system file such as /proc/<pid>/cmdline,
// read through C stdio. The C++ streams would do the same, but the first of them a program uses
// brings in the whole locale machinery of the C++ runtime, which a resident agent then maps for
// nothing.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform::detail {

// The fields of the file at `path` separated by `delimiter` (a last field without one counts), at
// most `maxFields` of them; none when the file cannot be opened.
std::vector<std::string> readDelimitedFields(const std::string& path, char delimiter, std::size_t maxFields = SIZE_MAX);

}  // namespace platform::detail
