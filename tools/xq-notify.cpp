// xq-notify: talk to running programs through the distributed notification center.
//
//   xq-notify post NAME [--user-info JSON]   posts NAME (with a JSON object as user information)
//   xq-notify observe NAME...                prints one line per notification received:
//                                            NAME followed by its user information as JSON, or by
//                                            nothing when it carries none
//
// A name made only of printable ASCII other than space, quote and backslash is printed as it is;
// any other name is printed as a JSON string ("a\nb"), so every notification is exactly one line and
// a line that begins with a quote carries an escaped name. JSON given on the command line must be
// UTF-8 and nested at most 512 levels deep.
//
// Observing runs until interrupted. A line is flushed as soon as it is printed, so another program
// can read the notifications as they come.

#include <csignal>
#include <cstdio>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "platform/foundation/DistributedNotificationCenter.h"
#include "platform/foundation/JSON.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/URL.h"  // isValidUTF8

using platform::Value;

namespace {

int usage() {
    std::cerr << "usage: xq-notify post NAME [--user-info JSON]\n"
                 "       xq-notify observe NAME...\n";
    return 2;
}

volatile std::sig_atomic_t gStop = 0;

// The name as printed: bare when nothing in it could be read as a separator or a line break.
std::string printedName(const std::string& name) {
    bool bare = !name.empty();
    for (unsigned char c : name)
        if (c <= 0x20 || c >= 0x7f || c == '"' || c == '\\') bare = false;
    return bare ? name : platform::jsonText(Value(name));
}

int run(const std::vector<std::string>& args) {
    if (args.size() < 2) return usage();
    for (const auto& arg : args)
        if (!platform::isValidUTF8(arg)) {
            std::cerr << "xq-notify: an argument is not UTF-8 text\n";
            return 2;
        }
    auto& center = platform::DistributedNotificationCenter::defaultCenter();

    if (args[0] == "post") {
        std::optional<platform::Dictionary> userInfo;
        if (args.size() == 4 && args[2] == "--user-info") {
            platform::JSONError error;
            auto parsed = platform::parseJSON(args[3], Value(), &error);
            if (!parsed) {
                std::cerr << "xq-notify: the user information is not usable JSON: " << error.message << "\n";
                return 2;
            }
            if (!parsed->dictionary()) {
                std::cerr << "xq-notify: the user information must be a JSON object\n";
                return 2;
            }
            userInfo = *parsed->dictionary();
        } else if (args.size() != 2) {
            return usage();
        }
        if (!center.isConnected()) return 1;
        center.post(args[1], userInfo);
        return 0;
    }

    if (args[0] == "observe") {
        std::signal(SIGTERM, [](int) { gStop = 1; });
        std::signal(SIGINT, [](int) { gStop = 1; });
        for (std::size_t i = 1; i < args.size(); ++i)
            center.addObserver(&center, args[i],
                               [](const std::string& name, const std::optional<platform::Dictionary>& info) {
                                   std::string line = printedName(name);
                                   if (info) line += " " + platform::jsonText(Value(*info));
                                   std::cout << line << std::endl;
                               });
        if (!center.isConnected()) return 1;
        // Announce readiness on standard error, so a script (or test) knows the match is in place.
        std::cerr << "observing" << std::endl;
        auto& loop = platform::RunLoop::main();
        while (!gStop) loop.runUntil([] { return gStop != 0; }, 0.2);
        return 0;
    }
    return usage();
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return run(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const std::exception& e) {
        std::cerr << "xq-notify: " << e.what() << "\n";
        return 1;
    }
}
