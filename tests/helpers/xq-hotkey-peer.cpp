// A second process holding global hot keys, for the cross-process tests and the benchmark.
//
//   xq-hotkey-peer KEYCODE FLAGS [KEYCODE FLAGS...]
//
// Registers each combination with the shared hot-key manager and prints "registered <id>" or
// "refused <id>" for each, then "ready". Each time a hot key's action runs it prints
// "fired <keyCode> <flags>". It runs until it is ended.

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "XQKit/XQShortcutManager.h"
#include "platform/foundation/RunLoop.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty() || args.size() % 2 != 0) {
        std::fprintf(stderr, "usage: xq-hotkey-peer KEYCODE FLAGS [KEYCODE FLAGS...]\n");
        return 2;
    }
    auto& manager = XQKit::XQShortcutManager::shared();
    for (std::size_t i = 0; i < args.size(); i += 2) {
        auto keyCode = static_cast<std::uint16_t>(std::strtoul(args[i].c_str(), nullptr, 0));
        auto flags = static_cast<std::uint64_t>(std::strtoull(args[i + 1].c_str(), nullptr, 0));
        auto shortcut = XQKit::XQShortcut::make(keyCode, platform::ModifierFlags::fromRaw(flags));
        bool ok = manager.register_(shortcut, [keyCode, flags] {
            std::printf("fired %u %llu\n", keyCode, static_cast<unsigned long long>(flags));
            std::fflush(stdout);
        });
        std::printf("%s %u\n", ok ? "registered" : "refused", XQKit::XQShortcutManager::hotKeyCounter());
    }
    std::printf("ready\n");
    std::fflush(stdout);
    platform::RunLoop::main().run();
    return 0;
}
