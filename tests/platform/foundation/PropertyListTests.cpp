/*
 * Tests reading and writing property lists in binary and XML form, along with the Date, Value and
 * URL behaviour they depend on. Most tests wrap a value, serialize it, parse it back and compare.
 * Refusals are checked both for values a property list cannot hold and for hostile bytes. The
 * helpers bplist, ref and arrayObject assemble binary lists by hand, one object at a time, so the
 * parser can be fed cycles, bad references and impossible counts.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "platform/foundation/PropertyList.h"

using namespace platform;

namespace {

using Format = PropertyList::Format;

// Dereferencing assumes the parts name a real date; fromUTCComponents gives no value otherwise, as
// the February 29 check in DateTest shows.
Date utc(std::int64_t year, int month, int day, int hour = 0, int minute = 0, int second = 0, double fraction = 0) {
    Date::UTCComponents parts;
    parts.year = year;
    parts.month = month;
    parts.day = day;
    parts.hour = hour;
    parts.minute = minute;
    parts.second = second;
    parts.fraction = fraction;
    return *Date::fromUTCComponents(parts);
}

// A binary property list put together object by object, for inputs no writer would make.
std::string bplist(const std::vector<std::string>& objects, unsigned refSize, std::uint64_t top = 0,
                   std::uint64_t countOverride = 0) {
    // The layout is the "bplist00" header, then the objects back to back, then one 8-byte offset
    // per object, then a 32-byte trailer. The trailer holds six zero bytes, the offset size, the
    // reference size, the object count, the top object index and the table offset.
    std::string out = "bplist00";
    std::vector<std::uint64_t> offsets;
    for (const auto& object : objects) {
        offsets.push_back(out.size());
        out += object;
    }
    std::uint64_t table = out.size();
    // put writes the low `size` bytes of v, most significant first; put(0x0102, 2) appends 0x01
    // and then 0x02.
    auto put = [&](std::uint64_t v, unsigned size) {
        for (unsigned i = size; i-- > 0;) out += static_cast<char>(v >> (8 * i));
    };
    for (auto offset : offsets) put(offset, 8);
    out += std::string(6, '\0');
    out += static_cast<char>(8);
    out += static_cast<char>(refSize);
    // A non-zero countOverride replaces the real object count, so the trailer can claim objects
    // that are not there.
    put(countOverride ? countOverride : objects.size(), 8);
    put(top, 8);
    put(table, 8);
    return out;
}

// Uses the same big-endian form as put; ref(400, 2) gives the bytes 0x01 and 0x90.
std::string ref(std::uint64_t index, unsigned size) {
    std::string out;
    for (unsigned i = size; i-- > 0;) out += static_cast<char>(index >> (8 * i));
    return out;
}

// An array object of `refs` (all of `size` bytes).
std::string arrayObject(const std::vector<std::uint64_t>& refs, unsigned size) {
    std::string out;
    // Fewer than 15 references fit in the low four bits of the 0xA0 marker. Larger counts use
    // 0xAF, then a 0x12 marker, then the count in 4 bytes.
    if (refs.size() < 15) {
        out += static_cast<char>(0xA0 | refs.size());
    } else {
        out += '\xAF';
        out += '\x12';
        out += ref(refs.size(), 4);
    }
    for (auto r : refs) out += ref(r, size);
    return out;
}

// Each value is wrapped in a dictionary under "value". The binary round trip must give an equal
// value with the same debugDescription; the XML round trip is checked only where `xml` is true.
TEST(PropertyListTest, EveryValueKindReadsBackUnchangedInBothForms) {
    struct Case {
        const char* name;
        Value value;
        bool xml;  // whether the XML form carries it exactly
    };
    // Cases marked false are checked only in binary form: NULs in text or in a key, a lone
    // surrogate, UIDs, and a date with a fraction.
    const Case cases[] = {
        {"signed minimum", Value(std::numeric_limits<std::int64_t>::min()), true},
        {"signed maximum", Value(std::numeric_limits<std::int64_t>::max()), true},
        {"unsigned maximum", Value(std::numeric_limits<std::uint64_t>::max()), true},
        {"unsigned 2^63", Value(std::uint64_t(1) << 63), true},
        {"small integers", Value(Array{Value(0), Value(-1), Value(255), Value(256), Value(65536), Value(1ll << 32)}),
         true},
        {"reals", Value(Array{Value(0.1), Value(-0.0), Value(1e308), Value(5e-324)}), true},
        {"infinities", Value(Array{Value(HUGE_VAL), Value(-HUGE_VAL)}), true},
        {"text with NUL", Value(std::string("secret.txt\0.zip", 15)), false},
        {"non-ASCII text", Value("中文 ✓ 🎉 é"), true},
        {"lone surrogate", Value(std::string("a\xED\xA0\x80z")), false},
        {"data", Value(Data(std::string(256, '\xFF').data(), 256)), true},
        {"empty data", Value(Data()), true},
        {"UID", KeyedArchiveUID::make(7), false},
        {"UID maximum", KeyedArchiveUID::make(std::numeric_limits<std::uint64_t>::max()), false},
        {"date year 1", Value(utc(1, 1, 1)), true},
        {"date 1932-12-13", Value(utc(1932, 12, 13, 20, 45, 52)), true},
        {"date 2100", Value(utc(2100, 1, 1)), true},
        {"distant future", Value(utc(4001, 1, 1)), true},
        {"date 9999-12-31", Value(utc(9999, 12, 31, 23, 59, 59)), true},
        {"date with a fraction", Value(utc(2100, 6, 1, 12, 30, 15, 0.25)), false},
        {"nested",
         Value(Dictionary{{"a", Value(Array{Value(1), Value(Array{Value(Dictionary{{"b", Value(Array{})}})})})},
                          {"", Value(Dictionary{})},
                          {std::string("k\0ey", 4), Value(true)}}),
         false},
        {"booleans", Value(Array{Value(true), Value(false)}), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Value wrapped(Dictionary{{"value", c.value}});
        auto binary = PropertyList::serialize(wrapped, Format::Binary);
        ASSERT_TRUE(binary);
        std::string error;
        auto back = PropertyList::parse(*binary, &error);
        ASSERT_TRUE(back) << error;
        EXPECT_EQ(*back, wrapped);
        EXPECT_EQ(back->debugDescription(), wrapped.debugDescription());
        if (c.xml) {
            auto xml = PropertyList::serialize(wrapped, Format::XML);
            ASSERT_TRUE(xml);
            auto fromXML = PropertyList::parse(*xml, &error);
            ASSERT_TRUE(fromXML) << error;
            EXPECT_EQ(*fromXML, wrapped);
        }
    }
}

TEST(PropertyListTest, NotANumberAndTheKindsOfNumbersSurvive) {
    // NaN never equals itself, so it is checked with isnan instead of by comparison. The plain 5
    // at index 2 must still read back as Integer.
    for (auto format : {Format::Binary, Format::XML}) {
        auto bytes = PropertyList::serialize(Value(Array{Value(NAN), Value(std::uint64_t(5)), Value(5)}), format);
        ASSERT_TRUE(bytes);
        auto back = PropertyList::parse(*bytes);
        ASSERT_TRUE(back);
        EXPECT_TRUE(std::isnan(*(*back)[0].doubleValue()));
        EXPECT_EQ((*back)[2].kind(), Value::Kind::Integer);
    }
    // Above the signed range an integer stays unsigned, below it signed.
    auto bytes = PropertyList::serialize(Value(Array{Value(std::numeric_limits<std::uint64_t>::max()), Value(-1)}));
    auto back = PropertyList::parse(*bytes);
    EXPECT_EQ((*back)[0].kind(), Value::Kind::Unsigned);
    EXPECT_EQ((*back)[0].exactly<std::uint64_t>(), std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ((*back)[1].exactly<std::int64_t>(), -1);
}

TEST(PropertyListTest, ValuesAPropertyListCannotHoldAreRefused) {
    const Value refused[] = {
        Value(Array{Value()}),
        Value(ObjectPtr(std::make_shared<Object>())),
        Value(std::string("\xFF\xFE")),  // not UTF-8
        Value(Dictionary{{std::string("\xC3"), Value(1)}}),
    };
    // Each value is refused by isPropertyListValue and by both writers.
    for (const auto& value : refused) {
        EXPECT_FALSE(PropertyList::isPropertyListValue(value)) << value.debugDescription();
        EXPECT_FALSE(PropertyList::serialize(value, Format::Binary));
        EXPECT_FALSE(PropertyList::serialize(value, Format::XML));
    }
    // XML has no room for control characters, U+FFFE and U+FFFF, nor for dates outside the years 1 to
    // 9999; the binary form keeps them all.
    for (std::string text : {std::string("a\0b", 3), std::string("a\xEF\xBF\xBF"), std::string("\xEF\xBF\xBE")}) {
        EXPECT_TRUE(PropertyList::serialize(Value(text), Format::Binary));
        EXPECT_FALSE(PropertyList::serialize(Value(text), Format::XML));
        EXPECT_FALSE(PropertyList::serialize(Value(Dictionary{{text, Value(1)}}), Format::XML));
    }
    EXPECT_TRUE(PropertyList::serialize(Value(std::string("\xEF\xBF\xBD")), Format::XML));  // U+FFFD is a character
    // Year 10000 lies past 9999, and a NaN date has no calendar form, so XML refuses both.
    EXPECT_FALSE(PropertyList::serialize(Value(utc(10000, 1, 1)), Format::XML));
    EXPECT_FALSE(PropertyList::serialize(Value(Date::fromReferenceInterval(NAN)), Format::XML));

    // The array starts at one level and is wrapped kMaxDepth + 5 times, which puts it past the
    // limit in both formats.
    Value deep = Value(Array{});
    for (int i = 0; i < PropertyList::kMaxDepth + 5; ++i) deep = Value(Array{deep});
    EXPECT_FALSE(PropertyList::serialize(deep, Format::Binary));
    EXPECT_FALSE(PropertyList::serialize(deep, Format::XML));
}

TEST(PropertyListTest, HostileInputIsRefusedWithoutCrashing) {
    // 100,000 arrays, each holding the next.
    std::vector<std::string> chain;
    // Object i refers to object i + 1 through a 4-byte reference, and the last object is empty,
    // giving 100,001 arrays in all.
    for (std::uint64_t i = 0; i < 100000; ++i) chain.push_back(arrayObject({i + 1}, 4));
    chain.push_back(arrayObject({}, 4));
    // 40 arrays, each holding the next one twice: a trillion values once expanded.
    std::vector<std::string> doubling;
    // Each of the 40 levels refers to the next one twice, so a full expansion would reach 2^40
    // leaves.
    for (std::uint64_t i = 0; i < 40; ++i) doubling.push_back(arrayObject({i + 1, i + 1}, 1));
    doubling.push_back(arrayObject({}, 1));
    // A shared subtree that is shallow on its own but too deep under a second chain.
    std::vector<std::string> sharedDeep;
    // The top object refers to 1 and 400 through 2-byte references. Chain A spans objects 1 to
    // 399, and chain B spans 400 to 799 before joining A at 1, so when reached through B, A lies
    // under 400 more levels.
    sharedDeep.push_back(arrayObject({1, 400}, 2));  // 0: the top: [chain A, chain B]
    for (std::uint64_t i = 1; i < 399; ++i) sharedDeep.push_back(arrayObject({i + 1}, 2));
    sharedDeep.push_back(arrayObject({}, 2));  // 399: the end of chain A
    for (std::uint64_t i = 400; i < 799; ++i) sharedDeep.push_back(arrayObject({i + 1}, 2));
    sharedDeep.push_back(arrayObject({1}, 2));  // 799: chain B ends in chain A
    // The XML input is 200,000 nested arrays inside a plist element.
    std::string xmlDeep = "<plist>" + [] {
        std::string s;
        for (int i = 0; i < 200000; ++i) s += "<array>";
        for (int i = 0; i < 200000; ++i) s += "</array>";
        return s;
    }() + "</plist>";
    // Entity b expands to six copies of a's ten letters. The case expects even this small
    // expansion to be refused.
    std::string laughs =
        "<?xml version=\"1.0\"?><!DOCTYPE plist [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;\">]>"
        "<plist><string>&b;</string></plist>";

    struct Case {
        const char* name;
        std::string bytes;
    };
    // "top object out of range" names index 3 when there is only one object. "object count beyond
    // the table" claims 2^40 objects. "truncated" keeps only the first 20 bytes of an otherwise
    // valid list.
    const Case cases[] = {
        {"binary nested 100,000 deep", bplist(chain, 4)},
        {"binary expanding to a trillion values", bplist(doubling, 1)},
        {"binary shared subtree too deep", bplist(sharedDeep, 2)},
        {"binary array holding itself", bplist({arrayObject({0}, 1)}, 1)},
        {"binary reference out of range", bplist({arrayObject({5}, 1)}, 1)},
        {"binary top object out of range", bplist({"\x09"}, 1, 3)},
        {"binary count beyond the bytes", bplist({"\x5F\x13\x7F\xFF\xFF\xFF\xFF\xFF\xFF\xFF"}, 1)},
        {"binary object count beyond the table", bplist({"\x09"}, 1, 0, 1ull << 40)},
        {"binary integer beyond 64 bits",
         bplist({std::string("\x14\x00\x00\x00\x00\x00\x00\x00\x01", 9) + std::string(8, '\0')}, 1)},
        {"binary key that is not a text", bplist({"\xD1\x01\x01", "\x10\x01"}, 1)},
        {"binary null object", bplist({std::string(1, '\0')}, 1)},
        {"binary truncated", bplist({"\x09"}, 1).substr(0, 20)},
        {"binary header alone", "bplist00"},
        {"XML nested 200,000 deep", xmlDeep},
        {"XML entity expansion", laughs},
        {"XML unknown element", "<plist><script/></plist>"},
        {"XML value without key", "<plist><dict><string>a</string></dict></plist>"},
        {"XML key without value", "<plist><dict><key>a</key></dict></plist>"},
        {"XML integer out of range", "<plist><integer>18446744073709551616</integer></plist>"},
        {"XML date out of range", "<plist><date>2001-02-30T00:00:00Z</date></plist>"},
        {"XML bad data", "<plist><data>@@@@</data></plist>"},
        {"XML truncated", "<?xml version=\"1.0\"?><plist><dict><key>trunc"},
        {"XML NUL reference", "<plist><string>a&#0;b</string></plist>"},
        {"empty", ""},
    };
    for (const auto& c : cases) {
        std::string error;
        // Every refusal must also come with an error text.
        EXPECT_FALSE(PropertyList::parse(std::string_view(c.bytes), &error)) << c.name;
        EXPECT_FALSE(error.empty()) << c.name;
    }
}

TEST(PropertyListTest, SharedObjectsAreReadOnceAndUnusualButValidFormsAreRead) {
    // One text shared by many entries, a 32-bit real, a set (read as a list), a 2-byte UID.
    auto bytes = bplist({arrayObject({1, 1, 1, 2, 3, 4}, 1), "\x51x", std::string("\x22\x3F\xC0\x00\x00", 5),
                         std::string("\xC2\x01\x01", 3), std::string("\x81\x01\x00", 3)},
                        1);
    std::string error;
    auto value = PropertyList::parse(std::string_view(bytes), &error);
    ASSERT_TRUE(value) << error;
    EXPECT_EQ(*value, Value(Array{Value("x"), Value("x"), Value("x"), Value(1.5), Value(Array{Value("x"), Value("x")}),
                                  KeyedArchiveUID::make(256)}));
    // XML integers may be hexadecimal or signed; reals may be spelled out.
    auto xml = PropertyList::parse(std::string_view(
        "<plist><array><integer>0x10</integer><integer> -5 </integer><real>+inf</real><real>-infinity</real>"
        "<data>\n\tAAEC\n\tAw==\n</data><dict><key>CF$UID</key><integer>3</integer></dict></array></plist>"));
    ASSERT_TRUE(xml);
    EXPECT_EQ(*xml, Value(Array{Value(16), Value(-5), Value(HUGE_VAL), Value(-HUGE_VAL),
                                Value(Data(std::string("\x00\x01\x02\x03", 4).data(), 4)),
                                Value(Dictionary{{"CF$UID", Value(3)}})}));
}

TEST(DateTest, CalendarFormCoversEveryYearAndRefusesWhatHasNone) {
    struct Case {
        double sinceReference;
        const char* description;
    };
    // The reference date is 2001-01-01. -63113904000 seconds reaches year 1, and -0.5 falls in the
    // previous second, shown as 23:59:59. NaN, infinity and 1e300 have no calendar form and print
    // as "<date …>".
    const Case cases[] = {
        {0, "2001-01-01 00:00:00 +0000"},
        {-63113904000.0, "0001-01-01 00:00:00 +0000"},
        {-0.5, "2000-12-31 23:59:59 +0000"},
        {NAN, "<date nan>"},
        {HUGE_VAL, "<date inf>"},
        {1e300, "<date 1e+300>"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Date::fromReferenceInterval(c.sinceReference).description(), c.description) << c.sinceReference;
    }
    EXPECT_EQ(utc(4001, 1, 1).description(), "4001-01-01 00:00:00 +0000");
    EXPECT_EQ(utc(9999, 12, 31, 23, 59, 59).description(), "9999-12-31 23:59:59 +0000");
    EXPECT_EQ(utc(2100, 1, 1).timeIntervalSince1970(), 4102444800.0);
    EXPECT_EQ(utc(1, 1, 1).timeIntervalSinceReferenceDate(), -63113904000.0);
    // Only month, day and year are set on `bad`. By the Gregorian rule, 2100 is divisible by 100
    // but not by 400, so it has no February 29, while 2000 does.
    Date::UTCComponents bad;
    bad.month = 2;
    bad.day = 29;
    bad.year = 2100;  // not a leap year
    EXPECT_FALSE(Date::fromUTCComponents(bad));
    bad.year = 2000;
    EXPECT_TRUE(Date::fromUTCComponents(bad));
    // A NaN date has no UTC components.
    EXPECT_FALSE(Date::fromReferenceInterval(NAN).utcComponents());
}

TEST(ValueTest, ExactConversionRefusesWhatDoesNotFit) {
    struct Case {
        double real;
        bool fitsInt64, fitsUInt64, fitsUInt8;
    };
    // 2^63 fits uint64 but not int64, and -2^63 fits int64 exactly. 9223372036854774784 is 2^63 -
    // 1024, the nearest double below 2^63. Fractions, NaN and infinities fit no integer type.
    const Case cases[] = {
        {9223372036854775808.0, false, true, false},  // 2^63
        {9223372036854774784.0, true, true, false},   // the largest real below 2^63
        {-9223372036854775808.0, true, false, false},
        {18446744073709551616.0, false, false, false},  // 2^64
        {255.0, true, true, true},
        {256.0, true, true, false},
        {-1.0, true, false, false},
        {1.5, false, false, false},
        {NAN, false, false, false},
        {HUGE_VAL, false, false, false},
        {-HUGE_VAL, false, false, false},
    };
    for (const auto& c : cases) {
        Value value(c.real);
        EXPECT_EQ(value.exactly<std::int64_t>().has_value(), c.fitsInt64) << c.real;
        EXPECT_EQ(value.exactly<std::uint64_t>().has_value(), c.fitsUInt64) << c.real;
        EXPECT_EQ(value.exactly<std::uint8_t>().has_value(), c.fitsUInt8) << c.real;
    }
}

TEST(URLTest, PortIsAbsentWhenItIsNotANumber) {
    struct Case {
        const char* text;
        std::optional<int> port;
    };
    // Non-digit or empty text after the colon gives no port, while "a]:80" still gives 80. In a
    // bracketed IPv6 host, the colons inside the brackets are not taken as the port separator.
    const Case cases[] = {
        {"http://a]:b", std::nullopt}, {"http://a]:", std::nullopt},     {"http://a]:80", 80},
        {"http://[::1]:8080/x", 8080}, {"http://[::1]/x", std::nullopt}, {"http://host:65535", 65535},
        {"http://host", std::nullopt},
    };
    for (const auto& c : cases) {
        auto url = URL::parse(c.text);
        ASSERT_TRUE(url) << c.text;
        EXPECT_EQ(url->port(), c.port) << c.text;
    }
}

}  // namespace

TEST(PropertyLists, RoundTripAndGarbage) {
    // The dictionary mixes integers, a real, text, a boolean, data and a date, and must round-trip
    // through both formats.
    Value value(Dictionary{{"a", Value(Array{Value(1), Value(-2), Value(2.5), Value("x"), Value(true)})},
                           {"d", Value(Data::fromString("\x01\x02"))},
                           {"t", Value(Date::fromReferenceInterval(86400))}});
    for (auto format : {PropertyList::Format::XML, PropertyList::Format::Binary}) {
        auto bytes = PropertyList::serialize(value, format);
        ASSERT_TRUE(bytes);
        EXPECT_EQ(PropertyList::parse(*bytes), value);
    }
    // With the default format, a list holding an empty Value cannot be written. Truncated XML and
    // garbage after the binary header are both refused.
    EXPECT_FALSE(PropertyList::serialize(Value(Array{Value()})));
    EXPECT_FALSE(PropertyList::parse(std::string_view("<?xml version=\"1.0\"?><plist><dict><key>a")));
    EXPECT_FALSE(PropertyList::parse(std::string_view("bplist00garbage")));
}
