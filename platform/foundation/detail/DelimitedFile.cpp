/*
 * Reads a file through C stdio and splits it at a delimiter byte into strings, up to a field
 * limit. Scope guards release both the FILE handle and the getdelim buffer on every return path.
 */
#include "platform/foundation/detail/DelimitedFile.h"

#include <cstdio>
#include <cstdlib>
#include <memory>

#include <sys/types.h>

namespace platform::detail {

std::vector<std::string> readDelimitedFields(const std::string& path, char delimiter, std::size_t maxFields) {
    std::vector<std::string> fields;
    // The "e" mode flag opens the descriptor close-on-exec, so child processes do not inherit it.
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "re"), &std::fclose);
    if (!file) return fields;
    // getdelim grows one buffer for every field; it is freed at the end, whatever happened.
    char* line = nullptr;
    std::size_t capacity = 0;
    struct Release {
        char*& buffer;
        ~Release() { std::free(buffer); }
    } release{line};
    while (fields.size() < maxFields) {
        ssize_t length = ::getdelim(&line, &capacity, delimiter, file.get());
        if (length < 0) break;
        auto size = static_cast<std::size_t>(length);
        // Only a trailing delimiter is removed: "a\0b" gives "a", then "b" kept whole.
        if (size > 0 && line[size - 1] == delimiter) --size;
        fields.emplace_back(line, size);
    }
    return fields;
}

}  // namespace platform::detail
