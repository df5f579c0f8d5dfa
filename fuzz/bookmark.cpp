// Bookmark data read back from the preferences, where anything may have been stored: bytes that are
// not a bookmark of ours are refused with a reason, and whatever resolves names an absolute file URL.

#include "FuzzSupport.h"
#include "platform/foundation/URLBookmark.h"

using namespace platform;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string error;
    auto resolved = resolveBookmarkData(
        Data(data, size), BookmarkResolutionOptions::WithSecurityScope | BookmarkResolutionOptions::WithoutUI, &error);
    if (!resolved) {
        fuzz::require(!error.empty(), "a bookmark refused without a reason");
        return 0;
    }
    fuzz::require(resolved->url.isFileURL(), "a bookmark resolved to a URL that is not a file URL");
    fuzz::require(resolved->url.path().rfind('/', 0) == 0, "a bookmark resolved to a relative path");
    return 0;
}
