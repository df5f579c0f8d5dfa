#pragma once

// Diagnostic lines for the library and its applications. Silent until switched on: `XQ_LOG_RELEASE`
// writes lines at all, `XQ_LOG_MORE` adds the calling function, line and file. Both start off (on
// Linux the environment variables XQ_LOG_RELEASE=1 and XQ_LOG_MORE=1 switch them on at start) and are
// flipped at run time by key chords that `XQLogger` listens for during ten seconds.
//
//     XQLog("Open url: ", text);                    // items of any kind
//     XQLog(XQLogAt("eventTapCallback(proxy:type:event:refcon:)"), "...");   // explicit function name
//
// With logging off a call costs one flag test: nothing is rendered or converted.

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <version>
#if defined(__cpp_lib_source_location)
#include <source_location>
#endif
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/appkit/Event.h"
#include "platform/foundation/Value.h"
#include "platform/runtime/Object.h"

namespace XQKit {

extern std::atomic<bool> XQ_LOG_RELEASE;
extern std::atomic<bool> XQ_LOG_MORE;

// The logging style: the prefix of a line (a number, an emoji, or one of the marks for success,
// failure, warning and flag).
class XQLogStyle {
public:
    enum class Case { number, emoji, default_, success, failure, warning, flag };

    static XQLogStyle number(std::int64_t n) { return XQLogStyle(Case::number, n, {}); }
    static XQLogStyle emoji(std::string text) { return XQLogStyle(Case::emoji, 0, std::move(text)); }
    static XQLogStyle default_() { return XQLogStyle(Case::default_, 0, {}); }
    static XQLogStyle success() { return XQLogStyle(Case::success, 0, {}); }
    static XQLogStyle failure() { return XQLogStyle(Case::failure, 0, {}); }
    static XQLogStyle warning() { return XQLogStyle(Case::warning, 0, {}); }
    static XQLogStyle flag() { return XQLogStyle(Case::flag, 0, {}); }

    Case kind() const { return case_; }
    std::string prefix() const;

private:
    XQLogStyle(Case c, std::int64_t n, std::string text) : case_(c), number_(n), text_(std::move(text)) {}
    Case case_;
    std::int64_t number_;
    std::string text_;
};

// Where a line comes from, when the caller names its function itself, and its style.
struct XQLogAt {
    explicit XQLogAt(std::string_view function, XQLogStyle style = XQLogStyle::default_())
        : function(function), style(std::move(style)) {}
    explicit XQLogAt(XQLogStyle style) : style(std::move(style)) {}
    std::string_view function;
    XQLogStyle style = XQLogStyle::default_();
};

// The line itself: renders the items, applies the style and writes it. `XQLog(...)` calls this with
// the caller's source location.
void XQLogWrite(const std::vector<platform::Value>& items, const XQLogStyle& style, std::string_view file,
                std::string_view function, int line);

// Rendering, exposed for callers that want the text without writing it.
std::string XQLogRender(const platform::Value& item);
std::string XQLogRenderDictionary(const platform::Dictionary& dictionary, std::uint8_t depth);
std::string XQLogRenderArray(const platform::Array& array, std::uint8_t depth);
std::string XQLogRenderData(const platform::Data& data);
// "void AppDelegate::open(const std::string&)" -> "open(_:)"
std::string XQLogFunctionName(std::string_view prettyFunction);

namespace xqlog_detail {
// Where a call was written. std::source_location needs a compiler builtin that clang 14 lacks, so
// without it the file, function and line come from the builtins both compilers have; the function is
// then its bare name, without the parameters the full signature gives.
struct SourceLocation {
#if defined(__cpp_lib_source_location)
    static constexpr SourceLocation current(std::source_location where = std::source_location::current()) {
        return SourceLocation{where.file_name(), where.function_name(), static_cast<int>(where.line())};
    }
#else
    static constexpr SourceLocation current(const char* file = __builtin_FILE(),
                                            const char* function = __builtin_FUNCTION(), int line = __builtin_LINE()) {
        return SourceLocation{file, function, line};
    }
#endif
    const char* file;
    const char* function;
    int line;
};

template <class T>
platform::Value toValue(const T& item);

template <class T>
platform::Value toValue(const std::vector<T>& items) {
    platform::Array array;
    array.reserve(items.size());
    for (const auto& item : items) array.push_back(toValue(item));
    return platform::Value(std::move(array));
}
template <class V>
platform::Value toValue(const std::map<std::string, V>& items) {
    platform::Dictionary dictionary;
    for (const auto& [key, value] : items) dictionary.emplace(key, toValue(value));
    return platform::Value(std::move(dictionary));
}
template <class T>
platform::Value toValue(const std::optional<T>& item) {
    return item ? toValue(*item) : platform::Value();
}
template <class T>
platform::Value toValue(const T& item) {
    if constexpr (std::is_convertible_v<const T&, platform::Value>) {
        return platform::Value(item);
    } else if constexpr (requires { item.description(); }) {
        return platform::Value(item.description());
    } else {
        static_assert(sizeof(T) == 0, "XQLog cannot render this item");
    }
}

template <class... Items>
void write(SourceLocation location, const Items&... items) {
    std::vector<platform::Value> values;
    values.reserve(sizeof...(Items));
    XQLogStyle style = XQLogStyle::default_();
    std::string_view function;
    auto add = [&](const auto& item) {
        using T = std::decay_t<decltype(item)>;
        if constexpr (std::is_same_v<T, XQLogAt>) {
            function = item.function;
            style = item.style;
        } else if constexpr (std::is_same_v<T, XQLogStyle>) {
            style = item;
        } else {
            values.push_back(toValue(item));
        }
    };
    (add(items), ...);
    std::string name = function.empty() ? XQLogFunctionName(location.function) : std::string(function);
    XQLogWrite(values, style, location.file, name, location.line);
}
}  // namespace xqlog_detail

// XQLog(items...): a call that writes one line when logging is on.
template <class... Items>
struct XQLog {
    XQLog(const Items&... items, xqlog_detail::SourceLocation location = xqlog_detail::SourceLocation::current()) {
        if (!XQ_LOG_RELEASE.load(std::memory_order_relaxed)) return;
        xqlog_detail::write(location, items...);
    }
};
template <class... Items>
XQLog(const Items&...) -> XQLog<Items...>;

// The shared logger (`XQLogger::shared()`). It listens, for ten seconds after `addKeyMonitor`, for
// the chords that flip the switches: Control-Option-Shift-Command-P for `XQ_LOG_RELEASE`, ...-M for
// `XQ_LOG_MORE`.
class XQLogger : public platform::Object {
public:
    // Replaceable: a caller's copy stays valid when `setShared` puts another in its place.
    static std::shared_ptr<XQLogger> shared();
    static void setShared(std::shared_ptr<XQLogger> logger);

    void addKeyMonitor();
    const platform::ObjectPtr& localMonitor() const { return localMonitor_; }
    const platform::ObjectPtr& globalMonitor() const { return globalMonitor_; }

    // The chord check both monitors run.
    static void checkChord(std::uint16_t keyCode, platform::ModifierFlags modifierFlags);

private:
    void removeKeyMonitor();
    platform::ObjectPtr localMonitor_;
    platform::ObjectPtr globalMonitor_;
};

}  // namespace XQKit
