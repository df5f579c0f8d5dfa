// A delegate that throws (or memory that runs out while a handler works) ends the parse with an
// error; nothing is thrown through expat or out of `parse`.

#include <gtest/gtest.h>

#include <new>
#include <stdexcept>

#include "platform/foundation/XMLParser.h"

using namespace platform;

namespace {

// Selects the one delegate callback that throws; maybeThrow compares each callback's own value
// against it.
enum class Where { Start, Characters, End, Comment, CDATA, DocumentStart, DocumentEnd };

// Counts element and character events and error reports, so the test can tell what the parser
// passed on before and after the throw.
class ThrowingDelegate : public XMLParserDelegate {
public:
    ThrowingDelegate(Where where, bool outOfMemory) : where_(where), outOfMemory_(outOfMemory) {}
    void parserDidStartDocument(XMLParser&) override { maybeThrow(Where::DocumentStart); }
    void parserDidEndDocument(XMLParser&) override { maybeThrow(Where::DocumentEnd); }
    void didStartElement(XMLParser&, const std::string&, const std::map<std::string, std::string>&) override {
        ++events;
        maybeThrow(Where::Start);
    }
    void didEndElement(XMLParser&, const std::string&) override {
        ++events;
        maybeThrow(Where::End);
    }
    void foundCharacters(XMLParser&, const std::string&) override {
        ++events;
        maybeThrow(Where::Characters);
    }
    void foundComment(XMLParser&, const std::string&) override { maybeThrow(Where::Comment); }
    void foundCDATA(XMLParser&, const Data&) override { maybeThrow(Where::CDATA); }
    // Keeps the last reported error so its code can be compared with the error the parser itself
    // keeps.
    void parseErrorOccurred(XMLParser&, const XMLParseError& error) override {
        ++errors;
        lastError = error;
    }
    int events = 0, errors = 0;
    std::optional<XMLParseError> lastError;

private:
    // Throws only from the callback chosen at construction: std::bad_alloc when outOfMemory_ is
    // set, otherwise std::runtime_error, so both kinds of failure are tried at every place.
    void maybeThrow(Where where) {
        if (where != where_) return;
        if (outOfMemory_) throw std::bad_alloc();
        throw std::runtime_error("the delegate gave up");
    }
    Where where_;
    bool outOfMemory_;
};

}  // namespace

TEST(XMLParserDelegateFailure, AThrowingHandlerEndsTheParseWithAnError) {
    // The document gives every handler kind something to report: element starts and ends,
    // characters, a comment and a CDATA section.
    const std::string document =
        "<XQUpdate><!-- note --><Name>Probe</Name><![CDATA[raw]]><MiniVersion>2.0</MiniVersion></XQUpdate>";
    struct Case {
        const char* what;
        Where where;
        bool insideExpat;  // reported to the delegate as a parse error
    };
    // Document start and end are marked false: the parse must still fail with an error, but
    // parseErrorOccurred is expected not to be called for them.
    for (const Case& c : std::vector<Case>{{"element start", Where::Start, true},
                                           {"characters", Where::Characters, true},
                                           {"element end", Where::End, true},
                                           {"comment", Where::Comment, true},
                                           {"CDATA", Where::CDATA, true},
                                           {"document start", Where::DocumentStart, false},
                                           {"document end", Where::DocumentEnd, false}}) {
        // Seven places times two kinds of failure make fourteen parses, each with a fresh delegate
        // and parser.
        for (bool outOfMemory : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (outOfMemory ? ", out of memory" : ", an exception"));
            auto delegate = std::make_shared<ThrowingDelegate>(c.where, outOfMemory);
            XMLParser parser(Data::fromString(document));
            parser.delegate = delegate;
            // ok starts true and changes only if parse returns, so a parse that threw also fails
            // the EXPECT_FALSE below.
            bool ok = true;
            EXPECT_NO_THROW(ok = parser.parse());
            EXPECT_FALSE(ok);
            ASSERT_TRUE(parser.parserError());
            EXPECT_FALSE(parser.parserError()->localizedDescription.empty());
            EXPECT_EQ(delegate->errors, c.insideExpat ? 1 : 0);
            if (c.insideExpat) {
                EXPECT_EQ(delegate->lastError->code, parser.parserError()->code);
                // The outer element's start is the first event, so a throw there leaves events at
                // 1; any later callback would raise it.
                if (c.where == Where::Start) {
                    EXPECT_EQ(delegate->events, 1) << "nothing is reported after the failure";
                }
            }
        }
    }
}
