// Info.plist and string tables, as a bundle reads them: the part of the input before a "\n@@\n" line
// is the bundle's Info.plist, the part after it its English InfoPlist.strings and Localizable.strings
// (without the line, the whole input is each file). Reading the bundle and asking it for its texts
// never fails, and a string table parses the same from memory.

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "FuzzSupport.h"
#include "platform/foundation/Bundle.h"

using namespace platform;

namespace {

std::filesystem::path folder;

void write(const std::filesystem::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // A private home (the preferred languages come from its preferences) holding the bundle folder.
    char pattern[] = "/tmp/xq-fuzz-bundle-XXXXXX";
    if (!::mkdtemp(pattern)) fuzz::fail("no temporary folder");
    folder = std::filesystem::path(pattern) / "Fuzz.bundle";
    std::filesystem::create_directories(folder / "Resources" / "en.lproj");
    ::setenv("HOME", pattern, 1);
    ::setenv("LANGUAGE", "en", 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto [info, strings] = fuzz::split(fuzz::text(data, size), "\n@@\n");
    auto table = Bundle::parseStringsFile(std::string(strings));

    write(folder / "Info.plist", info);
    write(folder / "Resources" / "en.lproj" / "InfoPlist.strings", strings);
    write(folder / "Resources" / "en.lproj" / "Localizable.strings", strings);
    Bundle bundle(folder.string());
    (void)bundle.bundleIdentifier();
    (void)bundle.executablePath();
    (void)bundle.objectForInfoDictionaryKey("CFBundleName");
    Dictionary localized = bundle.localizedInfoDictionary();
    fuzz::require(localized == table.value_or(Dictionary()), "a string table reads differently from a file");
    if (table && !table->empty()) {
        const auto& [key, value] = *table->begin();
        std::string text = bundle.localizedString(key, "fallback");
        fuzz::require(value.string() ? text == *value.string() : text == "fallback",
                      "a localised text differs from its string table entry");
    }
    return 0;
}
