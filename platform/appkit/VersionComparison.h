#pragma once

// Application version texts in the order the system sorts them.

#include <string>

namespace platform {

// Compares version texts with numeric comparison of digit runs ("3.10" > "3.9", "1.02" == "1.2");
// other characters compare as bytes. Answers -1, 0 or 1.
int compareVersions(const std::string& a, const std::string& b);

}  // namespace platform
