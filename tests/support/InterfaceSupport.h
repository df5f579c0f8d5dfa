#pragma once

// Fixtures for the test programs of the toolkit and above: a fresh interface for each test, and a
// workspace that records what it would start instead of starting it.

#include <string>
#include <vector>

#include "platform/appkit/Workspace.h"
#include "support/TestSupport.h"

namespace xqtest {

// Leaves the interface as a fresh session has it when the scope ends (and when it begins): no
// windows, the default screen, the application following the system appearance, no given or
// default answers for alerts and panels.
class InterfaceScope {
public:
    InterfaceScope();
    ~InterfaceScope();
    InterfaceScope(const InterfaceScope&) = delete;
    InterfaceScope& operator=(const InterfaceScope&) = delete;
};

// Records what the workspace would start, for the scope, instead of starting it; each launch gets a
// process number no process has.
class LaunchRecorder {
public:
    LaunchRecorder();
    ~LaunchRecorder();
    LaunchRecorder(const LaunchRecorder&) = delete;
    LaunchRecorder& operator=(const LaunchRecorder&) = delete;
    const std::vector<platform::LaunchRequest>& launches() const { return launches_; }
    // The URL texts the launched applications were given, in order.
    std::vector<std::string> openedURLs() const;

private:
    std::vector<platform::LaunchRequest> launches_;
};

}  // namespace xqtest
