// The event-driven XML parser: the events a delegate hears, in order, for well-formed documents and
// for documents that break half-way.

#include <gtest/gtest.h>

#include "platform/foundation/XMLParser.h"
#include <new>
#include <stdexcept>

using namespace platform;

namespace {

// Writes every event as one line.
class Recorder : public XMLParserDelegate {
public:
    // Events in arrival order. Tests compare the whole list, so any extra or missing callback
    // fails them.
    std::vector<std::string> events;
    // Name of the element whose start makes the recorder call abortParsing, after that start has
    // been recorded.
    std::string abortOnElement;
    void parserDidStartDocument(XMLParser&) override { events.push_back("begin"); }
    void parserDidEndDocument(XMLParser&) override { events.push_back("end"); }
    void didStartElement(XMLParser& parser, const std::string& name,
                         const std::map<std::string, std::string>& attributes) override {
        std::string line = "<" + name;
        // Attributes are written as key=value with no quotes, in the map's key order, so r k="v"
        // records as "<r k=v>".
        for (const auto& [key, value] : attributes) line += " " + key + "=" + value;
        events.push_back(line + ">");
        // The start line is pushed before aborting, so the aborting element's own start still
        // appears, as the abort test expects with "<b>".
        if (name == abortOnElement) parser.abortParsing();
    }
    void didEndElement(XMLParser&, const std::string& name) override { events.push_back("</" + name + ">"); }
    void foundCharacters(XMLParser&, const std::string& text) override { events.push_back("'" + text + "'"); }
    void foundCDATA(XMLParser&, const Data& block) override { events.push_back("cdata " + block.toString()); }
    void parseErrorOccurred(XMLParser&, const XMLParseError& error) override {
        // Only the line number is kept, so the error cases check where the parser stopped, not the
        // wording of its message.
        events.push_back("error line " + std::to_string(error.lineNumber));
    }
};

// Runs one parse with a fresh Recorder, checks the boolean result and whether parserError() is
// set, and returns the recorded events for comparison.
std::vector<std::string> parse(const std::string& text, bool expectedResult, std::string abortOn = {}) {
    auto recorder = std::make_shared<Recorder>();
    recorder->abortOnElement = std::move(abortOn);
    XMLParser parser(Data::fromString(text));
    // The parser holds its delegate weakly (see the no-delegate test), so the local shared_ptr is
    // what keeps the recorder alive through parse().
    parser.delegate = recorder;
    EXPECT_EQ(parser.parse(), expectedResult) << text;
    // An error must be present exactly when the parse fails without an abort. An aborted parse
    // answers false yet leaves parserError() empty.
    EXPECT_EQ(parser.parserError().has_value(), !expectedResult && recorder->abortOnElement.empty()) << text;
    return recorder->events;
}

using Events = std::vector<std::string>;

}  // namespace

TEST(XMLParser, DeliversEventsInDocumentOrder) {
    struct Case {
        std::string document;
        Events events;
    };
    // The XML declaration produces no event. The self-closing Empty element produces a start and
    // an end event, just like a written-out pair.
    const std::vector<Case> cases = {
        {"<a>x</a>", {"begin", "<a>", "'x'", "</a>", "end"}},
        {"<?xml version=\"1.0\"?><r k=\"v\"><Name>Tool</Name><Empty/></r>",
         {"begin", "<r k=v>", "<Name>", "'Tool'", "</Name>", "<Empty>", "</Empty>", "</r>", "end"}},
        // Text between two other events is one event, across line breaks and entity references.
        {"<a>one\ntwo &amp; three&#x21;</a>", {"begin", "<a>", "'one\ntwo & three!'", "</a>", "end"}},
        {"<a>\n  <b>1</b>\n</a>", {"begin", "<a>", "'\n  '", "<b>", "'1'", "</b>", "'\n'", "</a>", "end"}},
        // A comment splits the text; a CDATA block is its own event.
        {"<a>x<!-- c -->y<![CDATA[<raw>]]></a>", {"begin", "<a>", "'x'", "'y'", "cdata <raw>", "</a>", "end"}},
        {"<ns:a xmlns:ns=\"u\">t</ns:a>", {"begin", "<ns:a xmlns:ns=u>", "'t'", "</ns:a>", "end"}},
    };
    for (const auto& c : cases) EXPECT_EQ(parse(c.document, true), c.events) << c.document;
}

TEST(XMLParser, AMalformedDocumentReportsTheErrorAfterWhatCameBeforeIt) {
    struct Case {
        std::string document;
        Events events;
    };
    const std::vector<Case> cases = {
        {"", {"begin", "error line 1"}},
        {"not xml", {"begin", "error line 1"}},
        {"<a><b>2.0</b>\n<c>3</d></a>", {"begin", "<a>", "<b>", "'2.0'", "</b>", "'\n'", "<c>", "'3'", "error line 2"}},
        {"<a>unterminated", {"begin", "<a>", "'unterminated'", "error line 1"}},
        {"<a/><b/>", {"begin", "<a>", "</a>", "error line 1"}},
        {"<a>&undefined;</a>", {"begin", "<a>", "error line 1"}},
    };
    for (const auto& c : cases) EXPECT_EQ(parse(c.document, false), c.events) << c.document;
}

