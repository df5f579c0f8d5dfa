// Desktop files and lists of default applications from any applications folder: any text is either
// refused or gives an entry whose command line, for any URLs, is refused or has a program and stays
// within its bound; and any text quoted into an Exec line reads back as itself.

#include "FuzzSupport.h"
#include "platform/appkit/DesktopEntry.h"
#include "platform/appkit/DesktopKeyFile.h"
#include "platform/foundation/Unicode.h"

using namespace platform;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto [text, url] = fuzz::split(fuzz::text(data, size), "\n--url--\n");
    (void)splitDesktopExec(text);
    (void)reverseDNSApplicationID(url);
    // Any program path an installer writes into an Exec line reads back as exactly that path, and so
    // through a whole desktop file for text a file can hold (UTF-8, no NUL).
    if (!url.empty()) {
        std::string written = escapeKeyFileValue(quoteDesktopExecArgument(url) + " %u");
        DesktopEntry direct;
        direct.exec = unescapeKeyFileValue(written);
        auto command = direct.commandLine({"demo://x"});
        fuzz::require(command && command->size() == 2 && (*command)[0] == url,
                      "a quoted argument does not read back as itself");
        if (isValidUTF8(url) && url.find('\0') == std::string_view::npos) {
            auto entry = DesktopEntry::parse("[Desktop Entry]\nType=Application\nExec=" + written + "\n");
            command = entry ? entry->commandLine({"demo://x"}) : std::nullopt;
            fuzz::require(command && command->size() == 2 && (*command)[0] == url,
                          "a program path written into a desktop file does not read back as itself");
        }
    }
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
