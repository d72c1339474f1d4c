/*
 * Computes SHA-256 in one call or piece by piece through a stream that owns an OpenSSL context. A
 * stream is fed with add and ended once with finish; an OpenSSL failure throws rather than
 * yielding a digest.
 */
#include "Sha256.h"

#include <openssl/evp.h>

#include <stdexcept>

namespace quorvane {

Sha256::Digest Sha256::digest(const std::uint8_t* data, std::size_t size) {
    Digest out{};
    unsigned int length = 0;
    static const std::uint8_t empty = 0;
    // An empty vector may give a null pointer, so a valid address stands in for it.
    if (EVP_Digest(data ? data : &empty, size, out.data(), &length, EVP_sha256(), nullptr) != 1 ||
        length != out.size()) {
        throw std::runtime_error("SHA-256 failed");
    }
    return out;
}

std::string Sha256::hex(const Digest& digest) {
    static const char* const digits = "0123456789abcdef";
    std::string s;
    s.reserve(64);
    for (std::uint8_t b : digest) {
        // High half first: 0xA7 gives a7.
        s.push_back(digits[b >> 4]);
        s.push_back(digits[b & 15]);
    }
    return s;
}

Sha256::Stream::Stream() : context_(EVP_MD_CTX_new()) {
    if (!context_ || EVP_DigestInit_ex(static_cast<EVP_MD_CTX*>(context_), EVP_sha256(), nullptr) != 1) {
        // The destructor will not run after this throw, so the context is freed here; freeing null
        // does nothing.
        EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(context_));
        throw std::runtime_error("SHA-256 failed");
    }
}

Sha256::Stream::~Stream() {
    EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(context_));
}

void Sha256::Stream::add(const std::uint8_t* data, std::size_t size) {
    if (size > 0 && EVP_DigestUpdate(static_cast<EVP_MD_CTX*>(context_), data, size) != 1)
        throw std::runtime_error("SHA-256 failed");
}

Sha256::Digest Sha256::Stream::finish() {
    Digest out{};
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(static_cast<EVP_MD_CTX*>(context_), out.data(), &length) != 1 ||
        length != out.size())
        throw std::runtime_error("SHA-256 failed");
    return out;
}

}  // namespace quorvane
