/*
 * Serves scripted HTTP/1.1 answers on two loopback ports, one with TLS and one plain, and logs
 * what was asked. The constructor makes a throwaway authority and leaf certificate, opens the
 * listeners and starts the accept thread, which gives each connection its own thread in serve().
 * There one request is read, logged, matched to a route, held or delayed as scripted, answered,
 * and the connection closed. mutex_ guards the routes, log, request counters and open descriptors;
 * changed_ wakes held responses and stopped_ cuts delays short. Set a route before its request
 * arrives, or the answer is 404.
 */
#include "loopback_https_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <fcntl.h>
#include <unistd.h>

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <chrono>
#include <cstring>
#include <stdexcept>

namespace qvtest {
namespace {

void check(bool ok, const char* what) {
    if (!ok) throw std::runtime_error(std::string("loopback server: ") + what);
}

EVP_PKEY* newKey() {
    EVP_PKEY* key = EVP_EC_gen("P-256");
    check(key != nullptr, "key generation");
    return key;
}

// The context lets "hash" be computed from the certificate's own public key and "keyid:always" be
// taken from the issuer's key identifier, so both must be in place before this call. X509_add_ext
// stores a copy, hence the free at the end.
void addExtension(X509* cert, X509* issuer, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    check(ext != nullptr, "certificate extension");
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

// Returns an unsigned certificate that the caller owns. Extensions must be added before X509_sign,
// because the signature covers them. Without an issuer the certificate names itself as issuer.
X509* newCertificate(EVP_PKEY* key, const char* commonName, X509* issuer, EVP_PKEY* issuerKey, long serial) {
    X509* cert = X509_new();
    // The field counts from zero, so 2 means X.509 version 3, the version that allows extensions.
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), serial);
    // Valid from an hour ago until a day ahead, so a small clock difference does not make it not
    // yet valid.
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 86400);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName),
                               -1, -1, 0);
    X509_set_issuer_name(cert, issuer ? X509_get_subject_name(issuer) : name);
    (void)issuerKey;
    return cert;
}

std::string pemOf(X509* cert) {
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(bio, cert);
    char* data = nullptr;
    // The pointer refers to memory owned by the BIO, so the text is copied before the BIO is
    // freed.
    long n = BIO_get_mem_data(bio, &data);
    std::string pem(data, static_cast<std::size_t>(n));
    BIO_free(bio);
    return pem;
}

int listenOnLoopback(int* port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    check(fd >= 0, "socket");
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel choose a free port, which getsockname reads back below; parallel test
    // runs therefore do not collide. As the socket is already listening, clients can connect
    // before the accept thread runs.
    addr.sin_port = 0;
    check(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0, "bind");
    check(::listen(fd, 64) == 0, "listen");
    socklen_t len = sizeof addr;
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    *port = ntohs(addr.sin_port);
    return fd;
}

std::string lower(std::string s) {
    // tolower is undefined for negative values other than EOF, which a plain char above 127 could
    // give.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

}  // namespace

ScriptedResponse ScriptedResponse::ok(std::string body) {
    ScriptedResponse r;
    r.body = std::move(body);
    return r;
}

ScriptedResponse ScriptedResponse::redirect(int status, std::string location) {
    ScriptedResponse r;
    r.status = status;
    r.reason = "Redirect";
    r.headers.emplace_back("Location", std::move(location));
    return r;
}

std::vector<std::string> LoopbackHttpsServer::defaultHostNames() {
    return {"gitee.test", "github.test", "raw.github.test", "mirror.test", "other.test", "plain.test"};
}

