// The bus codec on its own: values written into a message and read back from it, without a bus
// daemon (a message only needs a started connection to be built and sealed).

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>

#include "platform/foundation/BusValueCodec.h"
#include "platform/foundation/detail/SdBus.h"

using namespace platform;
namespace codec = platform::buscodec;

namespace {

// A connection that never reaches a peer: enough to make messages.
class OfflineBus {
public:
    // Starts an sd-bus connection on one end of a Unix socket pair, keeping the other end open but
    // never reading it, so no bus daemon is involved. If any step fails, `bus_` is left empty;
    // `newMessage` then returns null, and the fixture's SetUp fails on that.
    OfflineBus() {
        int fds[2];
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return;
        // The peer end keeps the socket connected for the object's lifetime, and the destructor
        // closes it.
        peer_ = fds[1];
        sd_bus* raw = nullptr;
        if (sd_bus_new(&raw) < 0) return;
        bus_.reset(raw);
        // One descriptor serves for both input and output; if setting it or starting the
        // connection fails, the connection is dropped.
        if (sd_bus_set_fd(raw, fds[0], fds[0]) < 0 || sd_bus_start(raw) < 0) bus_.reset();
    }
    ~OfflineBus() {
        bus_.reset();
        if (peer_ >= 0) close(peer_);
    }
    OfflineBus(const OfflineBus&) = delete;
    OfflineBus& operator=(const OfflineBus&) = delete;

    // Returns a new signal message on the offline connection, or null when there is no started
    // connection. The path, interface and member are fixed, since the tests only look at the body.
    detail::SdBusMessagePtr newMessage() {
        sd_bus_message* raw = nullptr;
        if (!bus_ ||
            sd_bus_message_new_signal(bus_.get(), &raw, "/org/xqkit/Test", "org.xqkit.Test", "Notification") < 0)
            return nullptr;
        return detail::SdBusMessagePtr(raw);
    }
    // Seals a written message and puts it back at its start, as a received one is.
    static bool seal(sd_bus_message* message) {
        // The counter is incremented before use, so the first cookie is 1; the && means a message
        // is rewound only when sealing succeeded.
        return sd_bus_message_seal(message, ++cookie_, 0) >= 0 && sd_bus_message_rewind(message, 1) >= 0;
    }

private:
    // Closed without flushing: nothing is sent, and the peer never answers.
    struct Closer {
        void operator()(sd_bus* bus) const { sd_bus_close_unref(bus); }
    };
    std::unique_ptr<sd_bus, Closer> bus_;
    int peer_ = -1;
    // The counter is shared by every OfflineBus, so cookies keep rising for the whole test
    // program.
    static inline std::uint64_t cookie_ = 0;
};

// `levels` arrays inside one another, the innermost empty.
Value nestedArrays(std::size_t levels) {
    // The empty array is the first level, and each pass wraps it once more: 3 levels give [[[]]].
    // Asking for 0 levels also gives [].
    Value value = Array{};
    for (std::size_t i = 1; i < levels; ++i) value = Array{value};
    return value;
}

Value nestedDictionaries(std::size_t levels) {
    Value value = Dictionary{};
    // The same layering with dictionaries, each outer level holding the inner one under "d": 2
    // levels give {"d": {}}.
    for (std::size_t i = 1; i < levels; ++i) value = Dictionary{{"d", value}};
    return value;
}

// Builds the key path of the deepest value that survives a cut, such as "[0]" three times after
// "v" for v[0][0][0].
std::string repeated(const std::string& part, std::size_t times) {
    std::string text;
    for (std::size_t i = 0; i < times; ++i) text += part;
    return text;
}

class BusValueCodecTest : public ::testing::Test {
protected:
    // A fatal failure in SetUp skips the test body, so no test runs without a working message
    // source.
    void SetUp() override { ASSERT_TRUE(bus.newMessage()) << "cannot make a message without a bus"; }

    // Writes {"v": value} and reads it back.
    struct RoundTrip {
        int status = 0;
        std::vector<std::string> leftOut;
        std::optional<codec::DecodedNotification> decoded;
    };
    // Encodes the notification, collects the key paths the encoder leaves out, then seals and
    // decodes the message. On a negative status it returns early, so `decoded` stays empty and
    // only `status` means anything.
    RoundTrip roundTrip(const std::string& name, const std::optional<Dictionary>& userInfo) {
        RoundTrip result;
        auto message = bus.newMessage();
        result.status = codec::appendNotification(message.get(), name, userInfo, result.leftOut);
        if (result.status < 0) return result;
        EXPECT_TRUE(OfflineBus::seal(message.get()));
        result.decoded = codec::readNotification(message.get());
        return result;
    }

