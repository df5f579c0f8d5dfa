/*
 * Runs HTTP and HTTPS data tasks on libcurl, with one worker thread per session. A session owns a
 * URLSessionLoader, and its tasks hold only a weak reference to it. When a task is resumed or
 * cancelled, the loader queues it under its mutex and wakes the thread. Each pass of the loader
 * loop takes those queues, adds curl easy handles to one multi handle, and drives them. It then
 * turns finished handles into responses or errors, fails transfers that have gone quiet, and
 * sleeps until a socket, a wake-up or a deadline needs it. Every completion runs on the loader
 * thread, and a task stays in active_ until its completion returns.
 */
#include "platform/foundation/URLSession.h"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <condition_variable>
#include <thread>

#include "platform/foundation/ProcessInfo.h"

namespace platform {

namespace {

using SteadyClock = std::chrono::steady_clock;

// Each byte is cast to unsigned char first, which keeps std::tolower defined for bytes above 127.
// Callers use this to compare schemes and header names without regard to case.
std::string lowercase(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Strips spaces, tabs, CR and LF from both ends, so "  text/html \r\n" becomes "text/html". An
// empty or all-blank input gives an empty string.
std::string trimmed(std::string_view text) {
    auto begin = text.find_first_not_of(" \t\r\n");
    if (begin == std::string_view::npos) return {};
    auto end = text.find_last_not_of(" \t\r\n");
    return std::string(text.substr(begin, end - begin + 1));
}

// Any code not listed here, Unknown included, gets "unknown error". The URL becomes the error's
// failingURL.
URLError makeError(long code, const URL& url) {
    const char* text = "unknown error";
    switch (code) {
        case URLErrorCode::Cancelled: text = "cancelled"; break;
        case URLErrorCode::BadURL: text = "bad URL"; break;
        case URLErrorCode::TimedOut: text = "The request timed out."; break;
        case URLErrorCode::UnsupportedURL: text = "unsupported URL"; break;
        case URLErrorCode::CannotFindHost: text = "A server with the specified hostname could not be found."; break;
        case URLErrorCode::CannotConnectToHost: text = "Could not connect to the server."; break;
        case URLErrorCode::NetworkConnectionLost: text = "The network connection was lost."; break;
        case URLErrorCode::HTTPTooManyRedirects: text = "too many HTTP redirects"; break;
        case URLErrorCode::BadServerResponse: text = "bad server response"; break;
        case URLErrorCode::CannotDecodeRawData: text = "cannot decode raw data"; break;
        case URLErrorCode::DataLengthExceedsMaximum: text = "resource exceeds maximum size"; break;
        case URLErrorCode::SecureConnectionFailed:
            text = "An SSL error has occurred and a secure connection to the server cannot be made.";
            break;
        case URLErrorCode::ServerCertificateUntrusted: text = "The certificate for this server is invalid."; break;
        default: break;
    }
    return URLError{code, text, url};
}

// Results not listed here fall to Unknown. CURLE_PARTIAL_FILE is a body shorter than its announced
// length, so it counts as a lost connection. A callback's short count makes libcurl report a write
// error, which is not listed here; finish reads the failure the callback recorded before it
// consults this mapping.
long errorCodeFor(CURLcode result) {
    switch (result) {
        case CURLE_UNSUPPORTED_PROTOCOL: return URLErrorCode::UnsupportedURL;
        case CURLE_URL_MALFORMAT: return URLErrorCode::BadURL;
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY: return URLErrorCode::CannotFindHost;
        case CURLE_COULDNT_CONNECT: return URLErrorCode::CannotConnectToHost;
        case CURLE_OPERATION_TIMEDOUT: return URLErrorCode::TimedOut;
        case CURLE_PARTIAL_FILE:
        case CURLE_GOT_NOTHING:
        case CURLE_SEND_ERROR:
        case CURLE_RECV_ERROR:
        case CURLE_HTTP2:
        case CURLE_HTTP2_STREAM: return URLErrorCode::NetworkConnectionLost;
        case CURLE_TOO_MANY_REDIRECTS: return URLErrorCode::HTTPTooManyRedirects;
        case CURLE_WEIRD_SERVER_REPLY: return URLErrorCode::BadServerResponse;
        case CURLE_BAD_CONTENT_ENCODING: return URLErrorCode::CannotDecodeRawData;
        case CURLE_PEER_FAILED_VERIFICATION: return URLErrorCode::ServerCertificateUntrusted;
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_CACERT_BADFILE: return URLErrorCode::SecureConnectionFailed;
        case CURLE_ABORTED_BY_CALLBACK: return URLErrorCode::Cancelled;
        default: return URLErrorCode::Unknown;
    }
}

bool isHTTPScheme(const URL& url) {
    std::string scheme = lowercase(url.scheme());
    return scheme == "http" || scheme == "https";
}

// The function-local static is initialised once per process, even when several loaders are built
// at once on different threads. The result of curl_global_init is not checked any further.
void initialiseCurlOnce() {
    static const bool done = [] { return curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; }();
    (void)done;
}

}  // namespace

// A linear scan that lowercases each stored name. If two stored names differ only in case, the
// first in std::map order wins: "Content-Type" comes before "content-type", because 'C' sorts
// before 'c'.
std::optional<std::string> HTTPURLResponse::valueForHTTPHeaderField(const std::string& name) const {
    std::string wanted = lowercase(name);
    for (const auto& [field, value] : allHeaderFields)
        if (lowercase(field) == wanted) return value;
    return std::nullopt;
}

// ---- the loader: one thread and one curl multi handle per session ---------------------------------

class URLSessionLoader : public std::enable_shared_from_this<URLSessionLoader> {
public:
    // multi_ stays null if curl_multi_init fails, and every wake-up checks for that.
    explicit URLSessionLoader(URLSessionConfiguration configuration) : configuration_(std::move(configuration)) {
        initialiseCurlOnce();
        multi_ = curl_multi_init();
    }
    // The loader thread holds a shared_ptr to the loader, so this destructor can run on that
    // thread itself, once its reference is the last one to go.
    ~URLSessionLoader() {
        stop();
        if (multi_) curl_multi_cleanup(multi_);
    }

