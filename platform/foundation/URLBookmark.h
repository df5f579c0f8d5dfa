#pragma once

// Bookmark data for file URLs: what is needed to find an item again after it was renamed or moved.
// The data is a binary property list holding the item's path, its identity (device and inode) and,
// where the file system gives one, a kernel file handle (name_to_handle_at).
//
// Resolving finds the item
//   - at its recorded path when the item there has the recorded identity (not stale);
//   - else through its file handle (open_by_handle_at, which needs CAP_DAC_READ_SEARCH) wherever it
//     now lies on the volume (stale);
//   - else by its identity among the entries of its old folder and of that folder's sibling folders,
//     which covers a rename and a move next door without privileges (stale);
//   - else, when another item now has the path, that item (stale: the identity changed).
// An item found nowhere, and data that is not a bookmark of ours, fail with an error description.

#include <cstdint>
#include <optional>
#include <string>

#include "platform/foundation/Data.h"
#include "platform/foundation/URL.h"

namespace platform {

namespace BookmarkCreationOptions {
inline constexpr unsigned long WithSecurityScope = 1ul << 11;
}
namespace BookmarkResolutionOptions {
inline constexpr unsigned long WithoutUI = 1ul << 8;
inline constexpr unsigned long WithSecurityScope = 1ul << 10;
}  // namespace BookmarkResolutionOptions

struct ResolvedBookmark {
    URL url;
    bool isStale = false;
};

// Bookmark data as read: the item's recorded path and identity, with its file handle when one was
// recorded. Reading it once serves any number of resolutions.
struct Bookmark {
    std::string path;
    std::uint64_t device = 0, inode = 0;
    std::optional<int> handleType;
    std::optional<Data> handle;
};

// Bookmark data for the file URL `url`; absent with `error` filled when it is not a file URL or
// nothing exists at its path.
std::optional<Data> bookmarkData(const URL& url, unsigned long options, std::string* error = nullptr);

// Why resolving failed. Only the first two are answers about the item: NotABookmark can never
// resolve, ItemGone means its path names nothing (ENOENT, ENOTDIR) and it was found nowhere else.
// Unreachable means the path could not be looked at (no permission on a folder above it, an I/O
// error), so the item may still be there.
enum class BookmarkResolutionFailure { NotABookmark, ItemGone, Unreachable };

// The item `data` names; absent with `error` (and `failure`) filled when the data is not a bookmark,
// the item is gone or it cannot be reached.
std::optional<ResolvedBookmark> resolveBookmarkData(const Data& data, unsigned long options,
                                                    std::string* error = nullptr,
                                                    BookmarkResolutionFailure* failure = nullptr);

// The bookmark `data` holds; absent when it is not a bookmark.
std::optional<Bookmark> readBookmark(const Data& data);
// The item `bookmark` names, as resolveBookmarkData finds it.
std::optional<ResolvedBookmark> resolveBookmark(const Bookmark& bookmark, unsigned long options,
                                                std::string* error = nullptr,
                                                BookmarkResolutionFailure* failure = nullptr);

}  // namespace platform
