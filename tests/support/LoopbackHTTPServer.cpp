#include "support/LoopbackHTTPServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace xqtest {

namespace {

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
    for (auto& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

}  // namespace

// ---- replies ---------------------------------------------------------------------------------------

LoopbackHTTPServer::Reply LoopbackHTTPServer::Reply::text(std::string body, std::string contentType, int status) {
    Reply reply;
    reply.status = status;
    reply.headers = {{"Content-Type", std::move(contentType)}};
    reply.body = std::move(body);
    return reply;
}

LoopbackHTTPServer::Reply LoopbackHTTPServer::Reply::redirect(const std::string& location, int status) {
    Reply reply;
    reply.status = status;
    reply.headers = {{"Location", location}};
    return reply;
}

LoopbackHTTPServer::Reply LoopbackHTTPServer::Reply::truncated(std::string body, std::size_t missing) {
    Reply reply = text(std::move(body), "application/json");
    reply.kind = Kind::Truncated;
    reply.headers.emplace_back("Content-Length", std::to_string(reply.body.size() + missing));
    return reply;
}

LoopbackHTTPServer::Reply LoopbackHTTPServer::Reply::closeWithoutReply() {
    Reply reply;
    reply.kind = Kind::CloseWithoutReply;
    return reply;
}

LoopbackHTTPServer::Reply LoopbackHTTPServer::Reply::neverAnswer() {
    Reply reply;
    reply.kind = Kind::NeverAnswer;
    return reply;
}

// ---- the server ------------------------------------------------------------------------------------

LoopbackHTTPServer::LoopbackHTTPServer(Handler handler) : handler_(std::move(handler)) {
    listenFd_ = boundSocket(port_);
    if (listen(listenFd_, 64) != 0) throw std::runtime_error("listen");
    if (pipe2(wakeFds_, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    acceptThread_ = std::thread([this] { acceptLoop(); });
}

LoopbackHTTPServer::~LoopbackHTTPServer() {
    stopping_ = true;
    (void)!write(wakeFds_[1], "x", 1);
    acceptThread_.join();
    {
        std::lock_guard lock(mutex_);
        for (int fd : connections_) shutdown(fd, SHUT_RDWR);
    }
    for (auto& thread : threads_) thread.join();
    close(listenFd_);
    close(wakeFds_[0]);
    close(wakeFds_[1]);
}

std::string LoopbackHTTPServer::authority() const { return "127.0.0.1:" + std::to_string(port_); }

std::string LoopbackHTTPServer::url(const std::string& target) const { return "http://" + authority() + target; }

void LoopbackHTTPServer::setHandler(Handler handler) {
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
        std::lock_guard lock(mutex_);
        requests_.push_back(request);
        handler = handler_;
    }
    return handler ? handler(request) : Reply::text("", "text/plain", 404);
}

void LoopbackHTTPServer::acceptLoop() {
    pollfd fds[2] = {{listenFd_, POLLIN, 0}, {wakeFds_[0], POLLIN, 0}};
    while (!stopping_) {
        if (poll(fds, 2, -1) < 0) continue;
        if (fds[1].revents) break;
        if (!(fds[0].revents & POLLIN)) continue;
        int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        ++accepted_;
        std::lock_guard lock(mutex_);
        connections_.push_back(fd);
        threads_.emplace_back([this, fd] { serve(fd); });
    }
}

void LoopbackHTTPServer::serve(int fd) {
    std::string buffer;
    char chunk[16384];
    bool open = true;
    while (open && !stopping_) {
        // One request: the head up to the blank line, then a body of Content-Length bytes.
        std::size_t headEnd;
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
        auto firstSpace = requestLine.find(' '), secondSpace = requestLine.rfind(' ');
        request.method = requestLine.substr(0, firstSpace);
        request.target = requestLine.substr(firstSpace + 1, secondSpace - firstSpace - 1);
        while (lineEnd != std::string::npos) {
            std::size_t next = head.find("\r\n", lineEnd + 2);
            std::string line = head.substr(lineEnd + 2, next == std::string::npos ? std::string::npos : next - lineEnd - 2);
            if (auto colon = line.find(':'); colon != std::string::npos) {
                std::string value = line.substr(colon + 1);
                value.erase(0, value.find_first_not_of(' '));
                request.headers[lower(line.substr(0, colon))] = value;
            }
            lineEnd = next;
        }
        if (auto it = request.headers.find("content-length"); it != request.headers.end()) {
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
            hasLength = hasLength || lower(name) == "content-length";
        }
        if (!hasLength) out += "Content-Length: " + std::to_string(answer.body.size()) + "\r\n";
        out += "\r\n";
        out += answer.body;
        if (!sendAll(fd, out) || answer.kind == Reply::Kind::Truncated) break;
    }
    std::lock_guard lock(mutex_);
    connections_.erase(std::remove(connections_.begin(), connections_.end(), fd), connections_.end());
    close(fd);
}

// ---- a refusing port -------------------------------------------------------------------------------

RefusingPort::RefusingPort() { fd_ = boundSocket(port_); }

RefusingPort::~RefusingPort() { close(fd_); }

}  // namespace xqtest
