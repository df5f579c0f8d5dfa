// Text utilities on the paths users feel, each beside the bare library doing the same work:
// hashing and AES on 1 MiB beside OpenSSL's EVP interface, date formatting beside one ICU formatter
// kept ready, and the identity-number and bank-card validators in calls per second (items/s).

#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include "XQKit/Crypto.h"
#include "XQKit/DateExtensions.h"
#include "XQKit/StringExtensions.h"

using namespace XQKit;

namespace {

// A UTF-8 test text of about 1 MiB, built once. The line repeats until the text passes 2^20 bytes
// and is then cut to exactly 2^20.
const std::string& megabyteText() {
    static const std::string text = [] {
        std::string t;
        const std::string line = "Torvane previews archives: zip, 7z, rar, tar.gz. 预览 ✓\n";
        while (t.size() < (1u << 20)) t += line;
        t.resize(1u << 20);
        while (!t.empty() && (static_cast<unsigned char>(t.back()) & 0xC0) == 0x80) t.pop_back();
        if (!t.empty() && static_cast<unsigned char>(t.back()) >= 0xC0) t.pop_back();
        return t;
    }();
    return text;
}

// Lowercase hex, high nibble first: byte 0x5A becomes "5a". The output is always twice the input
// length.
std::string hexOf(const unsigned char* bytes, unsigned size) {
    static const char* digits = "0123456789abcdef";
    std::string out(2 * size, '\0');
    for (unsigned i = 0; i < size; ++i) {
        out[2 * i] = digits[bytes[i] >> 4];
        out[2 * i + 1] = digits[bytes[i] & 0xF];
    }
    return out;
}

void digestBaseline(benchmark::State& state, const char* name) {
    const std::string& text = megabyteText();
    // The digest is fetched once by name outside the loop. Each iteration then hashes the whole
    // text and hex-encodes the result, so the baseline also pays for producing text.
    EVP_MD* md = EVP_MD_fetch(nullptr, name, nullptr);
    for (auto _ : state) {
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned size = 0;
        EVP_Digest(text.data(), text.size(), digest, &size, md, nullptr);
        benchmark::DoNotOptimize(hexOf(digest, size));
    }
    EVP_MD_free(md);
    // Bytes per iteration times iterations gives the bytes/s column.
    state.SetBytesProcessed(state.iterations() * text.size());
}

void BM_md5Lower(benchmark::State& state) {
    const std::string& text = megabyteText();
    for (auto _ : state) benchmark::DoNotOptimize(md5Lower(text));
    state.SetBytesProcessed(state.iterations() * text.size());
}
void BM_md5_EVPBaseline(benchmark::State& state) { digestBaseline(state, "MD5"); }

void BM_sha256(benchmark::State& state) {
    const std::string& text = megabyteText();
    for (auto _ : state) benchmark::DoNotOptimize(sha256(text));
    state.SetBytesProcessed(state.iterations() * text.size());
}
void BM_sha256_EVPBaseline(benchmark::State& state) { digestBaseline(state, "SHA2-256"); }

// Fixed 32-byte key (AES-256) and 16-byte IV, each filled with one repeated byte value.
const platform::Data kKey(std::vector<std::uint8_t>(32, 0x5A));
const platform::Data kIV(std::vector<std::uint8_t>(16, 0xA5));

void BM_aesCBCEncrypt(benchmark::State& state) {
    const std::string& text = megabyteText();
    for (auto _ : state) benchmark::DoNotOptimize(aesCBCEncrypt(text, kKey, kIV));
    state.SetBytesProcessed(state.iterations() * text.size());
}

void BM_aesCBCEncrypt_EVPBaseline(benchmark::State& state) {
    const std::string& text = megabyteText();
    EVP_CIPHER* cipher = EVP_CIPHER_fetch(nullptr, "AES-256-CBC", nullptr);
    for (auto _ : state) {
        // CBC padding adds 1 to 16 bytes, so text size + 16 always fits. The buffer is then
        // trimmed to what the update and final steps wrote.
        std::vector<unsigned char> out(text.size() + 16);
        // A fresh context per iteration, as a one-shot encrypt call would need.
        EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
        int written = 0, last = 0;
        EVP_EncryptInit_ex2(context, cipher, kKey.data(), kIV.data(), nullptr);
        EVP_EncryptUpdate(context, out.data(), &written, reinterpret_cast<const unsigned char*>(text.data()),
                          static_cast<int>(text.size()));
        EVP_EncryptFinal_ex(context, out.data() + written, &last);
        EVP_CIPHER_CTX_free(context);
        out.resize(written + last);
        benchmark::DoNotOptimize(out);
    }
    EVP_CIPHER_free(cipher);
    state.SetBytesProcessed(state.iterations() * text.size());
}

void BM_aesEncrypt(benchmark::State& state) {
    const std::string& text = megabyteText();
    platform::SymmetricKey key(kKey);
    for (auto _ : state) benchmark::DoNotOptimize(aesEncrypt(text, key));
    state.SetBytesProcessed(state.iterations() * text.size());
}

void BM_aesEncrypt_EVPBaseline(benchmark::State& state) {
    const std::string& text = megabyteText();
    EVP_CIPHER* cipher = EVP_CIPHER_fetch(nullptr, "AES-256-GCM", nullptr);
    for (auto _ : state) {
        // Layout: a 12-byte nonce, then the ciphertext (GCM adds no padding, so it is as long as
        // the text), then a 16-byte tag.
        std::vector<unsigned char> out(12 + text.size() + 16);
        // A new random nonce for each message; it is read back from the buffer's head as the IV.
        RAND_bytes(out.data(), 12);
        EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
        int written = 0, last = 0;
        EVP_EncryptInit_ex2(context, cipher, kKey.data(), out.data(), nullptr);
        EVP_EncryptUpdate(context, out.data() + 12, &written, reinterpret_cast<const unsigned char*>(text.data()),
                          static_cast<int>(text.size()));
        EVP_EncryptFinal_ex(context, out.data() + 12 + written, &last);
        // The tag can only be taken after the final step and is written right after the
        // ciphertext.
        EVP_CIPHER_CTX_ctrl(context, EVP_CTRL_GCM_GET_TAG, 16, out.data() + 12 + text.size());
        EVP_CIPHER_CTX_free(context);
        benchmark::DoNotOptimize(out);
    }
    EVP_CIPHER_free(cipher);
    state.SetBytesProcessed(state.iterations() * text.size());
}

// A date formatted with a pattern: the library makes a formatter per call (its ICU formatter comes
// from a per-thread cache); the baseline keeps one ICU formatter ready.
constexpr double kInstant = 1709251200.5;

void BM_stringFormat(benchmark::State& state) {
    // TZ is set to the zone the baseline gives its ICU formatter, so both format the same instant
    // in the same zone.
    setenv("TZ", "Asia/Shanghai", 1);
    platform::Date date = platform::Date::fromUnixTime(kInstant);
    for (auto _ : state) benchmark::DoNotOptimize(string(date, "yyyy-MM-dd HH:mm:ss"));
}

void BM_stringFormat_ReadyICUBaseline(benchmark::State& state) {
    UErrorCode status = U_ZERO_ERROR;
    // en_US_POSIX fixes the locale, so the pattern's fields come out the same on every machine.
    // The formatter is built once, outside the loop.
    icu::SimpleDateFormat formatter(icu::UnicodeString("yyyy-MM-dd HH:mm:ss"), icu::Locale("en_US_POSIX"), status);
    std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createTimeZone("Asia/Shanghai"));
    formatter.setTimeZone(*zone);
    for (auto _ : state) {
        icu::UnicodeString text;
        // ICU takes milliseconds, hence kInstant * 1000; the half second becomes 500 ms.
        formatter.format(kInstant * 1000.0, text);
        std::string out;
        text.toUTF8String(out);
        benchmark::DoNotOptimize(out);
    }
}

