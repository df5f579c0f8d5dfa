/*
 * Models uniform type identifiers: a fixed table of declared types, each with the types it
 * conforms to and its filename extensions, plus dynamic types made on demand for extensions no
 * declared type claims. The table is turned into a Registry once, on first use. The Registry is
 * keyed by lower-case identifier and by extension, and each type's full conformance closure is
 * computed ahead as its lineage, so a conformance test is one set lookup. A dynamic type carries
 * its supertype and extension inside its identifier, so withIdentifier can rebuild it from the
 * name alone; dynamic types are never added to the Registry. Every UniformType shares an immutable
 * Impl through a shared pointer.
 */
#include "platform/foundation/UniformType.h"

#include <algorithm>
#include <map>
#include <set>

#include "platform/foundation/Unicode.h"

namespace platform {

// The immutable data behind a UniformType: copies of a UniformType share one Impl.
struct UniformType::Impl {
    std::string identifier;
    std::string key;                // lower-case identifier
    std::set<std::string> lineage;  // lower-case identifiers of itself and every type it conforms to
    // In declaration order; the first one is the preferred extension.
    std::vector<std::string> extensions;
    // Set only by makeDynamic.
    bool dynamic = false;
};

namespace {

// One row of the table: conformsTo holds identifiers, matched case-insensitively when the lineage
// is built.
struct Declaration {
    const char* identifier;
    std::vector<const char*> conformsTo;
    std::vector<const char*> extensions;
};

// The system's types, in the order a lookup by extension tries them.
const std::vector<Declaration>& declarations() {
    // A function-local static, built on first call and kept for the life of the process.
    static const std::vector<Declaration> list = {
        // roots and the file-system hierarchy
        {"public.item", {}, {}},
        {"public.content", {}, {}},
        {"public.composite-content", {"public.content"}, {}},
        {"public.data", {"public.item"}, {}},
        {"public.directory", {"public.item"}, {}},
        {"public.folder", {"public.directory"}, {}},
        {"public.volume", {"public.folder"}, {}},
        {"public.symlink", {"public.item"}, {}},
        {"public.executable", {"public.item"}, {}},
        {"public.unix-executable", {"public.data", "public.executable"}, {}},
        // packages and bundles
        {"com.apple.package", {"public.directory"}, {}},
        {"com.apple.bundle", {"public.directory"}, {}},
        {"com.apple.application", {"public.executable"}, {}},
        {"com.apple.application-bundle", {"com.apple.application", "com.apple.bundle", "com.apple.package"}, {"app"}},
        {"com.apple.application-file", {"com.apple.application", "public.data"}, {}},
        {"com.apple.plugin", {"com.apple.bundle", "com.apple.package"}, {"plugin", "bundle"}},
        {"com.apple.kernel-extension", {"com.apple.bundle", "com.apple.package"}, {"kext"}},
        {"com.apple.xpc-service", {"com.apple.bundle", "com.apple.package"}, {"xpc"}},
        {"com.apple.framework", {"com.apple.bundle"}, {"framework"}},
        {"com.apple.rtfd", {"com.apple.package", "public.composite-content"}, {"rtfd"}},
        {"com.apple.xcode.project", {"com.apple.package"}, {"xcodeproj"}},
        // text
        {"public.text", {"public.data", "public.content"}, {}},
        {"public.plain-text", {"public.text"}, {"txt", "text"}},
        {"public.utf8-plain-text", {"public.plain-text"}, {}},
        {"public.utf16-plain-text", {"public.plain-text"}, {}},
        {"public.rtf", {"public.text"}, {"rtf"}},
        {"public.html", {"public.text"}, {"html", "htm"}},
        {"public.xml", {"public.text"}, {"xml"}},
        {"public.json", {"public.text"}, {"json"}},
        {"public.yaml", {"public.text"}, {"yaml", "yml"}},
        {"public.log", {"public.plain-text"}, {"log"}},
        {"public.delimited-values-text", {"public.text"}, {}},
        {"public.comma-separated-values-text", {"public.delimited-values-text"}, {"csv"}},
        {"public.tab-separated-values-text", {"public.delimited-values-text"}, {"tsv"}},
        {"public.source-code", {"public.plain-text"}, {}},
        {"public.c-source", {"public.source-code"}, {"c"}},
        {"public.c-header", {"public.source-code"}, {"h"}},
        {"public.c-plus-plus-source", {"public.source-code"}, {"cpp", "cc", "cxx", "cp", "c++"}},
        {"public.c-plus-plus-header", {"public.source-code"}, {"hpp", "hh", "hxx"}},
        {"public.objective-c-source", {"public.source-code"}, {"m"}},
        {"public.objective-c-plus-plus-source", {"public.source-code"}, {"mm"}},
        {"public.swift-source", {"public.source-code"}, {"swift"}},
        {"public.script", {"public.source-code"}, {}},
        {"public.shell-script", {"public.script"}, {"sh", "command"}},
        {"public.python-script", {"public.script"}, {"py"}},
        {"public.ruby-script", {"public.script"}, {"rb"}},
        {"com.netscape.javascript-source", {"public.script"}, {"js"}},
        {"com.apple.property-list", {"public.data"}, {"plist"}},
        // images, documents, audio and video, fonts
        {"public.image", {"public.data", "public.content"}, {}},
        {"public.jpeg", {"public.image"}, {"jpg", "jpeg", "jpe"}},
        {"public.png", {"public.image"}, {"png"}},
        {"com.compuserve.gif", {"public.image"}, {"gif"}},
        {"public.tiff", {"public.image"}, {"tif", "tiff"}},
        {"com.microsoft.bmp", {"public.image"}, {"bmp"}},
        {"com.microsoft.ico", {"public.image"}, {"ico"}},
        {"com.apple.icns", {"public.image"}, {"icns"}},
        {"public.heif-standard", {"public.image"}, {}},
        {"public.heic", {"public.heif-standard"}, {"heic"}},
        {"public.heif", {"public.heif-standard"}, {"heif"}},
        {"org.webmproject.webp", {"public.image"}, {"webp"}},
        {"public.svg-image", {"public.image"}, {"svg"}},
        {"com.adobe.pdf", {"public.data", "public.composite-content"}, {"pdf"}},
        {"public.audiovisual-content", {"public.data", "public.content"}, {}},
        {"public.movie", {"public.audiovisual-content"}, {}},
        {"public.mpeg-4", {"public.movie"}, {"mp4"}},
        {"com.apple.quicktime-movie", {"public.movie"}, {"mov"}},
        {"public.avi", {"public.movie"}, {"avi"}},
        {"public.audio", {"public.audiovisual-content"}, {}},
        {"public.mp3", {"public.audio"}, {"mp3"}},
        {"public.mpeg-4-audio", {"public.audio"}, {"m4a"}},
        {"com.microsoft.waveform-audio", {"public.audio"}, {"wav"}},
        {"public.aiff-audio", {"public.audio"}, {"aiff", "aif"}},
        {"org.xiph.flac", {"public.audio"}, {"flac"}},
        {"public.font", {"public.data", "public.content"}, {}},
        {"public.truetype-ttf-font", {"public.font"}, {"ttf"}},
        {"public.opentype-font", {"public.font"}, {"otf"}},
        // archives and disk images
        {"public.archive", {"public.data"}, {}},
        {"com.pkware.zip-archive", {"public.data", "public.archive"}, {}},
        {"public.zip-archive", {"com.pkware.zip-archive"}, {"zip"}},
        {"com.sun.java-archive", {"com.pkware.zip-archive", "public.executable"}, {"jar"}},
        {"public.tar-archive", {"public.data", "public.archive"}, {"tar"}},
        {"org.gnu.gnu-zip-archive", {"public.data", "public.archive"}, {"gz", "gzip"}},
        {"org.gnu.gnu-zip-tar-archive", {"org.gnu.gnu-zip-archive"}, {"tgz"}},
        {"public.bzip2-archive", {"public.data", "public.archive"}, {"bz2", "bzip2"}},
        {"public.tar-bzip2-archive", {"public.bzip2-archive"}, {"tbz", "tbz2"}},
        {"org.tukaani.xz-archive", {"public.data", "public.archive"}, {"xz"}},
        {"org.tukaani.lzma-archive", {"public.data", "public.archive"}, {"lzma"}},
        {"org.7-zip.7-zip-archive", {"public.data", "public.archive"}, {"7z"}},
        {"com.rarlab.rar-archive", {"public.data", "public.archive"}, {"rar"}},
        {"public.cpio-archive", {"public.data", "public.archive"}, {"cpio"}},
        {"com.apple.xar-archive", {"public.data", "public.archive"}, {"xar"}},
        {"com.apple.installer-package-archive", {"public.data", "public.archive"}, {"pkg"}},
        {"public.disk-image", {"public.data"}, {}},
        {"com.apple.disk-image-udif", {"public.disk-image"}, {"dmg"}},
        {"public.iso-image", {"public.disk-image"}, {"iso"}},
    };
    return list;
}

// Both maps point to the same Impl objects. Each byExtension vector keeps declaration order, which
// decides which type wins a lookup by extension.
struct Registry {
    std::map<std::string, std::shared_ptr<const UniformType::Impl>> byIdentifier;  // lower-case keys
    std::map<std::string, std::vector<std::shared_ptr<const UniformType::Impl>>> byExtension;