// SIGPIPE is ignored for the whole process: SSL_write has no counterpart to the MSG_NOSIGNAL used
// for plain sends, so a client hanging up mid-answer would otherwise end the test program. At
// least one host name is needed, as the first becomes the leaf's common name.
LoopbackHttpsServer::LoopbackHttpsServer(std::vector<std::string> hostNames)
    : hostNames_(std::move(hostNames)) {
    ::signal(SIGPIPE, SIG_IGN);

    // Authority and leaf, keys in memory only.
    EVP_PKEY* caKey = newKey();
    X509* ca = newCertificate(caKey, "Quorvane Loopback Test Authority", nullptr, caKey, 1);
    addExtension(ca, ca, NID_basic_constraints, "critical,CA:TRUE");
    addExtension(ca, ca, NID_key_usage, "critical,keyCertSign,cRLSign");
    // Must come before the leaf is built, whose authority key identifier is derived from this one.
    addExtension(ca, ca, NID_subject_key_identifier, "hash");
    check(X509_sign(ca, caKey, EVP_sha256()) > 0, "authority signature");

    EVP_PKEY* leafKey = newKey();
    X509* leaf = newCertificate(leafKey, hostNames_.front().c_str(), ca, caKey, 2);
    std::string san;
    // Two hosts give "DNS:gitee.test,DNS:github.test"; clients check the requested name against
    // this list.
    for (const auto& h : hostNames_) san += (san.empty() ? "DNS:" : ",DNS:") + h;
    addExtension(leaf, ca, NID_basic_constraints, "critical,CA:FALSE");
    addExtension(leaf, ca, NID_key_usage, "critical,digitalSignature");
    addExtension(leaf, ca, NID_ext_key_usage, "serverAuth");
    addExtension(leaf, ca, NID_subject_alt_name, san.c_str());
    addExtension(leaf, ca, NID_authority_key_identifier, "keyid:always");
    check(X509_sign(leaf, caKey, EVP_sha256()) > 0, "leaf signature");
    authorityPem_ = pemOf(ca);

    SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
    check(ctx != nullptr, "TLS context");
    SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
    check(SSL_CTX_use_certificate(ctx, leaf) == 1, "leaf certificate");
    check(SSL_CTX_use_PrivateKey(ctx, leafKey) == 1, "leaf key");
    serverContext_ = ctx;
    // The context holds its own references to the leaf and its key, so the local ones can go.
    X509_free(leaf);
    X509_free(ca);
    EVP_PKEY_free(leafKey);
    EVP_PKEY_free(caKey);

    tlsListener_ = listenOnLoopback(&tlsPort_);
    plainListener_ = listenOnLoopback(&plainPort_);
    check(::pipe2(wakePipe_, O_CLOEXEC) == 0, "pipe");
    // Started last, because the loop uses both listeners and the pipe at once.
    acceptor_ = std::thread([this] { acceptLoop(); });
}

// Shutdown runs in a fixed order: raise the flag and unblock sockets, stop the acceptor, join the
// handlers, and only then close the listeners and free the TLS context that handlers use.
LoopbackHttpsServer::~LoopbackHttpsServer() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
        // Shuts down without closing: blocked reads return, while each descriptor stays with its
        // handler, which closes it itself.
        for (int fd : openFds_) ::shutdown(fd, SHUT_RDWR);
    }
    stopped_.notify_all();
    changed_.notify_all();
    // Wakes the accept thread from its poll, which has no timeout.
    char byte = 1;
    (void)!::write(wakePipe_[1], &byte, 1);
    acceptor_.join();
    std::vector<std::thread> handlers;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The acceptor has ended, so no thread can be added. They are joined outside the lock,
        // because each handler needs mutex_ to remove its descriptor before it ends.
        handlers.swap(handlers_);
    }
    for (auto& t : handlers) t.join();
    ::close(tlsListener_);
    ::close(plainListener_);
    ::close(wakePipe_[0]);
    ::close(wakePipe_[1]);
    SSL_CTX_free(static_cast<SSL_CTX*>(serverContext_));
}

void LoopbackHttpsServer::route(const std::string& host, const std::string& path, ScriptedResponse response) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Stores the present count as a baseline, so only later requests release the response: if a
    // path has been asked 3 times by now, the 4th request counts. These counts go by path alone,
    // whatever the host.
    for (const auto& p : response.afterRequested) response.routedAt[p] = received_[p];
    for (const auto& p : response.afterAnswered) response.routedAt[p] = received_[p];
    // A second route for the same host and path replaces the first.
    routes_[host + " " + path] = std::move(response);
}

