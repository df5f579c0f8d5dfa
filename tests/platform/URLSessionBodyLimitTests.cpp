// The body limit of data tasks: counted on the decoded body, whatever content encoding the server
// chose, and whether or not it announced a length; past it the transfer ends as an error.

#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "platform/foundation/URLSession.h"
#include "support/LoopbackHTTPServer.h"

using namespace platform;
using Server = xqtest::LoopbackHTTPServer;
using Reply = Server::Reply;

namespace {

struct Outcome {
    std::optional<Data> data;
    std::optional<URLError> error;
};

// The callback fills the promise, and fetch blocks on the future until the task finishes. The
// promise is captured by reference, so fetch must not return before the callback has run.
Outcome fetch(URLSession& session, URLRequest request) {
    std::promise<Outcome> promise;
    session.dataTask(std::move(request), [&](std::optional<Data> data, std::shared_ptr<URLResponse>,
                                             std::optional<URLError> error) {
        promise.set_value({std::move(data), std::move(error)});
    })->resume();
    auto future = promise.get_future();
    // A guard against a hang, not a measurement.
    EXPECT_EQ(future.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    return future.get();
}

// Text that is not one repeated byte, so each encoding has something to do.
std::string text(std::size_t length) {
    std::string out;
    out.reserve(length);
    // Numbered lines keep going until the length is reached, then the last line is cut. For
    // example, a length of 3 gives "lin".
    for (std::size_t i = 0; out.size() < length; ++i) out += "line " + std::to_string(i) + " of the reply\n";
    out.resize(length);
    return out;
}

}  // namespace

TEST(URLSessionBodyLimit, TheDecodedBodyIsKeptUpToTheLimitAndNoFurther) {
    constexpr std::size_t kLimit = 1 << 20;
    const std::string atLimit = text(kLimit), overLimit = text(kLimit + 1);
    const std::string bomb(64 << 20, ' ');  // a few kilobytes once compressed
    struct Case {
        std::string what;
        Reply reply;
        std::optional<std::string> body;  // absent: the limit error
    };
    // Each reply is served at "/" plus its index in cases, so the vector must not change once the
    // server is running.
    std::vector<Case> cases = {
        {"exactly the limit", Reply::text(atLimit), atLimit},
        {"one byte over", Reply::text(overLimit), std::nullopt},
        {"chunked, under", Reply::chunked("0123456789", 1000), std::nullopt},
        {"chunked without end", Reply::chunked(std::string(64 << 10, 'x'), 1 << 14), std::nullopt},
    };
    cases[2].body = std::string();
    for (int i = 0; i < 1000; ++i) *cases[2].body += "0123456789";
    // Each encoding is tried just at the limit, one byte over, and with the 64 MiB bomb. This
    // shows that the limit applies to the decoded size, not the bytes on the wire.
    for (const std::string encoding : {"gzip", "deflate", "br", "zstd"}) {
        cases.push_back({encoding + " at the limit", Reply::compressed(atLimit, encoding), atLimit});
        cases.push_back({encoding + " one over", Reply::compressed(overLimit, encoding), std::nullopt});
        cases.push_back({encoding + " of 64 MB", Reply::compressed(bomb, encoding), std::nullopt});
    }
    Server server([&](const Server::Request& request) {
        for (const auto& c : cases)
            if (request.target == "/" + std::to_string(&c - cases.data())) return c.reply;
        return Reply::text("", "text/plain", 404);
    });
    auto session = URLSession::make(URLSessionConfiguration::defaultConfiguration());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.what);
        // The bomb must travel well under a quarter of the limit, so the error it causes can only
        // come from decoding.
        if (c.what.ends_with("of 64 MB")) {
            EXPECT_LT(c.reply.body.size(), kLimit / 4) << "sent small";
        }
        URLRequest request(*URL::parse(server.url("/" + std::to_string(i))));
        // The request's own limit is set here. The later test shows it takes precedence over the
        // session's.
        request.maximumBodyLength = kLimit;
        auto outcome = fetch(*session, request);
        if (c.body) {
            ASSERT_TRUE(outcome.data);
            EXPECT_TRUE(outcome.data->view() == *c.body);
            EXPECT_FALSE(outcome.error);
        } else {
            // Past the limit no partial data is handed back, only the error.
            EXPECT_FALSE(outcome.data);
            ASSERT_TRUE(outcome.error);
            EXPECT_EQ(outcome.error->code, URLErrorCode::DataLengthExceedsMaximum);
            EXPECT_EQ(outcome.error->localizedDescription, "resource exceeds maximum size");
        }
    }
}

TEST(URLSessionBodyLimit, TheSessionsLimitServesRequestsThatSetNone) {
    // The default configuration allows 256 MiB, as 256 shifted left by 20.
    EXPECT_EQ(URLSessionConfiguration::defaultConfiguration().maximumBodyLength, std::size_t(256) << 20);
    auto configuration = URLSessionConfiguration::defaultConfiguration();
    configuration.maximumBodyLength = 100;
    auto session = URLSession::make(configuration);
    Server server([](const Server::Request& request) {
        return Reply::text(std::string(request.target == "/small" ? 100 : 101, 'x'));
    });
    // With a session limit of 100, a body of exactly 100 bytes passes and 101 fails.
    EXPECT_TRUE(fetch(*session, URLRequest(*URL::parse(server.url("/small")))).data);
    auto large = fetch(*session, URLRequest(*URL::parse(server.url("/large"))));
    ASSERT_TRUE(large.error);
    EXPECT_EQ(large.error->code, URLErrorCode::DataLengthExceedsMaximum);
    URLRequest allowed(*URL::parse(server.url("/large")));
    allowed.maximumBodyLength = 101;
    // The same 101-byte reply succeeds once the request raises its own limit to 101.
    EXPECT_TRUE(fetch(*session, allowed).data) << "a request's own limit goes first";
}
