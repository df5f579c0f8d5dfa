// URL loading over real sockets: what a data task hands its completion for each thing a server (or
// the lack of one) can do, where the completion runs, and what the request carries.

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "platform/foundation/URLSession.h"
#include "support/LoopbackHTTPServer.h"

using namespace platform;
using Server = xqtest::LoopbackHTTPServer;
using Reply = Server::Reply;

namespace {

// What one completion handed over, plus the thread it ran on, so cases can check it never ran on
// the thread that waited.
struct Outcome {
    std::optional<Data> data;
    std::shared_ptr<URLResponse> response;
    std::optional<URLError> error;
    std::thread::id thread;
};

// Runs one request through a fresh data task and blocks until the completion fills the promise. An
// absent timeout leaves the request without an interval of its own, so the session's configuration
// decides.
Outcome fetch(URLSession& session, const std::string& text, std::optional<double> timeout = std::nullopt) {
    auto url = URL::parse(text);
    EXPECT_TRUE(url) << text;
    URLRequest request(*url);
    request.timeoutInterval = timeout;
    std::promise<Outcome> promise;
    // The handler captures the promise by reference. This frame stays alive because the function
    // waits for the completion before returning.
    auto task = session.dataTask(
        request, [&](std::optional<Data> data, std::shared_ptr<URLResponse> response, std::optional<URLError> error) {
            promise.set_value({std::move(data), std::move(response), std::move(error), std::this_thread::get_id()});
        });
    // A new task starts suspended and sends nothing until resume() is called.
    EXPECT_EQ(task->state(), URLSessionDataTask::State::Suspended);
    task->resume();
    auto future = promise.get_future();
    // A guard against a hang, not a measurement.
    EXPECT_EQ(future.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    return future.get();
}

// Only an HTTP response has a status code; -1 stands for no response or a response of another
// kind.
int status(const Outcome& outcome) {
    auto http = std::dynamic_pointer_cast<HTTPURLResponse>(outcome.response);
    return http ? http->statusCode : -1;
}

}  // namespace

TEST(URLSession, EveryStatusIsDataAndEveryBrokenExchangeIsAnError) {
    // 24 MiB (25,165,824 bytes) is under the 256 MiB default body limit checked further down, so
    // it must arrive whole.
    const std::string huge(24 << 20, 'x');
    Server server([&](const Server::Request& request) {
        const std::string& path = request.target;
        if (path == "/ok") return Reply::json(R"({"a":1})");
        if (path == "/missing") return Reply::text("no such page", "text/html; charset=UTF-8", 404);
        if (path == "/broken") return Reply::text("", "text/plain", 500);
        if (path == "/moved") return Reply::redirect("/moved-again", 301);
        // /moved reaches /ok through two redirects: an explicit 301, then one with the reply's
        // default status.
        if (path == "/moved-again") return Reply::redirect("/ok");
        // A redirect to itself never ends, so the session must give up with an error.
        if (path == "/loop") return Reply::redirect("/loop");
        // A reply cut short ends as a lost connection with no data, not as partial text.
        if (path == "/cut") return Reply::truncated(R"({"resultCount":1,"res)", 100);
        if (path == "/hang-up") return Reply::closeWithoutReply();
        if (path == "/silent") return Reply::neverAnswer();
        if (path == "/huge") return Reply::text(huge);
        return Reply::text("", "text/plain", 404);
    });
    xqtest::RefusingPort refusing;

    // Status replies such as 404 and 500 count as data with no error. Only exchanges that break or
    // never start end in an error.
    struct Case {
        std::string url;
        std::optional<std::string> body;  // absent: no data
        int status;                       // -1: no response
        std::optional<long> error;
        std::optional<double> timeout = std::nullopt;
    };
    // Only the silent server case sets a request timeout, 0.2 seconds, so it fails quickly instead
    // of waiting the default minute. The refusing port and the unsupported schemes fail before any
    // reply.
    const std::vector<Case> cases = {
        {server.url("/ok"), R"({"a":1})", 200, std::nullopt},
        {server.url("/missing"), "no such page", 404, std::nullopt},
        {server.url("/broken"), "", 500, std::nullopt},
        {server.url("/moved"), R"({"a":1})", 200, std::nullopt},
        {server.url("/loop"), std::nullopt, -1, URLErrorCode::HTTPTooManyRedirects},
        {server.url("/cut"), std::nullopt, -1, URLErrorCode::NetworkConnectionLost},
        {server.url("/hang-up"), std::nullopt, -1, URLErrorCode::NetworkConnectionLost},
        {server.url("/silent"), std::nullopt, -1, URLErrorCode::TimedOut, 0.2},
        {"http://" + refusing.authority() + "/", std::nullopt, -1, URLErrorCode::CannotConnectToHost},
        {"itms-apps://apps.example/app/id1", std::nullopt, -1, URLErrorCode::UnsupportedURL},
        {"ftp://" + server.authority() + "/ok", std::nullopt, -1, URLErrorCode::UnsupportedURL},
    };
    auto session = URLSession::make(URLSessionConfiguration::defaultConfiguration());
    for (const auto& c : cases) {
        auto outcome = fetch(*session, c.url, c.timeout);
        // Whether data and an error are present is checked apart from their contents, so getting
        // both, or neither, also fails.
        EXPECT_EQ(outcome.data.has_value(), c.body.has_value()) << c.url;
        if (outcome.data && c.body) {
            EXPECT_EQ(outcome.data->toString(), *c.body) << c.url;
        }
        EXPECT_EQ(status(outcome), c.status) << c.url;
        EXPECT_EQ(outcome.error.has_value(), c.error.has_value()) << c.url;
        if (outcome.error && c.error) {
            EXPECT_EQ(outcome.error->code, *c.error) << c.url << ": " << outcome.error->localizedDescription;
            EXPECT_FALSE(outcome.error->localizedDescription.empty());
            ASSERT_TRUE(outcome.error->failingURL);
            // The failing URL must be the URL exactly as it was requested.
            EXPECT_EQ(outcome.error->failingURL->absoluteString(), c.url);
        }
        EXPECT_NE(outcome.thread, std::this_thread::get_id()) << "completions run on the loader thread";
    }

    auto huge_ = fetch(*session, server.url("/huge"));
    ASSERT_TRUE(huge_.data);
    EXPECT_EQ(huge_.data->size(), huge.size());
    // This is compared with EXPECT_TRUE so that a failure doesn't print 24 MiB of text.
    EXPECT_TRUE(huge_.data->view() == huge);

    auto moved = fetch(*session, server.url("/moved"));
    // After the redirects, the response describes the final request to /ok.
    EXPECT_EQ(moved.response->url.absoluteString(), server.url("/ok")) << "the final response, at the final URL";
    EXPECT_EQ(moved.response->mimeType, "application/json");
    auto missing = fetch(*session, server.url("/missing"));
    // The MIME type and encoding come from the Content-Type field: "text/html; charset=UTF-8"
    // gives "text/html" and the lower-cased "utf-8". The expected length is the 12 bytes of "no
    // such page".
    EXPECT_EQ(missing.response->mimeType, "text/html");
    EXPECT_EQ(missing.response->textEncodingName, "utf-8");
    EXPECT_EQ(missing.response->expectedContentLength, 12);
    // Header lookup ignores case, so "content-TYPE" finds Content-Type.
    EXPECT_EQ(std::dynamic_pointer_cast<HTTPURLResponse>(missing.response)->valueForHTTPHeaderField("content-TYPE"),
              "text/html; charset=UTF-8");
    // A task leaves the session's list just after its completion has run, on the loader thread.
    while (!session->allTasks().empty()) std::this_thread::yield();
}

TEST(URLSession, AGetCarriesNoHeaderFieldsBeyondTheUsualOnes) {
    Server server([](const Server::Request&) { return Reply::text("ok"); });
    // Goes through the shared session. The query string must reach the server unchanged, only the
    // four listed header fields may be sent, and host must name the server's authority.
    auto outcome = fetch(*URLSession::shared(), server.url("/lookup?id=1&country=de"));
    ASSERT_TRUE(outcome.data);
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].target, "/lookup?id=1&country=de");
    for (const auto& [name, value] : requests[0].headers)
        EXPECT_TRUE(name == "host" || name == "user-agent" || name == "accept" || name == "accept-encoding")
            << name << ": " << value;
    EXPECT_EQ(requests[0].headers["host"], server.authority());
}

