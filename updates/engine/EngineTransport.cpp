/*
 * Sends guarded HTTPS requests for pages and engine packages and remembers which request keys have
 * to wait. fetch() refuses a cooling key, runs the transfer and passes the response to
 * validateResponse(), which sets a cooldown when the server throttles. Package downloads add a
 * check of the bytes against the revision before returning them. The cooldown map is the state
 * that concurrent calls change, and its mutex is held only for short map work, never during a
 * transfer.
 */
#include "EngineTransport.h"

#include <algorithm>
#include <cctype>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>

#include "EngineError.h"
#include "TransferError.h"

namespace quorvane {

namespace {

constexpr const char* kPackageMediaType = "application/octet-stream";

[[noreturn]] void fail(EngineError::Kind kind) {
    throw EngineError(kind);
}

double systemRandom(double low, double high) {
    // The generator is shared by all transports in the process, while each transport locks only
    // its own mutex, so the generator needs a lock of its own.
    static std::mutex mutex;
    static std::mt19937_64 generator{std::random_device{}()};
    std::lock_guard<std::mutex> lock(mutex);
    // Both ends included.
    std::uniform_real_distribution<double> distribution(low, std::nextafter(high, HUGE_VAL));
    // Rounding can make the distribution return its upper bound, which lies just above `high`;
    // min() brings that back into the range.
    return std::min(distribution(generator), high);
}

bool equalsIgnoringCase(const std::string& a, const char* b) {
    const std::size_t n = std::strlen(b);
    if (a.size() != n) return false;
    // The lengths are equal here, so one index serves both texts. The casts matter because
    // tolower() is undefined for negative char values.
    for (std::size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// The whole text as a floating-point number: an optional sign, then digits with
// an optional fraction and exponent, or "inf", "infinity", "nan".
std::optional<double> decimalNumber(const std::string& text) {
    std::size_t i = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    const std::string rest = text.substr(i);
    if (equalsIgnoringCase(rest, "inf") || equalsIgnoringCase(rest, "infinity") ||
        equalsIgnoringCase(rest, "nan")) {
        // These words count as numbers, so "inf" later becomes the fixed wait for unreadable
        // values and not a random one.
        const double magnitude = equalsIgnoringCase(rest, "nan") ? std::nan("") : HUGE_VAL;
        return text[0] == '-' ? -magnitude : magnitude;
    }
    std::size_t digits = 0;
    auto isDigit = [&](std::size_t at) { return at < text.size() && text[at] >= '0' && text[at] <= '9'; };
    while (isDigit(i)) ++i, ++digits;
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (isDigit(i)) ++i, ++digits;
    }
    // Digits on both sides of the point are counted together: "5." and ".5" pass, "." and an empty
    // text do not.
    if (digits == 0) return std::nullopt;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
        if (!isDigit(i)) return std::nullopt;
        while (isDigit(i)) ++i;
    }
    // strtod would accept a valid beginning and ignore the rest, so texts such as "120 s" or
    // "0x10" must be refused here.
    if (i != text.size()) return std::nullopt;
    // strtod reads the decimal point of the C locale; the text has only '.'.
    locale_t c = newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(0));
    if (c == static_cast<locale_t>(0)) return std::nullopt;
    const double value = strtod_l(text.c_str(), nullptr, c);
    freelocale(c);
    return value;
}

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar.
std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    // Years are counted from March, which puts the leap day at the end of the year. January and
    // February therefore belong to the year before.
    y -= m <= 2;
    // Division truncates toward zero, so negative years are shifted first to round down: January
    // of year 0 gives y = -1 and era -1, which keeps yoe at 399.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // For 1970-01-01, y is 1969, era 4, yoe 369, doy 306 and doe 135080; 4 * 146097 + 135080 -
    // 719468 is 0.
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

bool isLeap(int y) {
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

// "EEE, dd MMM yyyy HH:mm:ss zzz" in English, the zone GMT, UTC or UT: the
// seconds since 1970, or none.
std::optional<std::int64_t> httpDate(const std::string& text) {
    static const char* const weekdays[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // Fixed part: "Wed, 21 Oct 2026 07:28:00 " is 26 characters.
    if (text.size() < 28) return std::nullopt;
    bool weekday = false;
    // Only the spelling of the weekday is checked, not whether it fits the date.
    for (const char* w : weekdays) weekday = weekday || text.compare(0, 3, w) == 0;
    if (!weekday || text.compare(3, 2, ", ") != 0) return std::nullopt;
    // Takes exactly `count` digits, so a day must be written "01" and not "1". The length check
    // above keeps every position used below inside the text.
    auto number = [&](std::size_t at, std::size_t count) -> std::optional<int> {
        int value = 0;
        for (std::size_t i = at; i < at + count; ++i) {
            if (text[i] < '0' || text[i] > '9') return std::nullopt;
            value = value * 10 + (text[i] - '0');
        }
        return value;
    };
    const auto day = number(5, 2);
    int month = 0;
    for (int i = 0; i < 12; ++i)
        if (text.compare(8, 3, months[i]) == 0) month = i + 1;
    const auto year = number(12, 4);
    const auto hour = number(17, 2);
    const auto minute = number(20, 2);
    const auto second = number(23, 2);
    if (text[7] != ' ' || text[11] != ' ' || text[16] != ' ' || text[19] != ':' || text[22] != ':' ||
        text[25] != ' ')
        return std::nullopt;
    // Must come before the table lookup below, where month 0 would index in front of the array.
    if (!day || month == 0 || !year || !hour || !minute || !second) return std::nullopt;
    static const int lengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const int monthLength = lengths[month - 1] + (month == 2 && isLeap(*year) ? 1 : 0);
    // Second 60 admits a leap second; the sum below counts it as the first second of the next
    // minute.
    if (*day < 1 || *day > monthLength || *hour > 23 || *minute > 59 || *second > 60) return std::nullopt;
    const std::string zone = text.substr(26);
    if (zone != "GMT" && zone != "UTC" && zone != "UT") return std::nullopt;
    // "Wed, 21 Oct 2026 07:28:00 GMT" is day 20747, so the result is 20747 * 86400 + 26880 =
    // 1792567680.
    return daysFromCivil(*year, static_cast<unsigned>(month), static_cast<unsigned>(*day)) * 86400 +
           *hour * 3600 + *minute * 60 + *second;
}

}  // namespace

// An empty `now` or `random` is replaced here, so the other methods call both without testing
// them.
EngineTransport::EngineTransport(HttpClient session, EngineStore store, ReleaseHosts hosts, Now now,
                                 Random random)
    : session_(std::move(session)),
      store_(std::move(store)),
      hosts_(std::move(hosts)),
      now_(now ? std::move(now) : Now([] { return Clock::now(); })),
      random_(random ? std::move(random) : Random(systemRandom)) {}

std::optional<double> EngineTransport::retryAfterSeconds(const std::string& value, Clock::time_point now) {
    if (auto seconds = decimalNumber(value)) return seconds;
    if (auto date = httpDate(value)) {
        const auto moment = Clock::time_point(std::chrono::seconds(*date));
        // A date already past gives a negative number; validateResponse() raises it to the
        // shortest cooldown.
        return std::chrono::duration<double>(moment - now).count();
    }
    return std::nullopt;
}

std::optional<EngineTransport::Clock::time_point> EngineTransport::cooldownUntil(
    const std::string& key) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = cooldowns_.find(key);
    if (it == cooldowns_.end()) return std::nullopt;
    // Entries are not erased when they run out, so the moment returned may lie in the past.
    return it->second;
}

void EngineTransport::validateResponse(const HttpClient::Response& response, const std::string& key,
                                       std::size_t maxBytes, const std::optional<std::string>& expectedURL) {
    // The origin of the response is checked before its status, so an answer from an unexpected
    // address cannot set a cooldown.
    if (response.status == 0) fail(EngineError::Kind::network);
    if (!HttpClient::isHttpsAddress(response.url)) fail(EngineError::Kind::network);
    if (expectedURL && response.url != *expectedURL) fail(EngineError::Kind::network);

    const std::string retry = response.header("Retry-After").value_or("");
    // A 403 without either header sign is an ordinary refusal: it sets no cooldown and ends as a
    // network error below.
    const bool throttled =
        response.status == 429 ||
        (response.status == 403 &&
         (!retry.empty() || response.header("X-RateLimit-Remaining") == std::optional<std::string>("0")));
    if (throttled) {
        // now_ and random_ are called with the mutex held, so neither may call back into a method
        // that locks it.
        std::lock_guard<std::mutex> lock(mutex_);
        const Clock::time_point now = now_();
        const std::optional<double> named = retryAfterSeconds(retry, now);
        double seconds = named ? *named : random_(randomCooldownLow, randomCooldownHigh);
        // Must precede the clamp: NaN would pass through min and max unchanged, and infinity would
        // become the longest cooldown.
        if (!std::isfinite(seconds)) seconds = unreadableCooldown;
        // "-5" becomes 1 second, "120" stays 120 and "86400" becomes 3600.
        seconds = std::min(std::max(seconds, shortestCooldown), longestCooldown);
        cooldowns_[key] =
            now + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
        fail(EngineError::Kind::throttled);
    }
    if (response.status != 200) fail(EngineError::Kind::network);
    // A negative length skips this check, and the sign is tested first because the cast would turn
    // it into a huge number.
    if (response.announcedLength >= 0 && static_cast<std::uint64_t>(response.announcedLength) > maxBytes)
        fail(EngineError::Kind::verification);
}

std::vector<std::uint8_t> EngineTransport::fetch(const std::string& address, const std::string& accept,
                                                 const std::string& key, std::size_t maxBytes, bool download,
                                                 const CancelToken& cancel) {
    {
        // The lock ends with this block. Held any longer, it would stall other requests during the
        // transfer, and validateResponse() would deadlock on it.
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = cooldowns_.find(key);
        if (it != cooldowns_.end() && it->second > now_()) fail(EngineError::Kind::throttled);
    }
    if (!HttpClient::isHttpsAddress(address)) fail(EngineError::Kind::network);

    // A download is stopped beyond the size of a package while it arrives; the
    // caller's own limit is applied by the response check and to the body.
    HttpClient::Request request(address, download ? maximumPackageBytes : maxBytes);
    request.headers = {{"Accept", accept}, {"Cache-Control", "no-cache"}};
    request.timeout = requestTimeout;
    request.followRedirects = download;
    request.cancel = cancel;

    HttpClient::Response response = session_.get(request);
    if (response.outcome == HttpClient::Outcome::cancelled) throw CancelledError();

    if (download) {
        if (!response.ok()) {
            // A transfer can fail for another reason just as the caller cancels; the cancellation
            // is then what gets reported.
            if (cancel.isCancelled()) throw CancelledError();
            fail(response.outcome == HttpClient::Outcome::tooLarge ? EngineError::Kind::verification
                                                                   : EngineError::Kind::network);
        }
        // No final address is expected, because a followed redirect changes it.
        validateResponse(response, key, maxBytes, std::nullopt);
        if (cancel.isCancelled()) throw CancelledError();
        // The transfer itself was limited only by the package maximum, so a smaller limit from the
        // caller takes effect here.
        if (response.body.size() > maxBytes) fail(EngineError::Kind::verification);
        return std::move(response.body);
    }

    // Byte stream: no answer at all is a failure to open it; after the head
    // arrived, the response is checked before the body's own failure counts.
    if (!response.ok() && response.status == 0) fail(EngineError::Kind::network);
    // Checking the response first means that a throttled page sets its cooldown even when its body
    // broke off.
    validateResponse(response, key, maxBytes, address);
    if (response.outcome == HttpClient::Outcome::tooLarge) fail(EngineError::Kind::verification);
    if (!response.ok()) TransferError::raise(response);
    return std::move(response.body);
}

std::vector<std::uint8_t> EngineTransport::downloadVerified(const std::string& address,
                                                            const std::string& key, std::uint32_t revision,
                                                            const CancelToken& cancel) {
    std::vector<std::uint8_t> bytes =
        fetch(address, kPackageMediaType, key, maximumPackageBytes, true, cancel);
    // The bytes are returned right after this call, so a rejection has to arrive as an exception.
    store_.verifyDownload(bytes, revision);
    return bytes;
}

std::vector<std::uint8_t> EngineTransport::giteeAssetDownload(std::uint32_t revision, const std::string& tag,
                                                              const CancelToken& cancel) {
    const std::string names[] = {ReleaseHosts::engineAssetName(revision),
                                 ReleaseHosts::backupEngineAssetName(revision)};
    std::exception_ptr last;
    // The index picks both the name and the cooldown key, so a throttled normal asset does not
    // hold back the backup asset.
    for (int i = 0; i < 2; ++i) {
        try {
            return downloadVerified(hosts_.giteeAssetURL(tag, names[i]), tag + "-asset" + std::to_string(i),
                                    revision, cancel);
        } catch (const CancelledError&) {
            // Without this rethrow, the handler below would store the cancellation as an ordinary
            // failure.
            throw;
        } catch (...) {
            last = std::current_exception();
            if (cancel.isCancelled()) throw CancelledError();
        }
    }
    // `last` is set whenever this is reached, since each pass returns, throws or stores its
    // failure.
    std::rethrow_exception(last);
}

std::vector<std::uint8_t> EngineTransport::indexAssetDownload(std::uint32_t revision, const std::string& tag,
                                                              bool fromMirror, const CancelToken& cancel) {
    const std::string name = ReleaseHosts::engineAssetName(revision);
    const std::string address =
        fromMirror ? hosts_.mirrorAssetURL(tag, name) : hosts_.githubAssetURL(tag, name);
    // The key depends on the host alone, so a throttled download also holds back other tags and
    // revisions there. No backup asset is tried; downloadPackage() turns to another source
    // instead.
    return downloadVerified(address, fromMirror ? "tencent-engine" : "github-engine", revision, cancel);
}

}  // namespace quorvane
