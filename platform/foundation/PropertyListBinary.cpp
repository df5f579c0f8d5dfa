// The binary property-list form ("bplist00"): a header, the objects, a table of their offsets and a
// 32-byte trailer giving the sizes of offsets and object references, the object count, the top
// object and where the offset table starts.
//
// Reading checks every count, offset and reference against the bytes before using it, builds each
// object at most once (a file may share one object among many containers, so shared objects are
// shared Values), refuses cycles, nesting deeper than kMaxDepth and trees expanding to more than
// kMaxNodes values, and recurses at most kMaxDepth deep.

#include <bit>
#include <cmath>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "platform/foundation/PropertyList.h"
#include "platform/foundation/PropertyListText.h"

namespace platform::PropertyList {

namespace {

std::uint64_t readBigEndian(const unsigned char* p, std::size_t size) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < size; ++i) value = (value << 8) | p[i];
    return value;
}

class BinaryReader {
public:
    explicit BinaryReader(std::string_view bytes)
        : bytes_(reinterpret_cast<const unsigned char*>(bytes.data())), size_(bytes.size()) {}

    std::optional<Value> read(std::string& error) {
        if (!readTrailer()) return fail(error);
        cache_.resize(objectCount_);
        state_.assign(objectCount_, State::Unread);
        nodes_.assign(objectCount_, 0);
        heights_.assign(objectCount_, 0);
        auto root = object(topObject_, 0);
        if (!root) return fail(error);
        return root;
    }

private:
    enum class State : std::uint8_t { Unread, Reading, Read };

    std::optional<Value> fail(std::string& error) {
        error = "binary property list: " + error_;
        return std::nullopt;
    }
    bool bad(const char* why) {
        if (error_.empty()) error_ = why;
        return false;
    }

    bool readTrailer() {
        if (size_ < 8 + 1 + 32 || std::memcmp(bytes_, "bplist00", 8) != 0) return bad("too short or no header");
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
        if (tableOffset < 9 || tableOffset > end) return bad("offset table out of bounds");
        if (objectCount_ > (end - tableOffset) / offsetSize_) return bad("offset table out of bounds");
        if (refSize_ < 8 && objectCount_ > (std::uint64_t(1) << (8 * refSize_))) return bad("too many objects");
        tableOffset_ = tableOffset;
        return true;
    }

    // The offset of object `index`, checked to lie among the objects.
    bool offsetOf(std::uint64_t index, std::uint64_t& offset) {
        offset = readBigEndian(bytes_ + tableOffset_ + index * offsetSize_, offsetSize_);
        if (offset < 8 || offset >= tableOffset_) return bad("object offset out of bounds");
        return true;
    }

    // Whether `count` items of `itemSize` bytes fit between `at` and the offset table.
    bool fits(std::uint64_t at, std::uint64_t count, std::uint64_t itemSize) const {
        if (at > tableOffset_) return false;
        return count <= (tableOffset_ - at) / itemSize;
    }