TEST(URLSession, DefaultConfigurationWaitsAMinuteAndTestsMayShortenTheSharedOne) {
    EXPECT_EQ(URLSessionConfiguration::defaultConfiguration().timeoutIntervalForRequest, 60);
    EXPECT_TRUE(URLSessionConfiguration::defaultConfiguration().httpAdditionalHeaders.empty());
    auto session = URLSession::make(URLSessionConfiguration::defaultConfiguration());
    // The configuration is copied out, shortened and installed again. The request sets no timeout
    // of its own, so the session's 0.2 seconds decides against a server that never answers.
    auto configuration = session->configuration();
    configuration.timeoutIntervalForRequest = 0.2;
    session->setConfigurationForTesting(configuration);
    Server server([](const Server::Request&) { return Reply::neverAnswer(); });
    auto outcome = fetch(*session, server.url("/"));
    ASSERT_TRUE(outcome.error);
    EXPECT_EQ(outcome.error->code, URLErrorCode::TimedOut);
    EXPECT_EQ(outcome.error->localizedDescription, "The request timed out.");
}

TEST(URLSession, CancellingEndsATransferWithTheCancelledErrorOnce) {
    Server server([](const Server::Request&) { return Reply::neverAnswer(); });
    auto session = URLSession::make(URLSessionConfiguration::defaultConfiguration());
    // The task is cancelled once after resume and once before it. Either way the completion must
    // run once, with Cancelled and no data, however often cancel() or a later resume() is called.
    for (bool startFirst : {true, false}) {
        std::promise<std::optional<URLError>> promise;
        int calls = 0;
        auto task = session->dataTask(
            *URL::parse(server.url("/")),
            [&](std::optional<Data> data, std::shared_ptr<URLResponse>, std::optional<URLError> error) {
                ++calls;
                EXPECT_FALSE(data);
                promise.set_value(error);
            });
        if (startFirst) task->resume();
        task->cancel();
        task->cancel();
        // Unlike fetch, this waits with no time guard, so a cancelled task that was never resumed
        // must still complete.
        auto error = promise.get_future().get();
        ASSERT_TRUE(error);
        EXPECT_EQ(error->code, URLErrorCode::Cancelled);
        // The loader lets the task go once its completion has returned.
        while (!session->allTasks().empty()) std::this_thread::yield();
        EXPECT_EQ(task->state(), URLSessionDataTask::State::Completed);
        // A completed task stays completed, and resuming it calls nothing again.
        task->resume();
        EXPECT_EQ(calls, 1);
    }
}

