// Shortcut values: masking, key names through real keyboard layouts, Carbon values, equality, the
// dictionary form and the keyed archive (read back, read by another property-list reader, refused
// when damaged).

#include <gtest/gtest.h>
#include <unicode/uchar.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>
#include <xkbcommon/xkbcommon.h>

#include <memory>
#include <string_view>

#include "XQKit/XQShortcut.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/system/KeyboardLayout.h"
#include "support/TestSupport.h"

using namespace platform;
using namespace XQKit;

namespace {

// Caps Lock and the numeric-pad flag are included because the shortcut must drop them.
constexpr ModifierFlags kShift = ModifierFlag::Shift, kControl = ModifierFlag::Control, kOption = ModifierFlag::Option,
                        kCommand = ModifierFlag::Command, kFunction = ModifierFlag::Function,
                        kCapsLock = ModifierFlag::CapsLock, kNumericPad = ModifierFlag::NumericPad;
// Builds flags from bare bits, including bits that no named flag covers.
constexpr ModifierFlags raw(std::uint64_t bits) { return ModifierFlags::fromRaw(bits); }

// Both set-up and tear-down select the US layout, so a test that switches layouts cannot affect
// the next one.
class ShortcutTest : public ::testing::Test {
protected:
    void SetUp() override { KeyboardLayouts::setCurrent("us"); }
    void TearDown() override { KeyboardLayouts::setCurrent("us"); }
    xqtest::TempHome home;
};

TEST_F(ShortcutTest, KeepsOnlyTheFiveModifierFlags) {
    struct Case {
        ModifierFlags given, kept;
    };
    // Only Shift, Control, Option, Command and Function are kept; together they are raw 0x9E0000,
    // and that is also what a value with every bit set reduces to.
    for (const Case& c : std::vector<Case>{{kCommand | kCapsLock | kNumericPad, kCommand},
                                           {kFunction | ModifierFlag::Help | raw(0xFF), kFunction},
                                           {kShift | kControl | kOption | kCommand | kFunction, raw(0x9E0000)},
                                           {raw(0xFFFFFFFFFFFFFFFFULL), raw(0x9E0000)},
                                           {{}, {}}}) {
        EXPECT_EQ(XQShortcut::make(0, c.given)->modifierFlags(), c.kept) << std::hex << c.given.toRaw();
        // A key event is masked the same way as make.
        EXPECT_EQ(XQShortcut::fromEvent(Event::keyEvent(EventType::KeyDown, 0, c.given))->modifierFlags(), c.kept);
    }
    // No event gives no shortcut.
    EXPECT_EQ(XQShortcut::fromEvent(nullptr), nullptr);
}

TEST_F(ShortcutTest, NamesKeysByTableThenByTheUSLayout) {
    struct Case {
        std::uint16_t keyCode;
        const char* text;
        const char* equivalent;
    };
    // Special keys get their names from a table, the same for both forms; other keys take their
    // character from the US layout, capitalised for display and left lower case for a key
    // equivalent.
    for (const Case& c : std::vector<Case>{{49, "Space", "Space"},
                                           {36, "\u21A9\uFE0E", "\u21A9\uFE0E"},
                                           {53, "\u238B", "\u238B"},
                                           {122, "F1", "F1"},
                                           {116, "PageUp", "PageUp"},
                                           {82, "0", "0"},
                                           {126, "\u2191", "\u2191"},
                                           {0, "A", "a"},
                                           {12, "Q", "q"},
                                           {29, "0", "0"},
                                           {24, "=", "="},
                                           {50, "`", "`"},
                                           {42, "\\", "\\"},
                                           {55, "", ""},   // Command: no character
                                           {56, "", ""},   // Shift
                                           {90, "", ""},   // F20 is not in the table and types nothing
                                           {127, "", ""},  // no key has this code
                                           {300, "", ""}}) {
        // Command is attached to show that the modifiers have no effect on the key's name.
        auto shortcut = XQShortcut::make(c.keyCode, kCommand);
        EXPECT_EQ(shortcut->keyCodeString(), c.text) << c.keyCode;
        EXPECT_EQ(shortcut->keyCodeStringForKeyEquivalent(), c.equivalent) << c.keyCode;
    }
}

TEST_F(ShortcutTest, OtherLayoutsMoveLettersAndNonLatinLayoutsFallBack) {
    struct Case {
        const char* layout;
        const char* inUse;
        std::uint16_t keyCode;
        const char* text;
    };
    // Key 6 is where Z is on a US keyboard, 16 where Y is, 0 where A is, 12 where Q is.
    for (const Case& c : std::vector<Case>{{"de", "de", 6, "Y"},
                                           {"de", "de", 16, "Z"},
                                           {"de", "de", 41, "\u00D6"},
                                           {"de", "de", 24, "\u00B4"},  // a dead key types its accent
                                           {"fr", "fr", 0, "Q"},
                                           {"fr", "fr", 12, "A"},
                                           {"fr", "fr", 18, "&"},
                                           {"no-such-layout", "us", 6, "Z"},
                                           {"us", "us", 16, "Y"}}) {
        // setCurrent returns the layout actually in use, so an unknown name leaves US in place.
        EXPECT_EQ(KeyboardLayouts::setCurrent(c.layout), c.inUse);
        EXPECT_EQ(XQShortcut::make(c.keyCode, {})->keyCodeString(), c.text) << c.layout << " " << c.keyCode;
    }
    // A layout without Latin letters: the last ASCII-capable one is used.
    KeyboardLayouts::setCurrent("de");
    // A layout without Latin letters becomes current, but names are still taken from the last
    // ASCII-capable layout, German here.
    EXPECT_EQ(KeyboardLayouts::setCurrent("ru"), "ru");
    EXPECT_EQ(XQShortcut::make(6, {})->keyCodeString(), "Y") << "still the German layout";
    EXPECT_EQ(KeyboardLayouts::current(), "ru");
}

// Every key of several layouts is named after what xkbcommon's own keymap puts on the key's first
// level: that character in capitals, or nothing for a key that types no visible character. Dead keys
// are named by their accents (above).
TEST_F(ShortcutTest, KeyNamesFollowXkbcommonsOwnKeymaps) {
    // The context is released by the unique_ptr's unref deleter, even when an assertion leaves the
    // loop early.
    std::unique_ptr<xkb_context, decltype(&xkb_context_unref)> context(xkb_context_new(XKB_CONTEXT_NO_FLAGS),
                                                                       &xkb_context_unref);
    ASSERT_TRUE(context);
    struct Case {
        const char* layout;
        std::uint16_t keyCode;
        const char* text;  // a key the table must name, besides the comparison
    };
    for (const Case& c :
         std::vector<Case>{{"us", 50, "`"}, {"fr", 50, "\u00B2"}, {"dk", 50, "\u00BD"}, {"de", 50, "^"}}) {
        SCOPED_TRACE(c.layout);
        // Only the layout is given, so rules, model, variant and options take xkbcommon's
        // defaults.
        xkb_rule_names names{nullptr, nullptr, c.layout, nullptr, nullptr};
        std::unique_ptr<xkb_keymap, decltype(&xkb_keymap_unref)> keymap(
            xkb_keymap_new_from_names(context.get(), &names, XKB_KEYMAP_COMPILE_NO_FLAGS), &xkb_keymap_unref);
        ASSERT_TRUE(keymap);
        ASSERT_EQ(KeyboardLayouts::setCurrent(c.layout), c.layout);
        int compared = 0;
        // Every key code from 0 to 127 is compared, skipping keys that the table names and keys
        // that have no evdev equivalent.
        for (std::uint16_t keyCode = 0; keyCode < 128; ++keyCode) {
            auto evdev = KeyboardLayouts::evdevKey(keyCode);
            if (XQShortcutSpecialKeyText(keyCode) || !evdev) continue;
            const xkb_keysym_t* syms = nullptr;
            // XKB key codes are evdev codes plus 8; layout 0 and level 0 give the unshifted
            // symbols.
            int count = xkb_keymap_key_get_syms_by_level(keymap.get(), *evdev + 8, 0, 0, &syms);
            std::string expected;
            // A key that yields no symbol, or more than one, is expected to have an empty name.
            if (count == 1) {
                char name[64] = {};
                xkb_keysym_get_name(syms[0], name, sizeof name);
                // Dead keys are skipped here, because their names are the accents checked in the
                // earlier test.
                if (std::string_view(name).starts_with("dead_")) continue;
                UChar32 character = static_cast<UChar32>(xkb_keysym_to_utf32(syms[0]));
                // Control characters and whitespace give an empty name, matching keys that type
                // nothing visible.
                if (character != 0 && !u_iscntrl(character) && !u_isUWhiteSpace(character)) {
                    icu::UnicodeString text(character);
                    // Upper-casing with the root locale keeps language-specific case rules out of
                    // the expected text.
                    text.toUpper(icu::Locale::getRoot());
                    text.toUTF8String(expected);
                }
            }
            EXPECT_EQ(XQShortcut::make(keyCode, {})->keyCodeString(), expected) << c.layout << " key " << keyCode;
            ++compared;
        }
        // More than 40 compared keys shows that the evdev map actually covered the layout instead
        // of skipping almost all of it.
        EXPECT_GT(compared, 40);
        EXPECT_EQ(XQShortcut::make(c.keyCode, {})->keyCodeString(), c.text) << c.keyCode;
    }
}

TEST_F(ShortcutTest, ModifierGlyphsAndCarbonFlags) {
    struct Case {
        ModifierFlags flags;
        const char* glyphs;
        std::uint32_t carbon;
    };
    // Glyphs always come in the order Control, Option, Shift, Command, whatever order the flags
    // are given in; Carbon uses cmdKey 0x100, shiftKey 0x200, optionKey 0x800 and controlKey
    // 0x1000, so Command+Shift is 0x300.
    for (const Case& c : std::vector<Case>{{kControl | kOption | kShift | kCommand, "\u2303\u2325\u21E7\u2318", 0x1B00},
                                           {kCommand | kShift, "\u21E7\u2318", 0x300},
                                           {kCommand | kOption, "\u2325\u2318", 0x900},
                                           {kControl | kShift, "\u2303\u21E7", 0x1200},
                                           {kFunction, "", 0},
                                           {{}, "", 0}}) {
        auto shortcut = XQShortcut::make(0, c.flags);
        EXPECT_EQ(shortcut->modifierFlagsString(), c.glyphs);
        EXPECT_EQ(shortcut->carbonFlags(), c.carbon);
    }
    // The Carbon key code is the key code itself.
    EXPECT_EQ(XQShortcut::make(122, {})->carbonKeyCode(), 122u);
}

TEST_F(ShortcutTest, EqualityAndHashFollowKeyCodeAndFlags) {
    auto a = XQShortcut::make(0, kCommand);
    // Caps Lock is masked away when the shortcut is made, so the two shortcuts compare equal.
    auto b = XQShortcut::make(0, kCommand | kCapsLock);
    EXPECT_TRUE(a->isEqual(b));
    EXPECT_EQ(a->hash(), b->hash());
    // The hash is the raw masked flags plus the key code; key 0 leaves just the Command bits.
    EXPECT_EQ(a->hash(), kCommand.toRaw() + 0);
    EXPECT_FALSE(a->isEqual(XQShortcut::make(1, kCommand)));
    EXPECT_FALSE(a->isEqual(XQShortcut::make(0, kOption)));
    EXPECT_FALSE(a->isEqual(nullptr));
    // A null pointer or an object of another class is never equal.
    EXPECT_FALSE(a->isEqual(std::make_shared<Object>()));
    auto copy = a->copy();
    // A copy is a separate object that compares equal.
    EXPECT_NE(copy, a);
    EXPECT_TRUE(copy->isEqual(a));
}

TEST_F(ShortcutTest, DictionaryFormRoundTripsAndRefusesBadInput) {
    auto shortcut = XQShortcut::make(0, kCommand | kShift);
    Dictionary json = shortcut->toJson();
    // Besides the key code and the flags, the dictionary carries both display strings.
    EXPECT_EQ(json.size(), 4u);
    EXPECT_EQ(json["keyCodeString"], Value("A"));
    EXPECT_EQ(json["modifierFlagsString"], Value("\u21E7\u2318"));
    auto back = XQShortcut::fromJson(json);
    ASSERT_NE(back, nullptr);
    EXPECT_TRUE(back->isEqual(shortcut));

    struct Case {
        const char* what;
        std::optional<Dictionary> json;
        bool decodes;
    };
    // Only whole, non-negative numbers are accepted: the key code must fit 16 bits, so 70000 is
    // refused, and both keys must be present. Reals with no fraction are taken, and extra flag
    // bits are masked off.
    for (const Case& c : std::vector<Case>{
             {"absent", std::nullopt, false},
             {"empty", Dictionary{}, false},
             {"key code too large", Dictionary{{"keyCode", Value(70000)}, {"modifierFlags", Value(0)}}, false},
             {"negative key code", Dictionary{{"keyCode", Value(-1)}, {"modifierFlags", Value(0)}}, false},
             {"no flags", Dictionary{{"keyCode", Value(3)}}, false},
             {"no key code", Dictionary{{"modifierFlags", Value(0)}}, false},
             {"text key code", Dictionary{{"keyCode", Value("3")}, {"modifierFlags", Value(0)}}, false},
             {"negative flags", Dictionary{{"keyCode", Value(3)}, {"modifierFlags", Value(-5)}}, false},
             {"flags as a list", Dictionary{{"keyCode", Value(3)}, {"modifierFlags", Value(Array{})}}, false},
             {"fractional key code", Dictionary{{"keyCode", Value(3.5)}, {"modifierFlags", Value(0)}}, false},
             {"whole real numbers", Dictionary{{"keyCode", Value(3.0)}, {"modifierFlags", Value(1048576.0)}}, true},
             {"extra flags masked",
              Dictionary{{"keyCode", Value(3)}, {"modifierFlags", Value((kCommand | kCapsLock).toRaw())}}, true}}) {
        auto decoded = XQShortcut::fromJson(c.json);
        EXPECT_EQ(decoded != nullptr, c.decodes) << c.what;
        if (decoded) {
            // Taking away the mask leaves nothing, so every decoded shortcut keeps only the five
            // flags.
            EXPECT_TRUE((decoded->modifierFlags() - kXQShortcutFlagsMask).isEmpty()) << c.what;
        }
    }
}

TEST_F(ShortcutTest, KeyedArchiveReadsBackAndIsAStandardArchive) {
    auto shortcut = XQShortcut::make(122, kControl | kOption);
    auto data = shortcut->archivedData();
    ASSERT_TRUE(data);
    // The data begins with the binary property-list header.
    EXPECT_EQ(data->view().substr(0, 8), "bplist00") << "binary by default";
    auto back = XQShortcut::fromArchive(*data);
    ASSERT_NE(back, nullptr);
    EXPECT_TRUE(back->isEqual(shortcut));

    // Another reader: python's plistlib.
    std::string path = home / "shortcut.archive";
    xqtest::writeFile(path, std::string(data->view()));
    // The script follows the root reference, then the class reference and the field references,
    // exactly as any keyed-archive reader would.
    auto result = xqtest::runProgram({"python3", "-c",
                                      "import plistlib,sys\n"
                                      "d=plistlib.load(open(sys.argv[1],'rb'))\n"
                                      "o=d['$objects']; r=o[d['$top']['root'].data]\n"
                                      "print(d['$archiver'], d['$version'], o[0], o[r['$class'].data]['$classname'],"
                                      " o[r['keyCode'].data], o[r['modifierFlags'].data])\n",
                                      path});
    EXPECT_EQ(result.status, 0) << result.error;
    // 786432 is 0xC0000, the raw Control and Option bits together, stored unmasked as a plain
    // integer.
    EXPECT_EQ(result.output, "NSKeyedArchiver 100000 $null XQShortcut 122 786432\n");
}

TEST_F(ShortcutTest, DamagedArchivesDoNotDecode) {
    // Builds a real archive in which a missing value is simply left out, and the class chain can
    // be changed.
    auto archive = [](std::optional<std::int64_t> keyCode, std::optional<std::int64_t> flags,
                      std::vector<std::string> classes = {"XQShortcut", "NSObject"}) {
        KeyedArchiver archiver(std::move(classes));
        if (keyCode) archiver.encodeObject(Value(*keyCode), "keyCode");
        if (flags) archiver.encodeObject(Value(*flags), "modifierFlags");
        return *archiver.encodedData();
    };
    struct Case {
        const char* what;
        Data data;
        std::optional<std::uint16_t> keyCode;
        std::optional<ModifierFlags> flags;
    };
    KeyedArchiver unsignedFlags({"XQShortcut", "NSObject"});
    // A value at 2^63 and above, stored as unsigned, does not fit the signed range and has to be
    // refused.
    unsignedFlags.encodeObject(Value(std::uint64_t{0x8000000000000000ULL}), "modifierFlags");
    KeyedArchiver inlineValues({"XQShortcut", "NSObject"});
    // Integers stored inline in the object, with no reference, are read as well.
    inlineValues.encodeInt64(7, "keyCode");
    inlineValues.encodeInt64(static_cast<std::int64_t>(kCommand.toRaw()), "modifierFlags");
    KeyedArchiver textKeyCode({"XQShortcut", "NSObject"});
    textKeyCode.encodeObject(Value("7"), "keyCode");
    // The key code must fit 16 bits, so 65535 passes and 65536 fails. Absent fields read as 0,
    // unlike references that point outside the objects. Archived flags are kept unmasked, Caps
    // Lock included.
    for (const Case& c :
         std::vector<Case>{{"negative key code", archive(-1, 0), std::nullopt, std::nullopt},
                           {"oversized key code", archive(65536, 0), std::nullopt, std::nullopt},
                           {"largest key code", archive(65535, 0), 65535, ModifierFlags{}},
                           {"negative flags", archive(3, -1), std::nullopt, std::nullopt},
                           {"flags above the signed range", *unsignedFlags.encodedData(), std::nullopt, std::nullopt},
                           {"missing values read 0", archive(std::nullopt, std::nullopt), 0, ModifierFlags{}},
                           {"flags kept unmasked", archive(3, (kCommand | kCapsLock).toRaw()), 3, kCommand | kCapsLock},
                           {"inline integers", *inlineValues.encodedData(), 7, kCommand},
                           {"a text where a number belongs", *textKeyCode.encodedData(), std::nullopt, std::nullopt},
                           {"another class", archive(3, 0, {"NSString", "NSObject"}), std::nullopt, std::nullopt},
                           {"not a property list", Data::fromString("garbage"), std::nullopt, std::nullopt},
                           {"empty", Data(), std::nullopt, std::nullopt},
                           {"a plain dictionary", *PropertyList::serialize(Value(Dictionary{{"keyCode", Value(3)}})),
                            std::nullopt, std::nullopt}}) {
        auto decoded = XQShortcut::fromArchive(c.data);
        EXPECT_EQ(decoded != nullptr, c.keyCode.has_value()) << c.what;
        if (decoded && c.keyCode) {
            EXPECT_EQ(decoded->keyCode(), *c.keyCode) << c.what;
            EXPECT_EQ(decoded->modifierFlags(), *c.flags) << c.what;
        }
    }
}

}  // namespace