    // A hand-made message: the name, then whatever `body` appends.
    std::optional<codec::DecodedNotification> read(const std::function<void(sd_bus_message*)>& body) {
        // This path skips appendNotification, so tests can build bodies the encoder never writes;
        // the results of the appends are not checked here.
        auto message = bus.newMessage();
        sd_bus_message_append(message.get(), "s", "n");
        body(message.get());
        EXPECT_TRUE(OfflineBus::seal(message.get()));
        return codec::readNotification(message.get());
    }

    OfflineBus bus;
};

// A whole-seconds value plus a quarter second is exactly representable as a double, so a date made
// from it must come back equal, not merely close.
constexpr double kDateSeconds = 1765400000.25;

// One row of the round-trip table: the value sent under "v", the value that must come back, and
// the key paths the encoder must report as left out.
struct KindCase {
    const char* label;
    Value sent;
    Value received;                    // absent: left out
    std::vector<std::string> leftOut;  // key paths reported
};

}  // namespace

TEST_F(BusValueCodecTest, EveryKindRoundTripsOrIsLeftOutWithItsPath) {
    const auto url = URL::parse("https://example.com").value();
    // A plain shared Object is a kind of value the codec has no encoding for, so it must be left
    // out and its path reported.
    const Value object = Value(std::make_shared<Object>());
    // Rows probe each kind at its edges: text that is empty, contains a NUL or is not UTF-8; both
    // signed extremes and unsigned values past the signed range; infinity; empty and zero-filled
    // data; dates at, and one second beyond, kEarliestDate and kLatestDate, plus NaN and infinite
    // dates; URLs and objects; and dictionary keys with a NUL or a stray UTF-8 byte. Nesting
    // beyond kMaxNesting - 1 levels under "v" is cut at that depth, and one path to the cut is
    // reported, even for 10000 levels.
    const std::vector<KindCase> cases = {
        {"text", "héllo 🙂", "héllo 🙂", {}},
        {"empty text", "", "", {}},
        {"text with a NUL", std::string("a\0b", 3), Value(), {"v"}},
        {"text not UTF-8", std::string("\xff\xfe"), Value(), {"v"}},
        {"true", true, true, {}},
        {"false", false, false, {}},
        {"zero", 0, 0, {}},
        {"smallest integer", std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::min(), {}},
        {"largest integer", std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::int64_t>::max(), {}},
        {"small unsigned", std::uint64_t{5}, 5, {}},
        {"unsigned past the signed range", std::uint64_t{1} << 63, std::uint64_t{1} << 63, {}},
        {"largest unsigned", std::numeric_limits<std::uint64_t>::max(), std::numeric_limits<std::uint64_t>::max(), {}},
        {"real", 2.5, 2.5, {}},
        {"infinite real", std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity(), {}},
        {"empty data", Data(), Data(), {}},
        {"data with zero bytes",
         Data::fromString(std::string("\0\1\0", 3)),
         Data::fromString(std::string("\0\1\0", 3)),
         {}},
        {"date", Date::fromUnixTime(kDateSeconds), Date::fromUnixTime(kDateSeconds), {}},
        {"first date", Date::fromUnixTime(codec::kEarliestDate), Date::fromUnixTime(codec::kEarliestDate), {}},
        {"last date", Date::fromUnixTime(codec::kLatestDate), Date::fromUnixTime(codec::kLatestDate), {}},
        {"year 0", Date::fromUnixTime(codec::kEarliestDate - 1), Value(), {"v"}},
        {"year 10000", Date::fromUnixTime(codec::kLatestDate + 1), Value(), {"v"}},
        {"date NaN", Date::fromUnixTime(std::nan("")), Value(), {"v"}},
        {"date at infinity", Date::fromUnixTime(-std::numeric_limits<double>::infinity()), Value(), {"v"}},
        {"url", url, Value(), {"v"}},
        {"object", object, Value(), {"v"}},
        {"empty array", Array{}, Array{}, {}},
        {"array", Array{"a", 3, Date::fromUnixTime(kDateSeconds)}, Array{"a", 3, Date::fromUnixTime(kDateSeconds)}, {}},
        {"array with what cannot travel",
         Array{1, url, 2, Date::fromUnixTime(std::nan(""))},
         Array{1, 2},
         {"v[1]", "v[3]"}},
        {"empty dictionary", Dictionary{}, Dictionary{}, {}},
        {"dictionary",
         Dictionary{{"a", Array{true}}, {"b", Dictionary{{"c", 1.5}}}},
         Dictionary{{"a", Array{true}}, {"b", Dictionary{{"c", 1.5}}}},
         {}},
        {"dictionary with what cannot travel",
         Dictionary{{"ok", 1}, {std::string("k\0ey", 4), 2}, {"\xc3", 3}, {"u", url}},
         Dictionary{{"ok", 1}},
         {std::string("v.k\0ey", 6), "v.u", "v.\xc3"}},
        // The user information is the first level, so `v` may hold kMaxNesting - 1 more.
        {"arrays as deep as allowed", nestedArrays(codec::kMaxNesting - 1), nestedArrays(codec::kMaxNesting - 1), {}},
        {"arrays one level too deep",
         nestedArrays(codec::kMaxNesting),
         nestedArrays(codec::kMaxNesting - 1),
         {"v" + repeated("[0]", codec::kMaxNesting - 1)}},
        {"dictionaries as deep as allowed",
         nestedDictionaries(codec::kMaxNesting - 1),
         nestedDictionaries(codec::kMaxNesting - 1),
         {}},
        {"dictionaries far too deep",
         nestedDictionaries(10000),
         nestedDictionaries(codec::kMaxNesting - 1),
         {"v" + repeated(".d", codec::kMaxNesting - 1)}},
    };
    for (const auto& c : cases) {
        // Each value is sent under "v" with a plain "z" beside it, so a value that is dropped must
        // not take the rest of the dictionary with it.
        auto result = roundTrip("n", Dictionary{{"v", c.sent}, {"z", "after"}});
        ASSERT_EQ(result.status, 0) << c.label;
        ASSERT_TRUE(result.decoded) << c.label;
        EXPECT_EQ(result.decoded->name, "n") << c.label;
        ASSERT_TRUE(result.decoded->userInfo) << c.label;
        Dictionary expected{{"z", "after"}};
        // An absent expected value means "v" must be missing from the decoded dictionary
        // altogether.
        if (!c.received.isAbsent()) expected["v"] = c.received;
        EXPECT_EQ(Value(*result.decoded->userInfo), Value(expected)) << c.label;
        // Paths use .key for dictionary entries and [index] for array elements, and they are
        // compared in order: the array row expects v[1] and v[3], for the URL and the NaN date at
        // those indices.
        EXPECT_EQ(result.leftOut, c.leftOut) << c.label;
    }
}