// The validators on typical input, in calls per second (items per second below).
void BM_isIDCard(benchmark::State& state) {
    const char* numbers[] = {"11010519491231002X", "440524188001010014", "110105202402290011", "110105194912310021"};
    std::size_t i = 0;
    // i++ & 3 cycles through the four inputs 0, 1, 2, 3, 0, and so on, so no single input is
    // measured on its own.
    for (auto _ : state) benchmark::DoNotOptimize(isIDCard(numbers[i++ & 3]));
    state.SetItemsProcessed(state.iterations());
}

void BM_isBankCardNumber(benchmark::State& state) {
    // The third number is the first with spaces, which both the validator and the baseline take
    // in.
    const char* numbers[] = {"6222021234567890128", "4111111111111111", "6222 0212 3456 7890 128", "5500005555555559"};
    std::size_t i = 0;
    for (auto _ : state) benchmark::DoNotOptimize(isBankCardNumber(numbers[i++ & 3]));
    state.SetItemsProcessed(state.iterations());
}

// The same checks written out by hand for ASCII text: shape, region, date and check digit for the
// identity card; the Luhn sum over the digits (spaces skipped) for the bank card.
bool directIDCard(std::string_view text) {
    // Eighteen characters are required: seventeen digits, then a digit or X. A lowercase x is
    // folded to X first.
    if (text.size() != 18) return false;
    for (int i = 0; i < 17; ++i)
        if (text[i] < '0' || text[i] > '9') return false;
    char last = text[17] == 'x' ? 'X' : text[17];
    if ((last < '0' || last > '9') && last != 'X') return false;
    static constexpr int regions[] = {11, 12, 13, 14, 15, 21, 22, 23, 31, 32, 33, 34, 35, 36, 37, 41, 42, 43,
                                      44, 45, 46, 50, 51, 52, 53, 54, 61, 62, 63, 64, 65, 71, 81, 82, 91};
    // Reads n digits starting at position at as a decimal number. The shape check above guarantees
    // they are digits.
    auto number = [&](std::size_t at, std::size_t n) {
        int v = 0;
        for (std::size_t i = 0; i < n; ++i) v = v * 10 + (text[at + i] - '0');
        return v;
    };
    if (std::find(std::begin(regions), std::end(regions), number(0, 2)) == std::end(regions)) return false;
    // Fields by position: region 0-1, year 6-9, month 10-11, day 12-13. For example,
    // "110105202402290011" gives 2024, 2, 29.
    int year = number(6, 4), month = number(10, 2), day = number(12, 2);
    if (year < 1800 || year > 2099 || month < 1 || month > 12 || day < 1) return false;
    // 2024 is divisible by 4 and not by 100, so it is a leap year; February then allows 28 + 1 =
    // 29 days, and day 29 passes.
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (day > days[month - 1] + (month == 2 && leap ? 1 : 0)) return false;
    static constexpr int weights[17] = {7, 9, 10, 5, 8, 4, 2, 1, 6, 3, 7, 9, 10, 5, 8, 4, 2};
    int sum = 0;
    for (int i = 0; i < 17; ++i) sum += (text[i] - '0') * weights[i];
    // Weighted digit sum mod 11 indexes the check characters. For "11010519491231002X" the sum is
    // 167, 167 % 11 = 2, and index 2 is 'X', which matches.
    return "10X98765432"[sum % 11] == last;
}

