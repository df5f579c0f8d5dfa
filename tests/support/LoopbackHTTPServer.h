#pragma once

// A small HTTP/1.1 server on 127.0.0.1 at a port the system picks, for tests of URL loading. Each
// connection is served on a thread of its own; every request goes to the handler, whose reply says
// what the server does: answer in full, announce more body than it sends and hang up, hang up
// without a word, or never answer at all (until the server is destroyed). Connections are kept open
// between requests, as HTTP/1.1 clients expect.

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace xqtest {

class LoopbackHTTPServer {
public:
    struct Request {
        std::string method;
        std::string target;                          // path and query, as sent
        std::map<std::string, std::string> headers;  // names in lower case
    };
    struct Reply {
        enum class Kind { Complete, Truncated, CloseWithoutReply, NeverAnswer, Chunked };
        int status = 200;
        std::vector<std::pair<std::string, std::string>> headers;
        std::string body;
        Kind kind = Kind::Complete;
        std::size_t repeats = 1;  // Chunked: how many times the body is sent, one chunk each

        static Reply text(std::string body, std::string contentType = "text/plain", int status = 200);
        static Reply json(std::string body) { return text(std::move(body), "application/json"); }
        static Reply xml(std::string body) { return text(std::move(body), "application/xml"); }
        static Reply redirect(const std::string& location, int status = 302);
        // Announces `body` plus `missing` more bytes, sends `body` and closes the connection.
        static Reply truncated(std::string body, std::size_t missing);
        // `body` compressed with `encoding` ("gzip", "deflate", "br" or "zstd"), announced in
        // Content-Encoding: a small reply that grows when the client decodes it.
        static Reply compressed(const std::string& body, const std::string& encoding,
                                std::string contentType = "application/json");
        // `piece` sent `repeats` times in chunked transfer encoding, with no length announced and
        // without ever holding the whole body; the server stops early when the client hangs up.
        static Reply chunked(std::string piece, std::size_t repeats, std::string contentType = "application/json");
        static Reply closeWithoutReply();
        static Reply neverAnswer();
    };
    using Handler = std::function<Reply(const Request&)>;

    explicit LoopbackHTTPServer(Handler handler);
    ~LoopbackHTTPServer();
    LoopbackHTTPServer(const LoopbackHTTPServer&) = delete;
    LoopbackHTTPServer& operator=(const LoopbackHTTPServer&) = delete;

    int port() const { return port_; }
    // "127.0.0.1:<port>", the form a host setting takes.
    std::string authority() const;
    // "http://127.0.0.1:<port>" followed by `target`.
    std::string url(const std::string& target) const;
    void setHandler(Handler handler);
    // Every request received so far, in order.
    std::vector<Request> requests() const;
    // How many connections clients have opened.
    int connectionsAccepted() const { return accepted_.load(); }

private:
    void acceptLoop();
    void serve(int fd);
    Reply reply(const Request& request);

    int listenFd_ = -1;
    int wakeFds_[2] = {-1, -1};
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<int> accepted_{0};
    mutable std::mutex mutex_;
    Handler handler_;
    std::vector<Request> requests_;
    std::vector<int> connections_;
    std::vector<std::thread> threads_;
    std::thread acceptThread_;
};

// A loopback port that refuses connections while the object lives: a socket is bound to it but does
// not listen, so nothing else can take the port and every connection attempt is refused.
class RefusingPort {
public:
    RefusingPort();
    ~RefusingPort();
    RefusingPort(const RefusingPort&) = delete;
    RefusingPort& operator=(const RefusingPort&) = delete;
    int port() const { return port_; }
    std::string authority() const { return "127.0.0.1:" + std::to_string(port_); }

private:
    int fd_ = -1;
    int port_ = 0;
};

}  // namespace xqtest
