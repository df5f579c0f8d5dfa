#include "platform/foundation/XMLParser.h"

#include <expat.h>

#include <algorithm>

namespace platform {

// The expat handlers, with the character data gathered since the last other event.
struct XMLParser::Events {
    XMLParser& parser;
    std::shared_ptr<XMLParserDelegate> delegate;
    XML_Parser expat;
    std::string characters;
    std::string cdata;
    bool inCDATA = false;

    void flushCharacters() {
        if (characters.empty()) return;
        std::string text;
        text.swap(characters);
        delegate->foundCharacters(parser, text);
        stopIfAborted();
    }
    void stopIfAborted() {
        if (parser.aborted_) XML_StopParser(expat, XML_FALSE);
    }

    static Events& of(void* context) { return *static_cast<Events*>(context); }

    static void onStart(void* context, const XML_Char* name, const XML_Char** attributes) {
        auto& events = of(context);
        events.flushCharacters();
        if (events.parser.aborted_) return;
        std::map<std::string, std::string> attributeMap;
        for (const XML_Char** a = attributes; a && a[0] && a[1]; a += 2) attributeMap[a[0]] = a[1];
        events.delegate->didStartElement(events.parser, name, attributeMap);
        events.stopIfAborted();
    }
    static void onEnd(void* context, const XML_Char* name) {
        auto& events = of(context);
        events.flushCharacters();
        if (events.parser.aborted_) return;
        events.delegate->didEndElement(events.parser, name);
        events.stopIfAborted();
    }
    static void onCharacters(void* context, const XML_Char* text, int length) {
        auto& events = of(context);
        (events.inCDATA ? events.cdata : events.characters).append(text, static_cast<std::size_t>(length));
    }
    static void onCDATAStart(void* context) {
        auto& events = of(context);
        events.flushCharacters();
        events.inCDATA = true;
        events.cdata.clear();
    }
    static void onCDATAEnd(void* context) {
        auto& events = of(context);
        events.inCDATA = false;
        if (events.parser.aborted_) return;
        events.delegate->foundCDATA(events.parser, Data::fromString(events.cdata));
        events.cdata.clear();
        events.stopIfAborted();
    }
    static void onComment(void* context, const XML_Char* text) {
        auto& events = of(context);
        events.flushCharacters();
        if (events.parser.aborted_) return;
        events.delegate->foundComment(events.parser, text);
        events.stopIfAborted();
    }
};

namespace {

// A delegate that hears nothing, so the parser can run without one.
class SilentDelegate final : public XMLParserDelegate {};

}  // namespace

bool XMLParser::parse() {
    aborted_ = false;
    error_.reset();
    std::shared_ptr<XMLParserDelegate> delegate = this->delegate.lock();
    if (!delegate) delegate = std::make_shared<SilentDelegate>();

    XML_Parser expat = XML_ParserCreate(nullptr);
    if (!expat) return false;
    Events events{*this, delegate, expat, {}, {}, false};
    XML_SetUserData(expat, &events);
    XML_SetElementHandler(expat, &Events::onStart, &Events::onEnd);
    XML_SetCharacterDataHandler(expat, &Events::onCharacters);
    XML_SetCdataSectionHandler(expat, &Events::onCDATAStart, &Events::onCDATAEnd);
    XML_SetCommentHandler(expat, &Events::onComment);
    XML_SetParamEntityParsing(expat, XML_PARAM_ENTITY_PARSING_NEVER);

    delegate->parserDidStartDocument(*this);
    bool ok = !aborted_;
    // expat takes int lengths: feed large documents in pieces.
    constexpr std::size_t kPiece = 1 << 20;
    std::size_t offset = 0;
    while (ok) {
        std::size_t length = std::min(kPiece, data_.size() - offset);
        bool last = offset + length == data_.size();
        auto status = XML_Parse(expat, reinterpret_cast<const char*>(data_.data()) + offset, static_cast<int>(length),
                                last ? XML_TRUE : XML_FALSE);
        offset += length;
        if (status != XML_STATUS_OK) {
            ok = false;
            if (!aborted_) {
                XML_Error code = XML_GetErrorCode(expat);
                events.flushCharacters();
                error_ = XMLParseError{static_cast<long>(code), XML_ErrorString(code),
                                       static_cast<long>(XML_GetCurrentLineNumber(expat)),
                                       static_cast<long>(XML_GetCurrentColumnNumber(expat))};
                delegate->parseErrorOccurred(*this, *error_);
            }
        }
        if (last) break;
    }
    if (ok && aborted_) ok = false;
    if (ok) {
        events.flushCharacters();
        if (!aborted_) delegate->parserDidEndDocument(*this);
        ok = !aborted_;
    }
    XML_ParserFree(expat);
    return ok;
}

}  // namespace platform