// A missing user info decodes as nullopt, while an empty dictionary decodes as an empty
// dictionary, so the two stay apart.
TEST_F(BusValueCodecTest, NoUserInformationStaysApartFromAnEmptyOne) {
    auto none = roundTrip("name", std::nullopt);
    ASSERT_TRUE(none.decoded);
    EXPECT_EQ(none.decoded->userInfo, std::nullopt);
    auto empty = roundTrip("name", Dictionary{});
    ASSERT_TRUE(empty.decoded);
    EXPECT_EQ(empty.decoded->userInfo, Dictionary{});
}

TEST_F(BusValueCodecTest, ANameTheBusCannotCarryIsRefused) {
    // A name with an embedded NUL or an invalid UTF-8 lead byte is not a valid bus string, so
    // encoding stops with -EINVAL and nothing is decoded.
    for (const std::string& name : {std::string("a\0b", 3), std::string("\x80name")}) {
        auto result = roundTrip(name, Dictionary{{"a", 1}});
        EXPECT_EQ(result.status, -EINVAL);
    }
    // Newlines, quotes and backslashes are valid text in a bus string, and they come back
    // unchanged.
    auto quoted = roundTrip("line\nbreak 'quote' \\", std::nullopt);
    ASSERT_TRUE(quoted.decoded);
    EXPECT_EQ(quoted.decoded->name, "line\nbreak 'quote' \\");
}

