// The binary property-list form ("bplist00"): a header, the objects, a table of their offsets and a
// 32-byte trailer giving the sizes of offsets and object references, the object count, the top
// object and where the offset table starts.
//
// Reading checks every count, offset and reference against the bytes before using it, builds each
// container at most once (a file may share one container among many others, so shared containers
// are shared Values), refuses cycles, nesting deeper than kMaxDepth and trees expanding to more than
// kMaxNodes values, and recurses at most kMaxDepth deep. A scalar is built where it is used, straight
// into its place, and a dictionary key straight into the dictionary's key: copying a cached one
// would cost as much as building it again.

#include <bit>
#include <cmath>
#include <cstring>
#include <deque>
#include <unordered_map>
#include <vector>

#include "platform/foundation/PropertyList.h"
#include "platform/foundation/PropertyListDictionary.h"
#include "platform/foundation/PropertyListText.h"

namespace platform::PropertyList {

namespace {

// Reads `size` bytes at `p` as one unsigned big-endian number: bytes 01 2C with size 2 give 300.
// Callers check first that the bytes lie within the input.
std::uint64_t readBigEndian(const unsigned char* p, std::size_t size) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < size; ++i) value = (value << 8) | p[i];
    return value;
}

// Reads one binary property list from `bytes`, which must outlive the reader. start() reads the
// trailer and sizes the per-object tables, and object() then walks down from the top object. Every
// failure records its reason in error_ through bad().
class BinaryReader {
public:
    explicit BinaryReader(std::string_view bytes)
        : bytes_(reinterpret_cast<const unsigned char*>(bytes.data())), size_(bytes.size()) {}

    std::optional<Value> read(std::string& error) {
        if (!start()) return fail(error);
        auto root = object(topObject_, 0);
        if (!root) return fail(error);
        return root;
    }

    // The top dictionary itself; absent with "not a dictionary" set in `topIsOther` when the top
    // object is of another kind.
    std::optional<Dictionary> readDictionary(std::string& error, bool& topIsOther) {
        topIsOther = false;
        std::uint64_t at = 0;
        if (!start() || !offsetOf(topObject_, at)) {
            fail(error);
            return std::nullopt;
        }
        // offsetOf has checked that this marker byte lies before the offset table.
        unsigned char marker = bytes_[at++];
        if ((marker >> 4) != 0xD) {
            topIsOther = true;
            return std::nullopt;
        }
        // The top is marked Reading so that a member referring back to it is refused as a cycle,
        // and it counts as one value toward kMaxNodes. It is returned rather than cached.
        state_[topObject_] = State::Reading;
        nodes_[topObject_] = 1;
        Dictionary entries;
        if (!dictionaryEntries(marker & 0xF, at, topObject_, 0, entries)) {
            fail(error);
            return std::nullopt;
        }
        return entries;
    }

private:
    enum class State : std::uint8_t { Unread, Reading, Read };

    bool start() {
        if (!readTrailer()) return false;
        // Each table holds one entry per object index. readTrailer has bounded the count by
        // kMaxNodes, so these allocations are bounded too.
        cache_.resize(objectCount_);
        state_.assign(objectCount_, State::Unread);
        nodes_.assign(objectCount_, 0);
        heights_.assign(objectCount_, 0);
        return true;
    }

    std::optional<Value> fail(std::string& error) {
        error = "binary property list: " + error_;
        return std::nullopt;
    }
    // Only the first reason is kept, so the message names the check that failed first, not the
    // callers that report failure again on the way out.
    bool bad(const char* why) {
        if (error_.empty()) error_ = why;
        return false;
    }

