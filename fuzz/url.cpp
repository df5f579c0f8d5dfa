// URL texts from outside (Finder's selection, URLs to open, bundle URL types): any text is either
// refused or gives a URL whose every part can be asked for, and whose text parses again as itself.

#include "FuzzSupport.h"
#include "platform/foundation/URL.h"

using namespace platform;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input = fuzz::text(data, size);
    (void)removingPercentEncoding(input);
    auto url = URL::parse(input);
    if (!url) return 0;
    fuzz::require(url->absoluteString() == input, "a URL's text differs from the text it was read from");
    auto again = URL::parse(url->absoluteString());
    fuzz::require(again && *again == *url, "a URL's text does not read back as the same URL");

    (void)url->isFileURL();
    (void)url->scheme();
    (void)url->host();
    (void)url->port();
    (void)url->percentEncodedPath();
    std::string path = url->path();
    (void)url->fileSystemRepresentation();
    (void)url->query();
    (void)url->fragment();
    (void)url->pathComponents();
    (void)url->lastPathComponent();
    (void)url->pathExtension();
    (void)url->hasDirectoryPath();
    (void)url->deletingLastPathComponent();
    (void)url->appendingPathComponent("name with space", false);
    if (url->isFileURL() && path.starts_with('/')) (void)URL::fileURLWithPath(path);
    return 0;
}
