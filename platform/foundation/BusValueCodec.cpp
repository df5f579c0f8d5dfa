/*
 * Converts property-list Values to and from D-Bus message bodies through sd-bus.
 * appendNotification writes a name, a flag saying whether user info is present, and an a{sv}
 * dictionary, and readNotification reads them back in that order. Writer walks dictionaries and
 * arrays recursively: signatureOf picks a wire type for each value, and entries that cannot be
 * sent are recorded by path in `leftOut` rather than failing the message. Reader maps each D-Bus
 * type back onto a Value kind, turns ("date", seconds) structs back into dates and drops what has
 * no property-list form. Both sides count container nesting against kMaxNesting.
 */
#include "platform/foundation/BusValueCodec.h"

#include <systemd/sd-bus.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "platform/foundation/URL.h"

namespace platform::buscodec {

namespace {

// D-Bus strings must be valid UTF-8 without NUL; an embedded NUL would also be cut off by
// `c_str()`.
bool isCarriableText(const std::string& text) { return text.find('\0') == std::string::npos && isValidUTF8(text); }

bool isContainer(const Value& value) {
    return value.kind() == Value::Kind::Array || value.kind() == Value::Kind::Dictionary;
}

// The D-Bus signature of a value inside a variant at nesting `depth` (that of the container holding
// it); empty when it cannot go on the wire.
std::string signatureOf(const Value& value, std::size_t depth) {
    // A container here would sit at `depth + 1`; past kMaxNesting it gets no signature and is left
    // out. Scalars are never limited.
    if (isContainer(value) && depth + 1 > kMaxNesting) return {};
    switch (value.kind()) {
        case Value::Kind::Bool: return "b";
        case Value::Kind::Integer: return "x";
        case Value::Kind::Unsigned:
            // Unsigned values that fit go out as signed "x"; only values above INT64_MAX, such as
            // 2^63, need "t".
            return *value.exactly<std::uint64_t>() <=
                           static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
                       ? "x"
                       : "t";
        case Value::Kind::Real: return "d";
        case Value::Kind::String: return isCarriableText(*value.string()) ? "s" : "";
        case Value::Kind::Data: return "ay";
        // A date outside the carriable range is left out rather than sent.
        case Value::Kind::Date: return isCarriableDate(*value.date()) ? "(sd)" : "";
        case Value::Kind::Array: return "av";
        case Value::Kind::Dictionary: return "a{sv}";
        default: return {};
    }
}

class Writer {
public:
    Writer(sd_bus_message* message, std::vector<std::string>& leftOut) : m_(message), leftOut_(leftOut) {}

    // `depth` is the nesting of the dictionary itself.
    int dictionary(const Dictionary& dictionary, const std::string& path, std::size_t depth) {
        int r = sd_bus_message_open_container(m_, 'a', "{sv}");
        if (r < 0) return r;
        for (const auto& [key, value] : dictionary) {
            // Paths name skipped entries: a key "b" inside "a" is "a.b", and an array element is
            // "list[2]".
            std::string here = path.empty() ? key : path + "." + key;
            std::string signature = signatureOf(value, depth);
            // A skipped entry is only recorded; the rest of the dictionary is still written.
            if (signature.empty() || !isCarriableText(key)) {
                leftOut_.push_back(here);
                continue;
            }
            // The calls must nest in this order: open the entry, key, variant, close the entry.
            if ((r = sd_bus_message_open_container(m_, 'e', "sv")) < 0) return r;
            if ((r = sd_bus_message_append_basic(m_, 's', key.c_str())) < 0) return r;
            if ((r = variant(value, signature, here, depth)) < 0) return r;
            if ((r = sd_bus_message_close_container(m_)) < 0) return r;
        }
        // Closes the 'a' opened at the start.
        return sd_bus_message_close_container(m_);
    }

private:
    int array(const Array& array, const std::string& path, std::size_t depth) {
        int r = sd_bus_message_open_container(m_, 'a', "v");
        if (r < 0) return r;
        for (std::size_t i = 0; i < array.size(); ++i) {
            // `i` counts positions in the source array, so a recorded path stays correct after
            // earlier elements are skipped.
            std::string here = path + "[" + std::to_string(i) + "]";
            std::string signature = signatureOf(array[i], depth);
            if (signature.empty()) {
                leftOut_.push_back(here);
                continue;
            }
            if ((r = variant(array[i], signature, here, depth)) < 0) return r;
        }
        return sd_bus_message_close_container(m_);
    }

