#include "XQKit/Process.h"


#include "XQKit/XQLog.h"
#include "platform/appkit/Application.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Process.h"
#include "platform/foundation/Unicode.h"

namespace XQKit {

namespace {

// Tool output as text: UTF-8 or nothing, trimmed at both ends. The trim is a view, so the output
// is copied once, into the answer.
std::string decodedTrimmed(const platform::Data& data) {
    auto view = data.view();
    if (!platform::isValidUTF8(view)) return {};
    return std::string(platform::trimmingWhitespaceAndNewlines(view));
}

bool loggingIsOn() { return XQ_LOG_RELEASE.load(std::memory_order_relaxed); }

void logLine(std::string_view function, const std::string& message) { XQLog(XQLogAt(function), message); }

struct Outcome {
    bool launched = false;
    std::string launchError;
    int status = -1;
    std::string output, error;
};

Outcome runCollecting(const std::string& path, const std::vector<std::string>& arguments) {
    Outcome outcome;
    auto process = std::make_shared<platform::Process>();
    process->executablePath = path;
    process->arguments = arguments;
    process->standardOutput = platform::Process::Stream::Pipe;
    process->standardError = platform::Process::Stream::Pipe;
    if (!process->run(&outcome.launchError)) return outcome;
    outcome.launched = true;
    process->waitUntilExit();
    // Only a normal exit has a status; a kill, or a status that could not be learnt (the host
    // ignores SIGCHLD), is a failure.
    outcome.status = process->terminationReason() == platform::Process::TerminationReason::Exit
                         ? process->terminationStatus()
                         : -1;
    outcome.output = decodedTrimmed(process->outputData());
    outcome.error = decodedTrimmed(process->errorData());
    return outcome;
}

// The messages are built only when logging is on: the output may be hundreds of megabytes.
std::optional<std::string> report(std::string_view function, Outcome&& outcome, const std::string& prefix,
                                  const std::string& display) {
    if (!outcome.launched) {
        if (loggingIsOn()) logLine(function, "❌ " + prefix + " '" + display + "' 发生错误: " + outcome.launchError);
        return std::nullopt;
    }
    if (outcome.status == 0) {
        if (loggingIsOn()) logLine(function, "✅ " + prefix + " '" + display + "' 执行成功:\n" + outcome.output);
        return std::move(outcome.output);
    }
    if (loggingIsOn()) logLine(function, "❌ " + prefix + " '" + display + "' 执行失败: " + outcome.error);
    return std::nullopt;
}

}  // namespace

std::optional<std::string> ExecuteCMD(const std::string& cmd, const std::optional<std::vector<std::string>>& argus) {
    std::vector<std::string> arguments = {"-c", cmd};
    if (argus) arguments.insert(arguments.end(), argus->begin(), argus->end());
    return report("ExecuteCMD(_:argus:)", runCollecting("/bin/bash", arguments), "cmd", "/bin/bash -c " + cmd);
}

std::optional<std::string> ExecuteCustomCMD(const std::string& launchPath, const std::vector<std::string>& argus) {
    std::string display = launchPath;
    for (const auto& a : argus) display += " " + a;
    return report("ExecuteCustomCMD(_:argus:)", runCollecting(launchPath, argus), "custom cmd", display);
}

bool OpenFilePath(const std::string& path) {
    auto process = std::make_shared<platform::Process>();
    process->executablePath = "/usr/bin/open";
    process->arguments = {path};
    process->standardOutput = platform::Process::Stream::Pipe;
    process->standardError = platform::Process::Stream::ToOutput;
    std::string error;
    if (!process->run(&error)) {
        logLine("OpenFilePath(_:)", "OpenFilePath: " + path + " run error: " + error);
        return false;
    }
    process->waitUntilExit();
    if (process->terminationStatus() == 0 &&
        process->terminationReason() == platform::Process::TerminationReason::Exit)
        return true;
    auto view = process->outputData().view();
    logLine("OpenFilePath(_:)",
            "OpenFilePath: " + path + " error: " + (platform::isValidUTF8(view) ? std::string(view) : std::string("Unknown")));
    return false;
}

void RestartApp() {
    // A new instance first; when it cannot be started, this one keeps running rather than leaving the
    // user with none.
    std::string error;
    if (!platform::Process::launchDetached("/usr/bin/open", {"-n", platform::Bundle::main()->bundlePath()}, &error)) {
        logLine("RestartApp()", "RestartApp error: " + error);
        return;
    }
    platform::Application::shared()->terminate(nullptr);
}

}  // namespace XQKit