    URLSessionConfiguration configuration() const {
        std::lock_guard lock(mutex_);
        return configuration_;
    }
    // start copies configuration_ when a task is resumed, so a change here reaches tasks resumed
    // afterwards, not transfers already queued.
    void setConfiguration(URLSessionConfiguration configuration) {
        std::lock_guard lock(mutex_);
        configuration_ = std::move(configuration);
    }
    // Pre-increment on an atomic, so identifiers start at 1 and stay unique across threads.
    std::uint64_t nextIdentifier() { return ++lastIdentifier_; }

    // After invalidation the task never reaches libcurl; it is queued to complete as cancelled. In
    // both branches it joins active_, so allTasks lists it until complete removes it. The thread
    // starts on the first call, and the wake-up cuts short a curl_multi_poll that may be waiting
    // for up to a second.
    void start(const std::shared_ptr<URLSessionDataTask>& task) {
        std::lock_guard lock(mutex_);
        if (invalidated_) {
            cancelledAtStart_.push_back(task);
        } else {
            incoming_.push_back(Incoming{task, configuration_});
        }
        active_.push_back(task);
        ensureThreadLocked();
        if (multi_) curl_multi_wakeup(multi_);
    }

    // Only queues the request; the loader thread ends the transfer. A task that has already
    // finished is ignored there.
    void cancel(const std::shared_ptr<URLSessionDataTask>& task) {
        std::lock_guard lock(mutex_);
        cancellations_.push_back(task);
        if (multi_) curl_multi_wakeup(multi_);
    }

    std::vector<std::shared_ptr<URLSessionDataTask>> activeTasks() const {
        std::lock_guard lock(mutex_);
        return active_;
    }

    // active_ is copied under the lock and cancel is called outside it, because cancel takes the
    // same non-recursive mutex. The tasks' own state_ is not touched here.
    void invalidateAndCancel() {
        std::vector<std::shared_ptr<URLSessionDataTask>> tasks;
        {
            std::lock_guard lock(mutex_);
            invalidated_ = true;
            tasks = active_;
        }
        for (auto& task : tasks) cancel(task);
    }