    // A value held by a container at nesting `depth`, with the signature chosen for it.
    int variant(const Value& value, const std::string& signature, const std::string& path, std::size_t depth) {
        // The variant's declared signature must match what `contents` appends, so both come from
        // the same signatureOf result.
        int r = sd_bus_message_open_container(m_, 'v', signature.c_str());
        if (r < 0) return r;
        if ((r = contents(value, signature, path, depth)) < 0) return r;
        return sd_bus_message_close_container(m_);
    }

    int contents(const Value& value, const std::string& signature, const std::string& path, std::size_t depth) {
        switch (value.kind()) {
            case Value::Kind::Bool: {
                int v = *value.boolValue() ? 1 : 0;
                return sd_bus_message_append_basic(m_, 'b', &v);
            }
            case Value::Kind::Integer:
            case Value::Kind::Unsigned:
                // "t" is chosen only for an Unsigned value above INT64_MAX; every other integer
                // was given "x" and fits `std::int64_t`.
                if (signature == "t") {
                    std::uint64_t v = *value.exactly<std::uint64_t>();
                    return sd_bus_message_append_basic(m_, 't', &v);
                } else {
                    std::int64_t v = *value.exactly<std::int64_t>();
                    return sd_bus_message_append_basic(m_, 'x', &v);
                }
            case Value::Kind::Real: {
                double v = *value.exactly<double>();
                return sd_bus_message_append_basic(m_, 'd', &v);
            }
            case Value::Kind::String: return sd_bus_message_append_basic(m_, 's', value.string()->c_str());
            case Value::Kind::Data: {
                const auto& data = *value.data();
                return sd_bus_message_append_array(m_, 'y', data.data(), data.size());
            }
            case Value::Kind::Date:
                // A Date travels as the struct ("date", seconds since 1970), which Reader
                // recognises by its label.
                return sd_bus_message_append(m_, "(sd)", "date", value.date()->timeIntervalSince1970());
            // Nested containers are one level deeper than the value holding them.
            case Value::Kind::Array: return array(*value.array(), path, depth + 1);
            case Value::Kind::Dictionary: return dictionary(*value.dictionary(), path, depth + 1);
            // Any other kind yields -EINVAL, which aborts the whole message.
            default: return -EINVAL;
        }
    }

    sd_bus_message* m_;
    std::vector<std::string>& leftOut_;
};

class Reader {
public:
    explicit Reader(sd_bus_message* message) : m_(message) {}