    bool readTrailer() {
        // The smallest file is the 8-byte header, one object byte and the 32-byte trailer, 41
        // bytes in all.
        if (size_ < 8 + 1 + 32 || std::memcmp(bytes_, "bplist00", 8) != 0) return bad("too short or no header");
        // Trailer bytes 6 and 7 give the offset and reference widths. Three big-endian 8-byte
        // words follow: the object count, the top object and the start of the offset table.
        const unsigned char* t = bytes_ + size_ - 32;
        offsetSize_ = t[6];
        refSize_ = t[7];
        objectCount_ = readBigEndian(t + 8, 8);
        topObject_ = readBigEndian(t + 16, 8);
        std::uint64_t tableOffset = readBigEndian(t + 24, 8);
        auto validSize = [](unsigned s) { return s == 1 || s == 2 || s == 4 || s == 8; };
        if (!validSize(offsetSize_) || !validSize(refSize_)) return bad("bad offset or reference size");
        std::uint64_t end = size_ - 32;
        if (objectCount_ == 0 || topObject_ >= objectCount_) return bad("bad object count or top object");
        if (objectCount_ > kMaxNodes) return bad("too many objects");
        // The table must start after at least one object byte and must end before the trailer.
        if (tableOffset < 9 || tableOffset > end) return bad("offset table out of bounds");
        // Dividing the room by offsetSize_, rather than multiplying the count by it, keeps the
        // check from overflowing.
        if (objectCount_ > (end - tableOffset) / offsetSize_) return bad("offset table out of bounds");
        // References of refSize_ bytes can name only 256^refSize_ objects, so with 1-byte
        // references a file claiming more than 256 objects is refused.
        if (refSize_ < 8 && objectCount_ > (std::uint64_t(1) << (8 * refSize_))) return bad("too many objects");
        tableOffset_ = tableOffset;
        return true;
    }

    // The offset of object `index`, checked to lie among the objects.
    bool offsetOf(std::uint64_t index, std::uint64_t& offset) {
        // Callers pass only indices below objectCount_ (the top object and checked references),
        // for which readTrailer has made room in the table. An offset below 8 would point into the
        // header, and one at or past the table would leave no byte for the marker.
        offset = readBigEndian(bytes_ + tableOffset_ + index * offsetSize_, offsetSize_);
        if (offset < 8 || offset >= tableOffset_) return bad("object offset out of bounds");
        return true;
    }

    // Whether `count` items of `itemSize` bytes fit between `at` and the offset table.
    bool fits(std::uint64_t at, std::uint64_t count, std::uint64_t itemSize) const {
        // Dividing the room left by itemSize avoids overflow for any count. With `at` at 100 and
        // the table at 120, five 4-byte items fit and six do not. Callers pass itemSize as 1, 2,
        // refSize_ or a power of two, never zero.
        if (at > tableOffset_) return false;
        return count <= (tableOffset_ - at) / itemSize;
    }

    // The length of an object whose marker's low nibble is `info`, at `at` just past the marker.
    bool length(unsigned info, std::uint64_t& at, std::uint64_t& count) {
        // A low nibble below 15 is the length itself. A nibble of 15 means an integer object
        // follows, with marker 0x1n and then 2^n bytes (n up to 3) holding the length. So 0x5F
        // 0x10 0x14 is a 20-character text. `at` is left just past the length.
        if (info != 0xF) {
            count = info;
            return true;
        }
        if (!fits(at, 1, 1)) return bad("truncated length");
        unsigned char marker = bytes_[at++];
        if ((marker >> 4) != 0x1 || (marker & 0xF) > 3) return bad("bad length");
        std::uint64_t size = std::uint64_t(1) << (marker & 0xF);
        if (!fits(at, 1, size)) return bad("truncated length");
        count = readBigEndian(bytes_ + at, size);
        at += size;
        return true;
    }

    bool isContainer(std::uint64_t index) {
        std::uint64_t at = 0;
        if (!offsetOf(index, at)) return false;
        // These are lists (0xA), sets (0xC) and dictionaries (0xD). Only these are cached and
        // tracked for cycles.
        unsigned type = bytes_[at] >> 4;
        return type == 0xA || type == 0xC || type == 0xD;
    }

    // Object `index` as a member `depth` levels below the top. A container shared by several
    // others is built once; reached again deeper down, its own height still has to fit.
    std::optional<Value> object(std::uint64_t index, int depth) {
        // A cached container is shared, not rebuilt. Its recorded height is added to the current
        // depth, so a container of height 10 first met at depth 3 is refused when reached again at
        // depth 505, since 515 exceeds 512.
        if (state_[index] == State::Read) {
            if (depth + heights_[index] > kMaxDepth) return (bad("nested too deeply"), std::nullopt);
            return cache_[index];
        }
        // Reading means the container is still being built higher up the current path, so reaching
        // it again is a cycle.
        if (state_[index] == State::Reading) return (bad("a container holds itself"), std::nullopt);
        if (depth > kMaxDepth) return (bad("nested too deeply"), std::nullopt);
        // Scalars are neither cached nor marked, so one referenced many times is built at each
        // use.
        if (!isContainer(index)) return build(index, depth);
        state_[index] = State::Reading;
        auto value = build(index, depth);
        if (!value) return std::nullopt;
        state_[index] = State::Read;
        cache_[index] = *value;
        return value;
    }

