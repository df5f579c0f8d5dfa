// The XML property-list form, read with expat's event parser onto an explicit stack (so nesting costs
// heap, never the call stack) and written directly.

#include <expat.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/foundation/Base64.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/PropertyListText.h"
#include "platform/foundation/URL.h"

namespace platform::PropertyList {

namespace {

// Strips only the four XML white-space characters from both ends, so values may be padded with
// line breaks and indentation.
std::string_view trimmed(std::string_view text) {
    auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    while (!text.empty() && space(text.front())) text.remove_prefix(1);
    while (!text.empty() && space(text.back())) text.remove_suffix(1);
    return text;
}

// An optional sign, then an optional 0x prefix, then a magnitude read into 64 unsigned bits. A
// non-negative value above INT64_MAX stays unsigned, and a negative one reaches down to INT64_MIN.
// "0x" alone is not hex, because its size is not above 2; it is then read in base 10 as "0", and
// the leftover "x" makes it fail.
std::optional<Value> parseInteger(std::string_view text) {
    text = trimmed(text);
    bool negative = false;
    if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    int base = 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    }
    std::uint64_t magnitude = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), magnitude, base);
    // The empty check rejects a bare sign or prefix, and the end check rejects trailing
    // characters; from_chars itself refuses a second sign.
    if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    if (!negative) {
        if (magnitude <= INT64_MAX) return Value(static_cast<std::int64_t>(magnitude));
        return Value(magnitude);
    }
    // Only magnitudes up to 2^63 fit a negative int64. For "-9223372036854775808", 0 - 2^63 wraps
    // to 2^63, and the cast gives INT64_MIN.
    if (magnitude > std::uint64_t(INT64_MAX) + 1) return std::nullopt;
    return Value(static_cast<std::int64_t>(0 - magnitude));
}

