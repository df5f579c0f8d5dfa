// One store lookup: a GET of a 2 KiB JSON reply from a loopback server, through the platform's URL
// session (loader thread, completion handed back) beside a bare libcurl easy handle doing the same
// request on the calling thread. Both keep their connection between requests.

#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <condition_variable>
#include <mutex>
#include <string>

#include "platform/foundation/URLSession.h"
#include "support/LoopbackHTTPServer.h"

namespace {

using Server = xqtest::LoopbackHTTPServer;

// Exactly 2048 bytes: the JSON prefix is padded with 'x' to 2044 bytes, then the four closing
// characters are appended. It is built once and cached.
const std::string& reply() {
    static const std::string body = [] {
        std::string text = R"({"resultCount":1,"results":[{"version":"2.4.0","releaseNotes":")";
        while (text.size() < 2048 - 4) text += "x";
        return text + "\"}]}";
    }();
    return body;
}

Server& server() {
    // Started on first use and shared by both benchmarks; every request gets the same reply.
    static Server instance([](const Server::Request&) { return Server::Reply::json(reply()); });
    return instance;
}

const std::string& lookupURL() {
    static const std::string url = server().url("/lookup?id=1234567890&country=us&entity=desktopSoftware");
    return url;
}

void PlatformURLSession(benchmark::State& state) {
    auto url = *platform::URL::parse(lookupURL());
    auto session = platform::URLSession::shared();
    std::mutex mutex;
    std::condition_variable done;
    for (auto _ : state) {
        std::size_t received = 0;
        bool finished = false;
        // The completion may run on the session's loader thread, so received and finished are
        // written only under the mutex.
        session
            ->dataTask(url,
                       [&](std::optional<platform::Data> data, std::shared_ptr<platform::URLResponse>,
                           std::optional<platform::URLError>) {
                           std::lock_guard lock(mutex);
                           received = data ? data->size() : 0;
                           finished = true;
                           done.notify_one();
                       })
            ->resume();
        std::unique_lock lock(mutex);
        // The predicate covers a completion that fires before the wait begins, and spurious
        // wake-ups.
        done.wait(lock, [&] { return finished; });
        // Missing data counts as size 0, so both an error and a short body fail the run.
        if (received != reply().size()) state.SkipWithError("short reply");
    }
}
BENCHMARK(PlatformURLSession)->UseRealTime();

// Appends each chunk to the string given as WRITEDATA. Returning anything other than size*count
// makes libcurl abort the transfer.
std::size_t collect(char* data, std::size_t size, std::size_t count, void* context) {
    static_cast<std::string*>(context)->append(data, size * count);
    return size * count;
}

void BaselineCurlEasy(benchmark::State& state) {
    CURL* easy = curl_easy_init();
    std::string body;
    curl_easy_setopt(easy, CURLOPT_URL, lookupURL().c_str());
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &collect);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &body);
    // Keeps libcurl from using signals for its timeouts.
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    // One handle reused across iterations keeps its connection. body is cleared so each size check
    // sees a single reply.
    for (auto _ : state) {
        body.clear();
        if (curl_easy_perform(easy) != CURLE_OK || body.size() != reply().size()) state.SkipWithError("short reply");
    }
    curl_easy_cleanup(easy);
}
BENCHMARK(BaselineCurlEasy)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
