// Notification user information arriving on the bus: any well-formed message, whatever types another
// client chose (every basic type, variants, arrays, dictionaries with any key type, structs, nested
// deep), is read into property-list values or skipped, and what is read can be written as JSON, as
// `xq-notify observe` prints it. The message is built from the input's bytes with sd-bus itself, so the
// wire format is always valid and the reading of values is what the fuzzer explores.

#include <sys/socket.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "platform/foundation/DistributedNotificationCenter.h"
#include "platform/foundation/JSON.h"
#include "platform/foundation/URL.h"

#if __has_include("platform/foundation/BusValueCodec.h")
#include "platform/foundation/BusValueCodec.h"
#define XQ_FUZZ_BUS_CODEC 1
#else
namespace platform {
// The connection's handler for an arriving notification signal, which reads its values.
int onSignal(sd_bus_message* m, void* userdata, sd_bus_error*);
}  // namespace platform
#endif

using namespace platform;

namespace {

// One value of the message: its D-Bus type and what it holds.
struct Node {
    char type = 's';
    std::int64_t integer = 0;
    double real = 0;
    std::string text;
    std::string signature;       // of the elements of an array, the member of a variant
    std::vector<Node> children;  // array elements, dictionary entries (key, value pairs), struct members
};

std::string signatureOf(const Node& node);

std::string signatureOf(const Node& node) {
    switch (node.type) {
        case 'a': return "a" + node.signature;
        case 'r': {
            std::string inner;
            for (const auto& child : node.children) inner += signatureOf(child);
            return "(" + inner + ")";
        }
        case 'e': return "{" + signatureOf(node.children[0]) + signatureOf(node.children[1]) + "}";
        default: return std::string(1, node.type);
    }
}

constexpr char kBasic[] = {'y', 'b', 'n', 'q', 'i', 'u', 'x', 't', 'd', 's', 'o', 'g'};

Node basic(FuzzedDataProvider& input, char type) {
    Node node;
    node.type = type;
    switch (type) {
        case 'd': node.real = input.ConsumeFloatingPoint<double>(); break;
        case 's': {
            // The bus carries UTF-8 only: keep the ASCII of a text that is not.
            node.text = input.ConsumeRandomLengthString(64);
            if (!isValidUTF8(node.text)) std::erase_if(node.text, [](char c) { return (c & 0x80) != 0; });
            break;
        }
        case 'o':
            node.text = input.ConsumeBool() ? "/" : "/org/x" + std::to_string(input.ConsumeIntegral<std::uint8_t>());
            break;
        case 'g': node.text = input.PickValueInArray({"", "s", "a{sv}", "(sd)", "av", "ay"}); break;
        default: node.integer = input.ConsumeIntegral<std::int64_t>(); break;
    }
    return node;
}

// A value of the given signature (a complete single type), with random contents.
Node ofSignature(FuzzedDataProvider& input, const std::string& signature, int depth);

// A random value; containers only while `depth` allows.
Node anyNode(FuzzedDataProvider& input, int depth) {
    int choice = input.ConsumeIntegralInRange(0, depth > 0 ? 17 : 11);
    if (choice < 12) return basic(input, kBasic[choice]);
    Node node;
    switch (choice) {
        case 12: {  // variant
            node.type = 'v';
            node.children.push_back(anyNode(input, depth - 1));
            node.signature = signatureOf(node.children[0]);
            return node;
        }
        case 13: {  // array of one element type
            node.type = 'a';
            Node first = anyNode(input, depth - 1);
            node.signature = signatureOf(first);
            node.children.push_back(std::move(first));
            for (int n = input.ConsumeIntegralInRange(0, 4); n > 0; --n)
                node.children.push_back(ofSignature(input, node.signature, depth - 1));
            return node;
        }
        case 14:
        case 15: {  // dictionary: a{sv} mostly, else another basic key type
            node.type = 'a';
            char key = choice == 14 ? 's' : kBasic[input.ConsumeIntegralInRange<std::size_t>(0, sizeof kBasic - 1)];
            node.signature = std::string("{") + key + "v}";
            for (int n = input.ConsumeIntegralInRange(0, 4); n > 0; --n)
                node.children.push_back(ofSignature(input, node.signature, depth - 1));
            return node;
        }
        case 16: {  // a date as the center writes it, or a struct of that shape with other contents
            node.type = 'r';
            Node tag = basic(input, 's');
            if (input.ConsumeBool()) tag.text = "date";
            node.children.push_back(std::move(tag));
            node.children.push_back(basic(input, 'd'));
            return node;
        }
        default: {  // any struct
            node.type = 'r';
            for (int n = input.ConsumeIntegralInRange(1, 3); n > 0; --n)
                node.children.push_back(anyNode(input, depth - 1));
            return node;
        }
    }
}

// The length of the first complete type in `signature`.
std::size_t completeTypeLength(const std::string& signature, std::size_t at = 0) {
    char c = signature[at];
    if (c == 'a') return 1 + completeTypeLength(signature, at + 1);
    if (c == '(' || c == '{') {
        char close = c == '(' ? ')' : '}';
        std::size_t i = at + 1;
        while (signature[i] != close) i += completeTypeLength(signature, i);
        return i + 1 - at;
    }
    return 1;
}

Node ofSignature(FuzzedDataProvider& input, const std::string& signature, int depth) {
    char c = signature[0];
    Node node;
    if (c == 'v') {
        node.type = 'v';
        node.children.push_back(anyNode(input, depth - 1));
        node.signature = signatureOf(node.children[0]);
        return node;
    }
    if (c == 'a') {
        node.type = 'a';
        node.signature = signature.substr(1, completeTypeLength(signature, 1));
        for (int n = depth > 0 ? input.ConsumeIntegralInRange(0, 3) : 0; n > 0; --n)
            node.children.push_back(ofSignature(input, node.signature, depth - 1));
        return node;
    }
    if (c == '(' || c == '{') {
        node.type = c == '(' ? 'r' : 'e';
        for (std::size_t i = 1; signature[i] != ')' && signature[i] != '}'; i += completeTypeLength(signature, i))
            node.children.push_back(ofSignature(input, signature.substr(i, completeTypeLength(signature, i)), depth));
        return node;
    }
    return basic(input, c);
}

int append(sd_bus_message* m, const Node& node) {
    switch (node.type) {
        case 'y': {
            std::uint8_t v = static_cast<std::uint8_t>(node.integer);
            return sd_bus_message_append_basic(m, 'y', &v);
        }
        case 'b': {
            int v = node.integer & 1;
            return sd_bus_message_append_basic(m, 'b', &v);
        }
        case 'n': {
            std::int16_t v = static_cast<std::int16_t>(node.integer);
            return sd_bus_message_append_basic(m, 'n', &v);
        }
        case 'q': {
            std::uint16_t v = static_cast<std::uint16_t>(node.integer);
            return sd_bus_message_append_basic(m, 'q', &v);
        }
        case 'i': {
            std::int32_t v = static_cast<std::int32_t>(node.integer);
            return sd_bus_message_append_basic(m, 'i', &v);
        }
        case 'u': {
            std::uint32_t v = static_cast<std::uint32_t>(node.integer);
            return sd_bus_message_append_basic(m, 'u', &v);
        }
        case 'x': {
            std::int64_t v = node.integer;
            return sd_bus_message_append_basic(m, 'x', &v);
        }
        case 't': {
            std::uint64_t v = static_cast<std::uint64_t>(node.integer);
            return sd_bus_message_append_basic(m, 't', &v);
        }
        case 'd': return sd_bus_message_append_basic(m, 'd', &node.real);
        case 's':
        case 'o':
        case 'g': return sd_bus_message_append_basic(m, node.type, node.text.c_str());
        default: break;
    }
    std::string contents = node.type == 'r' || node.type == 'e'
                               ? signatureOf(node).substr(1, signatureOf(node).size() - 2)
                               : node.signature;
    int r = sd_bus_message_open_container(m, node.type, contents.c_str());
    if (r < 0) return r;
    for (const auto& child : node.children)
        if ((r = append(m, child)) < 0) return r;
    return sd_bus_message_close_container(m);
}

sd_bus* bus = nullptr;
#ifndef XQ_FUZZ_BUS_CODEC
std::vector<std::optional<Dictionary>> received;
#endif

using MessagePtr = std::unique_ptr<sd_bus_message, decltype(&sd_bus_message_unref)>;

MessagePtr newSignal() {
    sd_bus_message* raw = nullptr;
    if (sd_bus_message_new_signal(bus, &raw, "/org/xqkit/DistributedNotificationCenter",
                                  "org.xqkit.DistributedNotificationCenter", "Notification") < 0)
        fuzz::fail("no message");
    return MessagePtr(raw, sd_bus_message_unref);
}

// What the receiving side makes of a sealed message: the user information, or nothing when the
// message was refused.
std::optional<std::optional<Dictionary>> read(sd_bus_message* message) {
#ifdef XQ_FUZZ_BUS_CODEC
    auto decoded = buscodec::readNotification(message);
    if (!decoded) return std::nullopt;
    return decoded->userInfo;
#else
    received.clear();
    platform::onSignal(message, &DistributedNotificationCenter::defaultCenter(), nullptr);
    fuzz::require(received.size() == 1, "a notification was not delivered once");
    return received[0];
#endif
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // No session bus: the center reads what it is handed and sends nothing anywhere.
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    ::unsetenv("XDG_RUNTIME_DIR");
    // A connection that only makes messages: one end of a socket pair that nobody answers.
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, pair) != 0) fuzz::fail("socketpair");
    if (sd_bus_new(&bus) < 0 || sd_bus_set_fd(bus, pair[0], pair[0]) < 0 || sd_bus_start(bus) < 0)
        fuzz::fail("no message factory");
