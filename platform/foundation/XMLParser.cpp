/*
 * Parses the byte document with expat and turns expat's C callbacks into delegate events through
 * an Events record, which parse() installs as expat's user data. parse() resets its state, sets
 * the handlers and announces the start of the document. It then feeds the data in pieces and
 * announces the end only if nothing failed or aborted. Character data is buffered and delivered as
 * one foundCharacters call before the next other event, and CDATA text is gathered separately and
 * handed over as one Data block. A handler's exception is stored in failure and expat is stopped,
 * so parse() reports that error instead of expat's own.
 */
#include "platform/foundation/XMLParser.h"

#include <expat.h>

#include <algorithm>
#include <exception>
#include <new>

namespace platform {

// The expat handlers, with the character data gathered since the last other event. Expat is C:
// nothing may be thrown through it. Every handler runs its work under `guarded`, which turns an
// exception (a delegate's, or memory running out) into a stop of the parser and, afterwards, a parse
// error.
struct XMLParser::Events {
    XMLParser& parser;
    std::shared_ptr<XMLParserDelegate> delegate;
    XML_Parser expat;
    std::string characters;
    std::string cdata;
    bool inCDATA = false;
    // Set when a handler failed: the error to report once expat has stopped.
    std::optional<XMLParseError> failure;

    // The buffer is swapped out before the delegate runs, so it is already empty if the delegate
    // throws or text arrives during the call.
    void flushCharacters() {
        if (characters.empty()) return;
        std::string text;
        text.swap(characters);
        delegate->foundCharacters(parser, text);
        stopIfAborted();
    }
    // XML_FALSE makes the stop final: XML_Parse then returns an error status, which parse() does
    // not report as an error because aborted_ is set.
    void stopIfAborted() {
        if (parser.aborted_) XML_StopParser(expat, XML_FALSE);
    }

    static Events& of(void* context) { return *static_cast<Events*>(context); }

    template <typename Body>
    static void guarded(void* context, Body&& body) noexcept {
        auto& events = of(context);
        // After the first failure, callbacks expat still delivers before stopping are ignored, so
        // the first error stands.
        if (events.failure) return;
        try {
            body(events);
        } catch (const std::bad_alloc&) {
            events.fail(XML_ERROR_NO_MEMORY, XML_ErrorString(XML_ERROR_NO_MEMORY));
        } catch (const std::exception& e) {
            events.fail(XML_ERROR_ABORTED, e.what());
        } catch (...) {
            events.fail(XML_ERROR_ABORTED, XML_ErrorString(XML_ERROR_ABORTED));
        }
    }
    // Records expat's current position and stops the parser; the description gets its own try
    // because copying it may throw, leaving an empty description.
    void fail(XML_Error code, const char* description) noexcept {
        failure = XMLParseError{static_cast<long>(code),
                                {},
                                static_cast<long>(XML_GetCurrentLineNumber(expat)),
                                static_cast<long>(XML_GetCurrentColumnNumber(expat))};
        try {
            failure->localizedDescription = description ? description : "";
        } catch (...) {
        }
        XML_StopParser(expat, XML_FALSE);
    }