std::optional<double> parseReal(std::string_view text) {
    text = trimmed(text);
    // from_chars does not take a leading '+', so it is dropped here. It does read "nan" and "inf",
    // which lets the writer's "nan" read back.
    if (!text.empty() && text[0] == '+') text.remove_prefix(1);
    double value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// "2001-01-01T00:00:00Z", the only form the XML property list writes.
std::optional<Date> parseDate(std::string_view text) {
    text = trimmed(text);
    if (text.size() != 20 || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' ||
        text[16] != ':' || text[19] != 'Z')
        return std::nullopt;
    // Each field must fill its fixed width exactly. The sign check matters because from_chars for
    // int accepts a leading '-'.
    auto field = [&](std::size_t at, std::size_t size, int& out) {
        auto [end, ec] = std::from_chars(text.data() + at, text.data() + at + size, out);
        return ec == std::errc() && end == text.data() + at + size && text[at] != '-' && text[at] != '+';
    };
    int year = 0;
    Date::UTCComponents parts;
    if (!field(0, 4, year) || !field(5, 2, parts.month) || !field(8, 2, parts.day) || !field(11, 2, parts.hour) ||
        !field(14, 2, parts.minute) || !field(17, 2, parts.second))
        return std::nullopt;
    // Whether month, day and the rest are in range is left to Date::fromUTCComponents.
    parts.year = year;
    return Date::fromUTCComponents(parts);
}

// Builds a Value from expat's events. Each opened element pushes a Frame, and each close pops it.
// The finished value is then attached to the parent array or dictionary, or kept as root_. Any
// rule broken inside a handler is recorded through fail, which also stops the parser.
class XMLReader {
public:
    std::optional<Value> read(std::string_view bytes, std::string& error) {
        // The unique_ptr frees the parser on every return path.
        std::unique_ptr<XML_ParserStruct, decltype(&XML_ParserFree)> parser(XML_ParserCreate("UTF-8"), &XML_ParserFree);
        if (!parser) {
            error = "XML property list: out of memory";
            return std::nullopt;
        }
        parser_ = parser.get();
        XML_SetUserData(parser_, this);
        XML_SetElementHandler(parser_, &XMLReader::start, &XMLReader::end);
        XML_SetCharacterDataHandler(parser_, &XMLReader::characters);
        // Entities declared inside the document are refused outright: no expansion tricks.
        XML_SetEntityDeclHandler(parser_, &XMLReader::entityDeclaration);
        bool ok = true;
        while (ok && !bytes.empty()) {
            // XML_Parse takes an int length, so input is fed in pieces of at most 2^30 bytes, none
            // marked final.
            int piece = static_cast<int>(std::min<std::size_t>(bytes.size(), 1 << 30));
            ok = XML_Parse(parser_, bytes.data(), piece, 0) == XML_STATUS_OK;
            bytes.remove_prefix(static_cast<std::size_t>(piece));
        }
        // The empty final call lets expat report an unclosed element or truncated input.
        if (ok) ok = XML_Parse(parser_, "", 0, 1) == XML_STATUS_OK;
        // A handler's own reason in error_ wins over expat's message. This matters because
        // XML_StopParser makes XML_Parse fail with an abort code. A document with no value at all
        // is reported as "no value".
        if (!ok || !error_.empty() || !root_) {
            if (error_.empty())
                error_ = ok ? "no value"
                            : std::string(XML_ErrorString(XML_GetErrorCode(parser_))) + " at line " +
                                  std::to_string(XML_GetCurrentLineNumber(parser_));
            error = "XML property list: " + error_;
            return std::nullopt;
        }
        return std::move(root_);
    }

private:
    enum class Element { Plist, Array, Dict, Key, String, Integer, Real, Date, Data, True, False };

    // items is used only by Array frames; entries and key are used only by Dict frames.
    struct Frame {
        Element element;
        Array items;
        Dictionary entries;
        std::optional<std::string> key;  // a dictionary's key waiting for its value
    };

    // These static handlers recover the reader from the user data set in read and forward to its
    // members.
    static void XMLCALL start(void* self, const XML_Char* name, const XML_Char**) {
        static_cast<XMLReader*>(self)->open(name);
    }
    static void XMLCALL end(void* self, const XML_Char*) { static_cast<XMLReader*>(self)->close(); }
    static void XMLCALL characters(void* self, const XML_Char* text, int length) {
        static_cast<XMLReader*>(self)->text(std::string_view(text, static_cast<std::size_t>(length)));
    }
    static void XMLCALL entityDeclaration(void* self, const XML_Char*, int, const XML_Char*, int, const XML_Char*,
                                          const XML_Char*, const XML_Char*, const XML_Char*) {
        static_cast<XMLReader*>(self)->fail("entity declarations are not allowed");
    }

    // Only the first reason is kept. The stop is not resumable, so no further handlers change the
    // result.
    void fail(const std::string& why) {
        if (error_.empty()) error_ = why;
        XML_StopParser(parser_, XML_FALSE);
    }

    // Checks run in order: known name, not inside a scalar, placement of <plist> and <key>, depth,
    // then the node count. The first one broken stops parsing.
    void open(std::string_view name) {
        static const std::pair<std::string_view, Element> names[] = {
            {"plist", Element::Plist}, {"array", Element::Array},   {"dict", Element::Dict},
            {"key", Element::Key},     {"string", Element::String}, {"integer", Element::Integer},
            {"real", Element::Real},   {"date", Element::Date},     {"data", Element::Data},
            {"true", Element::True},   {"false", Element::False}};
        std::optional<Element> element;
        for (const auto& [text, kind] : names)
            if (name == text) element = kind;
        if (!element) return fail("unknown element <" + std::string(name) + ">");
        if (!stack_.empty() && isScalar(stack_.back().element)) return fail("an element inside a value");
        if (*element == Element::Plist && !stack_.empty()) return fail("<plist> inside a value");
        if (*element == Element::Key && (stack_.empty() || stack_.back().element != Element::Dict || stack_.back().key))
            return fail("<key> outside a dictionary");
        // Inside a dictionary, every element except <key> must follow a key still waiting for its
        // value.
        if (*element != Element::Key && *element != Element::Plist && !stack_.empty() &&
            stack_.back().element == Element::Dict && !stack_.back().key)
            return fail("a dictionary value without a key");
        // The extra level leaves room for the <plist> frame above the top value.
        if (stack_.size() > static_cast<std::size_t>(kMaxDepth) + 1) return fail("nested too deeply");
        // Every element counts, including <plist>, <key>, <true/> and <false/>.
        if (++nodes_ > kMaxNodes) return fail("too many values");
        stack_.push_back(Frame{*element, {}, {}, std::nullopt});
        // Text is gathered only for scalars, which cannot contain elements, so each scalar starts
        // from an empty buffer.
        text_.clear();
    }

    static bool isScalar(Element e) { return e != Element::Plist && e != Element::Array && e != Element::Dict; }

    void text(std::string_view piece) {
        // expat may deliver one run of text in several calls, hence the append.
        if (stack_.empty() || !isScalar(stack_.back().element)) return;  // white space between elements
        text_.append(piece);
    }

    void close() {
        // After a failure, and for an unmatched close, nothing more is built.
        if (!error_.empty() || stack_.empty()) return;
        Frame frame = std::move(stack_.back());
        stack_.pop_back();
        std::optional<Value> value;
        switch (frame.element) {
            case Element::Plist:
                // root_ is only set by a value closing directly inside <plist>, so an empty
                // <plist> fails here.
                if (!root_) fail("an empty <plist>");
                return;
            case Element::Key:
                // open guaranteed that the parent is a dictionary with no key waiting, so the key
                // text becomes its waiting key.
                stack_.back().key = std::move(text_);
                text_.clear();
                return;
            case Element::Array: value = Value(std::move(frame.items)); break;
            case Element::Dict:
                // A dictionary that closes while a key still waits for its value is an error.
                if (frame.key) return fail("a key without a value");
                value = Value(std::move(frame.entries));
                break;
            case Element::String: value = Value(std::move(text_)); break;
            case Element::Integer:
                value = parseInteger(text_);
                if (!value) return fail("bad integer \"" + text_ + "\"");
                break;
            case Element::Real:
                if (auto real = parseReal(text_))
                    value = Value(*real);
                else
                    return fail("bad real \"" + text_ + "\"");
                break;
            case Element::Date:
                if (auto date = parseDate(text_))
                    value = Value(*date);
                else
                    return fail("bad date \"" + text_ + "\"");
                break;
            case Element::Data: {
                // White space is dropped before decoding, because the writer wraps base64 into
                // indented lines.
                std::string compact;
                for (char c : text_)
                    if (c != ' ' && c != '\t' && c != '\n' && c != '\r') compact += c;
                auto data = dataFromBase64(compact);
                if (!data) return fail("bad base64 data");
                value = Value(std::move(*data));
                break;
            }
            case Element::True: value = Value(true); break;
            case Element::False: value = Value(false); break;
        }
        text_.clear();
        // A value with no parent, or whose parent is <plist>, is the top value; a second one
        // fails.
        if (stack_.empty() || stack_.back().element == Element::Plist) {
            if (root_) return fail("more than one top value");
            root_ = std::move(value);
            return;
        }
        Frame& parent = stack_.back();
        if (parent.element == Element::Array) {
            parent.items.push_back(std::move(*value));
        } else {
            // A repeated key replaces the earlier entry, so the last one wins.
            parent.entries.insert_or_assign(std::move(*parent.key), std::move(*value));
            parent.key.reset();
        }
    }

    XML_Parser parser_ = nullptr;
    std::vector<Frame> stack_;
    std::string text_;
    std::optional<Value> root_;
    std::size_t nodes_ = 0;
    std::string error_;
};

// ---- writing ---------------------------------------------------------------------------------------

// Whether XML can carry the text: no control characters but tab and line breaks, no lone surrogates,
// and neither U+FFFE nor U+FFFF, which XML does not count as characters either.
bool isXMLText(std::string_view text) {
    // The byte check is enough for control characters, because every byte of a multi-byte UTF-8
    // sequence is 0x80 or above.
    if (!isValidUTF8(text)) return false;
    for (char c : text) {
        auto b = static_cast<unsigned char>(c);
        if (b < 0x20 && b != '\t' && b != '\n' && b != '\r') return false;
    }
    // These two byte sequences are the UTF-8 forms of U+FFFE and U+FFFF.
    return text.find("\xEF\xBF\xBE") == std::string_view::npos && text.find("\xEF\xBF\xBF") == std::string_view::npos;
}

// Writes a Value as indented XML into out_ with one tab per level. Writing fails as a whole when
// any nested value cannot be carried.
class XMLWriter {
public:
    std::optional<Data> write(const Value& value) {
        out_ =
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
            "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
            "<plist version=\"1.0\">\n";
        // On failure the partly written out_ is discarded and no data is returned.
        if (!element(value, 0)) return std::nullopt;
        out_ += "</plist>\n";
        return Data::fromString(out_);
    }

private:
    void indent(int depth) { out_.append(static_cast<std::size_t>(depth), '\t'); }
    // '\r' is written as a character reference because XML parsers turn a raw carriage return into
    // a line feed. Escaping '>' keeps "]]>" out of the text.
    void escaped(std::string_view text) {
        for (char c : text) {
            switch (c) {
                case '&': out_ += "&amp;"; break;
                case '<': out_ += "&lt;"; break;
                case '>': out_ += "&gt;"; break;
                case '\r': out_ += "&#13;"; break;
                default: out_ += c;
            }
        }
    }
    // Always returns true, so callers can return its result directly.
    bool simple(int depth, const char* name, std::string_view body, bool escape = false) {
        indent(depth);
        out_ += '<';
        out_ += name;
        out_ += '>';
        if (escape)
            escaped(body);
        else
            out_ += body;
        out_ += "</";
        out_ += name;
        out_ += ">\n";
        return true;
    }

    bool element(const Value& value, int depth) {
        // This mirrors the reader's depth limit, so anything written can be read back.
        if (depth > kMaxDepth) return false;
        switch (value.kind()) {
            case Value::Kind::Bool:
                indent(depth);
                out_ += *value.boolValue() ? "<true/>\n" : "<false/>\n";
                return true;
            case Value::Kind::Integer:
            case Value::Kind::Unsigned: return simple(depth, "integer", value.description());
            case Value::Kind::Real: {
                double v = *value.doubleValue();
                // NaN is spelt "nan", which parseReal reads back through from_chars.
                return simple(depth, "real", std::isnan(v) ? std::string("nan") : describeReal(v));
            }
            case Value::Kind::String:
                // A text XML cannot carry fails the whole write rather than being altered.
                if (!isXMLText(*value.string())) return false;
                return simple(depth, "string", *value.string(), true);
            // A URL goes out as its absolute string and reads back as a String, since the reader
            // has no URL element.
            case Value::Kind::URL: return simple(depth, "string", value.url()->absoluteString(), true);
            case Value::Kind::Date: {
                auto parts = value.date()->utcComponents();
                // The year must have four digits because parseDate accepts exactly 20 characters;
                // year 10000 would print 21.
                if (!parts || parts->year < 1 || parts->year > 9999) return false;
                char text[32];
                std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02dZ", static_cast<int>(parts->year),
                              parts->month, parts->day, parts->hour, parts->minute, parts->second);
                return simple(depth, "date", text);
            }
            case Value::Kind::Data: {
                std::string encoded = base64EncodedString(*value.data());
                indent(depth);
                out_ += "<data>\n";
                // The base64 is split into lines of 68 characters, and append clips the last one.
                // For example, 100 characters give lines of 68 and 32.
                for (std::size_t i = 0; i < encoded.size(); i += 68) {
                    indent(depth);
                    out_.append(encoded, i, 68);
                    out_ += '\n';
                }
                indent(depth);
                out_ += "</data>\n";
                return true;
            }
            case Value::Kind::Object: {
                // Only a KeyedArchiveUID can be written, as a one-entry dictionary keyed CF$UID.
                // The reader turns it back into a plain Dictionary.
                auto uid = value.objectAs<KeyedArchiveUID>();
                if (!uid) return false;
                indent(depth);
                out_ += "<dict>\n";
                simple(depth + 1, "key", "CF$UID");
                simple(depth + 1, "integer", std::to_string(uid->value()));
                indent(depth);
                out_ += "</dict>\n";
                return true;
            }
            case Value::Kind::Array: {
                indent(depth);
                // The self-closing form reads back as an empty array, because closing the frame
                // yields its empty items.
                if (value.array()->empty()) {
                    out_ += "<array/>\n";
                    return true;
                }
                out_ += "<array>\n";
                for (const auto& item : *value.array())
                    if (!element(item, depth + 1)) return false;
                indent(depth);
                out_ += "</array>\n";
                return true;
            }
            case Value::Kind::Dictionary: {
                indent(depth);
                if (value.dictionary()->empty()) {
                    out_ += "<dict/>\n";
                    return true;
                }
                out_ += "<dict>\n";
                for (const auto& [key, item] : *value.dictionary()) {
                    // Keys face the same text check as string values.
                    if (!isXMLText(key)) return false;
                    simple(depth + 1, "key", key, true);
                    if (!element(item, depth + 1)) return false;
                }
                indent(depth);
                out_ += "</dict>\n";
                return true;
            }
            // An absent value has no XML form, so writing fails.
            case Value::Kind::Absent: return false;
        }
        return false;
    }

    std::string out_;
};

}  // namespace

// A fresh reader for each call, so no parse state carries over between documents.
std::optional<Value> parseXML(std::string_view bytes, std::string& error) { return XMLReader().read(bytes, error); }

std::optional<Data> serializeXML(const Value& value) { return XMLWriter().write(value); }

}  // namespace platform::PropertyList