// Three requests in turn on one session must arrive over a single accepted connection.
TEST(URLSession, ConnectionsAreReusedBetweenRequests) {
    Server server([](const Server::Request&) { return Reply::text("ok"); });
    auto session = URLSession::make(URLSessionConfiguration::defaultConfiguration());
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(fetch(*session, server.url("/")).data);
    EXPECT_EQ(server.requests().size(), 3u);
    EXPECT_EQ(server.connectionsAccepted(), 1);
}

// The body limit is tested in a namespace of its own: its helpers take requests, not texts.
namespace body_limit {

// The body limit of data tasks: counted on the decoded body, whatever content encoding the server
// chose, and whether or not it announced a length; past it the transfer ends as an error.
namespace {

struct Outcome {
    std::optional<Data> data;
    std::optional<URLError> error;
};

// Works like the fetch above but takes a whole request, so a case can set maximumBodyLength.
Outcome fetch(URLSession& session, URLRequest request) {
    std::promise<Outcome> promise;
    session
        .dataTask(std::move(request),
                  [&](std::optional<Data> data, std::shared_ptr<URLResponse>, std::optional<URLError> error) {
                      promise.set_value({std::move(data), std::move(error)});
                  })
        ->resume();
    auto future = promise.get_future();
    // A guard against a hang, not a measurement.
    EXPECT_EQ(future.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    return future.get();
}

// Text that is not one repeated byte, so each encoding has something to do.
std::string text(std::size_t length) {
    std::string out;
    out.reserve(length);
    for (std::size_t i = 0; out.size() < length; ++i) out += "line " + std::to_string(i) + " of the reply\n";
    out.resize(length);
    return out;
}

}  // namespace

TEST(URLSessionBodyLimit, TheDecodedBodyIsKeptUpToTheLimitAndNoFurther) {
    // 1 MiB (1,048,576 bytes). atLimit has exactly that many bytes and overLimit one more.
    constexpr std::size_t kLimit = 1 << 20;
    const std::string atLimit = text(kLimit), overLimit = text(kLimit + 1);
    // 67,108,864 spaces, 64 times the limit once decoded.
    const std::string bomb(64 << 20, ' ');  // a few kilobytes once compressed
    struct Case {
        std::string what;
        Reply reply;
        std::optional<std::string> body;  // absent: the limit error
    };
    std::vector<Case> cases = {
        {"exactly the limit", Reply::text(atLimit), atLimit},
        {"one byte over", Reply::text(overLimit), std::nullopt},
        {"chunked, under", Reply::chunked("0123456789", 1000), std::nullopt},
        {"chunked without end", Reply::chunked(std::string(64 << 10, 'x'), 1 << 14), std::nullopt},
    };
    // The chunked reply under the limit decodes to "0123456789" repeated 1000 times, 10,000 bytes.
    // The expected text is built here in a loop.
    cases[2].body = std::string();
    for (int i = 0; i < 1000; ++i) *cases[2].body += "0123456789";
    // Each encoding adds three cases. Since the limit counts decoded bytes, the compressed
    // at-limit reply passes, one byte over fails, and the 64 MiB reply fails though little is
    // sent.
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
        // A bomb's sent body must stay under a quarter of the limit, so its error can only come
        // from counting decoded bytes.
        if (c.what.ends_with("of 64 MB")) {
            EXPECT_LT(c.reply.body.size(), kLimit / 4) << "sent small";
        }
        URLRequest request(*URL::parse(server.url("/" + std::to_string(i))));
        request.maximumBodyLength = kLimit;
        auto outcome = fetch(*session, request);
        if (c.body) {
            ASSERT_TRUE(outcome.data);
            EXPECT_TRUE(outcome.data->view() == *c.body);
            EXPECT_FALSE(outcome.error);
        } else {
            EXPECT_FALSE(outcome.data);
            ASSERT_TRUE(outcome.error);
            EXPECT_EQ(outcome.error->code, URLErrorCode::DataLengthExceedsMaximum);
            EXPECT_EQ(outcome.error->localizedDescription, "resource exceeds maximum size");
        }
    }
}

TEST(URLSessionBodyLimit, TheSessionsLimitServesRequestsThatSetNone) {
    // 256 MiB, that is 256 << 20 = 268,435,456 bytes.
    EXPECT_EQ(URLSessionConfiguration::defaultConfiguration().maximumBodyLength, std::size_t(256) << 20);
    auto configuration = URLSessionConfiguration::defaultConfiguration();
    configuration.maximumBodyLength = 100;
    auto session = URLSession::make(configuration);
    Server server([](const Server::Request& request) {
        // /small sends 100 bytes, exactly the session's limit, and any other target sends 101.
        return Reply::text(std::string(request.target == "/small" ? 100 : 101, 'x'));
    });
    EXPECT_TRUE(fetch(*session, URLRequest(*URL::parse(server.url("/small")))).data);
    auto large = fetch(*session, URLRequest(*URL::parse(server.url("/large"))));
    ASSERT_TRUE(large.error);
    EXPECT_EQ(large.error->code, URLErrorCode::DataLengthExceedsMaximum);
    URLRequest allowed(*URL::parse(server.url("/large")));
    // The request's own limit of 101 overrides the session's 100, so the same reply now arrives as
    // data.
    allowed.maximumBodyLength = 101;
    EXPECT_TRUE(fetch(*session, allowed).data) << "a request's own limit goes first";
}

}  // namespace body_limit