    static void onStart(void* context, const XML_Char* name, const XML_Char** attributes) {
        guarded(context, [&](Events& events) {
            events.flushCharacters();
            if (events.parser.aborted_) return;
            std::map<std::string, std::string> attributeMap;
            // expat passes alternating name and value pointers ending in null; the loop stops at
            // the first null in either slot.
            for (const XML_Char** a = attributes; a && a[0] && a[1]; a += 2) attributeMap[a[0]] = a[1];
            events.delegate->didStartElement(events.parser, name, attributeMap);
            events.stopIfAborted();
        });
    }
    static void onEnd(void* context, const XML_Char* name) {
        guarded(context, [&](Events& events) {
            events.flushCharacters();
            if (events.parser.aborted_) return;
            events.delegate->didEndElement(events.parser, name);
            events.stopIfAborted();
        });
    }
    // expat may split one run of text at line breaks, entity references or buffer ends; appending
    // here is what makes it a single event.
    static void onCharacters(void* context, const XML_Char* text, int length) {
        guarded(context, [&](Events& events) {
            (events.inCDATA ? events.cdata : events.characters).append(text, static_cast<std::size_t>(length));
        });
    }
    // Pending text is flushed first so it reaches the delegate before the CDATA block.
    static void onCDATAStart(void* context) {
        guarded(context, [&](Events& events) {
            events.flushCharacters();
            events.inCDATA = true;
            events.cdata.clear();
        });
    }
    static void onCDATAEnd(void* context) {
        guarded(context, [&](Events& events) {
            // inCDATA is cleared before the abort check so later text never lands in cdata.
            events.inCDATA = false;
            if (events.parser.aborted_) return;
            events.delegate->foundCDATA(events.parser, Data::fromString(events.cdata));
            events.cdata.clear();
            events.stopIfAborted();
        });
    }
    static void onComment(void* context, const XML_Char* text) {
        guarded(context, [&](Events& events) {
            events.flushCharacters();
            if (events.parser.aborted_) return;
            events.delegate->foundComment(events.parser, text);
            events.stopIfAborted();
        });
    }
};

namespace {

// A delegate that hears nothing, so the parser can run without one.
class SilentDelegate final : public XMLParserDelegate {};

// unique_ptr deleter that releases the expat parser.
struct ExpatFree {
    void operator()(XML_Parser parser) const { XML_ParserFree(parser); }
};

}  // namespace

bool XMLParser::parse() {
    aborted_ = false;
    error_.reset();
    // Declared before the try, so expat is freed after events is gone, on every exit including the
    // catches.
    std::unique_ptr<XML_ParserStruct, ExpatFree> owner;
    try {
        std::shared_ptr<XMLParserDelegate> delegate = this->delegate.lock();
        // An expired or unset delegate becomes a SilentDelegate, so handlers never need null
        // checks.
        if (!delegate) delegate = std::make_shared<SilentDelegate>();

        owner.reset(XML_ParserCreate(nullptr));
        XML_Parser expat = owner.get();
        if (!expat) return false;
        // events lives on this stack frame; expat holds its address only during the XML_Parse
        // calls below.
        Events events{*this, delegate, expat, {}, {}, false, std::nullopt};
        XML_SetUserData(expat, &events);
        XML_SetElementHandler(expat, &Events::onStart, &Events::onEnd);
        XML_SetCharacterDataHandler(expat, &Events::onCharacters);
        XML_SetCdataSectionHandler(expat, &Events::onCDATAStart, &Events::onCDATAEnd);
        XML_SetCommentHandler(expat, &Events::onComment);
        // Parameter entities are never parsed, so no external DTD is loaded.
        XML_SetParamEntityParsing(expat, XML_PARAM_ENTITY_PARSING_NEVER);

        delegate->parserDidStartDocument(*this);
        // A delegate that aborts in parserDidStartDocument skips the loop, and parse answers false
        // with no error.
        bool ok = !aborted_;
        // expat takes int lengths: feed large documents in pieces.
        constexpr std::size_t kPiece = 1 << 20;
        std::size_t offset = 0;
        while (ok) {
            // For 2.5 MiB of data, the pieces are 1 MiB, 1 MiB and 0.5 MiB, the last marked final;
            // empty data makes one final call of length 0, which expat answers with an error.
            std::size_t length = std::min(kPiece, data_.size() - offset);
            bool last = offset + length == data_.size();
            auto status = XML_Parse(expat, reinterpret_cast<const char*>(data_.data()) + offset,
                                    static_cast<int>(length), last ? XML_TRUE : XML_FALSE);
            offset += length;
            if (status != XML_STATUS_OK) {
                ok = false;
                if (events.failure) {
                    // A handler failed: that is the error, and the delegate hears nothing more but it.
                    error_ = events.failure;
                    delegate->parseErrorOccurred(*this, *error_);
                } else if (!aborted_) {
                    XML_Error code = XML_GetErrorCode(expat);
                    // Text gathered before the error reaches the delegate before
                    // parseErrorOccurred.
                    events.flushCharacters();
                    error_ = XMLParseError{static_cast<long>(code), XML_ErrorString(code),
                                           static_cast<long>(XML_GetCurrentLineNumber(expat)),
                                           static_cast<long>(XML_GetCurrentColumnNumber(expat))};
                    delegate->parseErrorOccurred(*this, *error_);
                }
            }
            if (last) break;
        }
        // An abort that expat did not turn into an error status still makes parse answer false.
        if (ok && aborted_) ok = false;
        if (ok) {
            // The delegate may abort while hearing the last text, which suppresses
            // parserDidEndDocument and answers false.
            events.flushCharacters();
            if (!aborted_) delegate->parserDidEndDocument(*this);
            ok = !aborted_;
        }
        return ok;
    } catch (const std::bad_alloc&) {
        // A delegate's event outside expat (or its error report) failed: the parse failed.
        if (!error_) error_ = XMLParseError{XML_ERROR_NO_MEMORY, XML_ErrorString(XML_ERROR_NO_MEMORY), 0, 0};
        return false;
    } catch (const std::exception& e) {
        // An error already stored, for instance before parseErrorOccurred threw, is kept;
        // otherwise no position is known, so it is recorded as 0, 0.
        if (!error_) error_ = XMLParseError{XML_ERROR_ABORTED, e.what(), 0, 0};
        return false;
    } catch (...) {
        if (!error_) error_ = XMLParseError{XML_ERROR_ABORTED, XML_ErrorString(XML_ERROR_ABORTED), 0, 0};
        return false;
    }
}

}  // namespace platform
