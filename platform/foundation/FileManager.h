#pragma once

// File-system basics, answering with platform values instead of exceptions.

#include <cstdint>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Data.h"
#include "platform/foundation/Date.h"
#include "platform/foundation/URL.h"

namespace platform {

enum class SearchPathDirectory { Document, Library, Caches, ApplicationSupport, Desktop, Downloads, Applications };

struct FileAttributes {
    std::uint64_t size = 0;
    bool isDirectory = false;
    bool isSymbolicLink = false;
    unsigned permissions = 0;
    std::optional<std::int64_t> ownerAccountID;
    Date modificationDate;
};

class FileManager {
public:
    static FileManager& defaultManager();

    std::string homeDirectory() const;  // $HOME, else the user database
    std::string currentDirectoryPath() const;
    std::string temporaryDirectory() const;
    // The user-domain folders, at the macOS layout under the home folder.
    std::vector<URL> urls(SearchPathDirectory directory) const;
    // The application-scripts folder of this application, `~/Library/Application Scripts/<bundle
    // identifier>`, made when missing; absent with `error` when the application has no bundle
    // identifier or the folder cannot be made.
    std::optional<URL> applicationScriptsDirectory(std::string* error = nullptr) const;

    bool fileExists(const std::string& path) const;
    bool fileExists(const std::string& path, bool& isDirectory) const;
    // A folder (after links) is there.
    bool directoryExists(const std::string& path) const;
    bool isReadableFile(const std::string& path) const;
    // A regular file (after links) we may execute; folders and devices are not.
    bool isExecutableFile(const std::string& path) const;
    std::optional<FileAttributes> attributesOfItem(const std::string& path) const;

    bool createDirectory(const std::string& path, bool withIntermediateDirectories = true) const;
    bool createFile(const std::string& path, const Data& contents) const;
    // The bytes of a regular file; absent when it cannot be read, is not a regular file (a folder, a
    // FIFO or a device is refused without waiting on it) or holds more than `maxSize` bytes. `error`,
    // when given, gets the reason as an errno value: the one of open or read, EISDIR for a folder,
    // EINVAL for another kind of file, EFBIG for one too large.
    std::optional<Data> contents(const std::string& path, std::size_t maxSize = SIZE_MAX, int* error = nullptr) const;
    bool removeItem(const std::string& path) const;
    bool moveItem(const std::string& from, const std::string& to) const;
    // `error` (when given) gets the reason of a failure as an errno value (EEXIST: something is at `to`).
    bool copyItem(const std::string& from, const std::string& to, int* error = nullptr) const;
    // Puts the item at `replacement` in the place of `destination` with one rename, so readers see
    // the old item or the new one, never none; a folder in the way is removed first. False (and both
    // left as they were) when the rename fails; `error` (when given) gets its errno value.
    bool replaceItem(const std::string& destination, const std::string& replacement, int* error = nullptr) const;
    // The description a failed file operation gives, naming the item and the cause: `verb` is what
    // could not be done to the item ("copied", "replaced"), `folder` the folder it was to go into, and
    // `error` the errno value of the failure.
    static std::string operationErrorDescription(const std::string& verb, const std::string& name,
                                                 const std::string& folder, int error);
    // Names in a folder, sorted; absent when it cannot be read.
    std::optional<std::vector<std::string>> contentsOfDirectory(const std::string& path) const;

    // Writes through a new temporary file in the same folder and renames it into place; on failure
    // the temporary file is removed, the file at `path` is left as it was, and `error` (when given)
    // gets the errno value of the step that failed.
    bool writeAtomically(const std::string& path, const Data& contents, int* error = nullptr) const;

private:
    FileManager() = default;
};

// "~" and "~/..." expanded against the home folder.
std::string expandingTildeInPath(const std::string& path);

}  // namespace platform
