/*
 * Renders values as log text and writes them to the platform log, gated by two atomic switches
 * that start from environment variables and can be flipped by a keyboard chord. XQLogWrite renders
 * and joins the items and adds the style's prefix. When XQ_LOG_MORE is on, it also appends the
 * function, line and file name, then picks OSLog or NSLog by OS version. Dictionaries and arrays
 * render recursively through renderNested, with one tab of indent per level; data renders as
 * flattened JSON, as UTF-8 text or as its description. XQLogger owns the shared instance and the
 * two event monitors that watch for the chord; they are removed ten seconds after being added.
 */
#include "XQKit/XQLog.h"

#include <cstdlib>

#include "XQKit/AppInfo.h"
#include "XQKit/ModifierFlags.h"
#include "platform/appkit/EventMonitor.h"
#include "platform/appkit/KeyCodes.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/JSON.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/ProcessInfo.h"

namespace XQKit {

using platform::Array;
using platform::Dictionary;
using platform::Value;

namespace {
// Only the exact value "1" turns a switch on; an unset variable, or values such as "0", "true" or
// "11", all leave it off.
bool initialSwitch(const char* name) {
    const char* value = std::getenv(name);
    return value && std::string_view(value) == "1";
}

// JSON's null, described the way the platform describes its null object.
class JSONNull final : public platform::Object {
public:
    std::string description() const override { return "<null>"; }
};

// Entries are appended in order, so the last comma in the text is the one after the final entry.
// With no entries there is no comma and nothing changes.
void removeLastComma(std::string& text) {
    if (auto comma = text.rfind(','); comma != std::string::npos) text.erase(comma, 1);
}

// Nesting deeper than the 8-bit depth counter allows is shown as an ellipsis instead of recursing on.
constexpr std::uint8_t kMaxDepth = 255;

// depth is the level of the enclosing collection, and a nested collection renders at depth + 1. At
// depth 255 that would convert back to 0 in the 8-bit parameter, so the ellipsis is returned
// instead.
std::string renderNested(const Value& value, std::uint8_t depth, bool quoteText) {
    if (const auto* dictionary = value.dictionary())
        return depth >= kMaxDepth ? std::string("{…}") : XQLogRenderDictionary(*dictionary, depth + 1);
    if (const auto* array = value.array())
        return depth >= kMaxDepth ? std::string("[…]") : XQLogRenderArray(*array, depth + 1);
    if (const auto* flag = value.boolValue()) return *flag ? "true" : "false";
    if (const auto* data = value.data()) return XQLogRenderData(*data);
    // quoteText is true for dictionary values and false for array elements, so strings inside
    // arrays appear without quotes.
    if (const auto* text = value.string()) return quoteText ? "\"" + *text + "\"" : *text;
    return value.description();  // "nil" for an absent value
}
}  // namespace

std::atomic<bool> XQ_LOG_RELEASE{initialSwitch("XQ_LOG_RELEASE")};
std::atomic<bool> XQ_LOG_MORE{initialSwitch("XQ_LOG_MORE")};

std::string XQLogStyle::prefix() const {
    switch (case_) {
        case Case::default_: return {};
        case Case::success: return "✅";
        case Case::failure: return "❌";
        case Case::warning: return "\u26A0\uFE0F";
        case Case::flag: return "🚩";
        case Case::emoji: return text_;
        // 10 and 0 to 9 get keycap emoji; a digit is built as its ASCII character followed by
        // U+FE0F U+20E3, so 7 gives "7" plus those two. Any other number gets the generic numbers
        // emoji.
        case Case::number:
            if (number_ == 10) return "🔟";
            if (number_ >= 0 && number_ <= 9) return std::string(1, static_cast<char>('0' + number_)) + "\uFE0F\u20E3";
            return "🔢";
    }
    return {};
}

std::string XQLogRenderDictionary(const Dictionary& dictionary, std::uint8_t depth) {
    // Entries sit one tab deeper than the closing brace: at depth 1, entries get two tabs and the
    // brace gets one.
    std::string indent(depth, '\t');
    std::string text = "{\n";
    for (const auto& [key, value] : dictionary) {
        std::string keyText = key.empty() ? key : "\"" + key + "\"";
        text += indent + "\t" + keyText + ": " + renderNested(value, depth, true) + ",\n";
    }
    removeLastComma(text);
    return text + indent + "}";
}

std::string XQLogRenderArray(const Array& array, std::uint8_t depth) {
    std::string indent(depth, '\t');
    std::string text = "[\n";
    for (const auto& value : array) text += indent + "\t" + renderNested(value, depth, false) + ",\n";
    removeLastComma(text);
    return text + indent + "]";
}

std::string XQLogRenderData(const platform::Data& data) {
    // JSON null becomes a JSONNull object, so inside a parsed collection it prints as "<null>".
    std::optional<Value> parsed =
        platform::parseJSON(data.view(), Value(platform::ObjectPtr(std::make_shared<JSONNull>())));
    if (parsed && (parsed->array() || parsed->dictionary())) {
        const Value& value = *parsed;
        std::string text =
            value.array() ? XQLogRenderArray(*value.array(), 0) : XQLogRenderDictionary(*value.dictionary(), 0);
        std::string flat;
        // Tabs are dropped and newlines become spaces, so the whole collection fits on one log
        // line.
        for (char c : text) {
            if (c == '\t') continue;
            flat += c == '\n' ? ' ' : c;
        }
        return "DATA:【 " + flat + " 】";
    }
    // Only a dictionary or a list counts as JSON here; a bare scalar ("42", "\"x\"", "true") is shown as
    // the text it is, like any other UTF-8 that is not a collection.
    if (platform::isValidUTF8(data.view())) return "DATA:【 " + data.toString() + " 】";
    // Bytes that are neither a JSON collection nor valid UTF-8 fall back to the data's own
    // description.
    return data.description();
}

std::string XQLogRender(const Value& item) {
    if (const auto* dictionary = item.dictionary()) return XQLogRenderDictionary(*dictionary, 0);
    if (const auto* array = item.array()) return XQLogRenderArray(*array, 0);
    if (const auto* data = item.data()) return XQLogRenderData(*data);
    return item.description();
}

// Turns a pretty signature into name(_:...) form. For example, "void Foo::bar(int, std::map<int,
// int>)" gives "bar(_:_:)", because the comma inside <> sits at depth 1 and is not counted. Input
// without '(' is returned whole.
std::string XQLogFunctionName(std::string_view pretty) {
    auto open = pretty.find('(');
    if (open == std::string_view::npos) return std::string(pretty);
    std::string_view head = pretty.substr(0, open);
    // The name is the last word before the parameters, without class or namespace qualifiers.
    if (auto space = head.rfind(' '); space != std::string_view::npos) head.remove_prefix(space + 1);
    if (auto colons = head.rfind("::"); colons != std::string_view::npos) head.remove_prefix(colons + 2);
    while (!head.empty() && (head.front() == '*' || head.front() == '&')) head.remove_prefix(1);
    // One "_:" per parameter, counting top-level commas.
    std::string_view params = pretty.substr(open + 1);
    int depth = 0, count = 0;
    bool any = false;
    for (char c : params) {
        if (c == '(' || c == '<')
            ++depth;
        else if ((c == ')' || c == '>') && depth > 0)
            --depth;
        else if (c == ')' && depth == 0)
            break;
        else if (c == ',' && depth == 0)
            ++count;
        if (c != ' ' && c != ')' && depth >= 0) any = true;
    }
    std::string_view inside = params.substr(0, params.find(')'));
    // An empty parameter list or "void" means no parameters, which gives "name()".
    if (inside.empty() || inside == "void") any = false;
    std::string name(head);
    name += "(";
    if (any)
        for (int i = 0; i <= count; ++i) name += "_:";
    return name + ")";
}

void XQLogWrite(const std::vector<Value>& items, const XQLogStyle& style, std::string_view file,
                std::string_view function, int line) {
    // With XQ_LOG_RELEASE off, nothing is rendered or written, whatever the style.
    if (!XQ_LOG_RELEASE.load(std::memory_order_relaxed)) return;
    std::string message;
    for (std::size_t i = 0; i < items.size(); ++i) {
        // Each item after the first starts on a new line, preceded by the marker that closes the
        // previous item. With two or more items the last one gets a marker too, so only a single
        // item carries none.
        if (i) message += "👈\n";
        message += XQLogRender(items[i]);
    }
    if (items.size() >= 2) message += "👈";
    if (std::string prefix = style.prefix(); !prefix.empty()) message = prefix + " " + message;

    std::string text = message;
    if (XQ_LOG_MORE.load(std::memory_order_relaxed)) {
        std::string_view fileName = file;
        // Only the part after the last slash is kept, e.g. "a/b/File.cpp" gives "File.cpp".
        if (auto slash = fileName.rfind('/'); slash != std::string_view::npos) fileName.remove_prefix(slash + 1);
        text += "\n[ " + std::string(function) + " 第" + std::to_string(line) + "行 ] in " + std::string(fileName);
    }
    // On 26.0 or later, the text goes to a unified-log logger in category XQLog, under the bundle
    // identifier or the app name when there is none. Earlier systems use NSLog.
    if (platform::ProcessInfo::processInfo().isOperatingSystemAtLeast({26, 0, 0})) {
        std::string subsystem = platform::Bundle::main()->bundleIdentifier().value_or(App_Name());
        platform::OSLog(subsystem, "XQLog").log(text);
    } else {
        platform::NSLog(text);
    }
}

namespace {
std::shared_ptr<XQLogger>& sharedLogger() {
    // A function-local static, so the slot exists on first use. shared() fills it lazily, and
    // setShared can replace or clear it, after which shared() makes a new one.
    static std::shared_ptr<XQLogger> instance;
    return instance;
}
}  // namespace

std::shared_ptr<XQLogger> XQLogger::shared() {
    auto& slot = sharedLogger();
    if (!slot) slot = std::make_shared<XQLogger>();
    return slot;
}

void XQLogger::setShared(std::shared_ptr<XQLogger> logger) { sharedLogger() = std::move(logger); }

void XQLogger::checkChord(std::uint16_t keyCode, platform::ModifierFlags modifierFlags) {
    // Control, Option, Shift and Command all held; other bits do not matter.
    if (!modifierFlags.contains(MODIFIER_MASK)) return;
    if (keyCode == platform::KeyCodes::P) XQ_LOG_RELEASE.store(!XQ_LOG_RELEASE.load());
    if (keyCode == platform::KeyCodes::M) XQ_LOG_MORE.store(!XQ_LOG_MORE.load());
}

void XQLogger::addKeyMonitor() {
    // FlagsChanged events also reach checkChord, and their key code is compared just like a key
    // press.
    constexpr platform::EventMask kMask = platform::EventMaskBits::KeyDown | platform::EventMaskBits::FlagsChanged;
    // The null checks keep a repeated call from adding a second pair of monitors while the first
    // pair is still installed.
    if (!localMonitor_)
        localMonitor_ = platform::EventMonitor::addLocalMonitor(kMask, [](const platform::EventPtr& event) {
            checkChord(event->keyCode(), event->modifierFlags());
            // The local monitor returns the event unchanged, so the key press still reaches the
            // application.
            return event;
        });
    if (!globalMonitor_)
        globalMonitor_ = platform::EventMonitor::addGlobalMonitor(
            kMask, [](const platform::EventPtr& event) { checkChord(event->keyCode(), event->modifierFlags()); });
    // The block holds a strong reference, so the logger stays alive until the removal runs. Each
    // call schedules its own removal ten seconds after that call.
    platform::dispatch::main().asyncAfter(10.0, [self = sharedFromThis<XQLogger>()] { self->removeKeyMonitor(); });
}

// Each handle is reset after removal, so a second call does nothing and addKeyMonitor can install
// new monitors.
void XQLogger::removeKeyMonitor() {
    if (localMonitor_) {
        platform::EventMonitor::removeMonitor(localMonitor_);
        localMonitor_.reset();
    }
    if (globalMonitor_) {
        platform::EventMonitor::removeMonitor(globalMonitor_);
        globalMonitor_.reset();
    }
}

}  // namespace XQKit