    // The text of object `index`, a dictionary's key, into `key`.
    bool keyText(std::uint64_t index, std::string& key) {
        // Keys are read here rather than through object(), so they are never cached, counted
        // toward kMaxNodes or checked for cycles. They must be texts.
        std::uint64_t at = 0;
        if (!offsetOf(index, at)) return false;
        unsigned char marker = bytes_[at++];
        unsigned type = marker >> 4;
        std::uint64_t count = 0;
        if (type == 0x5) {
            if (!length(marker & 0xF, at, count) || !fits(at, count, 1)) return bad("truncated text");
            // The 0x5 form holds one byte per character, read as Latin-1.
            key = textFromLatin1(std::string_view(reinterpret_cast<const char*>(bytes_ + at), count));
            return true;
        }
        if (type == 0x6) {
            if (!length(marker & 0xF, at, count) || !fits(at, count, 2)) return bad("truncated text");
            key = utf16Text(at, count);
            return true;
        }
        return bad("a dictionary key is not a text");
    }

    std::string utf16Text(std::uint64_t at, std::uint64_t count) {
        // fits has checked 2 × count bytes, so the count is bounded by the input size. Each unit
        // is read big-endian.
        std::u16string units(static_cast<std::size_t>(count), u'\0');
        for (std::size_t i = 0; i < units.size(); ++i)
            units[i] = static_cast<char16_t>(readBigEndian(bytes_ + at + 2 * i, 2));
        return textFromUTF16(units);
    }

    std::optional<Value> build(std::uint64_t index, int depth) {
        std::uint64_t at = 0;
        if (!offsetOf(index, at)) return std::nullopt;
        unsigned char marker = bytes_[at++];
        unsigned type = marker >> 4, info = marker & 0xF;
        // This is the count for a scalar; a container adds its members' counts through count().
        nodes_[index] = 1;
        switch (type) {
            case 0x0:
                // Of the 0x0 markers, only 0x08 (false) and 0x09 (true) are accepted.
                if (marker == 0x08) return Value(false);
                if (marker == 0x09) return Value(true);
                return (bad("null or fill object"), std::nullopt);
            case 0x1: return integer(info, at);
            case 0x2: {
                // A low nibble of 2 means a 4-byte float, widened to double, and 3 means an 8-byte
                // double. Other sizes are refused.
                if (info == 2 && fits(at, 1, 4))
                    return Value(static_cast<double>(
                        std::bit_cast<float>(static_cast<std::uint32_t>(readBigEndian(bytes_ + at, 4)))));
                if (info == 3 && fits(at, 1, 8)) return Value(std::bit_cast<double>(readBigEndian(bytes_ + at, 8)));
                return (bad("bad real"), std::nullopt);
            }
            case 0x3:
                if (marker != 0x33 || !fits(at, 1, 8)) return (bad("bad date"), std::nullopt);
                // Only the 8-byte form 0x33 is read: a double giving seconds from the reference
                // date.
                return Value(Date::fromReferenceInterval(std::bit_cast<double>(readBigEndian(bytes_ + at, 8))));
            case 0x4: {
                std::uint64_t count = 0;
                if (!length(info, at, count) || !fits(at, count, 1)) return (bad("truncated data"), std::nullopt);
                return Value(Data(bytes_ + at, static_cast<std::size_t>(count)));
            }
            case 0x5: {
                std::uint64_t count = 0;
                if (!length(info, at, count) || !fits(at, count, 1)) return (bad("truncated text"), std::nullopt);
                return Value(textFromLatin1(std::string_view(reinterpret_cast<const char*>(bytes_ + at), count)));
            }
            case 0x6: {
                std::uint64_t count = 0;
                if (!length(info, at, count) || !fits(at, count, 2)) return (bad("truncated text"), std::nullopt);
                return Value(utf16Text(at, count));
            }
            case 0x8: {
                // A UID's low nibble is its byte count less one, so it takes 1 to 16 bytes. Any
                // bytes before the last eight must be zero. The value is the last min(size, 8)
                // bytes, so 0x81 0x01 0x2C is UID 300.
                std::uint64_t size = info + 1u;
                if (!fits(at, 1, size)) return (bad("truncated UID"), std::nullopt);
                for (std::uint64_t i = 0; i + 8 < size; ++i)
                    if (bytes_[at + i] != 0) return (bad("UID beyond 64 bits"), std::nullopt);
                std::uint64_t low = size > 8 ? 8 : size;
                return KeyedArchiveUID::make(readBigEndian(bytes_ + at + size - low, low));
            }
            case 0xA:
            case 0xC: return array(info, at, index, depth);  // a set reads as a list
            case 0xD: return dictionary(info, at, index, depth);
            default: return (bad("unknown object type"), std::nullopt);
        }
    }

