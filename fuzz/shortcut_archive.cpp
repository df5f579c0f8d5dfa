// A stored shortcut's keyed archive, read back from preferences anything may have written: bytes that
// are not a shortcut archive (damaged references included) are no shortcut, never a crash or a made-up
// key; a shortcut that was read archives again and reads back equal.

#include "FuzzSupport.h"
#include "XQKit/XQShortcut.h"
#include "platform/foundation/KeyedArchiver.h"

using namespace platform;
using namespace XQKit;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const Data input(data, size);
    auto shortcut = XQShortcut::fromArchive(input);
    auto reader = KeyedUnarchiver::forReading(input, XQShortcut::kClassName);
    fuzz::require(!shortcut || reader, "a shortcut read from bytes the unarchiver refuses");
    if (!shortcut) return 0;
    auto archived = shortcut->archivedData();
    fuzz::require(archived.has_value(), "a shortcut that was read cannot be archived");
    auto again = XQShortcut::fromArchive(*archived);
    fuzz::require(again && again->isEqual(shortcut), "a shortcut changes when archived and read back");
    return 0;
}
