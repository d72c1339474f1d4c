/*
 * Performs blocking https requests with libcurl, following redirects itself. get runs one hop per
 * turn of its outer loop, each with its own curl handles, while an inner loop drives the transfer
 * and watches cancellation and silence. During that loop curl calls onHeader and onBody, which
 * fill the Response through a shared Hop and can end the transfer by returning 0. get then reads
 * the Hop flags before curl's result code, and either returns or moves on to a checked redirect
 * target. Limits on idle time apply per hop, the overall deadline to all hops together.
 */
#include "HttpClient.h"

#include <curl/curl.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>
#include <string_view>
#include <memory>
#include <mutex>

namespace quorvane {

namespace {

using Clock = std::chrono::steady_clock;

// How often the transfer loop wakes up to look at cancellation and the idle clock.
constexpr int kPollMilliseconds = 50;

const char* const kDefaultUserAgent = "TorvikDesktop/" QV_APP_VERSION " (Linux)";

// call_once makes clients built at the same time on several threads wait until the one global
// set-up has finished.
void ensureCurlInitialised() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool equalsIgnoringCase(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               // The casts matter: tolower is undefined for a negative char other than EOF.
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

std::string trim(const std::string& s) {
    std::size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t' || s[b] == '\r' || s[b] == '\n')) ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r' || s[e - 1] == '\n')) --e;
    return s.substr(b, e - b);
}

// A Content-Length value: digits only, no sign; -1 when it is not one.
std::int64_t parseLength(const std::string& text) {
    // 18 digits always fit into a signed 64-bit number, so the sum below cannot overflow. A longer
    // text gives -1, the same as an unknown length.
    if (text.empty() || text.size() > 18) return -1;
    std::int64_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return -1;
        v = v * 10 + (c - '0');
    }
    return v;
}

// Owns a curl URL handle. part copies the text and frees curl's own string, so the result outlives
// the handle.
struct CurlUrl {
    CURLU* h = curl_url();
    ~CurlUrl() { curl_url_cleanup(h); }
    std::optional<std::string> part(CURLUPart p) const {
        char* out = nullptr;
        if (curl_url_get(h, p, &out, 0) != CURLUE_OK || out == nullptr) return std::nullopt;
        std::string s(out);
        curl_free(out);
        return s;
    }
};

struct SlistDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
using Slist = std::unique_ptr<curl_slist, SlistDeleter>;

// curl copies each string into the list but not the list into a transfer, so the returned owner
// must live until the transfer is over.
Slist makeSlist(const std::vector<std::string>& items) {
    curl_slist* list = nullptr;
    for (const auto& item : items) list = curl_slist_append(list, item.c_str());
    return Slist(list);
}

// Adds the test certificate authority to the trust store libcurl has set up.
CURLcode addExtraAuthority(CURL*, void* sslctx, void* userdata) {
    const auto* pem = static_cast<const std::string*>(userdata);
    X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(sslctx));
    BIO* bio = BIO_new_mem_buf(pem->data(), static_cast<int>(pem->size()));
    if (bio == nullptr) return CURLE_OUT_OF_MEMORY;
    // Reads one certificate after another until the text yields no more. The store takes its own
    // reference, so ours is released each time.
    while (X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr)) {
        X509_STORE_add_cert(store, cert);
        X509_free(cert);
    }
    ERR_clear_error();  // the end of the PEM text leaves a "no start line" error
    BIO_free(bio);
    return CURLE_OK;
}

// State of one hop (one request without its redirects).
struct Hop {
    // request and response point at objects owned by get. tooLarge and refused record why a
    // callback stopped the transfer, which curl's result code alone cannot tell.
    const HttpClient::Request* request = nullptr;
    HttpClient::Response* response = nullptr;
    Clock::time_point lastActivity;
    std::int64_t received = 0;
    bool tooLarge = false;
    bool refused = false;
};

