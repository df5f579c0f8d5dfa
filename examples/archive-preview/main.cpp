// torvane-preview: shows what archives hold, for the Space press the Torvane agent hands over.
//
//   torvane-preview --install     makes this program the user's handler of "torvanepro:" URLs, installed
//                                 as the application "com.holmquay.TorvanePro", and switches the Space
//                                 preview on
//   torvane-preview --uninstall   takes the handler away again (the setting stays)
//   torvane-preview URL           "TorvanePro://finderSync?index=4": a window for each archive the
//                                 agent stored; ends when the last one is closed

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "PreviewSetup.h"
#include "Previewer.h"
#include "XQKit/XQLog.h"
#include "platform/appkit/Application.h"

namespace {

std::string ownPath(const char* argv0) {
    char buffer[PATH_MAX];
    ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (length > 0) return std::string(buffer, static_cast<std::size_t>(length));
    char* resolved = ::realpath(argv0, nullptr);
    std::string path = resolved ? resolved : argv0;
    std::free(resolved);
    return path;
}

int usage(FILE* out, int status) {
    std::fprintf(out, "usage: torvane-preview --install | --uninstall | TorvanePro://finderSync?index=4\n");
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) return usage(stderr, 2);
    std::string argument = argv[1];
    if (argument == "-h" || argument == "--help") return usage(stdout, 0);
    if (argument == "--install" || argument == "--uninstall") {
        std::string error;
        bool done = argument == "--install" ? preview::installPreviewer(ownPath(argv[0]), error)
                                            : preview::uninstallPreviewer(error);
        if (!done) {
            std::fprintf(stderr, "torvane-preview: %s\n", error.c_str());
            return 1;
        }
        std::printf("%s %s\n", argument == "--install" ? "Installed" : "Removed", preview::desktopFilePath().c_str());
        return 0;
    }
    if (argument.starts_with("-")) return usage(stderr, 2);

    auto previewer = std::make_shared<preview::Previewer>();
    if (previewer->open(argument).empty()) return 0;
    platform::Application::shared()->activate();
    return platform::Application::shared()->run();
}
