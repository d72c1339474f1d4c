#include "Sha256.h"

#include <openssl/evp.h>

#include <stdexcept>

namespace quorvane {

Sha256::Digest Sha256::digest(const std::uint8_t* data, std::size_t size) {
    Digest out{};
    unsigned int length = 0;
    static const std::uint8_t empty = 0;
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
        s.push_back(digits[b >> 4]);
        s.push_back(digits[b & 15]);
    }
    return s;
}

}  // namespace quorvane