quorvane::HttpClient::Settings LoopbackHttpsServer::untrustedClientSettings() const {
    quorvane::HttpClient::Settings s;
    for (const auto& h : hostNames_) {
        // Port 443 of each name leads to the TLS listener and port 80 to the plain one, so tests
        // can use ordinary URLs. The test authority is left out here; clientSettings() adds it.
        s.connectTo.push_back(h + ":443:127.0.0.1:" + std::to_string(tlsPort_));
        s.connectTo.push_back(h + ":80:127.0.0.1:" + std::to_string(plainPort_));
    }
    s.useEnvironmentProxy = false;
    return s;
}

quorvane::HttpClient::Settings LoopbackHttpsServer::clientSettings() const {
    quorvane::HttpClient::Settings s = untrustedClientSettings();
    s.extraCertificateAuthorityPem = authorityPem_;
    return s;
}

std::vector<LoggedRequest> LoopbackHttpsServer::requests() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return log_;
}

// Returns false once the server is stopping, which tells serve() to give up. A delay of zero or
// less returns true without looking at the flag.
bool LoopbackHttpsServer::sleepUnlessStopping(int ms) {
    if (ms <= 0) return true;
    std::unique_lock<std::mutex> lock(mutex_);
    stopped_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return stopping_; });
    return !stopping_;
}

// Returns true when the response may be sent, and false when the server stops or the client hangs
// up first. A response without conditions passes at once.
bool LoopbackHttpsServer::holdUntil(const ScriptedResponse& r, int fd) {
    if (r.afterRequested.empty() && r.afterAnswered.empty() && !r.heldForever) return true;
    std::unique_lock<std::mutex> lock(mutex_);
    // Runs with mutex_ held. A response held forever is never released, so only a stop or a
    // hang-up ends its wait.
    auto released = [&] {
        if (r.heldForever) return false;
        auto since = [&](const std::string& path) { return received_[path] - r.routedAt.at(path); };
        for (const auto& path : r.afterRequested)
            if (since(path) == 0) return false;
        // Needs at least one request since routing and none still open; the first test keeps a
        // path nobody has asked for from counting as answered.
        for (const auto& path : r.afterAnswered)
            if (since(path) == 0 || unanswered_[path] > 0) return false;
        return true;
    };
    while (!stopping_ && !released()) {
        // Looks now and then whether the client has given up on this request.
        changed_.wait_for(lock, std::chrono::milliseconds(20));
        // A zero timeout makes this a mere look at the socket, as the lock is held here.
        pollfd p = {fd, POLLRDHUP, 0};
        if (::poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR))) return false;
    }
    return !stopping_;
}

void LoopbackHttpsServer::acceptLoop() {
    for (;;) {
        pollfd fds[3] = {{tlsListener_, POLLIN, 0}, {plainListener_, POLLIN, 0}, {wakePipe_[0], POLLIN, 0}};
        if (::poll(fds, 3, -1) < 0) continue;
        // Checked before the listeners, so a stop wins over connections still waiting.
        if (fds[2].revents) return;
        for (int i = 0; i < 2; ++i) {
            if (!(fds[i].revents & POLLIN)) continue;
            int fd = ::accept4(fds[i].fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) continue;
            const bool tls = i == 0;
            (tls ? tlsConnections_ : plainConnections_)++;
            // Held from the check of stopping_ until the handler is stored. Either the destructor
            // finds the descriptor and shuts it down, or the flag is seen here and the connection
            // is closed.
            std::lock_guard<std::mutex> lock(mutex_);
            if (stopping_) {
                ::close(fd);
                return;
            }
            openFds_.insert(fd);
            ++active_;
            handlers_.emplace_back([this, fd, tls] {
                serve(fd, tls);
                {
                    std::lock_guard<std::mutex> l(mutex_);
                    // Removed before the close, because the kernel may give the number to a new
                    // connection right afterwards, whose entry would then be erased instead.
                    openFds_.erase(fd);
                }
                ::close(fd);
                --active_;
            });
        }
    }
}