    std::optional<Value> integer(unsigned info, std::uint64_t at) {
        // A low nibble n gives 2^n bytes, from 1 to 16.
        if (info > 4) return (bad("bad integer size"), std::nullopt);
        std::uint64_t size = std::uint64_t(1) << info;
        if (!fits(at, 1, size)) return (bad("truncated integer"), std::nullopt);
        // Widths under 8 bytes are zero-extended, so 0x10 0xFF reads as 255, not -1. Eight bytes
        // are read as two's complement.
        if (size < 8) return Value(static_cast<std::int64_t>(readBigEndian(bytes_ + at, size)));
        if (size == 8) return Value(static_cast<std::int64_t>(readBigEndian(bytes_ + at, 8)));
        // 128-bit: only values inside the 64-bit ranges occur (above the signed range as unsigned).
        std::uint64_t high = readBigEndian(bytes_ + at, 8), low = readBigEndian(bytes_ + at + 8, 8);
        // A zero high word gives an unsigned value.
        if (high == 0) return Value(low);
        // An all-ones high word with the low word's top bit set is a negative number sign-extended
        // to 128 bits, so FF…FF FF…FE reads as -2.
        if (high == ~std::uint64_t(0) && (low >> 63) == 1) return Value(static_cast<std::int64_t>(low));
        return (bad("integer beyond 64 bits"), std::nullopt);
    }

    bool reference(std::uint64_t at, std::uint64_t i, std::uint64_t& ref) {
        // Reads the i-th reference after `at`. Callers have already checked with fits that all the
        // references lie within the input.
        ref = readBigEndian(bytes_ + at + i * refSize_, refSize_);
        if (ref >= objectCount_) return bad("object reference out of bounds");
        return true;
    }

    bool count(std::uint64_t index, std::uint64_t child) {
        // Heights and counts accumulate from each member once it is built. A member shared several
        // times counts each time, so nodes_ measures the tree as expanded. A list referring 3000
        // times to one list of 1000 items comes to 3,003,001 values and is refused.
        if (heights_[child] + 1 > heights_[index]) heights_[index] = heights_[child] + 1;
        nodes_[index] += nodes_[child];
        if (nodes_[index] > kMaxNodes) return bad("too many values");
        return true;
    }

    std::optional<Value> array(unsigned info, std::uint64_t at, std::uint64_t index, int depth) {
        std::uint64_t n = 0;
        if (!length(info, at, n) || !fits(at, n, refSize_)) return (bad("truncated list"), std::nullopt);
        Array items;
        // fits has checked that n references lie in the input, so this reservation is bounded by
        // the input's size.
        items.reserve(static_cast<std::size_t>(n));
        for (std::uint64_t i = 0; i < n; ++i) {
            std::uint64_t ref = 0;
            if (!reference(at, i, ref)) return std::nullopt;
            auto item = object(ref, depth + 1);
            if (!item || !count(index, ref)) return std::nullopt;
            items.push_back(std::move(*item));
        }
        return Value(std::move(items));
    }