    // The length of an object whose marker's low nibble is `info`, at `at` just past the marker.
    bool length(unsigned info, std::uint64_t& at, std::uint64_t& count) {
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

    // Object `index` as a member `depth` levels below the top. An object shared by several
    // containers is built once; reached again deeper down, its own height still has to fit.
    std::optional<Value> object(std::uint64_t index, int depth) {
        if (state_[index] == State::Read) {
            if (depth + heights_[index] > kMaxDepth) return (bad("nested too deeply"), std::nullopt);
            return cache_[index];
        }
        if (state_[index] == State::Reading) return (bad("a container holds itself"), std::nullopt);
        if (depth > kMaxDepth) return (bad("nested too deeply"), std::nullopt);
        state_[index] = State::Reading;
        auto value = build(index, depth);
        if (!value) return std::nullopt;
        state_[index] = State::Read;
        cache_[index] = *value;
        return value;
    }

    std::optional<Value> build(std::uint64_t index, int depth) {
        std::uint64_t at = 0;
        if (!offsetOf(index, at)) return std::nullopt;
        unsigned char marker = bytes_[at++];
        unsigned type = marker >> 4, info = marker & 0xF;
        nodes_[index] = 1;
        switch (type) {
            case 0x0:
                if (marker == 0x08) return Value(false);
                if (marker == 0x09) return Value(true);
                return (bad("null or fill object"), std::nullopt);
            case 0x1: return integer(info, at);
            case 0x2: {
                if (info == 2 && fits(at, 1, 4))
                    return Value(static_cast<double>(std::bit_cast<float>(static_cast<std::uint32_t>(readBigEndian(bytes_ + at, 4)))));
                if (info == 3 && fits(at, 1, 8)) return Value(std::bit_cast<double>(readBigEndian(bytes_ + at, 8)));
                return (bad("bad real"), std::nullopt);
            }
            case 0x3:
                if (marker != 0x33 || !fits(at, 1, 8)) return (bad("bad date"), std::nullopt);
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
                std::u16string units(static_cast<std::size_t>(count), u'\0');
                for (std::size_t i = 0; i < units.size(); ++i)
                    units[i] = static_cast<char16_t>(readBigEndian(bytes_ + at + 2 * i, 2));
                return Value(textFromUTF16(units));
            }
            case 0x8: {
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
        if (info > 4) return (bad("bad integer size"), std::nullopt);
        std::uint64_t size = std::uint64_t(1) << info;
        if (!fits(at, 1, size)) return (bad("truncated integer"), std::nullopt);
        if (size < 8) return Value(static_cast<std::int64_t>(readBigEndian(bytes_ + at, size)));
        if (size == 8) return Value(static_cast<std::int64_t>(readBigEndian(bytes_ + at, 8)));
        // 128-bit: only values inside the 64-bit ranges occur (above the signed range as unsigned).
        std::uint64_t high = readBigEndian(bytes_ + at, 8), low = readBigEndian(bytes_ + at + 8, 8);
        if (high == 0) return Value(low);
        if (high == ~std::uint64_t(0) && (low >> 63) == 1) return Value(static_cast<std::int64_t>(low));
        return (bad("integer beyond 64 bits"), std::nullopt);
    }

    bool reference(std::uint64_t at, std::uint64_t i, std::uint64_t& ref) {
        ref = readBigEndian(bytes_ + at + i * refSize_, refSize_);
        if (ref >= objectCount_) return bad("object reference out of bounds");
        return true;
    }

    bool count(std::uint64_t index, std::uint64_t child) {
        if (heights_[child] + 1 > heights_[index]) heights_[index] = heights_[child] + 1;
        nodes_[index] += nodes_[child];
        if (nodes_[index] > kMaxNodes) return bad("too many values");
        return true;
    }

    std::optional<Value> array(unsigned info, std::uint64_t at, std::uint64_t index, int depth) {
        std::uint64_t n = 0;
        if (!length(info, at, n) || !fits(at, n, refSize_)) return (bad("truncated list"), std::nullopt);
        Array items;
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
        std::uint64_t n = 0;
        if (!length(info, at, n) || n > UINT64_MAX / 2 || !fits(at, 2 * n, refSize_))
            return (bad("truncated dictionary"), std::nullopt);
        Dictionary entries;
        for (std::uint64_t i = 0; i < n; ++i) {
            std::uint64_t keyRef = 0, valueRef = 0;
            if (!reference(at, i, keyRef) || !reference(at, n + i, valueRef)) return std::nullopt;
            auto key = object(keyRef, depth + 1);
            if (!key) return std::nullopt;
            if (!key->string()) return (bad("a dictionary key is not a text"), std::nullopt);
            auto value = object(valueRef, depth + 1);
            if (!value || !count(index, valueRef)) return std::nullopt;
            entries.insert_or_assign(*key->string(), std::move(*value));
        }
        return Value(std::move(entries));
    }

    const unsigned char* bytes_;
    std::size_t size_;
    unsigned offsetSize_ = 0, refSize_ = 0;
    std::uint64_t objectCount_ = 0, topObject_ = 0, tableOffset_ = 0;
    std::vector<Value> cache_;
    std::vector<State> state_;
    std::vector<std::uint64_t> nodes_;  // values in each object's tree, itself included
    std::vector<int> heights_;          // levels below each object
    std::string error_;
};

// ---- writing ---------------------------------------------------------------------------------------

unsigned bytesFor(std::uint64_t value) {
    if (value <= 0xFF) return 1;
    if (value <= 0xFFFF) return 2;
    if (value <= 0xFFFFFFFF) return 4;
    return 8;
}

class BinaryWriter {
public:
    std::optional<Data> write(const Value& root) {
        if (!flatten(root, 0)) return std::nullopt;
        refSize_ = bytesFor(objects_.size());
        out_.assign({'b', 'p', 'l', 'i', 's', 't', '0', '0'});
        std::vector<std::uint64_t> offsets;
        offsets.reserve(objects_.size());
        for (const auto& object : objects_) {
            offsets.push_back(out_.size());
            emit(object);
        }
        std::uint64_t tableOffset = out_.size();
        unsigned offsetSize = bytesFor(tableOffset);
        for (auto offset : offsets) put(offset, offsetSize);
        for (int i = 0; i < 6; ++i) out_.push_back(0);
        out_.push_back(static_cast<std::uint8_t>(offsetSize));
        out_.push_back(static_cast<std::uint8_t>(refSize_));
        put(objects_.size(), 8);
        put(0, 8);  // the top object is the first
        put(tableOffset, 8);
        return Data(std::move(out_));
    }

private:
    // One object of the file: a scalar, or a container with the indices of its members.
    struct Object {
        Value value;
        std::vector<std::uint64_t> members;  // a dictionary's keys, then its values
    };

    // A key identifying equal scalars, so each is written once.
    static std::optional<std::string> scalarKey(const Value& value) {
        auto raw = [](char tag, const void* p, std::size_t n) {
            std::string key(1, tag);
            key.append(static_cast<const char*>(p), n);
            return key;
        };
        switch (value.kind()) {
            case Value::Kind::Bool: return std::string(*value.boolValue() ? "T" : "F");
            case Value::Kind::Integer: {
                auto v = *value.exactly<std::int64_t>();
                return raw('i', &v, sizeof v);
            }
            case Value::Kind::Unsigned: {
                auto v = *value.exactly<std::uint64_t>();
                return v <= INT64_MAX ? raw('i', &v, sizeof v) : raw('u', &v, sizeof v);
            }
            case Value::Kind::Real: {
                double v = *value.doubleValue();
                return raw('r', &v, sizeof v);
            }
            case Value::Kind::Date: {
                double v = value.date()->timeIntervalSinceReferenceDate();
                return raw('d', &v, sizeof v);
            }
            case Value::Kind::String: return "s" + *value.string();
            case Value::Kind::URL: return "s" + value.url()->absoluteString();
            case Value::Kind::Data: return "b" + std::string(value.data()->view());
            case Value::Kind::Object:
                if (auto uid = value.objectAs<KeyedArchiveUID>()) {
                    auto v = uid->value();
                    return raw('U', &v, sizeof v);
                }
                return std::nullopt;
            default: return std::nullopt;
        }
    }

    std::optional<std::uint64_t> flatten(const Value& value, int depth) {
        if (depth > kMaxDepth) return std::nullopt;
        if (const auto* list = value.array()) {
            if (auto it = containers_.find(list); it != containers_.end()) return it->second;
            std::uint64_t index = objects_.size();
            objects_.push_back({value, {}});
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
        if (const auto* dict = value.dictionary()) {
            if (auto it = containers_.find(dict); it != containers_.end()) return it->second;
            std::uint64_t index = objects_.size();
            objects_.push_back({value, {}});
            std::vector<std::uint64_t> keys, values;
            keys.reserve(dict->size());
            values.reserve(dict->size());
            for (const auto& [key, item] : *dict) {
                auto keyIndex = flatten(Value(key), depth + 1);
                auto member = flatten(item, depth + 1);
                if (!keyIndex || !member) return std::nullopt;
                keys.push_back(*keyIndex);
                values.push_back(*member);
            }
            keys.insert(keys.end(), values.begin(), values.end());
            objects_[index].members = std::move(keys);
            containers_.emplace(dict, index);
            return index;
        }
        auto key = scalarKey(value);
        if (!key) return std::nullopt;
        if (value.string() && !isValidText(*value.string())) return std::nullopt;
        if (auto it = scalars_.find(*key); it != scalars_.end()) return it->second;
        std::uint64_t index = objects_.size();
        objects_.push_back({value, {}});
        scalars_.emplace(std::move(*key), index);
        return index;
    }

    void put(std::uint64_t value, unsigned size) {
        for (unsigned i = size; i-- > 0;) out_.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }
    void marker(unsigned type, std::uint64_t count) {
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
        const Value& value = object.value;
        switch (value.kind()) {
            case Value::Kind::Bool: out_.push_back(*value.boolValue() ? 0x09 : 0x08); return;
            case Value::Kind::Integer: signedInteger(*value.exactly<std::int64_t>()); return;
            case Value::Kind::Unsigned: {
                std::uint64_t v = *value.exactly<std::uint64_t>();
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
    std::unordered_map<std::string, std::uint64_t> scalars_;
    std::unordered_map<const void*, std::uint64_t> containers_;
    unsigned refSize_ = 1;
    std::vector<std::uint8_t> out_;
};

}  // namespace

std::optional<Value> parseBinary(std::string_view bytes, std::string& error) { return BinaryReader(bytes).read(error); }

std::optional<Data> serializeBinary(const Value& value) { return BinaryWriter().write(value); }

}  // namespace platform::PropertyList