    // Ends the thread after cancelling what is left; completions of cancelled tasks run first.
    void stop() {
        // Cancellations are queued before stopping_ is set. The loop handles its queues before it
        // checks stopping_, so every cancelled completion runs before the thread returns.
        invalidateAndCancel();
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
            if (multi_) curl_multi_wakeup(multi_);
        }
        if (thread_.joinable()) {
            // Joining from the thread itself would throw, so the thread is detached instead. It is
            // already on its way out of loop.
            if (thread_.get_id() == std::this_thread::get_id())
                thread_.detach();  // the last owner let go inside a completion
            else
                thread_.join();
        }
    }

private:
    struct Incoming {
        std::shared_ptr<URLSessionDataTask> task;
        URLSessionConfiguration configuration;
    };
    // Owned through unique_ptr so its address stays fixed while transfers_ grows. libcurl keeps
    // that address as callback context and as CURLOPT_PRIVATE, and writes into errorBuffer, until
    // the easy handle is cleaned up.
    struct Transfer {
        std::shared_ptr<URLSessionDataTask> task;
        CURL* easy = nullptr;
        curl_slist* headerList = nullptr;
        std::vector<std::uint8_t> body;
        std::map<std::string, std::string> headers;
        // Seconds without progress. add replaces both defaults with the request's value, else the
        // configuration's.
        double idleTimeout = 60;
        std::size_t maximumBodyLength = SIZE_MAX;
        // Set by a callback that stopped the transfer: the error it ends with.
        std::optional<long> failure;
        SteadyClock::time_point lastActivity;
        char errorBuffer[CURL_ERROR_SIZE] = {};
    };

    // libcurl's callbacks are C: nothing may be thrown through them. A callback that cannot go on
    // records why and answers a short count, which makes libcurl end the transfer.
    static constexpr std::size_t kStop = 0;

    // Body bytes arrive here decoded (libcurl undoes gzip, deflate, br and zstd as they come), so the
    // limit counts what the body really costs.
    static std::size_t onBody(char* data, std::size_t size, std::size_t count, void* context) noexcept {
        auto* transfer = static_cast<Transfer*>(context);
        const std::size_t length = size * count;
        transfer->lastActivity = SteadyClock::now();
        // body.size() never exceeds the maximum, so the subtraction cannot wrap, even with
        // SIZE_MAX. Example: with a maximum of 10, 8 bytes kept and a chunk of 3, 3 > 2, so the
        // transfer stops and nothing of that chunk is kept.
        if (length > transfer->maximumBodyLength - transfer->body.size()) {
            transfer->failure = URLErrorCode::DataLengthExceedsMaximum;
            return kStop;
        }
        // insert can throw std::bad_alloc; that is reported as an oversized body.
        try {
            transfer->body.insert(transfer->body.end(), data, data + length);
        } catch (...) {
            transfer->failure = URLErrorCode::DataLengthExceedsMaximum;
            return kStop;
        }
        return length;
    }

    // Each call gets one raw header line with its CRLF. The blank line that ends the headers has
    // no colon and is skipped, and so is a line that starts with a colon. A repeated field
    // overwrites the earlier one.
    static std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* context) noexcept {
        auto* transfer = static_cast<Transfer*>(context);
        std::string_view line(data, size * count);
        transfer->lastActivity = SteadyClock::now();
        try {
            if (line.starts_with("HTTP/")) {
                // A new response (after a redirect or an interim reply): its fields replace the last ones.
                transfer->headers.clear();
            } else if (auto colon = line.find(':'); colon != std::string_view::npos && colon > 0) {
                transfer->headers[trimmed(line.substr(0, colon))] = trimmed(line.substr(colon + 1));
            }
        } catch (...) {
            transfer->failure = URLErrorCode::Unknown;
            return kStop;
        }
        return size * count;
    }