#ifndef XQ_FUZZ_BUS_CODEC
    static int observer;
    DistributedNotificationCenter::defaultCenter().addObserver(
        &observer, "",
        [](const std::string&, const std::optional<Dictionary>& userInfo) { received.push_back(userInfo); });
#endif
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    MessagePtr message = newSignal();
    sd_bus_message* raw = message.get();
    // The bus carries a name up to its first NUL, so that is the name the receiving side sees and sends on.
    std::string name = input.ConsumeRandomLengthString(32).c_str();
    int has = input.ConsumeBool();
    Node userInfo = input.ConsumeBool() ? ofSignature(input, "a{sv}", 6) : anyNode(input, 6);
    if (sd_bus_message_append_basic(raw, 's', name.c_str()) < 0) return 0;  // not UTF-8: the bus refuses it
    if (sd_bus_message_append_basic(raw, 'b', &has) < 0 || append(raw, userInfo) < 0) return 0;
    if (sd_bus_message_seal(raw, 1, 0) < 0 || sd_bus_message_rewind(raw, 1) < 0) return 0;

    auto first = read(raw);
    if (!first) return 0;
    fuzz::require(first->has_value() == (has != 0), "user information appeared or vanished");
    if (!*first) return 0;
    std::string json = jsonText(Value(**first));
    fuzz::require(parseJSON(json).has_value(), "user information does not print as JSON");
#ifdef XQ_FUZZ_BUS_CODEC
    // What was read goes out again whole, and reads back the same.
    MessagePtr again = newSignal();
    std::vector<std::string> leftOut;
    fuzz::require(buscodec::appendNotification(again.get(), name, *first, leftOut) >= 0,
                  "a notification cannot be sent on");
    fuzz::require(leftOut.empty(), "values that were read cannot be sent on");
    if (sd_bus_message_seal(again.get(), 2, 0) < 0 || sd_bus_message_rewind(again.get(), 1) < 0)
        fuzz::fail("no message");
    auto second = read(again.get());
    fuzz::require(second && *second && jsonText(Value(**second)) == json, "user information changes when sent on");
#endif
    return 0;
}