    Registry() {
        const auto& list = declarations();
        std::map<std::string, const Declaration*> declared;
        // Every row is indexed first, so a type can name a parent declared later in the list.
        for (const auto& d : list) declared[asciiLowercase(d.identifier)] = &d;
        for (const auto& d : list) {
            auto impl = std::make_shared<UniformType::Impl>();
            impl->identifier = d.identifier;
            impl->key = asciiLowercase(d.identifier);
            // Walk the conformance graph upwards.
            std::vector<std::string> pending{impl->key};
            // A depth-first walk over the conformance graph. Example: public.unix-executable
            // reaches public.item through both public.data and public.executable; the second visit
            // finds it already in the lineage and goes no further.
            while (!pending.empty()) {
                std::string current = pending.back();
                pending.pop_back();
                // The set insert makes a repeated node a no-op, so shared ancestors and any cycle
                // end the walk.
                if (!impl->lineage.insert(current).second) continue;
                // A parent that is not declared is still put in the lineage, but its own parents
                // are unknown.
                if (auto it = declared.find(current); it != declared.end())
                    for (const char* parent : it->second->conformsTo) pending.push_back(asciiLowercase(parent));
            }
            for (const char* extension : d.extensions) impl->extensions.emplace_back(extension);
            // With two rows of the same identifier, the later one would replace the earlier here.
            byIdentifier[impl->key] = impl;
            // Extensions are stored as written; the table spells them in lower case, and lookups
            // lower-case their input.
            for (const char* extension : d.extensions) byExtension[extension].push_back(impl);
        }
    }
};

// Built once, on first use; C++ makes the initialisation of a function-local static happen once
// even across threads.
const Registry& registry() {
    static const Registry instance;
    return instance;
}

// Dynamic identifiers: "dyn.a" and the text "?0=<supertype>:1=<extension>" in 5-bit letters.
constexpr std::string_view kDynamicPrefix = "dyn.a";
// Exactly 32 letters, so each one carries 5 bits. Only lower-case letters and digits are used, so
// a dynamic identifier is its own lower-case key.
constexpr std::string_view kDynamicAlphabet = "abcdefghkmnpqrstuvwxyz0123456789";

// Splits the payload bytes into 5-bit groups, most significant bit first. A final partial group is
// padded with zero bits. Example: 3 bytes are 24 bits, which give 4 letters and 4 leftover bits,
// and those make a fifth, padded letter. Only the low bits of buffer are ever read, so dropping
// its high bits on the shift does no harm.
std::string encodeDynamic(std::string_view payload) {
    std::string out(kDynamicPrefix);
    unsigned buffer = 0;
    int bits = 0;
    for (unsigned char c : payload) {
        buffer = (buffer << 8) | c;
        bits += 8;
        while (bits >= 5) {
            out += kDynamicAlphabet[(buffer >> (bits - 5)) & 31];
            bits -= 5;
        }
    }
    if (bits > 0) out += kDynamicAlphabet[(buffer << (5 - bits)) & 31];
    return out;
}

// The reverse of encodeDynamic: each letter adds 5 bits, and a byte is emitted once 8 have
// gathered. Fewer than 8 bits left at the end are dropped. Any character outside the alphabet,
// including an upper-case letter, rejects the identifier.
std::optional<std::string> decodeDynamic(std::string_view identifier) {
    if (identifier.substr(0, kDynamicPrefix.size()) != kDynamicPrefix) return std::nullopt;
    std::string payload;
    unsigned buffer = 0;
    int bits = 0;
    for (char c : identifier.substr(kDynamicPrefix.size())) {
        auto value = kDynamicAlphabet.find(c);
        if (value == std::string_view::npos) return std::nullopt;
        buffer = (buffer << 5) | static_cast<unsigned>(value);
        bits += 5;
        if (bits >= 8) {
            payload += static_cast<char>((buffer >> (bits - 8)) & 0xFF);
            bits -= 8;
        }
    }
    return payload;
}

// Non-empty, and free of '/', '.' and NUL, so an extension is a single name component.
bool isUsableExtension(std::string_view extension) {
    return !extension.empty() && extension.find_first_of("/.") == std::string_view::npos &&
           extension.find('\0') == std::string_view::npos;
}

// The identifier depends only on the supertype's key and the extension, so the same pair always
// gives the same identifier and equal types. The lineage is the supertype's plus the type itself,
// so the dynamic type conforms to everything its supertype does.
std::shared_ptr<const UniformType::Impl> makeDynamic(const std::string& extension,
                                                     const std::shared_ptr<const UniformType::Impl>& supertype) {
    auto impl = std::make_shared<UniformType::Impl>();
    impl->identifier = encodeDynamic("?0=" + supertype->key + ":1=" + extension);
    impl->key = impl->identifier;
    impl->lineage = supertype->lineage;
    impl->lineage.insert(impl->key);
    impl->extensions = {extension};
    impl->dynamic = true;
    return impl;
}

}  // namespace

// The at throws std::out_of_range for an identifier the table does not declare, so this is only
// for names known to be in the list.
UniformType UniformType::declared(std::string_view identifier) {
    return UniformType(registry().byIdentifier.at(asciiLowercase(identifier)));
}

std::optional<UniformType> UniformType::withIdentifier(std::string_view identifier) {
    const auto& known = registry().byIdentifier;
    // Declared types are found whatever the case of the name.
    if (auto it = known.find(asciiLowercase(identifier)); it != known.end()) return UniformType(it->second);
    auto payload = decodeDynamic(identifier);
    // A payload must have the shape "?0=<supertype>:1=<extension>", with the supertype's key
    // starting at offset 3.
    if (!payload || payload->rfind("?0=", 0) != 0) return std::nullopt;
    auto separator = payload->find(":1=");
    if (separator == std::string::npos) return std::nullopt;
    std::string supertype = payload->substr(3, separator - 3), extension = payload->substr(separator + 3);
    auto parent = known.find(supertype);
    // The supertype must be a declared key and the extension must already be lower case, because
    // withFilenameExtension only ever makes dynamic types that way.
    if (parent == known.end() || !isUsableExtension(extension) || extension != asciiLowercase(extension))
        return std::nullopt;
    auto impl = makeDynamic(extension, parent->second);
    // Re-encoding rejects every spelling but the one encodeDynamic makes: extra letters or
    // non-zero padding bits would decode to the same payload.
    if (impl->identifier != identifier) return std::nullopt;
    return UniformType(impl);
}

std::optional<UniformType> UniformType::withFilenameExtension(std::string_view extension,
                                                              const UniformType& supertype) {
    if (!isUsableExtension(extension)) return std::nullopt;
    std::string key = asciiLowercase(extension);
    const auto& byExtension = registry().byExtension;
    // The first declared type with this extension, in table order, that conforms to the supertype
    // wins. Example: "txt" with public.text gives public.plain-text; "txt" with public.image finds
    // nothing and gives a dynamic type under public.image.
    if (auto it = byExtension.find(key); it != byExtension.end())
        for (const auto& impl : it->second)
            if (impl->lineage.count(supertype.impl_->key)) return UniformType(impl);
    // A dynamic supertype cannot be the parent of another dynamic type: its declared lineage serves.
    auto parent = supertype.impl_;
    // withIdentifier only accepts a declared parent, so this keeps the new identifier resolvable.
    if (parent->dynamic) parent = registry().byIdentifier.at("public.data");
    // Once the extension is usable, a type is always returned.
    return UniformType(makeDynamic(key, parent));
}

std::optional<std::string> UniformType::preferredIdentifierForFilenameExtension(std::string_view extension) {
    if (!isUsableExtension(extension)) return std::nullopt;
    std::string key = asciiLowercase(extension);
    const auto& byExtension = registry().byExtension;
    // Table order decides the preferred type for an extension.
    if (auto it = byExtension.find(key); it != byExtension.end()) return it->second.front()->identifier;
    // An unclaimed extension gets the identifier of a dynamic type under public.data.
    return makeDynamic(key, registry().byIdentifier.at("public.data"))->identifier;
}

bool UniformType::identifierConformsTo(std::string_view identifier, std::string_view conformsTo) {
    // Equal names conform even when neither one can be resolved.
    if (asciiLowercase(identifier) == asciiLowercase(conformsTo)) return true;
    auto type = withIdentifier(identifier);
    auto super = withIdentifier(conformsTo);
    // Both names must resolve, as declared or as well-formed dynamic identifiers.
    return type && super && type->conforms(*super);
}

const std::string& UniformType::identifier() const { return impl_->identifier; }
bool UniformType::isDynamic() const { return impl_->dynamic; }
const std::vector<std::string>& UniformType::filenameExtensions() const { return impl_->extensions; }

// The first extension, in declaration order.
std::optional<std::string> UniformType::preferredFilenameExtension() const {
    if (impl_->extensions.empty()) return std::nullopt;
    return impl_->extensions.front();
}

// The result is in the set's order, sorted by lower-case key rather than by distance, and it
// leaves out the type itself. Declared keys are mapped back to the table's spelling; other keys
// are returned as stored.
std::vector<std::string> UniformType::supertypeIdentifiers() const {
    std::vector<std::string> result;
    const auto& known = registry().byIdentifier;
    for (const auto& key : impl_->lineage) {
        if (key == impl_->key) continue;
        auto it = known.find(key);
        result.push_back(it != known.end() ? it->second->identifier : key);
    }
    return result;
}

// Reflexive, because each lineage holds the type's own key.
bool UniformType::conforms(const UniformType& type) const { return impl_->lineage.count(type.impl_->key) > 0; }

// Keys are lower case, so identifiers that differ only in case are equal; dynamic types are equal
// when their identifiers match.
bool operator==(const UniformType& a, const UniformType& b) { return a.impl_->key == b.impl_->key; }

// Each of these names appears in the declaration table, so the at in declared finds it.
UniformType UniformType::item() { return declared("public.item"); }
UniformType UniformType::content() { return declared("public.content"); }
UniformType UniformType::data() { return declared("public.data"); }
UniformType UniformType::directory() { return declared("public.directory"); }
UniformType UniformType::folder() { return declared("public.folder"); }
UniformType UniformType::package() { return declared("com.apple.package"); }
UniformType UniformType::bundle() { return declared("com.apple.bundle"); }
UniformType UniformType::application() { return declared("com.apple.application"); }
UniformType UniformType::applicationBundle() { return declared("com.apple.application-bundle"); }
UniformType UniformType::text() { return declared("public.text"); }
UniformType UniformType::plainText() { return declared("public.plain-text"); }
UniformType UniformType::image() { return declared("public.image"); }
UniformType UniformType::jpeg() { return declared("public.jpeg"); }
UniformType UniformType::png() { return declared("public.png"); }
UniformType UniformType::pdf() { return declared("com.adobe.pdf"); }
UniformType UniformType::archive() { return declared("public.archive"); }
UniformType UniformType::zip() { return declared("public.zip-archive"); }
UniformType UniformType::tarArchive() { return declared("public.tar-archive"); }
UniformType UniformType::gzip() { return declared("org.gnu.gnu-zip-archive"); }
UniformType UniformType::sevenZipArchive() { return declared("org.7-zip.7-zip-archive"); }
UniformType UniformType::rarArchive() { return declared("com.rarlab.rar-archive"); }

}  // namespace platform