    std::optional<Value> dictionary(unsigned info, std::uint64_t at, std::uint64_t index, int depth) {
        Dictionary entries;
        if (!dictionaryEntries(info, at, index, depth, entries)) return std::nullopt;
        return Value(std::move(entries));
    }

    bool dictionaryEntries(unsigned info, std::uint64_t at, std::uint64_t index, int depth, Dictionary& entries) {
        std::uint64_t n = 0;
        // The first n references are the keys and the next n are the values. Capping n at half of
        // UINT64_MAX keeps 2 × n from overflowing in the bounds check.
        if (!length(info, at, n) || n > UINT64_MAX / 2 || !fits(at, 2 * n, refSize_))
            return bad("truncated dictionary");
        // One string is reused for every key: it is moved into the dictionary and then refilled by
        // keyText.
        std::string key;
        for (std::uint64_t i = 0; i < n; ++i) {
            std::uint64_t keyRef = 0, valueRef = 0;
            if (!reference(at, i, keyRef) || !reference(at, n + i, valueRef)) return false;
            // Depth is checked here because the key is read before the value, and keyText does not
            // check depth itself.
            if (depth + 1 > kMaxDepth) return bad("nested too deeply");
            if (!keyText(keyRef, key)) return false;
            auto value = object(valueRef, depth + 1);
            if (!value || !count(index, valueRef)) return false;
            // Files list the keys in order, so the end is the right place for each as a rule.
            entries.insert_or_assign(entries.end(), std::move(key), std::move(*value));
        }
        return true;
    }

    const unsigned char* bytes_;
    std::size_t size_;
    // These are the widths, in bytes, of offset-table entries and of object references, taken from
    // the trailer.
    unsigned offsetSize_ = 0, refSize_ = 0;
    std::uint64_t objectCount_ = 0, topObject_ = 0, tableOffset_ = 0;
    // Built containers, by object index; an entry is filled when its state_ becomes Read.
    std::vector<Value> cache_;
    std::vector<State> state_;
    std::vector<std::uint64_t> nodes_;  // values in each object's tree, itself included
    std::vector<int> heights_;          // levels below each object
    std::string error_;
};

// ---- writing ---------------------------------------------------------------------------------------

unsigned bytesFor(std::uint64_t value) {
    // Returns the smallest of 1, 2, 4 or 8 bytes that holds `value`: 255 needs 1, 300 needs 2 and
    // 70000 needs 4.
    if (value <= 0xFF) return 1;
    if (value <= 0xFFFF) return 2;
    if (value <= 0xFFFFFFFF) return 4;
    return 8;
}

// Writes a value tree in the binary form in two passes. flatten numbers every object, writing each
// equal scalar and each container once, with the top at index 0. finish then emits the objects in
// index order, followed by the offset table and the trailer. Objects point into the tree, which
// must stay unchanged until write returns.
class BinaryWriter {
public:
    std::optional<Data> write(const Value& root) {
        // A dictionary's keys and values, or a list's items, are most of the objects as a rule.
        std::size_t expected = 1;
        if (const auto* dict = root.dictionary()) expected += 2 * dict->size();
        if (const auto* list = root.array()) expected += list->size();
        reserve(expected);
        if (!flatten(root, 0)) return std::nullopt;
        return finish();
    }

    std::optional<Data> write(const Dictionary& root) {
        reserve(1 + 2 * root.size());
        if (!flattenDictionary(root, nullptr, 0)) return std::nullopt;
        return finish();
    }

private:
    void reserve(std::size_t objects) {
        objects_.reserve(objects);
        scalars_.reserve(objects);
    }

    std::optional<Data> finish() {
        // References must reach the largest index, and their width is sized from the object count,
        // so 256 objects already take 2-byte references.
        refSize_ = bytesFor(objects_.size());
        out_.reserve(objects_.size() * 16);
        out_.assign({'b', 'p', 'l', 'i', 's', 't', '0', '0'});
        std::vector<std::uint64_t> offsets;
        offsets.reserve(objects_.size());
        for (const auto& object : objects_) {
            // Objects are emitted in index order, so offsets[i] is the offset of object i, as the
            // reader expects.
            offsets.push_back(out_.size());
            emit(object);
        }
        std::uint64_t tableOffset = out_.size();
        // Every offset is below the table's start, so the width that holds the table's start holds
        // every offset.
        unsigned offsetSize = bytesFor(tableOffset);
        for (auto offset : offsets) put(offset, offsetSize);
        // The trailer is six zero bytes, the two widths, then the object count, top object and
        // table start as 8-byte words: 32 bytes in all.
        for (int i = 0; i < 6; ++i) out_.push_back(0);
        out_.push_back(static_cast<std::uint8_t>(offsetSize));
        out_.push_back(static_cast<std::uint8_t>(refSize_));
        put(objects_.size(), 8);
        put(0, 8);  // the top object is the first
        put(tableOffset, 8);
        return Data(std::move(out_));
    }

