// Keyed archives whose references point outside "$objects": a damaged archive, which reads as no
// shortcut at all rather than as the key with code 0 and no modifiers.

#include <gtest/gtest.h>

#include <limits>

#include "XQKit/XQShortcut.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/PropertyList.h"

using namespace platform;
using namespace XQKit;

namespace {

// An archive made by hand: "$objects" is [$null, root, class, 7, 1048576]; the root's references
// are the ones given.
Data archiveWith(std::uint64_t keyCode, std::uint64_t flags, std::uint64_t cls = 2, std::uint64_t root = 1) {
    // The root's three fields are references into "$objects": index 3 holds 7 and index 4 holds
    // 0x100000, so archiveWith(3, 4) decodes to key code 7 with those flags. Index 5, the array's
    // length, is the first one outside, and anything from there up must refuse the whole archive.
    Dictionary object{{"keyCode", KeyedArchiveUID::make(keyCode)},
                      {"modifierFlags", KeyedArchiveUID::make(flags)},
                      {"$class", KeyedArchiveUID::make(cls)}};
    Dictionary classInfo{{"$classname", Value("XQShortcut")},
                         {"$classes", Value(Array{Value("XQShortcut"), Value("NSObject")})}};
    Array objects{Value("$null"), Value(object), Value(classInfo), Value(std::int64_t{7}),
                  Value(std::int64_t{0x100000})};
    Dictionary archive{{"$archiver", Value("NSKeyedArchiver")},
                       {"$version", Value(std::int64_t{100000})},
                       {"$top", Value(Dictionary{{"root", KeyedArchiveUID::make(root)}})},
                       {"$objects", Value(objects)}};
    return *PropertyList::serialize(Value(archive));
}

}  // namespace

TEST(XQShortcutArchive, ReferencesOutsideTheObjectsAreNoShortcut) {
    // The largest 64-bit index shows that a huge reference is refused outright and is not wrapped
    // or truncated into the array's range.
    constexpr std::uint64_t kFar = std::numeric_limits<std::uint64_t>::max();
    struct Case {
        const char* what;
        Data data;
        bool decodes;
    };
    // Each failing case moves one reference, or two, past the end and leaves the rest valid, so a
    // refusal can only come from that reference.
    for (const Case& c : std::vector<Case>{
             {"every reference inside", archiveWith(3, 4), true},
             {"key code one past the end", archiveWith(5, 4), false},
             {"key code far outside", archiveWith(kFar, 4), false},
             {"flags outside", archiveWith(3, 99), false},
             {"both outside", archiveWith(1000, 1001), false},
             {"class outside", archiveWith(3, 4, 50), false},
             {"root outside", archiveWith(3, 4, 2, 77), false},
         }) {
        auto decoded = XQShortcut::fromArchive(c.data);
        EXPECT_EQ(decoded != nullptr, c.decodes) << c.what;
        // Values are checked only for the one archive that should decode; a wrong decode of a
        // damaged case is already reported above.
        if (decoded && c.decodes) {
            EXPECT_EQ(decoded->keyCode(), 7) << c.what;
            EXPECT_EQ(decoded->modifierFlags().toRaw(), 0x100000u) << c.what;
        }
    }
    // The unarchiver on its own refuses the same damaged archive and fills the reason string,
    // which names the field whose reference is out of range.
    std::string why;
    EXPECT_FALSE(KeyedUnarchiver::forReading(archiveWith(3, 99), "XQShortcut", &why));
    EXPECT_NE(why.find("modifierFlags"), std::string::npos) << why;
}