    void ensureThreadLocked() {
        // The thread captures a shared_ptr to the loader, which keeps the loader alive while loop
        // runs. For that reason the loader must itself be owned by a shared_ptr.
        if (!thread_.joinable()) thread_ = std::thread([self = shared_from_this()] { self->loop(); });
    }

    // Runs on the loader thread. A non-HTTP URL completes at once, before any easy handle exists.
    void add(Incoming incoming) {
        auto transfer = std::make_unique<Transfer>();
        transfer->task = incoming.task;
        const URLRequest& request = incoming.task->originalRequest();
        if (!isHTTPScheme(request.url)) {
            complete(std::move(transfer), std::nullopt, nullptr, makeError(URLErrorCode::UnsupportedURL, request.url));
            return;
        }
        CURL* easy = curl_easy_init();
        transfer->easy = easy;
        transfer->idleTimeout = request.timeoutInterval.value_or(incoming.configuration.timeoutIntervalForRequest);
        transfer->maximumBodyLength = request.maximumBodyLength.value_or(incoming.configuration.maximumBodyLength);
        transfer->lastActivity = SteadyClock::now();
        // libcurl copies string options, so the temporary from absoluteString and the userAgent
        // text need not outlive this call.
        curl_easy_setopt(easy, CURLOPT_URL, request.url.absoluteString().c_str());
        // Limiting redirects to the same two protocols stops a Location header from leading the
        // transfer to any other scheme.
        curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
        // More than 16 redirects fails with CURLE_TOO_MANY_REDIRECTS, which becomes
        // HTTPTooManyRedirects.
        curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 16L);
        curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
        // An empty string offers every encoding libcurl supports and has libcurl decode the body
        // before onBody sees it.
        curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "");
        curl_easy_setopt(easy, CURLOPT_USERAGENT, userAgent().c_str());
        // The default of 7 days is 604,800,000 ms, which still fits in a 32-bit long.
        curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS,
                         static_cast<long>(incoming.configuration.timeoutIntervalForResource * 1000));
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &URLSessionLoader::onBody);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, transfer.get());
        curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &URLSessionLoader::onHeader);
        curl_easy_setopt(easy, CURLOPT_HEADERDATA, transfer.get());
        curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, transfer->errorBuffer);
        curl_easy_setopt(easy, CURLOPT_PRIVATE, transfer.get());
        // NOBODY makes libcurl send HEAD and not wait for a body. Any other method except GET is
        // sent by name.
        if (request.httpMethod == "HEAD") {
            curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
        } else if (request.httpMethod != "GET") {
            curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, request.httpMethod.c_str());
        }
        if (request.httpBody) {
            curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.httpBody->size()));
            // libcurl does not copy POSTFIELDS. The bytes live in the task's request, which
            // transfer->task keeps alive until complete.
            curl_easy_setopt(easy, CURLOPT_POSTFIELDS, request.httpBody->data());
        }
        using Fields = std::vector<std::pair<std::string, std::string>>;
        // Session header fields go first, then the request's own, in their stored order.
        for (const Fields* fields :
             {static_cast<const Fields*>(&incoming.configuration.httpAdditionalHeaders), &request.headers})
            for (const auto& [name, value] : *fields)
                transfer->headerList = curl_slist_append(transfer->headerList, (name + ": " + value).c_str());
        if (transfer->headerList) curl_easy_setopt(easy, CURLOPT_HTTPHEADER, transfer->headerList);
        // If the handle cannot be added, complete still frees the easy handle and the list,
        // because both are already stored in the transfer.
        if (curl_multi_add_handle(multi_, easy) != CURLM_OK) {
            complete(std::move(transfer), std::nullopt, nullptr, makeError(URLErrorCode::Unknown, request.url));
            return;
        }
        transfers_.push_back(std::move(transfer));
    }

    // Built once per process from the process name, "URLSession" and libcurl's version string.
    static const std::string& userAgent() {
        static const std::string agent =
            ProcessInfo::processInfo().processName() + " URLSession " + curl_version_info(CURLVERSION_NOW)->version;
        return agent;
    }

    // Returns null for a handle that is no longer tracked. Removing the handle from the multi
    // handle before complete cleans it up keeps libcurl from touching a freed easy handle.
    std::unique_ptr<Transfer> take(CURL* easy) {
        auto it = std::find_if(transfers_.begin(), transfers_.end(), [&](const auto& t) { return t->easy == easy; });
        if (it == transfers_.end()) return nullptr;
        auto transfer = std::move(*it);
        transfers_.erase(it);
        curl_multi_remove_handle(multi_, easy);
        return transfer;
    }

    void finish(std::unique_ptr<Transfer> transfer, CURLcode result) {
        const URL& requested = transfer->task->originalRequest().url;
        // A failure recorded by a callback wins over the curl result, and only success builds a
        // response. Any HTTP status counts as success.
        if (transfer->failure) {
            long code = *transfer->failure;
            complete(std::move(transfer), std::nullopt, nullptr, makeError(code, requested));
            return;
        }
        if (result != CURLE_OK) {
            complete(std::move(transfer), std::nullopt, nullptr, makeError(errorCodeFor(result), requested));
            return;
        }
        char* effective = nullptr;
        curl_easy_getinfo(transfer->easy, CURLINFO_EFFECTIVE_URL, &effective);
        // The URL after redirects; if it cannot be parsed, the requested URL is used.
        auto finalURL = effective ? URL::parse(effective) : std::nullopt;
        auto response = std::make_shared<HTTPURLResponse>(finalURL.value_or(requested));
        long status = 0;
        curl_easy_getinfo(transfer->easy, CURLINFO_RESPONSE_CODE, &status);
        response->statusCode = static_cast<int>(status);
        response->allHeaderFields = std::move(transfer->headers);
        // Example: `Text/HTML; Charset="UTF-8"` yields mimeType "text/html". The parameters are
        // lowercased, "charset=" is found, the value is cut at the next ';' and its quotes are
        // removed, giving "utf-8".
        if (auto type = response->valueForHTTPHeaderField("Content-Type")) {
            std::string_view text = *type;
            auto semicolon = text.find(';');
            response->mimeType = lowercase(trimmed(text.substr(0, semicolon)));
            if (semicolon != std::string_view::npos) {
                std::string parameters = lowercase(std::string(text.substr(semicolon + 1)));
                if (auto at = parameters.find("charset="); at != std::string::npos) {
                    std::string charset = trimmed(parameters.substr(at + 8));
                    charset = charset.substr(0, charset.find(';'));
                    if (charset.size() >= 2 && charset.front() == '"' && charset.back() == '"')
                        charset = charset.substr(1, charset.size() - 2);
                    response->textEncodingName = charset;
                }
            }
        }
        // std::stoll parses leading digits and throws on text with none. In that case
        // expectedContentLength stays -1.
        if (auto length = response->valueForHTTPHeaderField("Content-Length")) {
            try {
                response->expectedContentLength = std::stoll(*length);
            } catch (...) {
            }
        }
        Data body(std::move(transfer->body));
        complete(std::move(transfer), std::move(body), response, std::nullopt);
    }

    // Runs the completion on this thread, then lets the task go.
    void complete(std::unique_ptr<Transfer> transfer, std::optional<Data> data, std::shared_ptr<URLResponse> response,
                  std::optional<URLError> error) {
        // The curl resources are freed before the completion runs. The completion is moved out and
        // cleared under the task's lock, so it runs at most once even if complete is reached twice
        // for one task.
        auto task = transfer->task;
        if (transfer->easy) curl_easy_cleanup(transfer->easy);
        if (transfer->headerList) curl_slist_free_all(transfer->headerList);
        transfer.reset();
        DataTaskCompletion completion;
        {
            std::lock_guard lock(task->mutex_);
            completion = std::move(task->completion_);
            task->completion_ = nullptr;
        }
        // No lock is held here, so the completion may start or cancel tasks on this session.
        if (completion) completion(std::move(data), std::move(response), std::move(error));
        {
            std::lock_guard lock(task->mutex_);
            task->state_ = URLSessionDataTask::State::Completed;
        }
        std::lock_guard lock(mutex_);
        // Removal comes last, so allTasks still lists the task while its completion runs.
        active_.erase(std::remove(active_.begin(), active_.end(), task), active_.end());
    }

    // No match means the transfer already finished or never reached libcurl. Its completion has
    // run or is queued.
    void cancelTransfer(const std::shared_ptr<URLSessionDataTask>& task) {
        auto it = std::find_if(transfers_.begin(), transfers_.end(), [&](const auto& t) { return t->task == task; });
        if (it == transfers_.end()) return;  // already finished
        auto transfer = take((*it)->easy);
        complete(std::move(transfer), std::nullopt, nullptr,
                 makeError(URLErrorCode::Cancelled, task->originalRequest().url));
    }

    void loop() {
        for (;;) {
            std::vector<Incoming> incoming;
            std::vector<std::shared_ptr<URLSessionDataTask>> cancellations, cancelledAtStart;
            bool stopping;
            {
                std::lock_guard lock(mutex_);
                incoming.swap(incoming_);
                cancellations.swap(cancellations_);
                cancelledAtStart.swap(cancelledAtStart_);
                stopping = stopping_;
            }
            // A task both started and cancelled in the same batch completes as cancelled without
            // ever connecting. Its later entry in cancellations then finds no transfer.
            for (auto& entry : incoming) {
                bool cancelledFirst =
                    std::find(cancellations.begin(), cancellations.end(), entry.task) != cancellations.end();
                if (cancelledFirst)
                    cancelledAtStart.push_back(entry.task);
                else
                    add(std::move(entry));
            }
            for (auto& task : cancelledAtStart) {
                auto transfer = std::make_unique<Transfer>();
                transfer->task = task;
                complete(std::move(transfer), std::nullopt, nullptr,
                         makeError(URLErrorCode::Cancelled, task->originalRequest().url));
            }
            for (auto& task : cancellations) cancelTransfer(task);
            // The loop exits only once stopping is set and no transfer is left; otherwise it keeps
            // driving them.
            if (stopping && transfers_.empty()) return;

            int running = 0;
            curl_multi_perform(multi_, &running);
            int queued = 0;
            // Drains every finished-transfer message libcurl has queued. take skips any handle
            // already removed.
            while (CURLMsg* message = curl_multi_info_read(multi_, &queued)) {
                if (message->msg != CURLMSG_DONE) continue;
                CURLcode result = message->data.result;
                if (auto transfer = take(message->easy_handle)) finish(std::move(transfer), result);
            }

            // The request time-out counts from the last sign of progress.
            auto now = SteadyClock::now();
            // The next wake-up is at most one second away. Example: with idleTimeout 60 and the
            // last activity 59.5 s ago, the deadline is 0.5 s off.
            auto nextDeadline = now + std::chrono::seconds(1);
            std::vector<CURL*> idle;
            for (const auto& transfer : transfers_) {
                auto deadline = transfer->lastActivity + std::chrono::duration_cast<SteadyClock::duration>(
                                                             std::chrono::duration<double>(transfer->idleTimeout));
                if (deadline <= now)
                    idle.push_back(transfer->easy);
                else
                    nextDeadline = std::min(nextDeadline, deadline);
            }
            // Idle handles are collected first, because take erases from transfers_ and would
            // upset the loop above.
            for (CURL* easy : idle) {
                auto transfer = take(easy);
                URL url = transfer->task->originalRequest().url;
                complete(std::move(transfer), std::nullopt, nullptr, makeError(URLErrorCode::TimedOut, url));
            }

            // A value of -1 means libcurl has no timer of its own. The wait is the sooner of the
            // two deadlines, kept between 0 and 1000 ms. curl_multi_poll also returns early on
            // socket activity or curl_multi_wakeup.
            long curlTimeout = -1;
            curl_multi_timeout(multi_, &curlTimeout);
            auto wait =
                std::chrono::duration_cast<std::chrono::milliseconds>(nextDeadline - SteadyClock::now()).count();
            if (curlTimeout >= 0) wait = std::min<long long>(wait, curlTimeout);
            wait = std::clamp<long long>(wait, 0, 1000);
            curl_multi_poll(multi_, nullptr, 0, static_cast<int>(wait), nullptr);
        }
    }

    // Guards configuration_, the three queues, active_ and both flags. The identifier counter is
    // atomic and stays outside the lock.
    mutable std::mutex mutex_;
    URLSessionConfiguration configuration_;
    CURLM* multi_ = nullptr;
    std::thread thread_;
    std::atomic<std::uint64_t> lastIdentifier_{0};
    std::vector<Incoming> incoming_;
    std::vector<std::shared_ptr<URLSessionDataTask>> cancellations_, cancelledAtStart_, active_;
    bool invalidated_ = false, stopping_ = false;
    // Owned by the loader thread only.
    std::vector<std::unique_ptr<Transfer>> transfers_;
};