    // One object of the file: a value of the tree being written (never a copy of it), a
    // dictionary's key, or the dictionary at the top when it is written as itself (neither), with
    // the indices of a container's members.
    struct Object {
        const Value* value = nullptr;
        const std::string* key = nullptr;
        std::vector<std::uint64_t> members;  // a dictionary's keys, then its values
    };

    // What identifies equal scalars, so each is written once: a kind, with its bits or its bytes
    // (which stay in the tree while it is written).
    struct Scalar {
        char kind = 0;
        std::uint64_t bits = 0;
        std::string_view bytes;
        bool operator==(const Scalar&) const = default;
    };
    struct ScalarHash {
        std::size_t operator()(const Scalar& s) const {
            return std::hash<std::string_view>()(s.bytes) ^ (std::hash<std::uint64_t>()(s.bits) * 31 + s.kind);
        }
    };

    // Unsigned values up to INT64_MAX share kind 'i' with signed ones, so 5 and 5u are written
    // once. Reals and dates compare by their bits, so 0.0 and -0.0 stay apart. Keys, texts and
    // URLs all share kind 's'. Absent entries, containers and objects other than UIDs give no
    // scalar.
    std::optional<Scalar> scalarOf(const Value& value) {
        switch (value.kind()) {
            case Value::Kind::Bool: return Scalar{*value.boolValue() ? 'T' : 'F', 0, {}};
            case Value::Kind::Integer:
                return Scalar{'i', static_cast<std::uint64_t>(*value.exactly<std::int64_t>()), {}};
            case Value::Kind::Unsigned: {
                auto v = *value.exactly<std::uint64_t>();
                return Scalar{v <= INT64_MAX ? 'i' : 'u', v, {}};
            }
            case Value::Kind::Real: return Scalar{'r', std::bit_cast<std::uint64_t>(*value.doubleValue()), {}};
            case Value::Kind::Date:
                return Scalar{'d', std::bit_cast<std::uint64_t>(value.date()->timeIntervalSinceReferenceDate()), {}};
            case Value::Kind::String: return Scalar{'s', 0, *value.string()};
            // A URL is written as its text; the text is kept for as long as the writer.
            case Value::Kind::URL: return Scalar{'s', 0, urlTexts_.emplace_back(value.url()->absoluteString())};
            case Value::Kind::Data: return Scalar{'b', 0, value.data()->view()};
            case Value::Kind::Object:
                if (auto uid = value.objectAs<KeyedArchiveUID>()) return Scalar{'U', uid->value(), {}};
                return std::nullopt;
            default: return std::nullopt;
        }
    }

    std::optional<std::uint64_t> scalarIndex(const Scalar& scalar, Object object) {
        // A new scalar takes the next index and its object is appended. An equal scalar seen
        // before keeps its old index, and `object` is dropped. The result is never absent.
        auto [it, added] = scalars_.try_emplace(scalar, objects_.size());
        if (added) objects_.push_back(std::move(object));
        return it->second;
    }

