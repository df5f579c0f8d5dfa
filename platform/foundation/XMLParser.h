#pragma once

// An event-driven XML parser (expat underneath): it reads a whole document and tells its delegate
// what it meets, in document order — the start and end of the document, each element's start (with
// its attributes) and end, character data, CDATA blocks, comments and the first error. Character
// data between two other events comes as one event, whatever the input's line breaks, entity
// references or buffer boundaries. After an error nothing more is reported and the end of the
// document is not announced. External entities and DTDs are never fetched.

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/Data.h"
#include "platform/runtime/Object.h"

namespace platform {

class XMLParser;

struct XMLParseError {
    static constexpr const char* kDomain = "NSXMLParserErrorDomain";
    long code = 0;  // expat's error number
    std::string localizedDescription;
    long lineNumber = 0;
    long columnNumber = 0;
};

// What a delegate may implement; every event does nothing unless overridden.
class XMLParserDelegate {
public:
    virtual ~XMLParserDelegate() = default;
    virtual void parserDidStartDocument(XMLParser&) {}
    virtual void parserDidEndDocument(XMLParser&) {}
    virtual void didStartElement(XMLParser&, const std::string& /*elementName*/,
                                 const std::map<std::string, std::string>& /*attributes*/) {}
    virtual void didEndElement(XMLParser&, const std::string& /*elementName*/) {}
    virtual void foundCharacters(XMLParser&, const std::string& /*string*/) {}
    virtual void foundCDATA(XMLParser&, const Data& /*block*/) {}
    virtual void foundComment(XMLParser&, const std::string& /*comment*/) {}
    virtual void parseErrorOccurred(XMLParser&, const XMLParseError& /*error*/) {}
};

class XMLParser : public Object {
public:
    explicit XMLParser(Data data) : data_(std::move(data)) {}

    // Held weakly, as the platform holds delegates; its owner keeps it alive.
    std::weak_ptr<XMLParserDelegate> delegate;

    // Parses the whole document; false when it is not well-formed (or parsing was aborted).
    bool parse();
    // Stops at the next event; `parse` then answers false.
    void abortParsing() { aborted_ = true; }
    const std::optional<XMLParseError>& parserError() const { return error_; }

private:
    struct Events;
    Data data_;
    bool aborted_ = false;
    std::optional<XMLParseError> error_;
};

}  // namespace platform
