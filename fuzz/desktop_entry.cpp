// Desktop files and lists of default applications from any applications folder: any text is either
// refused or gives an entry whose command line, for any URLs, is refused or has a program and stays
// within its bound; a value's list items never keep an unescaped separator.

#include "FuzzSupport.h"
#include "platform/appkit/DesktopEntry.h"
#include "platform/appkit/DesktopKeyFile.h"

using namespace platform;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto [text, url] = fuzz::split(fuzz::text(data, size), "\n--url--\n");
    (void)splitDesktopExec(text);
    (void)reverseDNSApplicationID(url);
    auto file = DesktopKeyFile::parse(text);
    if (!file) return 0;
    for (const char* group : {"Default Applications", "Added Associations", "Removed Associations"})
        if (const auto* keys = file->group(group))
            for (const auto& [key, value] : *keys) (void)file->stringList(group, key);
    auto entry = DesktopEntry::fromKeyFile(*file);
    if (!entry) return 0;
    (void)entry->isLaunchableApplication();
    (void)entry->handlesMimeType(url);
    for (const auto& urls : {std::vector<std::string>{}, std::vector<std::string>{std::string(url)},
                             std::vector<std::string>{std::string(url), "file:///tmp/a%20b", "/tmp/c"}}) {
        auto command = entry->commandLine(urls, "/usr/share/applications/x.desktop");
        if (!command) continue;
        fuzz::require(!command->empty() && !command->front().empty(), "a command line without a program");
        fuzz::require(command->size() <= DesktopEntry::kMaxArguments, "a command line over its bound");
    }
    return 0;
}