TEST(XMLParser, EntityExpansionIsBoundedAndExternalEntitiesAreNotFetched) {
    // Builds nested entities: a holds 10 characters and each of b through k holds ten references
    // to the one before it. Expanding k would therefore yield 10 × 10^10 = 10^11 characters.
    std::string laughs = "<?xml version=\"1.0\"?><!DOCTYPE l [<!ENTITY a \"aaaaaaaaaa\">";
    std::string previous = "a";
    for (char name = 'b'; name <= 'k'; ++name) {
        laughs += std::string("<!ENTITY ") + name + " \"";
        for (int i = 0; i < 10; ++i) laughs += "&" + previous + ";";
        laughs += "\">";
        previous = std::string(1, name);
    }
    // The root element refers only to the last entity defined, k, which forces the whole chain to
    // expand.
    laughs += "]><l>&" + previous + ";</l>";
    auto events = parse(laughs, false);
    // rfind(prefix, 0) == 0 checks that the last event begins with "error", whatever line it
    // names.
    EXPECT_EQ(events.back().rfind("error", 0), 0u);

    // The SYSTEM entity names a local file. The expected events show its reference expands to no
    // text at all, and the parse still succeeds.
    auto external = parse("<!DOCTYPE r [<!ENTITY e SYSTEM \"file:///etc/passwd\">]><r>&e;</r>", true);
    EXPECT_EQ(external, (Events{"begin", "<r>", "</r>", "end"}));
}

TEST(XMLParser, AbortingStopsTheEventsAndAnswersFalse) {
    // Aborting at the start of b cuts everything after it: no 'x', no later elements and no "end".
    // The helper also checks that parserError() stays empty.
    EXPECT_EQ(parse("<a><b>x</b><c/></a>", false, "b"), (Events{"begin", "<a>", "<b>"}));
}

// With no delegate set, parse() still answers true for a well-formed document and false for an
// unclosed element.
TEST(XMLParser, AParserWithoutADelegateStillChecksTheDocument) {
    EXPECT_TRUE(XMLParser(Data::fromString("<a/>")).parse());
    EXPECT_FALSE(XMLParser(Data::fromString("<a>")).parse());
    auto gone = std::make_shared<Recorder>();
    XMLParser parser(Data::fromString("<a/>"));
    parser.delegate = gone;
    gone.reset();  // held weakly
    // Once its last owner is gone the parser has no delegate to call, and parsing still succeeds.
    EXPECT_TRUE(parser.parse());
}

// A delegate that throws (or memory that runs out while a handler works) ends the parse with an
// error; nothing is thrown through expat or out of `parse`.
namespace {

// Selects the one callback in which ThrowingDelegate fails.
enum class Where { Start, Characters, End, Comment, CDATA, DocumentStart, DocumentEnd };

// Throws std::bad_alloc or std::runtime_error from the one chosen callback only. Meanwhile it
// counts element and text callbacks and records any reported error.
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
    void parseErrorOccurred(XMLParser&, const XMLParseError& error) override {
        ++errors;
        lastError = error;
    }
    // events counts only element start, element end and text callbacks. errors counts
    // parseErrorOccurred calls.
    int events = 0, errors = 0;
    std::optional<XMLParseError> lastError;

private:
    void maybeThrow(Where where) {
        if (where != where_) return;
        if (outOfMemory_) throw std::bad_alloc();
        throw std::runtime_error("the delegate gave up");
    }
    Where where_;
    bool outOfMemory_;
};

}  // namespace

// The document contains a comment, text, a CDATA block and nested elements, so each Where fires at
// least once.
TEST(XMLParserDelegateFailure, AThrowingHandlerEndsTheParseWithAnError) {
    const std::string document =
        "<XQUpdate><!-- note --><Name>Probe</Name><![CDATA[raw]]><MiniVersion>2.0</MiniVersion></XQUpdate>";
    struct Case {
        const char* what;
        Where where;
        bool insideExpat;  // reported to the delegate as a parse error
    };
    // A failure in an element, text, comment or CDATA callback is reported to the delegate once
    // through parseErrorOccurred. A failure in the document start or end callback sets
    // parserError() without calling the delegate.
    for (const Case& c : std::vector<Case>{{"element start", Where::Start, true},
                                           {"characters", Where::Characters, true},
                                           {"element end", Where::End, true},
                                           {"comment", Where::Comment, true},
                                           {"CDATA", Where::CDATA, true},
                                           {"document start", Where::DocumentStart, false},
                                           {"document end", Where::DocumentEnd, false}}) {
        for (bool outOfMemory : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (outOfMemory ? ", out of memory" : ", an exception"));
            auto delegate = std::make_shared<ThrowingDelegate>(c.where, outOfMemory);
            XMLParser parser(Data::fromString(document));
            parser.delegate = delegate;
            bool ok = true;
            // ok starts true, so a parse that threw instead of returning would also fail the
            // EXPECT_FALSE below.
            EXPECT_NO_THROW(ok = parser.parse());
            EXPECT_FALSE(ok);
            ASSERT_TRUE(parser.parserError());
            EXPECT_FALSE(parser.parserError()->localizedDescription.empty());
            EXPECT_EQ(delegate->errors, c.insideExpat ? 1 : 0);
            if (c.insideExpat) {
                EXPECT_EQ(delegate->lastError->code, parser.parserError()->code);
                if (c.where == Where::Start) {
                    // events is incremented before maybeThrow, so a count of 1 means the failing
                    // start itself was the last callback delivered.
                    EXPECT_EQ(delegate->events, 1) << "nothing is reported after the failure";
                }
            }
        }
    }
}
