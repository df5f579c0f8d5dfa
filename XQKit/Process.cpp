#include "XQKit/Process.h"

#include "XQKit/XQLog.h"
#include "platform/appkit/Application.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Process.h"
#include "platform/foundation/Unicode.h"

namespace XQKit {

namespace {

// Tool output as text: UTF-8 or nothing, trimmed at both ends. It is read straight into the string
// that becomes the answer; each read is checked as UTF-8 while it is still in the cache, and the
// whitespace in front is dropped as soon as the first other character arrives (moving only that
// read), so a large output is neither copied nor read through again.
class TextReader : public platform::PipeReader {
public:
    std::span<char> room() override { return buffer_.room(); }
    std::span<char> room(std::size_t n) override { return buffer_.room(n); }
    void received(std::size_t n) override {
        buffer_.commit(n);
        if (!started_ && !dropLeadingSpace()) return;
        if (valid_) check(completeEnd());
    }
    std::string take() {
        if (!started_) dropLeadingSpace();
        if (valid_) check(buffer_.size());
        if (!valid_) return {};
        auto trimmed = platform::trimmingWhitespaceAndNewlines(std::string_view(buffer_.data(), buffer_.size()));
        std::size_t begin = trimmed.empty() ? 0 : static_cast<std::size_t>(trimmed.data() - buffer_.data());
        buffer_.dropFront(begin);
        std::string text = buffer_.take();
        text.resize(trimmed.size());
        return text;
    }

private:
    // Drops the whitespace received in front; true once a whole character of another kind follows it.
    bool dropLeadingSpace() {
        std::string_view received(buffer_.data(), buffer_.size());
        auto trimmed = platform::trimmingWhitespaceAndNewlines(received);
        std::size_t begin =
            trimmed.empty() ? received.size() : static_cast<std::size_t>(trimmed.data() - received.data());
        // A character cut off at the end of the read may still turn out to be a space.
        bool whole = begin < received.size() &&
                     begin + sequenceLength(static_cast<unsigned char>(received[begin])) <= received.size();
        if (begin > 0 && (whole || begin == received.size())) buffer_.dropFront(begin);
        started_ = whole;
        return started_;
    }
    static std::size_t sequenceLength(unsigned char lead) {
        if (lead < 0xC0) return 1;
        return lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    }
    // Where the last whole character received ends: before a sequence cut off by the end of the read.
    std::size_t completeEnd() const {
        std::size_t end = buffer_.size();
        const auto* s = reinterpret_cast<const unsigned char*>(buffer_.data());
        for (std::size_t back = 1; back <= 4 && back <= end - checked_; ++back) {
            unsigned char c = s[end - back];
            if ((c & 0xC0) == 0x80) continue;  // a continuation byte
            return c >= 0xC0 && sequenceLength(c) > back ? end - back : end;
        }
        return end;
    }
    void check(std::size_t end) {
        valid_ = platform::isValidUTF8(std::string_view(buffer_.data() + checked_, end - checked_));
        checked_ = end;
    }

    platform::GrowingBuffer<std::string> buffer_;
    std::size_t checked_ = 0;  // bytes known to be UTF-8, after the dropped whitespace
    bool started_ = false;
    bool valid_ = true;
};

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
    TextReader output, error;
    process->waitUntilExit(output, error);
    // Only a normal exit has a status; a kill, or a status that could not be learnt (the host
    // ignores SIGCHLD), is a failure.
    outcome.status =
        process->terminationReason() == platform::Process::TerminationReason::Exit ? process->terminationStatus() : -1;
    outcome.output = output.take();
    outcome.error = error.take();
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
    if (process->terminationStatus() == 0 && process->terminationReason() == platform::Process::TerminationReason::Exit)
        return true;
    auto view = process->outputData().view();
    logLine("OpenFilePath(_:)", "OpenFilePath: " + path + " error: " +
                                    (platform::isValidUTF8(view) ? std::string(view) : std::string("Unknown")));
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
