// The update-policy XML document, fetched over plain HTTP: any bytes either fill the policy model or
// end it with a parse error (never a crash, a hang, an entity expansion or an exception through
// expat); a well-formed document leaves the model in place and no element open.

#include "FuzzSupport.h"
#include "XQKit/XQUpdateManager.h"
#include "platform/foundation/XMLParser.h"

using namespace platform;
using namespace XQKit;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto delegate = std::make_shared<XQUpdateXMLParserDelegate>();
    XMLParser parser(Data(data, size));
    parser.delegate = delegate;
    const bool ok = parser.parse();
    if (!ok) {
        fuzz::require(parser.parserError().has_value(), "a failed parse with no error");
        fuzz::require(!delegate->update, "a document that did not parse still left a policy");
        return 0;
    }
    fuzz::require(delegate->update.has_value(), "a document that parsed left no policy");
    fuzz::require(!delegate->currentElement, "an element still open after the document ended");
    return 0;
}
