// Where a program built against the installed package finds the library's helper programs: the
// folder of its tools, the program that stands for /usr/bin/open, and the `defaults` a child finds.
#include <cstdio>
#include <string>

#include "platform/foundation/Process.h"

int main() {
    auto tools = platform::Process::toolsDirectory();
    auto open = platform::Process::resolveExecutable("/usr/bin/open");
    platform::Process shell;
    shell.executablePath = "/bin/bash";
    shell.arguments = {"-c", "command -v defaults"};
    shell.standardOutput = platform::Process::Stream::Pipe;
    std::string error;
    if (!shell.run(&error)) {
        std::fprintf(stderr, "bash: %s\n", error.c_str());
        return 1;
    }
    shell.waitUntilExit();
    const auto& bytes = shell.outputData().bytes();
    std::string defaults(bytes.begin(), bytes.end());
    std::printf("tools=%s\nopen=%s\ndefaults=%s", tools ? tools->c_str() : "", open ? open->c_str() : "",
                defaults.c_str());
    return 0;
}
