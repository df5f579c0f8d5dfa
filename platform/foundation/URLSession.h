#pragma once

// URL loading. A session makes data tasks; a resumed task fetches its URL over HTTP or HTTPS on the
// session's loader thread (libcurl) and calls its completion there, never on the main thread, with
// the body, the response and the error as the platform's URL session reports them:
//
//  - any HTTP status is a response with data, a 404 or a 500 included (the body may be empty);
//  - a failure is an error with no data and no response: refused connection, unknown host, a reset or
//    a body shorter than announced ("network connection lost"), no progress for the request time-out,
//    too many redirects, a scheme other than http and https;
//  - redirects are followed; the response is the final one, with the final URL;
//  - a body longer than the request's (else the session's) maximum, counted after decoding whatever
//    content encoding the server chose, ends the transfer as it passes the limit: an error ("resource
//    exceeds maximum size"), no data. Nothing is kept beyond the limit, so a small compressed reply
//    that would decode to gigabytes costs at most the limit.
//
// No exception leaves the loader's callbacks: a failure inside them (memory running out included)
// ends that transfer with an error.
// The default configuration waits 60 seconds without progress before giving up and adds no header
// fields of its own. Connections are kept and reused per session.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/foundation/Data.h"
#include "platform/foundation/URL.h"
#include "platform/runtime/Object.h"

namespace platform {

// Codes of the URL loading system's error domain.
namespace URLErrorCode {
inline constexpr long Unknown = -1, Cancelled = -999, BadURL = -1000, TimedOut = -1001, UnsupportedURL = -1002,
                      CannotFindHost = -1003, CannotConnectToHost = -1004, NetworkConnectionLost = -1005,
                      HTTPTooManyRedirects = -1007, BadServerResponse = -1011, CannotDecodeRawData = -1015,
                      DataLengthExceedsMaximum = -1103, SecureConnectionFailed = -1200,
                      ServerCertificateUntrusted = -1202;
}

struct URLError {
    static constexpr const char* kDomain = "NSURLErrorDomain";
    long code = URLErrorCode::Unknown;
    std::string localizedDescription;
    std::optional<URL> failingURL;
};

class URLResponse : public Object {
public:
    explicit URLResponse(URL url) : url(std::move(url)) {}
    URL url;
    std::optional<std::string> mimeType;          // lower case, without parameters
    std::optional<std::string> textEncodingName;  // the "charset" parameter
    std::int64_t expectedContentLength = -1;      // -1: not announced
};

class HTTPURLResponse : public URLResponse {
public:
    using URLResponse::URLResponse;
    int statusCode = 0;
    // The final response's header fields as the server named them; a repeated field keeps the last.
    std::map<std::string, std::string> allHeaderFields;
    // A header field by name, ignoring case.
    std::optional<std::string> valueForHTTPHeaderField(const std::string& name) const;
};

struct URLRequest {
    explicit URLRequest(URL url) : url(std::move(url)) {}
    URL url;
    std::string httpMethod = "GET";
    std::vector<std::pair<std::string, std::string>> headers;
    std::optional<Data> httpBody;
    std::optional<double> timeoutInterval;         // absent: the session's request time-out
    std::optional<std::size_t> maximumBodyLength;  // absent: the session's maximum
};

struct URLSessionConfiguration {
    static URLSessionConfiguration defaultConfiguration() { return {}; }
    // Seconds a request may go without any progress before it fails as timed out.
    double timeoutIntervalForRequest = 60;
    // Seconds a whole transfer may take.
    double timeoutIntervalForResource = 7 * 24 * 3600;
    // Bytes of decoded body a data task keeps at most; a longer body is an error.
    std::size_t maximumBodyLength = std::size_t(256) << 20;
    std::vector<std::pair<std::string, std::string>> httpAdditionalHeaders;
};

using DataTaskCompletion =
    std::function<void(std::optional<Data> data, std::shared_ptr<URLResponse> response, std::optional<URLError> error)>;

class URLSessionLoader;

class URLSessionDataTask : public Object {
public:
    enum class State { Running = 0, Suspended = 1, Canceling = 2, Completed = 3 };

    // Starts the transfer (a new task is suspended); later calls do nothing.
    void resume();
    // Ends the transfer; the completion gets the "cancelled" error unless it already ran.
    void cancel();
    State state() const;
    std::uint64_t taskIdentifier() const { return identifier_; }
    const URLRequest& originalRequest() const { return request_; }

    URLSessionDataTask(URLRequest request, DataTaskCompletion completion, std::weak_ptr<URLSessionLoader> loader,
                       std::uint64_t identifier)
        : request_(std::move(request)),
          completion_(std::move(completion)),
          loader_(std::move(loader)),
          identifier_(identifier) {}

private:
    friend class URLSessionLoader;
    URLRequest request_;
    DataTaskCompletion completion_;
    std::weak_ptr<URLSessionLoader> loader_;
    std::uint64_t identifier_;
    mutable std::mutex mutex_;
    State state_ = State::Suspended;
};

class URLSession : public Object {
public:
    // The process's session, default configuration.
    static std::shared_ptr<URLSession> shared();
    static std::shared_ptr<URLSession> make(URLSessionConfiguration configuration);

    URLSessionConfiguration configuration() const;
    // Tasks made afterwards use `configuration`: for tests that need a short request time-out on the
    // shared session.
    void setConfigurationForTesting(URLSessionConfiguration configuration);

    std::shared_ptr<URLSessionDataTask> dataTask(const URL& url, DataTaskCompletion completion);
    std::shared_ptr<URLSessionDataTask> dataTask(URLRequest request, DataTaskCompletion completion);

    // Tasks resumed whose completion has not yet returned.
    std::vector<std::shared_ptr<URLSessionDataTask>> allTasks() const;
    // Cancels every task; the session makes no further transfers.
    void invalidateAndCancel();

    explicit URLSession(URLSessionConfiguration configuration);
    ~URLSession() override;

private:
    std::shared_ptr<URLSessionLoader> loader_;
};

}  // namespace platform
