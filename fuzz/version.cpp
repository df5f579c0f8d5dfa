// Version texts (an application's CFBundleShortVersionString, the system version asked about): two
// texts, one per line, compare consistently both ways round, and any text is either a version or
// refused.

#include "FuzzSupport.h"
#include "XQKit/AppEnvironment.h"
#include "platform/foundation/StringCompare.h"

using namespace XQKit;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto [first, second] = fuzz::split(fuzz::text(data, size), "\n");
    std::string a(first), b(second);
    int forward = static_cast<int>(platform::compareNumeric(a, b));
    fuzz::require(forward >= -1 && forward <= 1, "a comparison answers more than its sign");
    fuzz::require(static_cast<int>(platform::compareNumeric(b, a)) == -forward,
                  "comparing the other way round disagrees");
    fuzz::require(static_cast<int>(platform::compareNumeric(a, a)) == 0, "a version differs from itself");
    (void)OS::parseVersion(a);
    (void)OS::sameOrLater(a);
    (void)OS::between(a, b);
    return 0;
}
