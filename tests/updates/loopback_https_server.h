// An in-process HTTPS server on 127.0.0.1 for the network tests.
//
// At start it makes a certificate authority and a leaf certificate for reserved
// test host names (".test"), both with fresh P-256 keys that live in memory only;
// nothing of it is ever written to disk. Clients reach it through curl's
// CONNECT_TO mapping (clientSettings()), so the host names in addresses, the
// Host header and the certificate check stay the real ones. Beside the TLS port
// it listens on a plain port that tests use to prove no plain connection is made.
//
// Responses are scripted per host and path: status, headers, exact, chunked,
// lying or missing lengths, delays, redirects and abrupt closes. Every request
// received is logged.
//
// The order in which racing requests are answered is set by holds, never by
// delays: a response can wait until the server has received a request for
// another path, until every request for other paths has been answered and closed
// by the client, or for good (until the client gives up on it).
#ifndef QV_LOOPBACK_HTTPS_SERVER_H
#define QV_LOOPBACK_HTTPS_SERVER_H

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "HttpClient.h"

namespace qvtest {

struct ScriptedResponse {
    enum class Length {
        exact,      // Content-Length equal to the body
        chunked,    // Transfer-Encoding: chunked
        none,       // no length; the body ends when the connection closes
        announced,  // Content-Length is announcedLength, whatever the body is
    };

    int status = 200;
    std::string reason = "OK";
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    Length length = Length::exact;
    std::int64_t announcedLength = 0;
    int headDelayMs = 0;                // wait before the status line
    int bodyDelayMs = 0;                // wait between head and body
    std::size_t chunkSize = 0;          // chunked: bytes a chunk (0: one chunk)
    int chunkDelayMs = 0;               // chunked: wait between chunks
    std::int64_t closeAfterBytes = -1;  // close the connection after this many body bytes
    // Holds before the status line (the request is logged at once); the paths'
    // requests count from the moment the response is routed:
    std::vector<std::string> afterRequested;  // until a request for each path has arrived
    // until each path has had a request and every request for it has been
    // answered and its connection closed by the client
    std::vector<std::string> afterAnswered;
    std::map<std::string, int> routedAt;  // set by route(): requests each path had then
    bool heldForever = false;             // until the client closes the connection (or the server stops)

    static ScriptedResponse ok(std::string body);
    static ScriptedResponse redirect(int status, std::string location);
};

struct LoggedRequest {
    bool tls = false;
    std::string method;
    std::string target;
    std::string host;  // Host header without its port
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;  // by Content-Length
};

class LoopbackHttpsServer {
  public:
    // Host names the leaf certificate holds.
    static std::vector<std::string> defaultHostNames();

    explicit LoopbackHttpsServer(std::vector<std::string> hostNames = defaultHostNames());
    ~LoopbackHttpsServer();
    LoopbackHttpsServer(const LoopbackHttpsServer&) = delete;
    LoopbackHttpsServer& operator=(const LoopbackHttpsServer&) = delete;

    int tlsPort() const { return tlsPort_; }
    int plainPort() const { return plainPort_; }
    // PEM of the certificate authority that signed the leaf.
    const std::string& authorityPem() const { return authorityPem_; }

    void route(const std::string& host, const std::string& path, ScriptedResponse response);

    // Client settings that map every test host (ports 443 and 80) to this server
    // and trust its authority; no proxy.
    quorvane::HttpClient::Settings clientSettings() const;
    // The same mapping without the authority: the server is an unknown one.
    quorvane::HttpClient::Settings untrustedClientSettings() const;

    std::vector<LoggedRequest> requests() const;
    int plainConnections() const { return plainConnections_.load(); }
    int tlsConnections() const { return tlsConnections_.load(); }
    // Connections whose handler thread has not finished yet.
    int activeConnections() const { return active_.load(); }

  private:
    void acceptLoop();
    void serve(int fd, bool tls);
    bool sleepUnlessStopping(int ms);
    // False when the server stops or the client closes fd while waiting.
    bool holdUntil(const ScriptedResponse& r, int fd);

    std::vector<std::string> hostNames_;
    std::string authorityPem_;
    void* serverContext_ = nullptr;  // SSL_CTX
    int tlsListener_ = -1, plainListener_ = -1;
    int tlsPort_ = 0, plainPort_ = 0;
    int wakePipe_[2] = {-1, -1};

    mutable std::mutex mutex_;
    std::condition_variable stopped_;
    bool stopping_ = false;
    std::map<std::string, ScriptedResponse> routes_;
    std::condition_variable changed_;        // a request arrived or was answered
    std::map<std::string, int> received_;    // requests by path
    std::map<std::string, int> unanswered_;  // requests by path not yet answered and closed
    std::vector<LoggedRequest> log_;
    std::set<int> openFds_;
    std::vector<std::thread> handlers_;
    std::thread acceptor_;
    std::atomic<int> plainConnections_{0}, tlsConnections_{0}, active_{0};
};

}  // namespace qvtest

#endif