// curl calls this once for each complete header line. A return value other than n aborts the
// transfer.
std::size_t onHeader(char* buffer, std::size_t size, std::size_t count, void* userdata) {
    auto* hop = static_cast<Hop*>(userdata);
    const std::size_t n = size * count;
    hop->lastActivity = Clock::now();
    std::string line(buffer, n);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    HttpClient::Response& r = *hop->response;
    if (line.rfind("HTTP/", 0) == 0) {
        // A new response head (after an interim 1xx one, or the first).
        r.headers.clear();
        r.announcedLength = -1;
        r.status = 0;
        const auto space = line.find(' ');
        // For "HTTP/1.1 404 Not Found" the number after the first space is read and strtol stops
        // at the next one, giving 404. A line without a space leaves the status 0.
        if (space != std::string::npos) r.status = std::strtol(line.c_str() + space + 1, nullptr, 10);
        return n;
    }
    if (line.empty()) {
        // End of a head. Interim responses carry no body; for the real one an
        // announced length above the limit ends the transfer before the body.
        if (r.status >= 200 && r.announcedLength > static_cast<std::int64_t>(hop->request->maxBytes)) {
            hop->tooLarge = true;
            // The blank line has at least one byte, so 0 counts as a short write and curl stops.
            // Status and headers are already stored, and a caller can still judge them.
            return 0;
        }
        return n;
    }
    const auto colon = line.find(':');
    if (colon == std::string::npos) return n;
    std::string name = line.substr(0, colon);
    std::string value = trim(line.substr(colon + 1));
    if (equalsIgnoringCase(name, "Content-Length")) r.announcedLength = parseLength(value);
    r.headers.emplace_back(std::move(name), std::move(value));
    return n;
}

// The limit is checked first, then the reader, then the body is stored and counted, so a refused
// block is neither kept nor reported as progress.
std::size_t onBody(char* data, std::size_t size, std::size_t count, void* userdata) {
    auto* hop = static_cast<Hop*>(userdata);
    const std::size_t n = size * count;
    hop->lastActivity = Clock::now();
    const HttpClient::Request& req = *hop->request;
    HttpClient::Response& r = *hop->response;
    // With a limit of 1000 and 900 bytes received, a block of 100 passes and one of 101 is dropped
    // whole. This also covers replies whose length was not announced or was wrong.
    if (static_cast<std::uint64_t>(hop->received) + n > req.maxBytes) {
        hop->tooLarge = true;
        return 0;
    }
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(data);
    if (req.onData && !req.onData(bytes, n)) {
        hop->refused = true;
        return 0;
    }
    if (req.keepBody) r.body.insert(r.body.end(), bytes, bytes + n);
    hop->received += static_cast<std::int64_t>(n);
    if (req.progress) req.progress(hop->received, r.announcedLength);
    return n;
}

// A transfer stopped by onHeader or onBody arrives here as a write error and would become
// connection, which is why get looks at the Hop flags beforehand.
HttpClient::Outcome outcomeOf(CURLcode code) {
    switch (code) {
        case CURLE_OK:
            return HttpClient::Outcome::ok;
        case CURLE_OPERATION_TIMEDOUT:
            return HttpClient::Outcome::timedOut;
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        case CURLE_SSL_INVALIDCERTSTATUS:
        case CURLE_SSL_CRL_BADFILE:
        case CURLE_SSL_ENGINE_NOTFOUND:
        case CURLE_SSL_ENGINE_SETFAILED:
        case CURLE_SSL_ENGINE_INITFAILED:
        case CURLE_USE_SSL_FAILED:
            return HttpClient::Outcome::tls;
        case CURLE_UNSUPPORTED_PROTOCOL:
        case CURLE_URL_MALFORMAT:
            return HttpClient::Outcome::badAddress;
        default:
            return HttpClient::Outcome::connection;
    }
}

// Other 3xx answers, such as 304, go back to the caller as they are.
bool isRedirectStatus(long status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

}  // namespace

// The name is compared without regard to case, and the first match in order of arrival wins.
std::optional<std::string> HttpClient::Response::header(const std::string& name) const {
    for (const auto& [n, v] : headers) {
        if (equalsIgnoringCase(n, name)) return v;
    }
    return std::nullopt;
}

HttpClient::Settings HttpClient::Settings::engineService() {
    Settings s;
    s.idleTimeout = 7;
    // Seconds for the whole get call, redirects included; idleTimeout above limits only a stretch
    // without data.
    s.resourceTimeout = 30;
    return s;
}

HttpClient::Settings HttpClient::Settings::applicationUpdater() {
    Settings s;
    s.idleTimeout = 15;
    return s;
}

HttpClient::HttpClient() : HttpClient(Settings{}) {}

HttpClient::HttpClient(Settings settings) : settings_(std::move(settings)) {
    ensureCurlInitialised();
}