// ---- tasks -----------------------------------------------------------------------------------------

void URLSessionDataTask::resume() {
    {
        std::lock_guard lock(mutex_);
        // Only a Suspended task moves to Running, so a second resume, or a resume after cancel,
        // does nothing.
        if (state_ != State::Suspended) return;
        state_ = State::Running;
    }
    if (auto loader = loader_.lock()) loader->start(sharedFromThis<URLSessionDataTask>());
}

void URLSessionDataTask::cancel() {
    bool wasSuspended;
    {
        std::lock_guard lock(mutex_);
        // Completed or Canceling returns early, so a repeated cancel queues nothing more.
        if (state_ == State::Completed || state_ == State::Canceling) return;
        wasSuspended = state_ == State::Suspended;
        state_ = State::Canceling;
    }
    auto loader = loader_.lock();
    if (!loader) return;
    auto self = sharedFromThis<URLSessionDataTask>();
    // A suspended task is started first, so it enters active_ and its completion runs with the
    // cancelled error.
    if (wasSuspended) loader->start(self);
    loader->cancel(self);
}

URLSessionDataTask::State URLSessionDataTask::state() const {
    std::lock_guard lock(mutex_);
    return state_;
}

// ---- sessions --------------------------------------------------------------------------------------

std::shared_ptr<URLSession> URLSession::shared() {
    // A function-local static: one session per process, created on first use.
    static const std::shared_ptr<URLSession> session =
        std::make_shared<URLSession>(URLSessionConfiguration::defaultConfiguration());
    return session;
}