// What other clients may send: dates out of range, structs that are not dates, nesting beyond what we
// write, other integer and text types, or no user information at all.
TEST_F(BusValueCodecTest, ReadingRefusesBadDatesAndDeepNestingFromOtherClients) {
    // Writes a true boolean before the a{sv}, which marks that user info follows, then puts the
    // hand-written variant under key "v" as the only entry.
    auto withValue = [&](const std::function<void(sd_bus_message*)>& value) {
        return read([&](sd_bus_message* m) {
            sd_bus_message_append(m, "b", 1);
            sd_bus_message_open_container(m, 'a', "{sv}");
            sd_bus_message_open_container(m, 'e', "sv");
            sd_bus_message_append(m, "s", "v");
            value(m);
            sd_bus_message_close_container(m);
            sd_bus_message_close_container(m);
        });
    };
    // A date travels as a variant holding a (string, double) struct tagged "date"; this builds one
    // for any number of seconds, in range or not.
    auto date = [](double seconds) {
        return [seconds](sd_bus_message* m) { sd_bus_message_append(m, "v", "(sd)", "date", seconds); };
    };
    struct Case {
        const char* label;
        std::function<void(sd_bus_message*)> value;
        Value expected;  // absent: dropped
    };
    // Out-of-range and non-finite dates are dropped without failing the message. A struct with
    // another tag reads as a two-element array, byte and 16- and 32-bit integers of either sign
    // read as plain integers, and an object path reads as text.
    const std::vector<Case> cases = {
        {"date", date(kDateSeconds), Date::fromUnixTime(kDateSeconds)},
        {"date NaN", date(std::nan("")), Value()},
        {"date at infinity", date(std::numeric_limits<double>::infinity()), Value()},
        {"date far away", date(1e300), Value()},
        {"date before year 1", date(codec::kEarliestDate - 1), Value()},
        {"struct not a date", [](sd_bus_message* m) { sd_bus_message_append(m, "v", "(sd)", "other", 1.0); },
         Array{"other", 1.0}},
        {"small integer types", [](sd_bus_message* m) { sd_bus_message_append(m, "v", "(ynqiu)", 1, -2, 3, -4, 5u); },
         Array{1, -2, 3, -4, 5}},
        {"object path", [](sd_bus_message* m) { sd_bus_message_append(m, "v", "o", "/a/b"); }, "/a/b"},
        {"arrays nested deeper than written",
         [](sd_bus_message* m) {
             // Forty levels, each a variant holding an array of variants, which is deeper than the
             // encoder ever writes; the decoder keeps kMaxNesting - 1 array levels under "v" and
             // drops the rest.
             for (std::size_t i = 0; i < 40; ++i) {
                 sd_bus_message_open_container(m, 'v', "av");
                 sd_bus_message_open_container(m, 'a', "v");
             }
             // Two containers were opened per level, so two are closed per level, innermost first.
             for (std::size_t i = 0; i < 40; ++i) {
                 sd_bus_message_close_container(m);
                 sd_bus_message_close_container(m);
             }
         },
         nestedArrays(codec::kMaxNesting - 1)},
    };
    for (const auto& c : cases) {
        auto decoded = withValue(c.value);
        // Bad values never fail the whole read: the notification and its user info must still come
        // back.
        ASSERT_TRUE(decoded) << c.label;
        ASSERT_TRUE(decoded->userInfo) << c.label;
        Dictionary expected;
        if (!c.expected.isAbsent()) expected["v"] = c.expected;
        EXPECT_EQ(Value(*decoded->userInfo), Value(expected)) << c.label;
    }

    // With only the name written, the message decodes with no user info at all, not an empty one.
    auto nameOnly = read([](sd_bus_message*) {});
    ASSERT_TRUE(nameOnly);
    EXPECT_EQ(nameOnly->name, "n");
    EXPECT_EQ(nameOnly->userInfo, std::nullopt);

    auto message = bus.newMessage();
    // A message that starts with an integer instead of the name string cannot be read at all.
    sd_bus_message_append(message.get(), "i", 7);
    ASSERT_TRUE(OfflineBus::seal(message.get()));
    EXPECT_FALSE(codec::readNotification(message.get()).has_value()) << "no name first";
}
