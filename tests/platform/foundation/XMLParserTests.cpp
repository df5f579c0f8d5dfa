// The event-driven XML parser: the events a delegate hears, in order, for well-formed documents and
// for documents that break half-way.

#include <gtest/gtest.h>

#include "platform/foundation/XMLParser.h"

using namespace platform;

namespace {

// Writes every event as one line.
class Recorder : public XMLParserDelegate {
public:
    std::vector<std::string> events;
    std::string abortOnElement;
    void parserDidStartDocument(XMLParser&) override { events.push_back("begin"); }
    void parserDidEndDocument(XMLParser&) override { events.push_back("end"); }
    void didStartElement(XMLParser& parser, const std::string& name,
                         const std::map<std::string, std::string>& attributes) override {
        std::string line = "<" + name;
        for (const auto& [key, value] : attributes) line += " " + key + "=" + value;
        events.push_back(line + ">");
        if (name == abortOnElement) parser.abortParsing();
    }
    void didEndElement(XMLParser&, const std::string& name) override { events.push_back("</" + name + ">"); }
    void foundCharacters(XMLParser&, const std::string& text) override { events.push_back("'" + text + "'"); }
    void foundCDATA(XMLParser&, const Data& block) override { events.push_back("cdata " + block.toString()); }
    void parseErrorOccurred(XMLParser&, const XMLParseError& error) override {
        events.push_back("error line " + std::to_string(error.lineNumber));
    }
};

std::vector<std::string> parse(const std::string& text, bool expectedResult, std::string abortOn = {}) {
    auto recorder = std::make_shared<Recorder>();
    recorder->abortOnElement = std::move(abortOn);
    XMLParser parser(Data::fromString(text));
    parser.delegate = recorder;
    EXPECT_EQ(parser.parse(), expectedResult) << text;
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
    std::string laughs = "<?xml version=\"1.0\"?><!DOCTYPE l [<!ENTITY a \"aaaaaaaaaa\">";
    std::string previous = "a";
    for (char name = 'b'; name <= 'k'; ++name) {
        laughs += std::string("<!ENTITY ") + name + " \"";
        for (int i = 0; i < 10; ++i) laughs += "&" + previous + ";";
        laughs += "\">";
        previous = std::string(1, name);
    }
    laughs += "]><l>&" + previous + ";</l>";
    auto events = parse(laughs, false);
    EXPECT_EQ(events.back().rfind("error", 0), 0u);

    auto external = parse("<!DOCTYPE r [<!ENTITY e SYSTEM \"file:///etc/passwd\">]><r>&e;</r>", true);
    EXPECT_EQ(external, (Events{"begin", "<r>", "</r>", "end"}));
}

TEST(XMLParser, AbortingStopsTheEventsAndAnswersFalse) {
    EXPECT_EQ(parse("<a><b>x</b><c/></a>", false, "b"), (Events{"begin", "<a>", "<b>"}));
}

TEST(XMLParser, AParserWithoutADelegateStillChecksTheDocument) {
    EXPECT_TRUE(XMLParser(Data::fromString("<a/>")).parse());
    EXPECT_FALSE(XMLParser(Data::fromString("<a>")).parse());
    auto gone = std::make_shared<Recorder>();
    XMLParser parser(Data::fromString("<a/>"));
    parser.delegate = gone;
    gone.reset();  // held weakly
    EXPECT_TRUE(parser.parse());
}