void LoopbackHttpsServer::serve(int fd, bool tls) {
    SSL* ssl = nullptr;
    if (tls) {
        ssl = SSL_new(static_cast<SSL_CTX*>(serverContext_));
        SSL_set_fd(ssl, fd);
        // A client that rejects the certificate ends here: its connection was counted, but no
        // request is logged.
        if (SSL_accept(ssl) != 1) {
            ERR_clear_error();
            SSL_free(ssl);
            return;
        }
    }
    auto readSome = [&](char* buf, int n) -> int {
        if (ssl) return SSL_read(ssl, buf, n);
        return static_cast<int>(::recv(fd, buf, static_cast<std::size_t>(n), 0));
    };
    auto writeAll = [&](const char* data, std::size_t n) -> bool {
        // One write may take only part of the data, so the rest is sent until nothing is left or
        // the connection fails.
        while (n > 0) {
            int w = ssl ? SSL_write(ssl, data, static_cast<int>(n))
                        : static_cast<int>(::send(fd, data, n, MSG_NOSIGNAL));
            if (w <= 0) return false;
            data += w;
            n -= static_cast<std::size_t>(w);
        }
        return true;
    };
    // A clean end sends the TLS close notice; without it the client can tell that the stream was
    // cut. The socket itself is closed by the accept loop's handler.
    auto finish = [&](bool clean) {
        if (ssl) {
            if (clean) SSL_shutdown(ssl);
            SSL_free(ssl);
            ERR_clear_error();
        }
    };

    // Request head.
    std::string head;
    char buf[4096];
    // A read may run past the blank line; those bytes already belong to the body and are taken
    // over below.
    while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
        int n = readSome(buf, sizeof buf);
        if (n <= 0) {
            finish(false);
            return;
        }
        head.append(buf, static_cast<std::size_t>(n));
    }
    LoggedRequest logged;
    logged.tls = tls;
    std::size_t lineEnd = head.find("\r\n");
    const std::string requestLine = head.substr(0, lineEnd);
    const auto s1 = requestLine.find(' ');
    // For "GET /feed HTTP/1.1" the spaces are at 3 and 9, so the target is the 5 characters from
    // 4.
    const auto s2 = requestLine.find(' ', s1 + 1);
    logged.method = requestLine.substr(0, s1);
    logged.target = requestLine.substr(s1 + 1, s2 - s1 - 1);
    const std::size_t headEnd = head.find("\r\n\r\n") + 4;
    std::size_t bodyLength = 0;
    std::size_t pos = lineEnd + 2;
    while (pos < head.size()) {
        std::size_t e = head.find("\r\n", pos);
        if (e == std::string::npos || e == pos) break;
        std::string line = head.substr(pos, e - pos);
        auto colon = line.find(':');
        if (colon != std::string::npos) {
            std::string name = line.substr(0, colon);
            std::string value = line.substr(colon + 1);
            while (!value.empty() && value.front() == ' ') value.erase(0, 1);
            // The port is cut off, since routes are keyed by the bare host name.
            if (lower(name) == "host") logged.host = value.substr(0, value.find(':'));
            if (lower(name) == "content-length") bodyLength = std::strtoul(value.c_str(), nullptr, 10);
            logged.headers.emplace_back(name, value);
        }
        pos = e + 2;
    }
    logged.body = head.substr(headEnd);
    // Reads on only for announced bodies up to 1 MiB; if the client stops early, the part received
    // is logged.
    while (logged.body.size() < bodyLength && bodyLength <= (1u << 20)) {
        int n = readSome(buf, sizeof buf);
        if (n <= 0) break;
        logged.body.append(buf, static_cast<std::size_t>(n));
    }
    ScriptedResponse r;
    bool watched = false;  // some response waits for this path's requests to be answered
    {
        std::lock_guard<std::mutex> lock(mutex_);
        log_.push_back(logged);
        // Counted before this request's own hold, so it can release responses waiting for its path
        // even while it is held itself.
        ++received_[logged.target];
        // Looks at the routes present now; a route added later does not make this request watched.
        for (const auto& [key, route] : routes_)
            for (const auto& path : route.afterAnswered) watched = watched || path == logged.target;
        if (watched) ++unanswered_[logged.target];
        auto it = routes_.find(logged.host + " " + logged.target);
        if (it != routes_.end()) {
            // Copied, so the route may be replaced while this answer is being sent.
            r = it->second;
        } else {
            r.status = 404;
            r.reason = "Not Found";
            r.body = "no route";
        }
    }
    changed_.notify_all();
    // Answered once the client has read the response and closed the connection.
    struct Answered {
        LoopbackHttpsServer& server;
        const std::string& target;
        bool watched;
        // Runs on every return below, failed sends included, so the count raised above is always
        // taken back.
        ~Answered() {
            if (!watched) return;
            {
                std::lock_guard<std::mutex> lock(server.mutex_);
                --server.unanswered_[target];
            }
            server.changed_.notify_all();
        }
    } answered{*this, logged.target, watched};
    // Reads and discards until the client closes; unwatched paths skip this wait.
    auto awaitClose = [&] {
        if (!watched) return;
        char drain[256];
        while (readSome(drain, sizeof drain) > 0) {
        }
    };

    if (!holdUntil(r, fd)) return finish(false);
    if (!sleepUnlessStopping(r.headDelayMs)) return finish(false);
    std::string out = "HTTP/1.1 " + std::to_string(r.status) + " " + r.reason + "\r\n";
    for (const auto& [n, v] : r.headers) out += n + ": " + v + "\r\n";
    switch (r.length) {
        case ScriptedResponse::Length::exact:
            out += "Content-Length: " + std::to_string(r.body.size()) + "\r\n";
            break;
        // The announced length may differ from the body, for instance to make a complete answer
        // look cut short.
        case ScriptedResponse::Length::announced:
            out += "Content-Length: " + std::to_string(r.announcedLength) + "\r\n";
            break;
        case ScriptedResponse::Length::chunked:
            out += "Transfer-Encoding: chunked\r\n";
            break;
        // With no length given, the end of the connection marks the end of the body.
        case ScriptedResponse::Length::none:
            break;
    }
    out += "Connection: close\r\n\r\n";
    if (!writeAll(out.data(), out.size())) return finish(false);
    if (!sleepUnlessStopping(r.bodyDelayMs)) return finish(false);

    // A body of 1000 bytes with closeAfterBytes 300 sends 300; a negative value sends everything,
    // and 0 sends the head alone.
    const std::size_t limit =
        r.closeAfterBytes >= 0
            ? std::min<std::size_t>(r.body.size(), static_cast<std::size_t>(r.closeAfterBytes))
            : r.body.size();
    const bool abrupt = r.closeAfterBytes >= 0;
    if (r.length == ScriptedResponse::Length::chunked) {
        // Chunk size 0 puts the whole body in one chunk. With 10 bytes and size 4 the chunks hold
        // 4, 4 and 2, with the delay only between them.
        const std::size_t step = r.chunkSize ? r.chunkSize : std::max<std::size_t>(limit, 1);
        for (std::size_t off = 0; off < limit; off += step) {
            const std::size_t n = std::min(step, limit - off);
            char size[32];
            // Chunk sizes are hexadecimal: 26 bytes are announced as 1a.
            std::snprintf(size, sizeof size, "%zx\r\n", n);
            std::string chunk = size + r.body.substr(off, n) + "\r\n";
            if (!writeAll(chunk.data(), chunk.size())) return finish(false);
            if (off + n < limit && !sleepUnlessStopping(r.chunkDelayMs)) return finish(false);
        }
        // An abrupt end leaves out the closing zero chunk, so the client sees an unfinished body.
        if (!abrupt && !writeAll("0\r\n\r\n", 5)) return finish(false);
    } else {
        if (!writeAll(r.body.data(), limit)) return finish(false);
    }
    awaitClose();
    finish(!abrupt);
}

}  // namespace qvtest