    std::optional<std::uint64_t> flatten(const Value& value, int depth) {
        // A value deeper than kMaxDepth below the top fails the whole write.
        if (depth > kMaxDepth) return std::nullopt;
        if (const auto* list = value.array()) {
            // Containers are recognized by address, so a list shared by several Values is written
            // once and referenced from each place.
            if (auto it = containers_.find(list); it != containers_.end()) return it->second;
            std::uint64_t index = objects_.size();
            // The container takes its index before its members, so the root is object 0 and every
            // member comes after its container.
            objects_.push_back({&value, nullptr, {}});
            std::vector<std::uint64_t> members;
            members.reserve(list->size());
            for (const auto& item : *list) {
                auto member = flatten(item, depth + 1);
                if (!member) return std::nullopt;
                members.push_back(*member);
            }
            objects_[index].members = std::move(members);
            containers_.emplace(list, index);
            return index;
        }
        if (const auto* dict = value.dictionary()) return flattenDictionary(*dict, &value, depth);
        auto scalar = scalarOf(value);
        if (!scalar) return std::nullopt;
        // Only String values are checked for valid text here; keys are checked in
        // flattenDictionary.
        if (value.string() && !isValidText(*value.string())) return std::nullopt;
        return scalarIndex(*scalar, {&value, nullptr, {}});
    }

    // `value` is the value holding `dict`, null for the dictionary written as itself.
    std::optional<std::uint64_t> flattenDictionary(const Dictionary& dict, const Value* value, int depth) {
        if (auto it = containers_.find(&dict); it != containers_.end()) return it->second;
        std::uint64_t index = objects_.size();
        objects_.push_back({value, nullptr, {}});
        // Keys fill the first half of members and values the second, the layout the reader
        // expects. For {a: 1, b: 2} the members are [key a, key b, value 1, value 2].
        std::vector<std::uint64_t> members(2 * dict.size());
        std::size_t i = 0;
        for (const auto& [key, item] : dict) {
            if (depth + 1 > kMaxDepth || !isValidText(key)) return std::nullopt;
            // Because keys are kind 's', a key shares its object with an equal text value.
            auto keyIndex = scalarIndex(Scalar{'s', 0, key}, {nullptr, &key, {}});
            auto member = flatten(item, depth + 1);
            if (!keyIndex || !member) return std::nullopt;
            members[i] = *keyIndex;
            members[dict.size() + i] = *member;
            ++i;
        }
        objects_[index].members = std::move(members);
        containers_.emplace(&dict, index);
        return index;
    }

    void put(std::uint64_t value, unsigned size) {
        // Writes the low `size` bytes of `value`, most significant first: put(300, 2) gives 01 2C.
        for (unsigned i = size; i-- > 0;) out_.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }
    void marker(unsigned type, std::uint64_t count) {
        // Counts under 15 go in the marker's low nibble. Larger counts follow as an integer
        // object, so a 20-byte text is 0x5F 0x10 0x14. countr_zero turns a width of 1, 2, 4 or 8
        // into the exponent 0 to 3.
        if (count < 15) {
            out_.push_back(static_cast<std::uint8_t>(type << 4 | count));
            return;
        }
        out_.push_back(static_cast<std::uint8_t>(type << 4 | 0xF));
        unsigned size = bytesFor(count);
        out_.push_back(static_cast<std::uint8_t>(0x10 | std::countr_zero(size)));
        put(count, size);
    }
    void signedInteger(std::int64_t v) {
        // Negatives always take 8 bytes (0x13), because the reader reads narrower integers as
        // unsigned. Non-negative values take the smallest width, so 300 is 0x11 0x01 0x2C.
        if (v < 0) {
            out_.push_back(0x13);
            put(static_cast<std::uint64_t>(v), 8);
            return;
        }
        unsigned size = bytesFor(static_cast<std::uint64_t>(v));
        out_.push_back(static_cast<std::uint8_t>(0x10 | std::countr_zero(size)));
        put(static_cast<std::uint64_t>(v), size);
    }
    void text(const std::string& s) {
        bool ascii = true;
        for (char c : s)
            if (static_cast<unsigned char>(c) >= 0x80) ascii = false;
        // Pure ASCII goes in the one-byte form. Any other text is written as UTF-16, since the
        // reader takes one-byte texts as Latin-1, and its count is then in UTF-16 units.
        if (ascii) {
            marker(0x5, s.size());
            out_.insert(out_.end(), s.begin(), s.end());
            return;
        }
        std::u16string units = textToUTF16(s);
        marker(0x6, units.size());
        for (char16_t unit : units) put(unit, 2);
    }