// Applied to the first address and again to each redirect target. The scheme must be written in
// lower case.
bool HttpClient::isHttpsAddress(const std::string& url) {
    if (url.rfind("https://", 0) != 0) return false;
    // curl reads "https:///path" as the host "path" and "https://\\x" leniently:
    // the host must follow the scheme's two slashes directly.
    constexpr std::size_t kAuthorityStart = 8;
    if (url.size() <= kAuthorityStart ||
        std::string_view("/\\?#@").find(url[kAuthorityStart]) != std::string_view::npos ||
        url.find('\\') != std::string::npos)
        return false;
    CurlUrl u;
    if (curl_url_set(u.h, CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return false;
    const auto scheme = u.part(CURLUPART_SCHEME);
    const auto host = u.part(CURLUPART_HOST);
    return scheme && *scheme == "https" && host && !host->empty();
}

// Transfer failures are reported through outcome, not thrown. The response may be partly filled by
// then.
HttpClient::Response HttpClient::get(const Request& request) const {
    Response response;
    response.url = request.url;
    if (!isHttpsAddress(request.url)) {
        response.outcome = Outcome::badAddress;
        response.errorText = "not an https address";
        return response;
    }

    double idle = settings_.idleTimeout;
    // The smaller positive limit wins: 15 and 60 give 15, while 0 and 60 give 60, since 0 means no
    // limit.
    if (request.timeout > 0 && (idle <= 0 || request.timeout < idle)) idle = request.timeout;
    const auto idleLimit = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(idle));
    const bool hasDeadline = settings_.resourceTimeout > 0;
    // Fixed once before the first hop. With 30 s in total and 12 s used by the first hop, the
    // second gets about 18 s.
    const Clock::time_point deadline =
        Clock::now() + std::chrono::duration_cast<Clock::duration>(
                           std::chrono::duration<double>(hasDeadline ? settings_.resourceTimeout : 0));

    std::vector<std::string> headerLines;
    for (const auto& [name, value] : request.headers) headerLines.push_back(name + ": " + value);
    if (request.post) headerLines.push_back("Expect:");  // no 100-continue round trip
    Slist headers = makeSlist(headerLines);
    Slist connectTo = makeSlist(settings_.connectTo);
    const std::string userAgent = settings_.userAgent.empty() ? kDefaultUserAgent : settings_.userAgent;

    std::string url = request.url;
    bool post = request.post;
    for (;;) {
        // Looked at before each hop, so a token cancelled in advance opens no connection.
        if (request.cancel.isCancelled()) {
            response.outcome = Outcome::cancelled;
            return response;
        }
        long remainingMs = 0;
        if (hasDeadline) {
            remainingMs = static_cast<long>(
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
            // Must return here: curl takes a time-out of 0 as no time-out at all.
            if (remainingMs <= 0) {
                response.outcome = Outcome::timedOut;
                return response;
            }
        }

        // A fresh head and body for every hop; the address stays what was asked.
        response.status = 0;
        response.headers.clear();
        response.announcedLength = -1;
        response.body.clear();
        response.redirectRefused = false;
        response.errorText.clear();

        // Runs once per hop, so a followed redirect calls it again.
        if (request.onRequestStart) request.onRequestStart();
        Hop hop;
        hop.request = &request;
        hop.response = &response;
        // Starts the idle clock before connecting, so a silent connection phase counts too.
        hop.lastActivity = Clock::now();

        CURL* easy = curl_easy_init();
        if (easy == nullptr) {
            response.outcome = Outcome::connection;
            response.errorText = "cannot create a transfer";
            return response;
        }
        char errorBuffer[CURL_ERROR_SIZE] = {0};
        curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
        if (post) {
            // The explicit size lets a body contain zero bytes. curl does not copy the data, which
            // stays in the caller's request throughout.
            curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE,
                             static_cast<curl_off_t>(request.postBody.size()));
            curl_easy_setopt(easy, CURLOPT_POSTFIELDS, request.postBody.data());
        } else {
            curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
        }
        curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "https");
        curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "https");
        // curl must not follow redirects itself, or the address check, the count and the shared
        // deadline of this loop would be bypassed.
        curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
        curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
        curl_easy_setopt(easy, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
        // Keeps curl from using signals for time-outs, which is needed where transfers run on
        // several threads.
        curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errorBuffer);
        curl_easy_setopt(easy, CURLOPT_USERAGENT, userAgent.c_str());
        curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, onHeader);
        curl_easy_setopt(easy, CURLOPT_HEADERDATA, &hop);
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, onBody);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, &hop);
        if (headers) curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers.get());
        if (connectTo) curl_easy_setopt(easy, CURLOPT_CONNECT_TO, connectTo.get());
        if (!settings_.extraCertificateAuthorityPem.empty()) {
            curl_easy_setopt(easy, CURLOPT_SSL_CTX_FUNCTION, addExtraAuthority);
            curl_easy_setopt(easy, CURLOPT_SSL_CTX_DATA, &settings_.extraCertificateAuthorityPem);
        }
        // An empty proxy string makes curl ignore the proxy environment variables; leaving the
        // option unset lets it read them.
        if (!settings_.useEnvironmentProxy) curl_easy_setopt(easy, CURLOPT_PROXY, "");
        if (idle > 0) curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(idle * 1000));
        if (hasDeadline) curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, remainingMs);

        CURLM* multi = curl_multi_init();
        curl_multi_add_handle(multi, easy);
        bool done = false, cancelled = false, idleExpired = false;
        CURLcode result = CURLE_OK;
        for (;;) {
            int running = 0;
            if (curl_multi_perform(multi, &running) != CURLM_OK) {
                // outcomeOf has no case for this code, so it ends as connection.
                result = CURLE_FAILED_INIT;
                done = true;
            }
            int queued = 0;
            while (CURLMsg* msg = curl_multi_info_read(multi, &queued)) {
                if (msg->msg == CURLMSG_DONE) {
                    result = msg->data.result;
                    done = true;
                }
            }
            if (done || running == 0) break;
            if (request.cancel.isCancelled()) {
                cancelled = true;
                break;
            }
            if (idle > 0 && Clock::now() - hop.lastActivity > idleLimit) {
                idleExpired = true;
                break;
            }
            // Returns early when a socket has work, otherwise after the poll interval, so
            // cancellation and silence are noticed soon even when nothing arrives.
            curl_multi_poll(multi, nullptr, 0, kPollMilliseconds, nullptr);
        }
        // The easy handle has to leave the multi handle before either is cleaned up.
        curl_multi_remove_handle(multi, easy);
        curl_multi_cleanup(multi);
        curl_easy_cleanup(easy);

        if (cancelled) {
            response.outcome = Outcome::cancelled;
            return response;
        }
        if (idleExpired) {
            response.outcome = Outcome::timedOut;
            response.errorText = "no data within the time-out";
            return response;
        }
        if (hop.tooLarge) {
            response.outcome = Outcome::tooLarge;
            return response;
        }
        if (hop.refused) {
            response.outcome = Outcome::refusedByReader;
            return response;
        }
        response.outcome = done ? outcomeOf(result) : Outcome::connection;
        if (response.outcome != Outcome::ok) {
            // errorBuffer belongs to this turn of the loop, not to the handle, so its text is
            // still readable after the clean-up.
            response.errorText = errorBuffer[0] ? errorBuffer : curl_easy_strerror(result);
            return response;
        }

        // With redirects off, a 302 is returned with outcome ok and its headers intact.
        if (!request.followRedirects || !isRedirectStatus(response.status)) return response;
        const auto location = response.header("Location");
        if (!location || location->empty()) return response;

        // Resolve the target against the address just requested; only https goes on.
        CurlUrl target;
        if (curl_url_set(target.h, CURLUPART_URL, url.c_str(), 0) != CURLUE_OK ||
            curl_url_set(target.h, CURLUPART_URL, location->c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
            // The outcome stays ok, so a caller has to test redirectRefused as well. response.url
            // still names the address that sent the redirect.
            response.redirectRefused = true;
            return response;
        }
        // The scheme is judged here because the flag above lets curl parse schemes it does not
        // support. A relative target takes over the base: "d" against the path /a/b/c becomes
        // /a/b/d.
        const auto scheme = target.part(CURLUPART_SCHEME);
        const auto next = target.part(CURLUPART_URL);
        if (!scheme || *scheme != "https" || !next || !isHttpsAddress(*next)) {
            response.redirectRefused = true;
            return response;
        }
        // With maxRedirects 2, two redirects are followed and a third ends the call.
        if (response.redirects >= request.maxRedirects) {
            response.outcome = Outcome::tooManyRedirects;
            return response;
        }
        ++response.redirects;
        // These three go on as GET without the body; 307 and 308 repeat the POST.
        if (response.status == 301 || response.status == 302 || response.status == 303) post = false;
        url = *next;
        response.url = url;
    }
}

}  // namespace quorvane
