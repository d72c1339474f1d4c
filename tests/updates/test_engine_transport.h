// A plain engine transport for the lookup tests: the fetch over the program's
// HTTP client with the loopback server's mapping, without cooldowns, and the two
// asset downloads verified by the store. It records every fetch it is asked for.
#ifndef QV_TEST_ENGINE_TRANSPORT_H
#define QV_TEST_ENGINE_TRANSPORT_H

#include <mutex>
#include <string>
#include <vector>

#include "CancelToken.h"
#include "EngineError.h"
#include "EngineReleaseLookups.h"
#include "EngineStore.h"
#include "loopback_https_server.h"

namespace qvtest {

// Both download methods go through fetch(), so their requests appear in fetches() beside the page
// requests. The cooldown key is recorded but has no effect. The store is held by reference and
// must outlive this object.
class TestEngineTransport : public quorvane::EngineReleaseTransport {
  public:
    // The arguments of one fetch() as the caller gave them, without the cancel token.
    struct Fetch {
        std::string url, accept, key;
        std::size_t maxBytes;
        bool download;
    };

    TestEngineTransport(const LoopbackHttpsServer& server, const quorvane::EngineStore& store)
        : client_(server.clientSettings()), store_(store) {}

    const quorvane::HttpClient& session() const override { return client_; }
    const quorvane::ReleaseHosts& hosts() const override { return hosts_; }

    std::vector<std::uint8_t> fetch(const std::string& url, const std::string& accept, const std::string& key,
                                    std::size_t maxBytes, bool download,
                                    const quorvane::CancelToken& cancel) override {
        using quorvane::EngineError;
        using quorvane::HttpClient;
        {
            // The lock covers only the list, so concurrent lookups do not wait for each other's
            // transfer. Recording comes before the request, so failed and cancelled fetches are
            // listed too.
            std::lock_guard<std::mutex> lock(mutex_);
            fetches_.push_back({url, accept, key, maxBytes, download});
        }
        HttpClient::Request request(url, maxBytes);
        request.headers = {{"Accept", accept}, {"Cache-Control", "no-cache"}};
        // Only downloads follow redirects. A page that answers with a redirect ends below as a
        // network error.
        request.followRedirects = download;
        request.cancel = cancel;
        const HttpClient::Response r = client_.get(request);
        // Cancellation and an exceeded limit are picked out before the general test for failure,
        // which would otherwise report both as network errors.
        if (r.outcome == HttpClient::Outcome::cancelled) throw quorvane::CancelledError();
        if (r.outcome == HttpClient::Outcome::tooLarge) throw EngineError(EngineError::Kind::verification);
        if (!r.ok()) throw EngineError(EngineError::Kind::network);
        // Must stand before the test for 200, which would turn throttling into a network error.
        if (r.status == 429) throw EngineError(EngineError::Kind::throttled);
        if (r.status != 200) throw EngineError(EngineError::Kind::network);
        return r.body;
    }

    std::vector<std::uint8_t> giteeAssetDownload(std::uint32_t revision, const std::string& tag,
                                                 const quorvane::CancelToken& cancel) override {
        std::exception_ptr last;
        // Tries the normal asset, then the backup. For the tag compression-engine-linux the keys
        // end in -asset0 and -asset1.
        for (int i = 0; i < 2; ++i) {
            const std::string file = i == 0 ? quorvane::ReleaseHosts::engineAssetName(revision)
                                            : quorvane::ReleaseHosts::backupEngineAssetName(revision);
            try {
                auto bytes = fetch(hosts_.giteeAssetURL(tag, file), "application/octet-stream",
                                   tag + "-asset" + std::to_string(i),
                                   quorvane::EngineStore::maximumPackageBytes, true, cancel);
                // Verified inside the try block, so a file that arrives but does not verify also
                // leads on to the backup.
                store_.verifyDownload(bytes, revision);
                return bytes;
            } catch (...) {
                last = std::current_exception();
                // The catch takes cancellations too. Rethrowing here keeps a cancelled download
                // from going on to the backup.
                cancel.throwIfCancelled();
            }
        }
        // Reached only after two failures, so last is set and holds the backup's error.
        std::rethrow_exception(last);
    }

    std::vector<std::uint8_t> indexAssetDownload(std::uint32_t revision, const std::string& tag,
                                                 bool fromMirror,
                                                 const quorvane::CancelToken& cancel) override {
        const std::string file = quorvane::ReleaseHosts::engineAssetName(revision);
        // The flag picks the address and the key together. There is no second attempt here: a
        // failed transfer or verification goes straight to the caller.
        auto bytes = fetch(fromMirror ? hosts_.mirrorAssetURL(tag, file) : hosts_.githubAssetURL(tag, file),
                           "application/octet-stream", fromMirror ? "tencent-engine" : "github-engine",
                           quorvane::EngineStore::maximumPackageBytes, true, cancel);
        store_.verifyDownload(bytes, revision);
        return bytes;
    }

    // Returns a copy made under the lock, so a test can walk through it while other fetches are
    // still being added.
    std::vector<Fetch> fetches() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return fetches_;
    }

  private:
    quorvane::HttpClient client_;
    quorvane::ReleaseHosts hosts_{"gitee.test", "github.test", "raw.github.test", "mirror.test"};
    const quorvane::EngineStore& store_;
    mutable std::mutex mutex_;
    std::vector<Fetch> fetches_;
};

}  // namespace qvtest

#endif
