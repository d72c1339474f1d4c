#include "signing_tool.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <cstring>
#include <stdexcept>

namespace qvtest {
namespace {

EVP_PKEY* pkey(const std::shared_ptr<void>& p) {
    return static_cast<EVP_PKEY*>(p.get());
}

void put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
    b[at] = static_cast<std::uint8_t>(v >> 24);
    b[at + 1] = static_cast<std::uint8_t>(v >> 16);
    b[at + 2] = static_cast<std::uint8_t>(v >> 8);
    b[at + 3] = static_cast<std::uint8_t>(v);
}

void putLE(std::vector<std::uint8_t>& b, std::size_t at, std::uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

void digestInto(std::vector<std::uint8_t>& b, std::size_t at, const std::uint8_t* data, std::size_t n) {
    unsigned int len = 0;
    EVP_Digest(data, n, b.data() + at, &len, EVP_sha256(), nullptr);
}

}  // namespace

SigningKey::SigningKey() {
    EVP_PKEY* k = EVP_EC_gen("P-256");
    if (k == nullptr) throw std::runtime_error("key generation failed");
    key_ = std::shared_ptr<void>(k, [](void* p) { EVP_PKEY_free(static_cast<EVP_PKEY*>(p)); });
}

std::vector<std::uint8_t> SigningKey::publicRaw() const {
    std::uint8_t point[65];
    std::size_t len = 0;
    EVP_PKEY_get_octet_string_param(pkey(key_), OSSL_PKEY_PARAM_PUB_KEY, point, sizeof point, &len);
    return std::vector<std::uint8_t>(point + 1, point + 65);
}

std::string SigningKey::publicHex() const {
    static const char* const digits = "0123456789abcdef";
    std::string s;
    for (std::uint8_t b : publicRaw()) {
        s.push_back(digits[b >> 4]);
        s.push_back(digits[b & 15]);
    }
    return s;
}

std::vector<std::uint8_t> SigningKey::publicDer() const {
    unsigned char* der = nullptr;
    const int n = i2d_PUBKEY(pkey(key_), &der);
    std::vector<std::uint8_t> out(der, der + n);
    OPENSSL_free(der);
    return out;
}

std::array<std::uint8_t, 64> SigningKey::sign(const std::uint8_t* data, std::size_t size) const {
    EVP_MD_CTX* md = EVP_MD_CTX_new();
    std::size_t derLen = 0;
    EVP_DigestSignInit(md, nullptr, EVP_sha256(), nullptr, pkey(key_));
    EVP_DigestSign(md, nullptr, &derLen, data, size);
    std::vector<unsigned char> der(derLen);
    EVP_DigestSign(md, der.data(), &derLen, data, size);
    EVP_MD_CTX_free(md);
    const unsigned char* p = der.data();
    ECDSA_SIG* sig = d2i_ECDSA_SIG(nullptr, &p, static_cast<long>(derLen));
    std::array<std::uint8_t, 64> raw{};
    BN_bn2binpad(ECDSA_SIG_get0_r(sig), raw.data(), 32);
    BN_bn2binpad(ECDSA_SIG_get0_s(sig), raw.data() + 32, 32);
    ECDSA_SIG_free(sig);
    return raw;
}

std::vector<std::uint8_t> linuxExecutable(std::size_t size) {
    if (size < 120) size = 120;
    std::vector<std::uint8_t> b(size, 0);
    const std::uint8_t ident[] = {0x7F, 'E', 'L', 'F', 2 /* 64-bit */, 1 /* little-endian */,
                                  1 /* version */};
    std::memcpy(b.data(), ident, sizeof ident);
    putLE(b, 16, 3, 2);       // e_type ET_DYN (position-independent executable)
    putLE(b, 18, 62, 2);      // e_machine EM_X86_64
    putLE(b, 20, 1, 4);       // e_version
    putLE(b, 24, 0x1000, 8);  // e_entry
    putLE(b, 32, 64, 8);      // e_phoff
    putLE(b, 40, 0, 8);       // e_shoff
    putLE(b, 52, 64, 2);      // e_ehsize
    putLE(b, 54, 56, 2);      // e_phentsize
    putLE(b, 56, 1, 2);       // e_phnum
    putLE(b, 58, 64, 2);      // e_shentsize
    // One PT_LOAD covering the file, readable and executable.
    putLE(b, 64, 1, 4);
    putLE(b, 68, 5, 4);
    putLE(b, 72, 0, 8);
    putLE(b, 80, 0, 8);
    putLE(b, 88, 0, 8);
    putLE(b, 96, size, 8);
    putLE(b, 104, size, 8);
    putLE(b, 112, 0x1000, 8);
    for (std::size_t i = 120; i < size; ++i) b[i] = static_cast<std::uint8_t>(i * 31 + 7);
    return b;
}

QVStrategy defaultStrategy() {
    QVStrategy s;
    qv_default_strategy(&s);
    return s;
}

void resignPackage(const SigningKey& key, std::vector<std::uint8_t>& package) {
    digestInto(package, 28, package.data() + 124, package.size() - 124);
    const auto sig = key.sign(package.data(), 60);
    std::memcpy(package.data() + 60, sig.data(), 64);
}

std::vector<std::uint8_t> makePackage(const SigningKey& key, const PackageSpec& desc) {
    const std::size_t head = desc.layout == 2 ? 175 : 163;
    std::vector<std::uint8_t> p(head + desc.payload.size(), 0);
    std::memcpy(p.data(), "TRVENG01", 8);
    put32(p, 8, desc.revision);
    put32(p, 12, desc.layout);
    put32(p, 16, desc.platform);
    put32(p, 20, desc.platform);
    put32(p, 24, static_cast<std::uint32_t>(p.size() - 124));
    std::memcpy(p.data() + 124, &desc.strategy, 39);
    if (desc.layout == 2)
        std::memcpy(p.data() + 163, desc.stamp.data(), std::min<std::size_t>(12, desc.stamp.size()));
    std::memcpy(p.data() + head, desc.payload.data(), desc.payload.size());
    resignPackage(key, p);
    return p;
}

void resignStrategyFile(const SigningKey& key, std::vector<std::uint8_t>& file) {
    digestInto(file, 24, file.data() + 56, 39);
    const std::size_t signedLength = file.size() - 64;
    const auto sig = key.sign(file.data(), signedLength);
    std::memcpy(file.data() + signedLength, sig.data(), 64);
}

std::vector<std::uint8_t> makeStrategyFile(const SigningKey& key, const StrategySpec& desc) {
    std::vector<std::uint8_t> f(desc.withStamp ? 171 : 159, 0);
    std::memcpy(f.data(), desc.withStamp ? "TORVIK02" : "TORVIK01", 8);
    put32(f, 8, desc.revision);
    put32(f, 12, 1);
    put32(f, 16, 0x00010000);
    put32(f, 20, 39);
    std::memcpy(f.data() + 56, &desc.strategy, 39);
    if (desc.withStamp)
        std::memcpy(f.data() + 95, desc.stamp.data(), std::min<std::size_t>(12, desc.stamp.size()));
    resignStrategyFile(key, f);
    return f;
}

std::string signedUpdateText(const SigningKey& key, const std::string& body) {
    static const char* const digits = "0123456789abcdef";
    const auto sig = key.sign(reinterpret_cast<const std::uint8_t*>(body.data()), body.size());
    std::string line;
    for (std::uint8_t b : sig) {
        line.push_back(digits[b >> 4]);
        line.push_back(digits[b & 15]);
    }
    return line + "\n" + body;
}

}  // namespace qvtest