// Luhn from the rightmost digit, doubling every second digit and subtracting 9 from doubles above
// 9. Spaces are skipped without changing which digits are doubled; empty or all-space text sums to
// 0 and passes.
bool directLuhn(std::string_view text) {
    int total = 0;
    bool doubled = false;
    for (auto it = text.rbegin(); it != text.rend(); ++it) {
        if (*it == ' ') continue;
        if (*it < '0' || *it > '9') return false;
        int value = *it - '0';
        if (doubled && (value *= 2) > 9) value -= 9;
        total += value;
        doubled = !doubled;
    }
    // For "4111111111111111": eight undoubled 1s give 8, seven doubled 1s give 14, and the doubled
    // leading 4 gives 8. The total is 30, which passes.
    return total % 10 == 0;
}

void BM_isIDCard_Baseline(benchmark::State& state) {
    const char* numbers[] = {"11010519491231002X", "440524188001010014", "110105202402290011", "110105194912310021"};
    std::size_t i = 0;
    for (auto _ : state) benchmark::DoNotOptimize(directIDCard(numbers[i++ & 3]));
    state.SetItemsProcessed(state.iterations());
}

void BM_isBankCardNumber_Baseline(benchmark::State& state) {
    const char* numbers[] = {"6222021234567890128", "4111111111111111", "6222 0212 3456 7890 128", "5500005555555559"};
    std::size_t i = 0;
    for (auto _ : state) benchmark::DoNotOptimize(directLuhn(numbers[i++ & 3]));
    state.SetItemsProcessed(state.iterations());
}

}  // namespace

// Each library benchmark is registered just before its baseline, so results print in pairs.
BENCHMARK(BM_md5Lower);
BENCHMARK(BM_md5_EVPBaseline);
BENCHMARK(BM_sha256);
BENCHMARK(BM_sha256_EVPBaseline);
BENCHMARK(BM_aesCBCEncrypt);
BENCHMARK(BM_aesCBCEncrypt_EVPBaseline);
BENCHMARK(BM_aesEncrypt);
BENCHMARK(BM_aesEncrypt_EVPBaseline);

BENCHMARK(BM_stringFormat);
BENCHMARK(BM_stringFormat_ReadyICUBaseline);

BENCHMARK(BM_isIDCard);
BENCHMARK(BM_isIDCard_Baseline);
BENCHMARK(BM_isBankCardNumber);
BENCHMARK(BM_isBankCardNumber_Baseline);

BENCHMARK_MAIN();