    void emit(const Object& object) {
        if (object.key) {
            text(*object.key);
            return;
        }
        // Only the dictionary written as itself has neither a value nor a key.
        if (!object.value) {
            marker(0xD, object.members.size() / 2);
            for (auto member : object.members) put(member, refSize_);
            return;
        }
        const Value& value = *object.value;
        switch (value.kind()) {
            case Value::Kind::Bool: out_.push_back(*value.boolValue() ? 0x09 : 0x08); return;
            case Value::Kind::Integer: signedInteger(*value.exactly<std::int64_t>()); return;
            case Value::Kind::Unsigned: {
                std::uint64_t v = *value.exactly<std::uint64_t>();
                // Values above INT64_MAX are written as 16 bytes with a zero high word, which the
                // reader reads back as unsigned.
                if (v <= INT64_MAX) {
                    signedInteger(static_cast<std::int64_t>(v));
                } else {
                    out_.push_back(0x14);
                    put(0, 8);
                    put(v, 8);
                }
                return;
            }
            case Value::Kind::Real:
                // Reals are always written as 8-byte doubles.
                out_.push_back(0x23);
                put(std::bit_cast<std::uint64_t>(*value.doubleValue()), 8);
                return;
            case Value::Kind::Date:
                out_.push_back(0x33);
                put(std::bit_cast<std::uint64_t>(value.date()->timeIntervalSinceReferenceDate()), 8);
                return;
            case Value::Kind::String: text(*value.string()); return;
            case Value::Kind::URL: text(value.url()->absoluteString()); return;
            case Value::Kind::Data: {
                const Data& data = *value.data();
                marker(0x4, data.size());
                out_.insert(out_.end(), data.data(), data.data() + data.size());
                return;
            }
            case Value::Kind::Object: {
                std::uint64_t v = value.objectAs<KeyedArchiveUID>()->value();
                unsigned size = bytesFor(v);
                // The low nibble is the byte count less one, so UID 300 is 0x81 0x01 0x2C.
                out_.push_back(static_cast<std::uint8_t>(0x80 | (size - 1)));
                put(v, size);
                return;
            }
            case Value::Kind::Array:
                marker(0xA, object.members.size());
                for (auto member : object.members) put(member, refSize_);
                return;
            case Value::Kind::Dictionary:
                marker(0xD, object.members.size() / 2);
                for (auto member : object.members) put(member, refSize_);
                return;
            case Value::Kind::Absent: return;  // refused by flatten
        }
    }

    std::vector<Object> objects_;
    std::unordered_map<Scalar, std::uint64_t, ScalarHash> scalars_;
    std::deque<std::string> urlTexts_;
    // Containers already numbered, keyed by the address of their Array or Dictionary.
    std::unordered_map<const void*, std::uint64_t> containers_;
    // The reference width, set in finish before anything is emitted.
    unsigned refSize_ = 1;
    std::vector<std::uint8_t> out_;
};

}  // namespace

std::optional<Value> parseBinary(std::string_view bytes, std::string& error) { return BinaryReader(bytes).read(error); }

std::optional<Data> serializeBinary(const Value& value) { return BinaryWriter().write(value); }

std::optional<Dictionary> parseDictionary(std::string_view bytes, std::string* error) {
    std::string why;
    // Binary input goes straight to readDictionary, which builds the top dictionary without
    // wrapping it in a Value. It also tells a top object of another kind apart from a malformed
    // file. error is filled only on failure.
    if (bytes.size() >= 8 && std::memcmp(bytes.data(), "bplist00", 8) == 0) {
        bool topIsOther = false;
        auto dictionary = BinaryReader(bytes).readDictionary(why, topIsOther);
        if (!dictionary && error) *error = topIsOther ? "the top value is not a dictionary" : why;
        return dictionary;
    }
    // Other forms are rare here: read as a value, then copied out of it.
    auto value = parse(bytes, &why);
    if (value && value->dictionary()) return *value->dictionary();
    if (error) *error = value ? "the top value is not a dictionary" : why;
    return std::nullopt;
}

std::optional<Data> serializeDictionary(const Dictionary& dictionary, Format format) {
    // The binary form writes the dictionary directly; the XML form first wraps it in a Value.
    if (format == Format::Binary) return BinaryWriter().write(dictionary);
    return serialize(Value(dictionary), format);
}

}  // namespace platform::PropertyList
