// The one HTTP client of the program: every request to a release host, an
// analytics endpoint or any other server goes through HttpClient::get.
//
// What it guarantees, whatever the caller asks for:
// - https only. A request address that is not https is refused before any
//   connection is made, and a redirect is followed only when its target is https;
//   a redirect to anything else ends the request with the redirect response itself.
//   Redirects are followed here, by hand, never inside libcurl.
// - TLS peer and host-name verification are always on. There is no switch to turn
//   them off; tests may add one certificate authority to the trusted set.
// - Byte limits hold while the data arrives: a body of exactly maxBytes passes, the
//   first byte beyond it ends the transfer, and an announced Content-Length above
//   the limit ends it before any body byte is read.
// - Time-outs: the request's own time-out and the client's idle time-out bound the
//   wait for the next byte (connection set-up included); the client's resource
//   time-out bounds the whole transfer, redirects included.
// - Cancellation through a CancelToken is noticed within about 50 milliseconds.
//
// get() blocks the calling thread; run it off the main thread.
#ifndef QUORVANE_HTTP_CLIENT_H
#define QUORVANE_HTTP_CLIENT_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "CancelToken.h"

namespace quorvane {

class HttpClient {
  public:
    // Settings of one client (what a session is elsewhere). Seconds; 0 means none.
    struct Settings {
        double idleTimeout = 0;      // longest wait for the next byte, for every request
        double resourceTimeout = 0;  // longest whole request, redirects included
        std::string userAgent;       // empty: the client's default

        // For tests only. connectTo holds libcurl CONNECT_TO entries
        // ("HOST:PORT:CONNECT-TO-HOST:CONNECT-TO-PORT") so that a request for a
        // reserved test host name reaches a local test server; the name is still
        // checked against its certificate. extraCertificateAuthorityPem is one or
        // more PEM certificates trusted in addition to the system's set.
        std::vector<std::string> connectTo;
        std::string extraCertificateAuthorityPem;
        bool useEnvironmentProxy = true;  // honour https_proxy and friends

        // The engine service's settings: 7 seconds idle, 30 seconds a transfer.
        static Settings engineService();
        // The application updater's settings: 15 seconds idle by default.
        static Settings applicationUpdater();
    };

    struct Request {
        Request(std::string address, std::size_t limit) : url(std::move(address)), maxBytes(limit) {}

        std::string url;       // absolute https address
        std::size_t maxBytes;  // largest body accepted
        // GET, or POST with postBody (give its "Content-Type" in headers). A POST
        // redirected with 301, 302 or 303 goes on as a GET, with 307 or 308 as a POST.
        bool post = false;
        std::string postBody;
        std::vector<std::pair<std::string, std::string>> headers;  // extra request headers
        double timeout = 0;           // idle time-out of this request; 0: the client's
        bool followRedirects = true;  // false: a redirect response is the answer
        int maxRedirects = 10;        // more redirects than this fail the request

        // Called on the transfer's thread after each piece of body: bytes so far
        // and the announced length (-1 when none was announced).
        std::function<void(std::int64_t received, std::int64_t expected)> progress;
        // Called with each piece of body as it arrives, before it is kept; false
        // ends the transfer with Outcome::refusedByReader.
        std::function<bool(const std::uint8_t* data, std::size_t size)> onData;
        // When false the body is not kept in Response::body (onData sees it).
        bool keepBody = true;
        // Called on the transfer's thread before each request of the chain (the
        // first and each followed redirect): what onData saw before belonged to
        // a redirect response and is not part of the answer.
        std::function<void()> onRequestStart;

        CancelToken cancel;
    };

    enum class Outcome {
        ok,               // a complete HTTP response of any status
        badAddress,       // the address does not parse or is not https
        cancelled,        // the token was cancelled
        timedOut,         // an idle, request or resource time-out passed
        tls,              // TLS failed: unknown authority, wrong name, handshake
        connection,       // no connection, the peer closed early, a broken response
        tooLarge,         // announced or received body above maxBytes
        refusedByReader,  // onData returned false
        tooManyRedirects,
    };

    struct Response {
        Outcome outcome = Outcome::connection;
        std::string errorText;  // libcurl's description of a failure

        // The last response received (also with some failures, such as tooLarge
        // after the head arrived): status 0 when none arrived.
        long status = 0;
        std::vector<std::pair<std::string, std::string>> headers;
        std::int64_t announcedLength = -1;  // Content-Length, -1 when absent
        std::vector<std::uint8_t> body;

        // The address of the last request sent, exactly: the requested text when
        // there was no redirect, else the resolved redirect target.
        std::string url;
        int redirects = 0;             // redirects followed
        bool redirectRefused = false;  // the answer is a redirect that was not followed

        bool ok() const { return outcome == Outcome::ok; }
        // First header of that name, compared without regard to case.
        std::optional<std::string> header(const std::string& name) const;
    };

    HttpClient();
    explicit HttpClient(Settings settings);

    const Settings& settings() const { return settings_; }

    // One request. Never throws for network failures: they are in the outcome.
    Response get(const Request& request) const;

    // True for an absolute address with the scheme exactly "https" and a host.
    static bool isHttpsAddress(const std::string& url);

  private:
    Settings settings_;
};

}  // namespace quorvane

#endif