    // Reads the next complete value held by a container at nesting `depth`. Answers 0 at the end of
    // the enclosing container and <0 on error; leaves `out` absent for what has no property-list form.
    int value(Value& out, std::size_t depth) {
        // Cleared first, so an absent `out` tells the caller the item had no property-list form.
        out = Value();
        char type;
        const char* contents = nullptr;
        int r = sd_bus_message_peek_type(m_, &type, &contents);
        // 0 means the enclosing container has no more items.
        if (r <= 0) return r;
        switch (type) {
            // Every narrower integer type is widened to a signed Integer.
            case 'y': return integer<std::uint8_t>(type, out);
            case 'n': return integer<std::int16_t>(type, out);
            case 'q': return integer<std::uint16_t>(type, out);
            case 'i': return integer<std::int32_t>(type, out);
            case 'u': return integer<std::uint32_t>(type, out);
            case 'x': return integer<std::int64_t>(type, out);
            case 'b': {
                int v = 0;
                if ((r = sd_bus_message_read_basic(m_, type, &v)) < 0) return r;
                out = Value(v != 0);
                return 1;
            }
            case 't': {
                std::uint64_t v = 0;
                if ((r = sd_bus_message_read_basic(m_, type, &v)) < 0) return r;
                // Mirrors the writer: a "t" within int64 range becomes a signed Integer, and only
                // larger values stay unsigned.
                if (v <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
                    out = Value(static_cast<std::int64_t>(v));
                else
                    out = Value(v);
                return 1;
            }
            case 'd': {
                double v = 0;
                if ((r = sd_bus_message_read_basic(m_, type, &v)) < 0) return r;
                out = Value(v);
                return 1;
            }
            // Object paths and type signatures are read as plain strings.
            case 's':
            case 'o':
            case 'g': {
                const char* v = nullptr;
                if ((r = sd_bus_message_read_basic(m_, type, &v)) < 0) return r;
                out = Value(std::string(v ? v : ""));
                return 1;
            }
            case 'v': {
                // A variant is unwrapped, so its content appears directly in its place.
                if ((r = sd_bus_message_enter_container(m_, 'v', contents)) < 0) return r;
                if ((r = value(out, depth)) < 0) return r;
                if ((r = sd_bus_message_exit_container(m_)) < 0) return r;
                return 1;
            }
            case 'a': {
                // Byte arrays become Data before the depth check, since Data is a leaf in the
                // property list.
                if (std::strcmp(contents, "y") == 0) {
                    const void* bytes = nullptr;
                    std::size_t size = 0;
                    if ((r = sd_bus_message_read_array(m_, 'y', &bytes, &size)) < 0) return r;
                    out = Value(Data(bytes, size));
                    return 1;
                }
                // A too-deep container is skipped whole; returning 1 with `out` absent lets the
                // caller drop it and go on.
                if (depth + 1 > kMaxNesting) return skip();
                if ((r = sd_bus_message_enter_container(m_, 'a', contents)) < 0) return r;
                // An array whose element type starts with '{' is a dictionary.
                if (contents[0] == '{') {
                    Dictionary dictionary;
                    if ((r = dictionaryBody(dictionary, depth + 1)) < 0) return r;
                    out = Value(std::move(dictionary));
                } else {
                    Array array;
                    if ((r = members(array, depth + 1)) < 0) return r;
                    out = Value(std::move(array));
                }
                if ((r = sd_bus_message_exit_container(m_)) < 0) return r;
                return 1;
            }
            case 'r': {
                // A two-field (sd) struct may be a date, which is a leaf, so it is read even past
                // the depth limit.
                bool maybeDate = std::strcmp(contents, "sd") == 0;
                if (!maybeDate && depth + 1 > kMaxNesting) return skip();
                if ((r = sd_bus_message_enter_container(m_, 'r', contents)) < 0) return r;
                Array fields;
                if ((r = members(fields, depth + 1)) < 0) return r;
                if ((r = sd_bus_message_exit_container(m_)) < 0) return r;
                // Only ("date", x) becomes a Date; other (sd) structs become two-element arrays. A
                // date outside the carriable range leaves `out` absent, so it is dropped.
                if (maybeDate && fields.size() == 2 && fields[0].string() && *fields[0].string() == "date") {
                    Date date = Date::fromUnixTime(*fields[1].exactly<double>());
                    if (isCarriableDate(date)) out = Value(date);
                } else {
                    out = Value(std::move(fields));
                }
                return 1;
            }
            default:
                // Unix descriptors and anything newer.
                return skip();
        }
    }

private:
    template <class T>
    int integer(char type, Value& out) {
        // Every type used here fits `std::int64_t`, so the widening below loses nothing.
        T v{};
        int r = sd_bus_message_read_basic(m_, type, &v);
        if (r < 0) return r;
        out = Value(static_cast<std::int64_t>(v));
        return 1;
    }

    // Consumes the whole current item, however complex, and reports success so the walk continues.
    int skip() {
        int r = sd_bus_message_skip(m_, nullptr);
        return r < 0 ? r : 1;
    }

    // The elements of an entered array or struct; those without a property-list form are dropped.
    int members(Array& array, std::size_t depth) {
        // Runs until the container ends (0) or an error (<0); either is passed straight up.
        while (true) {
            Value element;
            int r = value(element, depth);
            if (r <= 0) return r;
            if (!element.isAbsent()) array.push_back(std::move(element));
        }
    }

    int dictionaryBody(Dictionary& dictionary, std::size_t depth) {
        while (true) {
            char type;
            const char* contents = nullptr;
            int r = sd_bus_message_peek_type(m_, &type, &contents);
            if (r <= 0) return r;
            if ((r = sd_bus_message_enter_container(m_, 'e', contents)) < 0) return r;
            Value key, element;
            if ((r = value(key, depth)) < 0) return r;
            if ((r = value(element, depth)) < 0) return r;
            if ((r = sd_bus_message_exit_container(m_)) < 0) return r;
            std::optional<std::string> text;
            if (const std::string* s = key.string())
                text = *s;
            else if (key.kind() == Value::Kind::Integer || key.kind() == Value::Kind::Unsigned)
                text = key.description();
            // String keys are kept; integer keys become their text, and any other key drops the
            // entry. A repeated key keeps the last value.
            if (text && !element.isAbsent()) dictionary.insert_or_assign(*text, std::move(element));
        }
    }

    sd_bus_message* m_;
};

}  // namespace

bool isCarriableDate(const Date& date) {
    double seconds = date.timeIntervalSince1970();
    // The finite check excludes NaN and infinities before the range test.
    return std::isfinite(seconds) && seconds >= kEarliestDate && seconds <= kLatestDate;
}

int appendNotification(sd_bus_message* message, const std::string& name, const std::optional<Dictionary>& userInfo,
                       std::vector<std::string>& leftOut) {
    // Fails before anything is appended, so the message is left untouched.
    if (!isCarriableText(name)) return -EINVAL;
    int r = sd_bus_message_append_basic(message, 's', name.c_str());
    if (r < 0) return r;
    // The flag lets the reader tell absent user info from an empty dictionary; a dictionary, empty
    // if need be, is always written after it.
    int has = userInfo ? 1 : 0;
    if ((r = sd_bus_message_append_basic(message, 'b', &has)) < 0) return r;
    static const Dictionary kEmpty;
    // The top dictionary counts as nesting level 1.
    r = Writer(message, leftOut).dictionary(userInfo ? *userInfo : kEmpty, "", 1);
    return r < 0 ? r : 0;
}

std::optional<DecodedNotification> readNotification(sd_bus_message* message) {
    const char* name = nullptr;
    // An empty or unreadable name makes the whole message unreadable.
    if (sd_bus_message_read_basic(message, 's', &name) <= 0 || !name) return std::nullopt;
    DecodedNotification decoded{name, std::nullopt};
    char type;
    // A body holding only the name decodes as a notification without user info.
    if (sd_bus_message_peek_type(message, &type, nullptr) <= 0 || type != 'b') return decoded;
    int has = 0;
    if (sd_bus_message_read_basic(message, 'b', &has) < 0) return std::nullopt;
    Value info;
    if (Reader(message).value(info, 0) < 0) return std::nullopt;
    // With the flag set but no dictionary read, the user info is an empty dictionary; with the
    // flag clear, whatever was read is ignored.
    if (has) {
        if (const Dictionary* dictionary = info.dictionary())
            decoded.userInfo = *dictionary;
        else
            decoded.userInfo = Dictionary();
    }
    return decoded;
}

}  // namespace platform::buscodec
