/*
 * Turns script descriptors into the interpreter's JSON and back, and runs script files through the
 * interpreter. Both `runScript` forms lead to the asynchronous one: it finds the interpreter,
 * starts it through the shared script runner with the time-out, and `interpret` turns the runner's
 * outcome into a result or an error message. The waiting form blocks on a future that the
 * completion fills. `AppleScript` and `UserAppleScriptTask` only check and keep a file path. Each
 * of their runs starts a new interpreter process.
 */
#include "platform/foundation/AppleScript.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <future>

#include "platform/foundation/Dispatch.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/JSON.h"
#include "platform/foundation/Process.h"
#include "platform/foundation/ScriptRunner.h"
#include "platform/foundation/Unicode.h"

namespace platform {

namespace {

struct TypeName {
    AppleEventDescriptor::Type type;
    const char* code;
};
// Each type has one code here; `typeCode` searches this table, while `fromJSON` compares the codes
// as literals. "ldt " ends in a space, which must be kept.
constexpr TypeName kTypes[] = {
    {AppleEventDescriptor::Type::Null, "null"},    {AppleEventDescriptor::Type::String, "utxt"},
    {AppleEventDescriptor::Type::Boolean, "bool"}, {AppleEventDescriptor::Type::Integer32, "long"},
    {AppleEventDescriptor::Type::Double, "doub"},  {AppleEventDescriptor::Type::Date, "ldt "},
    {AppleEventDescriptor::Type::FileURL, "furl"}, {AppleEventDescriptor::Type::List, "list"},
};

std::string trimmed(const Data& data) { return std::string(trimmingWhitespaceAndNewlines(data.view())); }

}  // namespace

AppleEventDescriptor AppleEventDescriptor::string(std::string value) { return {Type::String, Value(std::move(value))}; }
AppleEventDescriptor AppleEventDescriptor::boolean(bool value) { return {Type::Boolean, Value(value)}; }
// The 32-bit value is stored widened to 64 bits. `fromJSON` narrows it back with an exact check.
AppleEventDescriptor AppleEventDescriptor::int32(std::int32_t value) {
    return {Type::Integer32, Value(static_cast<std::int64_t>(value))};
}
AppleEventDescriptor AppleEventDescriptor::doubleValue(double value) { return {Type::Double, Value(value)}; }
AppleEventDescriptor AppleEventDescriptor::date(Date value) { return {Type::Date, Value(value)}; }
AppleEventDescriptor AppleEventDescriptor::fileURL(const URL& value) { return {Type::FileURL, Value(value)}; }
// Built through the default constructor, so `value_` stays absent; the items alone carry a list.
AppleEventDescriptor AppleEventDescriptor::list(std::vector<AppleEventDescriptor> items) {
    AppleEventDescriptor d;
    d.type_ = Type::List;
    d.items_ = std::move(items);
    return d;
}

// Every enum member is in the table, so the "null" fallback is reached only for a value outside
// the enum.
std::string AppleEventDescriptor::typeCode() const {
    for (const auto& t : kTypes)
        if (t.type == type_) return t.code;
    return "null";
}

std::optional<std::string> AppleEventDescriptor::stringValue() const {
    if (const std::string* s = value_.string()) return *s;
    return std::nullopt;
}

// Null gives only the type and a list nests its items' JSON. A date becomes seconds since 1970 and
// a file URL its absolute string; every other type copies its value as it is. Example: `int32(3)`
// gives {"type":"long","value":3}.
Value AppleEventDescriptor::json() const {
    Dictionary d{{"type", Value(typeCode())}};
    switch (type_) {
        case Type::Null: break;
        case Type::List: {
            Array items;
            for (const auto& item : items_) items.push_back(item.json());
            d["value"] = Value(std::move(items));
            break;
        }
        case Type::Date: d["value"] = Value(value_.date()->timeIntervalSince1970()); break;
        case Type::FileURL: d["value"] = Value(value_.url()->absoluteString()); break;
        default: d["value"] = value_;
    }
    return Value(std::move(d));
}

// A missing "value" reads as absent, so only "null" succeeds without one. "null" also ignores any
// value that is given. A code whose value has the wrong kind gives nothing, as does an unknown
// code.
std::optional<AppleEventDescriptor> AppleEventDescriptor::fromJSON(const Value& json) {
    const Dictionary* d = json.dictionary();
    if (!d) return std::nullopt;
    auto type = d->find("type");
    if (type == d->end() || !type->second.string()) return std::nullopt;
    const std::string& code = *type->second.string();
    auto found = d->find("value");
    const Value& value = found == d->end() ? Value::absent() : found->second;
    if (code == "null") return AppleEventDescriptor();
    if (code == "utxt" && value.string()) return string(*value.string());
    // The optional is tested, not the bool it holds, so `false` is accepted too.
    if (code == "bool" && value.boolValue()) return boolean(*value.boolValue());
    if (code == "long") {
        // Only numbers that fit 32 bits exactly: 3000000000 or 2.5 give nothing. Booleans are
        // refused as well, even where they would convert.
        auto n = value.exactly<std::int32_t>();
        if (n && !value.boolValue()) return int32(*n);
        return std::nullopt;
    }
    if (code == "doub" && value.isNumber()) return doubleValue(*value.doubleValue());
    if (code == "ldt " && value.isNumber()) return date(Date::fromUnixTime(*value.doubleValue()));
    if (code == "furl" && value.string()) {
        auto url = URL::parse(*value.string());
        if (url && url->isFileURL()) return fileURL(*url);
        return std::nullopt;
    }
    if (code == "list" && value.array()) {
        AppleEventDescriptor result = list();
        for (const auto& item : *value.array()) {
            auto descriptor = fromJSON(item);
            // One unreadable item fails the whole list, nested lists included.
            if (!descriptor) return std::nullopt;
            result.insert(std::move(*descriptor));
        }
        return result;
    }
    return std::nullopt;
}

std::string AppleEvent::jsonText() const {
    // Only the arguments' item array is sent, without the list's own type wrapper. Example:
    // handler "run" with one string "a" gives
    // {"handler":"run","arguments":[{"type":"utxt","value":"a"}]}.
    Dictionary d{{"handler", Value(handler)}, {"arguments", arguments.json()["value"]}};
    return platform::jsonText(Value(std::move(d)));
}

double scriptTimeout() {
    if (const char* text = std::getenv("XQ_SCRIPT_TIMEOUT")) {
        char* end = nullptr;
        double seconds = std::strtod(text, &end);
        // The whole variable must be one finite positive number: "5s", "0", "-1", "inf" and "" all
        // fall back to 60.
        if (end != text && *end == '\0' && std::isfinite(seconds) && seconds > 0) return seconds;
    }
    return kDefaultScriptTimeout;
}

namespace {

// What the interpreter's ending says.
ScriptRun interpret(const ScriptRunOutcome& outcome, double timeout) {
    // Checked in order: the time-out, then a failed exit, then output too large, then empty
    // output, then the parsed result. So a timed-out run reports the time-out even if it printed
    // something.
    ScriptRun run;
    if (outcome.ending == ScriptRunOutcome::Ending::TimedOut) {
        char seconds[32];
        // %g keeps the message short: a time-out of 2.5 reads "within 2.5 seconds", one of 60
        // "within 60 seconds".
        std::snprintf(seconds, sizeof seconds, "%g", timeout);
        run.error = std::string("The script did not finish within ") + seconds + " seconds.";
        return run;
    }
    if (outcome.ending != ScriptRunOutcome::Ending::Exit || outcome.status != 0) {
        std::string message = trimmed(outcome.error);
        // A signal or a non-zero status both count as failure. The trimmed standard error is the
        // message, or a generic one when it is blank.
        run.error = message.empty() ? "The script failed." : message;
        return run;
    }
    std::string output = trimmed(outcome.output);
    if (outcome.outputTooLarge) {
        run.error = "The script’s result could not be read.";
        return run;
    }
    // A script that prints nothing (or only whitespace) answers the null descriptor, not an error.
    if (output.empty()) {
        run.result = AppleEventDescriptor();
        return run;
    }
    auto json = parseJSON(output);
    auto descriptor = json ? AppleEventDescriptor::fromJSON(*json) : std::nullopt;
    if (!descriptor) {
        run.error = "The script’s result could not be read.";
        return run;
    }
    run.result = std::move(descriptor);
    return run;
}

}  // namespace

void runScript(const std::string& scriptPath, const AppleEvent* event, std::function<void(ScriptRun)> completion) {
    std::string interpreter;
    // A non-zero code means the interpreter cannot be launched. The completion then runs at once
    // on the calling thread.
    if (int rc = Process::launchableExecutable("osascript", interpreter)) {
        completion(ScriptRun{std::nullopt, Process::launchErrorDescription("osascript", rc)});
        return;
    }
    std::vector<std::string> arguments;
    // The event, when given, precedes the script path on the command line.
    if (event) arguments = {"--event", event->jsonText()};
    arguments.push_back(scriptPath);
    const double timeout = scriptTimeout();
    // The completion is held once, so the runner's callback and the failure call below reach the
    // same object.
    auto shared = std::make_shared<std::function<void(ScriptRun)>>(std::move(completion));
    int rc = ScriptRunner::shared().start(interpreter, arguments, timeout, [shared, timeout](ScriptRunOutcome outcome) {
        (*shared)(interpret(outcome, timeout));
    });
    if (rc) (*shared)(ScriptRun{std::nullopt, Process::launchErrorDescription("osascript", rc)});
}

ScriptRun runScript(const std::string& scriptPath, const AppleEvent* event) {
    // The promise lives on this stack frame. The reference in the completion stays valid because
    // `future.get()` does not return before the completion has set the value.
    std::promise<ScriptRun> answer;
    auto future = answer.get_future();
    runScript(scriptPath, event, [&answer](ScriptRun run) { answer.set_value(std::move(run)); });
    return future.get();
}

// Only checks that a readable file is at the path; the script is not parsed until it runs.
std::shared_ptr<AppleScript> AppleScript::load(const URL& url, std::string* error) {
    std::string path = url.path();
    if (!url.isFileURL() || !FileManager::defaultManager().isReadableFile(path)) {
        if (error) *error = "The file “" + url.lastPathComponent() + "” couldn’t be opened.";
        return nullptr;
    }
    auto script = std::make_shared<AppleScript>();
    script->path_ = path;
    return script;
}

std::optional<AppleEventDescriptor> AppleScript::executeAppleEvent(const AppleEvent& event, std::string* error) {
    ScriptRun run = runScript(path_, &event);
    // `error` is written only on failure. The result is absent then, since `interpret` sets one or
    // the other.
    if (run.error && error) *error = *run.error;
    return run.result;
}

void AppleScript::executeAppleEvent(const AppleEvent& event, std::function<void(ScriptRun)> completion) {
    runScript(path_, &event, std::move(completion));
}

std::shared_ptr<UserAppleScriptTask> UserAppleScriptTask::make(const URL& url, std::string* error) {
    auto folder = FileManager::defaultManager().applicationScriptsDirectory(error);
    if (!folder) return nullptr;
    std::string path = url.path();
    std::string prefix = folder->path() + "/";
    // Only a file directly inside the scripts folder, named plainly.
    std::string name = path.rfind(prefix, 0) == 0 ? path.substr(prefix.size()) : std::string();
    if (!url.isFileURL() || name.empty() || name.find('/') != std::string::npos || name == "." || name == ".." ||
        !FileManager::defaultManager().isReadableFile(path)) {
        if (error)
            *error = "The file “" + url.lastPathComponent() +
                     "” couldn’t be opened because it isn’t in the application scripts folder.";
        return nullptr;
    }
    auto task = std::make_shared<UserAppleScriptTask>();
    task->path_ = path;
    return task;
}

void UserAppleScriptTask::execute(std::optional<AppleEvent> event, Completion completion) {
    // Started here, watched by the script runner, answered on a background queue: no queue's thread
    // waits for the interpreter.
    auto self = sharedFromThis<UserAppleScriptTask>();
    // Capturing `self` keeps the task alive until its run has ended.
    runScript(path_, event ? &*event : nullptr, [self, completion = std::move(completion)](ScriptRun run) {
        dispatch::global().async([completion, run = std::move(run)]() mutable {
            if (completion) completion(std::move(run.result), std::move(run.error));
        });
    });
}

}  // namespace platform
