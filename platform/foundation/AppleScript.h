#pragma once

// Scripts run through the configured script interpreter (XQ_TOOL_OSASCRIPT, the program standing in
// for `osascript`): the in-process script object (load a file, execute an event, get the result
// descriptor) and the user-script task (run a file of the scripts folder with an event, result and
// error on completion).
//
// The interpreter is started as `<interpreter> <script file>` to run the script's default handler, or
// `<interpreter> --event <JSON> <script file>` to call a handler. The event and the result are JSON
// descriptors (README, "Scripts"):
//
//   event:       {"handler": NAME, "arguments": [DESCRIPTOR, ...]}
//   descriptor:  {"type": "utxt", "value": TEXT}      string
//                {"type": "bool", "value": true}      boolean
//                {"type": "long", "value": 3}         32-bit integer
//                {"type": "doub", "value": 2.5}       double
//                {"type": "ldt ", "value": SECONDS}   date, seconds since 1970
//                {"type": "furl", "value": URL TEXT}  file URL
//                {"type": "list", "value": [DESCRIPTOR, ...]}
//                {"type": "null"}
//
// The interpreter prints the result descriptor on standard output (nothing: a null descriptor) and
// exits 0; a non-zero exit is a script error whose message is its standard error. A run that passes
// the script time-out (scriptTimeout) is killed, with its process group, and is an error.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/foundation/Date.h"
#include "platform/foundation/URL.h"
#include "platform/foundation/Value.h"
#include "platform/runtime/Object.h"

namespace platform {

class AppleEventDescriptor {
public:
    enum class Type { Null, String, Boolean, Integer32, Double, Date, FileURL, List };

    AppleEventDescriptor() = default;
    static AppleEventDescriptor string(std::string text);
    static AppleEventDescriptor boolean(bool value);
    static AppleEventDescriptor int32(std::int32_t value);
    static AppleEventDescriptor doubleValue(double value);
    static AppleEventDescriptor date(Date value);
    static AppleEventDescriptor fileURL(const URL& value);
    static AppleEventDescriptor list(std::vector<AppleEventDescriptor> items = {});

    Type type() const { return type_; }
    // The four-character code of the type ("utxt", "bool", "long", "doub", "ldt ", "furl", "list", "null").
    std::string typeCode() const;
    // The value: text, bool, integer, real, date or URL; absent for null and list.
    const Value& value() const { return value_; }
    const std::vector<AppleEventDescriptor>& items() const { return items_; }
    std::optional<std::string> stringValue() const;
    void insert(AppleEventDescriptor item) { items_.push_back(std::move(item)); }

    Value json() const;
    // The descriptor of a JSON value; absent when it is not one.
    static std::optional<AppleEventDescriptor> fromJSON(const Value& json);

private:
    AppleEventDescriptor(Type type, Value value) : type_(type), value_(std::move(value)) {}
    Type type_ = Type::Null;
    Value value_;
    std::vector<AppleEventDescriptor> items_;
};

// A handler call: the handler's name and its direct-object list.
struct AppleEvent {
    std::string handler;
    AppleEventDescriptor arguments = AppleEventDescriptor::list();
    std::string jsonText() const;
};

// The interpreter's answer for one run.
struct ScriptRun {
    std::optional<AppleEventDescriptor> result;
    std::optional<std::string> error;
};
// Seconds a script run may take before its interpreter (with everything it started in its process
// group) is killed and the run fails: XQ_SCRIPT_TIMEOUT when it holds a positive number, else 60.
inline constexpr double kDefaultScriptTimeout = 60;
double scriptTimeout();

// Runs `script` through the interpreter with `event` (none: the default handler). The run ends when
// the interpreter exits (what its outputs hold then is its answer, even if something it started still
// holds them open) or when the time-out passes. The first form waits on the calling thread; the
// second returns at once and calls `completion` on the script runner's thread (ScriptRunner.h), or
// at once on this thread when the interpreter cannot be started.
ScriptRun runScript(const std::string& scriptPath, const AppleEvent* event);
void runScript(const std::string& scriptPath, const AppleEvent* event, std::function<void(ScriptRun)> completion);

// The in-process script object.
class AppleScript : public Object {
public:
    // Absent (with `error`) when the file cannot be read.
    static std::shared_ptr<AppleScript> load(const URL& url, std::string* error = nullptr);
    // Calls the event's handler; absent (with `error`) when the script failed.
    std::optional<AppleEventDescriptor> executeAppleEvent(const AppleEvent& event, std::string* error = nullptr);
    // The same without waiting: `completion` gets the run on the script runner's thread.
    void executeAppleEvent(const AppleEvent& event, std::function<void(ScriptRun)> completion);
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// A script of the application's scripts folder, run out of process.
class UserAppleScriptTask : public Object {
public:
    using Completion =
        std::function<void(std::optional<AppleEventDescriptor> result, std::optional<std::string> error)>;
    // Absent (with `error`) when the file is missing or is not inside the scripts folder.
    static std::shared_ptr<UserAppleScriptTask> make(const URL& url, std::string* error = nullptr);
    // Runs on a background queue; `completion` is called there when the interpreter has finished.
    void execute(std::optional<AppleEvent> event, Completion completion);
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

}  // namespace platform
