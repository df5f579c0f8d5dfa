#pragma once

// What an archive holds, read from its headers only: each entry's name, size and modification date.
//
// Archives come from anywhere, so reading is bounded: at most `maxListed` entries are kept (the rest
// are only counted, up to `maxCounted`), at most `maxBytes` are read from the file (entry data is
// skipped, never decompressed) and reading stops at `deadline`. A damaged or encrypted archive, or one
// that is not there any more, ends as a `problem` line, with the entries read before it.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace preview {

struct ArchiveEntry {
    std::string name;
    std::optional<std::int64_t> size;      // absent for folders and when the archive does not say
    std::optional<std::int64_t> modified;  // seconds since 1970
    bool isDirectory = false;
    bool isEncrypted = false;
};

struct ListingLimits {
    std::size_t maxListed = 10000;
    std::size_t maxCounted = 1000000;
    std::uint64_t maxBytes = std::uint64_t{4} << 30;
    std::chrono::steady_clock::duration timeLimit = std::chrono::seconds(10);
};

struct ArchiveListing {
    std::string path;
    std::vector<ArchiveEntry> entries;   // the first `maxListed`
    std::size_t totalEntries = 0;        // all entries counted (at least entries.size())
    bool countIsLowerBound = false;      // counting stopped at a bound before the end
    std::optional<std::string> problem;  // one line for the user when the archive could not be read whole
    bool hasEncryptedEntries = false;
};

ArchiveListing listArchive(const std::string& path, const ListingLimits& limits = {});

// "1.2 MB", "812 bytes": sizes as the file manager shows them (powers of 1000).
std::string formatSize(std::int64_t bytes);
// "2024-05-01 14:03", in the local time zone.
std::string formatDate(std::int64_t seconds);

}  // namespace preview