std::shared_ptr<URLSession> URLSession::make(URLSessionConfiguration configuration) {
    return std::make_shared<URLSession>(std::move(configuration));
}

// Only the session holds the loader strongly; tasks keep a weak_ptr, so they do not keep it alive.
URLSession::URLSession(URLSessionConfiguration configuration)
    : loader_(std::make_shared<URLSessionLoader>(std::move(configuration))) {}

// Cancels what is left and waits for the loader thread, unless this runs on that thread.
URLSession::~URLSession() { loader_->stop(); }

URLSessionConfiguration URLSession::configuration() const { return loader_->configuration(); }

void URLSession::setConfigurationForTesting(URLSessionConfiguration configuration) {
    loader_->setConfiguration(std::move(configuration));
}

std::shared_ptr<URLSessionDataTask> URLSession::dataTask(const URL& url, DataTaskCompletion completion) {
    return dataTask(URLRequest(url), std::move(completion));
}

std::shared_ptr<URLSessionDataTask> URLSession::dataTask(URLRequest request, DataTaskCompletion completion) {
    // The new task starts Suspended and does nothing until resume or cancel.
    return std::make_shared<URLSessionDataTask>(std::move(request), std::move(completion), loader_,
                                                loader_->nextIdentifier());
}

// Lists resumed tasks whose completion has not yet returned.
std::vector<std::shared_ptr<URLSessionDataTask>> URLSession::allTasks() const { return loader_->activeTasks(); }

// Afterwards, start routes every task straight to cancelledAtStart_.
void URLSession::invalidateAndCancel() { loader_->invalidateAndCancel(); }

}  // namespace platform
