/*
 * Lists an archive's entries from their headers without extracting any data, and formats entry
 * sizes and dates for display. listArchive gives libarchive three callbacks over one
 * heap-allocated Source: reads go through the byte and time bound, while skips and seeks only move
 * the file offset. Anything that stops the listing becomes a single problem line, and the entries
 * read before it are kept. formatSize and formatDate stand alone.
 */
#include "ArchiveListing.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <memory>

namespace preview {

namespace {

// The file as libarchive reads it: reads are counted against the byte bound and the deadline, skips
// and seeks move the offset without reading (so entry data costs nothing).
struct Source {
    int fd = -1;
    // Only bytes that read() returned are counted, so entry data that was skipped or seeked past
    // does not count against maxBytes.
    std::uint64_t bytesRead = 0;
    std::uint64_t maxBytes = 0;
    std::chrono::steady_clock::time_point deadline;
    // Set when the bound stops reading; describe() then replaces libarchive's message with the
    // "too large" line.
    bool overBound = false;
    char buffer[64 * 1024];
};

// The bound is checked before each read, so the total can pass maxBytes by up to one buffer. With
// maxBytes at 100 KiB, reads end at 64 and 128 KiB, and the next call is refused. A return of 0 at
// end of file tells libarchive the data is finished.
la_ssize_t readBlock(archive* a, void* context, const void** block) {
    auto* source = static_cast<Source*>(context);
    if (source->bytesRead >= source->maxBytes || std::chrono::steady_clock::now() > source->deadline) {
        source->overBound = true;
        archive_set_error(a, ECANCELED, "reading stopped at its bound");
        return -1;
    }
    ssize_t n;
    do {
        n = ::read(source->fd, source->buffer, sizeof source->buffer);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        archive_set_error(a, errno, "read error");
        return -1;
    }
    source->bytesRead += static_cast<std::uint64_t>(n);
    *block = source->buffer;
    return n;
}

// The first lseek only checks that the descriptor can seek. Returning 0 reports that nothing was
// skipped, so libarchive reads past the data instead.
la_int64_t skipBytes(archive*, void* context, la_int64_t request) {
    auto* source = static_cast<Source*>(context);
    off_t before = ::lseek(source->fd, 0, SEEK_CUR);
    if (before < 0 || ::lseek(source->fd, request, SEEK_CUR) < 0) return 0;
    return request;
}

// lseek failures become ARCHIVE_FATAL; on success the new offset is returned.
la_int64_t seekTo(archive*, void* context, la_int64_t offset, int whence) {
    auto* source = static_cast<Source*>(context);
    off_t at = ::lseek(source->fd, offset, whence);
    return at < 0 ? ARCHIVE_FATAL : at;
}

// Frees the reader on every return path after it is created.
struct ArchiveDeleter {
    void operator()(archive* a) const { archive_read_free(a); }
};

}  // namespace

ArchiveListing listArchive(const std::string& path, const ListingLimits& limits) {
    ArchiveListing listing;
    listing.path = path;
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        listing.problem = "The file is no longer there.";
        return listing;
    }
    // A FIFO or device would block or never end; a folder is not an archive.
    if (!S_ISREG(info.st_mode)) {
        listing.problem = "This is not an archive file.";
        return listing;
    }
    // The 64 KiB buffer is kept off the stack. The deadline is set before opening, so the time
    // spent opening counts toward it.
    auto source = std::make_unique<Source>();
    source->maxBytes = limits.maxBytes;
    source->deadline = std::chrono::steady_clock::now() + limits.timeLimit;
    source->fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (source->fd < 0) {
        listing.problem = "The archive cannot be opened.";
        return listing;
    }
    std::unique_ptr<archive, ArchiveDeleter> reader(archive_read_new());
    archive_read_support_filter_all(reader.get());
    archive_read_support_format_all(reader.get());
    archive_read_set_callback_data(reader.get(), source.get());
    archive_read_set_read_callback(reader.get(), readBlock);
    archive_read_set_skip_callback(reader.get(), skipBytes);
    archive_read_set_seek_callback(reader.get(), seekTo);
    // Opening reads the first data through readBlock, so the bound already applies here.
    int status = archive_read_open1(reader.get());
    // When overBound is set, every message becomes the "too large" line; that is why describe("")
    // is used only in that case. Otherwise, "The archive is damaged" with the detail "Truncated
    // input" gives "The archive is damaged: Truncated input.".
    auto describe = [&](const char* what) {
        if (source->overBound) return std::string("The archive is too large to list whole.");
        const char* detail = archive_error_string(reader.get());
        return std::string(what) + (detail ? std::string(": ") + detail : std::string()) + ".";
    };
    if (status != ARCHIVE_OK) {
        // Data that no reader recognises is not an archive; anything else that stops the opening (a
        // compressed stream breaking off before the first header) is a damaged one.
        // (libarchive reports an unknown format with EILSEQ on Linux.)
        bool unrecognised = archive_errno(reader.get()) == EILSEQ;
        listing.problem =
            describe(unrecognised ? "This is not an archive this previewer can read" : "The archive is damaged");
        ::close(source->fd);
        return listing;
    }
    for (;;) {
        // The check comes before each header is read, so with maxCounted 3 the loop stops after
        // the third entry and totalEntries never exceeds the bound.
        if (listing.totalEntries >= limits.maxCounted) {
            listing.countIsLowerBound = true;
            break;
        }
        archive_entry* entry = nullptr;
        status = archive_read_next_header(reader.get(), &entry);
        if (status == ARCHIVE_EOF) break;
        // ARCHIVE_WARN is not among these, so a header with a warning is still listed.
        if (status == ARCHIVE_FATAL || status == ARCHIVE_RETRY || !entry) {
            listing.countIsLowerBound = true;
            if (source->overBound)
                listing.problem = describe("");
            else if (archive_read_has_encrypted_entries(reader.get()) == 1)
                listing.problem = describe("The archive is encrypted and cannot be listed");
            else
                listing.problem = describe("The archive is damaged");
            break;
        }
        ++listing.totalEntries;
        bool encrypted = archive_entry_is_encrypted(entry) != 0;
        listing.hasEncryptedEntries = listing.hasEncryptedEntries || encrypted;
        // Entries past maxListed are still counted and checked for encryption, but they are not
        // stored.
        if (listing.entries.size() < limits.maxListed) {
            ArchiveEntry item;
            // The UTF-8 name is preferred, then the raw name, then an empty string.
            const char* name = archive_entry_pathname_utf8(entry);
            if (!name) name = archive_entry_pathname(entry);
            item.name = name ? name : "";
            item.isDirectory = archive_entry_filetype(entry) == AE_IFDIR;
            if (!item.isDirectory && archive_entry_size_is_set(entry)) item.size = archive_entry_size(entry);
            if (archive_entry_mtime_is_set(entry)) item.modified = archive_entry_mtime(entry);
            item.isEncrypted = encrypted;
            listing.entries.push_back(std::move(item));
        }
        // Headers only: the data is skipped, never decompressed.
        if (archive_read_data_skip(reader.get()) == ARCHIVE_FATAL) {
            listing.countIsLowerBound = true;
            listing.problem = source->overBound ? describe("") : describe("The archive is damaged");
            break;
        }
    }
    ::close(source->fd);
    return listing;
}

// Sizes of 1000 and above are divided by 1000 until below 1000, capped at EB. For example, 1234567
// becomes 1.234567 MB and prints as "1.2 MB" (one decimal below 10), while 12345 prints as "12
// KB". Values under 1000, including negatives, stay in bytes.
std::string formatSize(std::int64_t bytes) {
    if (bytes < 1000) return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
    const char* units[] = {"KB", "MB", "GB", "TB", "PB", "EB"};
    double value = static_cast<double>(bytes);
    int unit = -1;
    while (value >= 1000 && unit < 5) {
        value /= 1000;
        ++unit;
    }
    char text[32];
    std::snprintf(text, sizeof text, value < 10 ? "%.1f %s" : "%.0f %s", value, units[unit]);
    return text;
}

// Returns an empty string if the time cannot be converted or formatted.
std::string formatDate(std::int64_t seconds) {
    std::time_t time = static_cast<std::time_t>(seconds);
    std::tm local{};
    if (!::localtime_r(&time, &local)) return "";
    char text[32];
    if (std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &local) == 0) return "";
    return text;
}

}  // namespace preview
