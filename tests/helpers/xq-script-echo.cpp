// A script interpreter for tests, standing in for `osascript`: `xq-script-echo [--event JSON] SCRIPT`.
//
// A script whose text starts with "fail" ends with status 1 and its text on standard error. Otherwise
// the result is the list descriptor [handler name (a null descriptor without an event), the list of
// the argument descriptors exactly as received, the script's text].

#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "platform/foundation/AppleScript.h"
#include "platform/foundation/JSON.h"

using namespace platform;

int main(int argc, char** argv) {
    std::string eventText, script;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--event" && i + 1 < argc)
            eventText = argv[++i];
        else
            script = arg;
    }
    std::ifstream in(script);
    if (!in) {
        std::cerr << "cannot read " << script << "\n";
        return 2;
    }
    std::stringstream contents;
    contents << in.rdbuf();
    std::string text = contents.str();
    if (text.rfind("fail", 0) == 0) {
        std::cerr << text;
        return 1;
    }
    AppleEventDescriptor handler, arguments = AppleEventDescriptor::list();
    if (!eventText.empty()) {
        auto event = parseJSON(eventText);
        const Dictionary* d = event ? event->dictionary() : nullptr;
        if (!d || !d->count("handler") || !d->at("handler").string() || !d->count("arguments")) {
            std::cerr << "not an event: " << eventText << "\n";
            return 3;
        }
        handler = AppleEventDescriptor::string(*d->at("handler").string());
        auto list =
            AppleEventDescriptor::fromJSON(Value(Dictionary{{"type", Value("list")}, {"value", d->at("arguments")}}));
        if (!list) {
            std::cerr << "not a descriptor list: " << eventText << "\n";
            return 3;
        }
        arguments = *list;
    }
    auto result = AppleEventDescriptor::list({handler, arguments, AppleEventDescriptor::string(text)});
    std::cout << jsonText(result.json()) << "\n";
    return 0;
}
