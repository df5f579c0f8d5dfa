/*
 * Serves scripted HTTP/1.1 replies to tests on a loopback port. The constructor binds a free port
 * and starts an accept thread, which gives each connection a thread of its own. Each connection
 * thread parses requests, records them and asks the handler for a Reply. The Reply's kind chooses
 * how it goes out: with a Content-Length, chunked, cut short, never, or by closing. The destructor
 * wakes and joins every thread before closing descriptors. RefusingPort binds a port without
 * listening, so connections to it are refused.
 */
#include "support/LoopbackHTTPServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <brotli/encode.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <stdexcept>

namespace xqtest {

namespace {

// Port 0 lets bind choose any free port.
sockaddr_in loopback(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

int boundSocket(int& port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throw std::runtime_error("socket");
    // bind gets port 0 and getsockname reads back the port the kernel picked, which goes out
    // through the reference; the socket is closed before throwing if bind fails.
    sockaddr_in address = loopback(0);
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        throw std::runtime_error("bind");
    }
    socklen_t length = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    port = ntohs(address.sin_port);
    return fd;
}

// Loops because send may write only part of the bytes; MSG_NOSIGNAL turns a closed peer into an
// error instead of SIGPIPE, and any error or zero write returns false.
bool sendAll(int fd, const std::string& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

std::string reasonPhrase(int status) {
    // Codes without a phrase here still go out, e.g. 418 as "HTTP/1.1 418 Status".
    switch (status) {
        case 200: return "OK";
        case 301: return "Moved Permanently";
        case 302: return "Found";
        case 404: return "Not Found";
        case 500: return "Internal Server Error";
        default: return "Status";
    }
}

std::string lower(std::string text) {
    // The unsigned char cast keeps tolower defined for bytes above 127.
    for (auto& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string toHex(std::size_t n) {
    char text[32];
    // Chunk sizes are bare lowercase hex, e.g. 255 gives "ff".
    std::snprintf(text, sizeof text, "%zx", n);
    return text;
}

// zlib's two wrappings: gzip (windowBits 31) and the zlib stream HTTP calls "deflate" (15).
std::string zlibCompress(const std::string& input, int windowBits) {
    z_stream stream{};
    // Level 9 with memLevel 9; one Z_FINISH call into a deflateBound-sized buffer must end the
    // stream, and deflateEnd runs before any throw.
    if (deflateInit2(&stream, 9, Z_DEFLATED, windowBits, 9, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2");
    std::string output(deflateBound(&stream, input.size()), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
    stream.avail_in = static_cast<uInt>(input.size());
    stream.next_out = reinterpret_cast<Bytef*>(output.data());
    stream.avail_out = static_cast<uInt>(output.size());
    int rc = deflate(&stream, Z_FINISH);
    output.resize(stream.total_out);
    deflateEnd(&stream);
    if (rc != Z_STREAM_END) throw std::runtime_error("deflate");
    return output;
}

std::string brotliCompress(const std::string& input) {
    std::size_t size = BrotliEncoderMaxCompressedSize(input.size());
    // A zero bound falls back to the input size plus 1024 bytes.
    std::string output(size ? size : input.size() + 1024, '\0');
    // Quality 5; size comes back as the compressed length, which resize keeps.
    if (!BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, input.size(),
                               reinterpret_cast<const std::uint8_t*>(input.data()), &size,
                               reinterpret_cast<std::uint8_t*>(output.data())))
        throw std::runtime_error("BrotliEncoderCompress");
    output.resize(size);
    return output;
}

// A Zstandard frame written by hand (RFC 8878) from its two simplest kinds of block: a run of one
// repeated byte is an RLE block (four bytes however long the run, up to 128 KiB), anything else a raw
// block. Enough for a tiny reply that decodes to a huge body, without the zstd library.
std::string zstdCompress(const std::string& input) {
    // No block may hold more than 128 KiB.
    constexpr std::size_t kBlock = 128 << 10;
    std::string out = {'\x28', '\xB5', '\x2F', '\xFD'};  // magic number, little-endian
    out += '\x00';                                       // no content size, no checksum, no dictionary
    out += static_cast<char>((17 - 10) << 3);            // window of 128 KiB
    // Block headers are three bytes little-endian: bit 0 marks the last block, bits 1-2 the type
    // (0 raw, 1 RLE), the rest the size; a last RLE run of 100 gives 800+2+1 = 0x323, bytes 23 03
    // 00.
    auto header = [&](std::size_t size, int type, bool last) {
        std::uint32_t value =
            static_cast<std::uint32_t>(size << 3) | static_cast<std::uint32_t>(type << 1) | (last ? 1u : 0u);
        out += static_cast<char>(value & 0xFF);
        out += static_cast<char>((value >> 8) & 0xFF);
        out += static_cast<char>((value >> 16) & 0xFF);
    };
    // A frame needs at least one block, so empty input gets a last raw block of size zero.
    if (input.empty()) header(0, 0, true);
    for (std::size_t at = 0; at < input.size();) {
        std::size_t run = 1;
        while (at + run < input.size() && run < kBlock && input[at + run] == input[at]) ++run;
        // Runs of 16 or more go out as RLE; "ab" followed by 20 "x" gives a raw block of 2, then a
        // last RLE block of 20.
        if (run >= 16) {
            header(run, 1, at + run == input.size());
            out += input[at];
            at += run;
            continue;
        }
        // Raw bytes up to the next long run.
        std::size_t end = at;
        // The raw block grows by short runs and stops before a run of 16, at the input's end or
        // past 128 KiB.
        while (end < input.size() && end - at < kBlock) {
            std::size_t ahead = 1;
            while (end + ahead < input.size() && ahead < 16 && input[end + ahead] == input[end]) ++ahead;
            if (ahead >= 16) break;
            end += ahead;
        }
        // A last step may pass 128 KiB by up to 14 bytes; min cuts it back and the rest is taken
        // on the next pass.
        end = std::min(end, at + kBlock);
        header(end - at, 0, end == input.size());
        out.append(input, at, end - at);
        at = end;
    }
    return out;
}

// Names are HTTP Content-Encoding tokens; any other name throws.
std::string compress(const std::string& input, const std::string& encoding) {
    if (encoding == "gzip") return zlibCompress(input, 31);
    if (encoding == "deflate") return zlibCompress(input, 15);
    if (encoding == "br") return brotliCompress(input);
    if (encoding == "zstd") return zstdCompress(input);
    throw std::invalid_argument("unknown content encoding " + encoding);
}

}  // namespace

// ---- replies ---------------------------------------------------------------------------------------

LoopbackHTTPServer::Reply LoopbackHTTPServer::Reply::text(std::string body, std::string contentType, int status) {
    Reply reply;
    reply.status = status;
    // Headers are set, not added to; the factories that build on text append theirs after.
    reply.headers = {{"Content-Type", std::move(contentType)}};
    reply.body = std::move(body);
    return reply;
}

LoopbackHTTPServer::Reply LoopbackHTTPServer::Reply::redirect(const std::string& location, int status) {
    Reply reply;
    reply.status = status;
    // No body, so serve adds Content-Length: 0.
    reply.headers = {{"Location", location}};
    return reply;
}

LoopbackHTTPServer::Reply LoopbackHTTPServer::Reply::truncated(std::string body, std::size_t missing) {
    Reply reply = text(std::move(body), "application/json");
    reply.kind = Kind::Truncated;
    // Declares missing more bytes than it sends, and serve closes after it, so a 10-byte body with
    // missing 5 claims 15 and the client meets an early end; serve adds no length of its own.
    reply.headers.emplace_back("Content-Length", std::to_string(reply.body.size() + missing));
    return reply;
}

LoopbackHTTPServer::Reply LoopbackHTTPServer::Reply::compressed(const std::string& body, const std::string& encoding,
                                                                std::string contentType) {
    // Compressed once here; serve adds Content-Length from the compressed size.
    Reply reply = text(compress(body, encoding), std::move(contentType));
    reply.headers.emplace_back("Content-Encoding", encoding);
    return reply;
}

LoopbackHTTPServer::Reply LoopbackHTTPServer::Reply::chunked(std::string piece, std::size_t repeats,
                                                             std::string contentType) {
    Reply reply = text(std::move(piece), std::move(contentType));
    // The piece goes out as one chunk repeats times, then the closing zero chunk, e.g. "ab" with 3
    // repeats sends "2", CRLF, "ab", CRLF three times; an empty piece sends no chunks, since a
    // zero chunk would end the body.
    reply.kind = Kind::Chunked;
    reply.repeats = repeats;
    return reply;
}

LoopbackHTTPServer::Reply LoopbackHTTPServer::Reply::closeWithoutReply() {
    Reply reply;
    // Nothing is written: serve closes once the request is read.
    reply.kind = Kind::CloseWithoutReply;
    return reply;
}

LoopbackHTTPServer::Reply LoopbackHTTPServer::Reply::neverAnswer() {
    Reply reply;
    // The connection stays open and silent until the client or the server ends it.
    reply.kind = Kind::NeverAnswer;
    return reply;
}

// ---- the server ------------------------------------------------------------------------------------

LoopbackHTTPServer::LoopbackHTTPServer(Handler handler) : handler_(std::move(handler)) {
    // port_ is set before the accept thread starts, and the pipe lets the destructor break polls
    // that have no timeout.
    listenFd_ = boundSocket(port_);
    if (listen(listenFd_, 64) != 0) throw std::runtime_error("listen");
    if (pipe2(wakeFds_, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    acceptThread_ = std::thread([this] { acceptLoop(); });
}

LoopbackHTTPServer::~LoopbackHTTPServer() {
    // The one byte is never read back, so the pipe stays readable and wakes the accept loop and
    // every NeverAnswer wait.
    stopping_ = true;
    (void)!write(wakeFds_[1], "x", 1);
    acceptThread_.join();
    {
        std::lock_guard lock(mutex_);
        // shutdown rather than close makes blocked recv calls return 0, so each serve thread
        // closes its own descriptor.
        for (int fd : connections_) shutdown(fd, SHUT_RDWR);
    }
    // threads_ only grows in acceptLoop, which has been joined, so the list no longer changes.
    for (auto& thread : threads_) thread.join();
    close(listenFd_);
    close(wakeFds_[0]);
    close(wakeFds_[1]);
}

std::string LoopbackHTTPServer::authority() const { return "127.0.0.1:" + std::to_string(port_); }

std::string LoopbackHTTPServer::url(const std::string& target) const { return "http://" + authority() + target; }

void LoopbackHTTPServer::setHandler(Handler handler) {
    // Requests whose handler was fetched before this keep the old one.
    std::lock_guard lock(mutex_);
    handler_ = std::move(handler);
}

std::vector<LoopbackHTTPServer::Request> LoopbackHTTPServer::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

LoopbackHTTPServer::Reply LoopbackHTTPServer::reply(const Request& request) {
    Handler handler;
    {
        // The handler is copied under the lock and called outside it, so a handler may call
        // requests or setHandler without blocking on the mutex; with no handler the reply is an
        // empty 404.
        std::lock_guard lock(mutex_);
        requests_.push_back(request);
        handler = handler_;
    }
    return handler ? handler(request) : Reply::text("", "text/plain", 404);
}

void LoopbackHTTPServer::acceptLoop() {
    pollfd fds[2] = {{listenFd_, POLLIN, 0}, {wakeFds_[0], POLLIN, 0}};
    while (!stopping_) {
        // No timeout; a failed poll such as one cut by a signal simply polls again.
        if (poll(fds, 2, -1) < 0) continue;
        // A wake-up ends the loop even if a connection is waiting too.
        if (fds[1].revents) break;
        if (!(fds[0].revents & POLLIN)) continue;
        int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        ++accepted_;
        // The mutex guards connections_ and threads_ against the destructor and the serve threads.
        std::lock_guard lock(mutex_);
        connections_.push_back(fd);
        threads_.emplace_back([this, fd] { serve(fd); });
    }
}

// Answers requests on one keep-alive connection in order until the client closes, the reply's kind
// ends it, or the server stops.
void LoopbackHTTPServer::serve(int fd) {
    std::string buffer;
    char chunk[16384];
    bool open = true;
    while (open && !stopping_) {
        // One request: the head up to the blank line, then a body of Content-Length bytes.
        std::size_t headEnd;
        // Bytes past the blank line stay in buffer as the body or the next pipelined request.
        while ((headEnd = buffer.find("\r\n\r\n")) == std::string::npos) {
            ssize_t n = recv(fd, chunk, sizeof chunk, 0);
            if (n <= 0) {
                open = false;
                break;
            }
            buffer.append(chunk, static_cast<std::size_t>(n));
        }
        if (!open) break;
        Request request;
        std::string head = buffer.substr(0, headEnd);
        buffer.erase(0, headEnd + 4);
        std::size_t lineEnd = head.find("\r\n");
        std::string requestLine = head.substr(0, lineEnd);
        // Method runs to the first space and target from there to the last space, so "GET /a b
        // HTTP/1.1" gives target "/a b".
        auto firstSpace = requestLine.find(' '), secondSpace = requestLine.rfind(' ');
        request.method = requestLine.substr(0, firstSpace);
        request.target = requestLine.substr(firstSpace + 1, secondSpace - firstSpace - 1);
        // Header names are lowercased and values lose only leading spaces; a repeated header keeps
        // its last value.
        while (lineEnd != std::string::npos) {
            std::size_t next = head.find("\r\n", lineEnd + 2);
            std::string line =
                head.substr(lineEnd + 2, next == std::string::npos ? std::string::npos : next - lineEnd - 2);
            if (auto colon = line.find(':'); colon != std::string::npos) {
                std::string value = line.substr(colon + 1);
                value.erase(0, value.find_first_not_of(' '));
                request.headers[lower(line.substr(0, colon))] = value;
            }
            lineEnd = next;
        }
        if (auto it = request.headers.find("content-length"); it != request.headers.end()) {
            // The body is read and skipped, not kept in the request; if the peer closes first, the
            // part received is dropped.
            std::size_t length = std::stoul(it->second);
            while (buffer.size() < length) {
                ssize_t n = recv(fd, chunk, sizeof chunk, 0);
                if (n <= 0) break;
                buffer.append(chunk, static_cast<std::size_t>(n));
            }
            buffer.erase(0, std::min(length, buffer.size()));
        }

        Reply answer = reply(request);
        if (answer.kind == Reply::Kind::NeverAnswer) {
            // Hold the connection, saying nothing, until the client gives up or the server ends.
            pollfd fds[2] = {{fd, POLLIN, 0}, {wakeFds_[0], POLLIN, 0}};
            // Anything the client sends is read and dropped; a recv of 0 or an error means it has
            // closed.
            while (!stopping_ && poll(fds, 2, -1) >= 0 && !fds[1].revents) {
                if (fds[0].revents && recv(fd, chunk, sizeof chunk, 0) <= 0) break;
            }
            break;
        }
        if (answer.kind == Reply::Kind::CloseWithoutReply) break;
        std::string out = "HTTP/1.1 " + std::to_string(answer.status) + " " + reasonPhrase(answer.status) + "\r\n";
        bool hasLength = false;
        for (const auto& [name, value] : answer.headers) {
            out += name + ": " + value + "\r\n";
            // A Content-Length set by the reply, as truncated sets, stops serve from adding one.
            hasLength = hasLength || lower(name) == "content-length";
        }
        if (answer.kind == Reply::Kind::Chunked) {
            out += "Transfer-Encoding: chunked\r\n\r\n";
            const std::string chunk = toHex(answer.body.size()) + "\r\n" + answer.body + "\r\n";
            // stopping_ is checked between chunks, so a huge repeat count ends with the server;
            // after the zero chunk the connection stays open for more requests.
            bool sent = sendAll(fd, out);
            for (std::size_t i = 0; sent && i < answer.repeats && !stopping_; ++i)
                sent = answer.body.empty() || sendAll(fd, chunk);
            if (!sent || !sendAll(fd, "0\r\n\r\n")) break;
            continue;
        }
        if (!hasLength) out += "Content-Length: " + std::to_string(answer.body.size()) + "\r\n";
        out += "\r\n";
        out += answer.body;
        // Truncated ends the connection after the short body, so the client sees the end before
        // the declared length.
        if (!sendAll(fd, out) || answer.kind == Reply::Kind::Truncated) break;
    }
    // The descriptor is removed and closed under the lock, so the destructor's shutdown never
    // reaches a number already closed here.
    std::lock_guard lock(mutex_);
    connections_.erase(std::remove(connections_.begin(), connections_.end(), fd), connections_.end());
    close(fd);
}

// ---- a refusing port -------------------------------------------------------------------------------

RefusingPort::RefusingPort() { fd_ = boundSocket(port_); }

RefusingPort::~RefusingPort() { close(fd_); }

}  // namespace xqtest
