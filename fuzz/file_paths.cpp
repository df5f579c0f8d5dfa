// Paths typed or pasted as a shell word list: the text is split into words and never evaluated (the
// run happens in an empty folder that must stay empty, so no redirection or command substitution ran),
// and the words, quoted again, split back into the same words.

#include <unistd.h>

#include <filesystem>

#include "FuzzSupport.h"
#include "XQKit/Process.h"

namespace {

std::filesystem::path folder;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    char pattern[] = "/tmp/xq-fuzz-paths-XXXXXX";
    if (!::mkdtemp(pattern)) fuzz::fail("no temporary folder");
    folder = pattern;
    std::filesystem::current_path(folder);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string text(fuzz::text(data, size));
    std::vector<std::string> words = parseFilePaths(text);
    fuzz::require(std::filesystem::is_empty(folder), "splitting a word list ran part of it");
    if (words.empty()) return 0;
    std::string quoted;
    for (const auto& word : words) quoted += shellFilePath(word) + " ";
    fuzz::require(parseFilePaths(quoted) == words, "quoted words do not split back into the same words");
    return 0;
}
