/*
 * Builds P-256 public keys and checks signatures with OpenSSL. Both factories end in the same
 * curve check before a key object is made, so the signature check and the raw export work on a key
 * that has passed it. The OpenSSL key sits behind a shared pointer to void, so copies of a key
 * object share it and the last one frees it.
 */
#include "P256PublicKey.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/x509.h>

#include <algorithm>
#include <string_view>

namespace quorvane {

namespace {

EVP_PKEY* pkey(const std::shared_ptr<void>& p) {
    return static_cast<EVP_PKEY*>(p.get());
}

// The deleter restores the type, since a pointer to void alone cannot free an EVP_PKEY.
std::shared_ptr<void> own(EVP_PKEY* key) {
    return std::shared_ptr<void>(key, [](void* k) { EVP_PKEY_free(static_cast<EVP_PKEY*>(k)); });
}

// A full public-key check: on the curve, not the point at infinity, right order.
bool isSoundP256(EVP_PKEY* key) {
    char group[64] = {0};
    std::size_t len = 0;
    // The group name is compared as well as the key type, because an EC key may lie on another
    // curve; prime256v1 is OpenSSL's name for P-256.
    if (EVP_PKEY_get_base_id(key) != EVP_PKEY_EC ||
        EVP_PKEY_get_utf8_string_param(key, OSSL_PKEY_PARAM_GROUP_NAME, group, sizeof group, &len) != 1 ||
        std::string_view(group) != "prime256v1") {
        return false;
    }
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr);
    const bool ok = ctx != nullptr && EVP_PKEY_public_check(ctx) == 1;
    EVP_PKEY_CTX_free(ctx);
    return ok;
}

}  // namespace

std::optional<P256PublicKey> P256PublicKey::fromRaw(const std::uint8_t* bytes, std::size_t size) {
    if (bytes == nullptr || size != rawSize) return std::nullopt;
    // OpenSSL takes an EC point with a leading format byte, so the 64 raw bytes become 65.
    std::uint8_t point[1 + rawSize];
    point[0] = 0x04;  // uncompressed point
    std::copy(bytes, bytes + rawSize, point + 1);

    OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_PKEY_PARAM_GROUP_NAME, const_cast<char*>("prime256v1"), 0),
        OSSL_PARAM_construct_octet_string(OSSL_PKEY_PARAM_PUB_KEY, point, sizeof point),
        OSSL_PARAM_construct_end(),
    };
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr);
    EVP_PKEY* key = nullptr;
    const bool built = ctx != nullptr && EVP_PKEY_fromdata_init(ctx) == 1 &&
                       EVP_PKEY_fromdata(ctx, &key, EVP_PKEY_PUBLIC_KEY, params) == 1;
    EVP_PKEY_CTX_free(ctx);
    if (!built || key == nullptr || !isSoundP256(key)) {
        EVP_PKEY_free(key);
        ERR_clear_error();
        return std::nullopt;
    }
    return P256PublicKey(own(key));
}

std::optional<P256PublicKey> P256PublicKey::fromDer(const std::vector<std::uint8_t>& der) {
    const unsigned char* p = der.data();
    EVP_PKEY* key = der.empty() ? nullptr : d2i_PUBKEY(nullptr, &p, static_cast<long>(der.size()));
    // d2i_PUBKEY moves p past what it parsed, so p must land on the end: a valid key followed by
    // one extra byte is refused.
    if (key == nullptr || p != der.data() + der.size() || !isSoundP256(key)) {
        EVP_PKEY_free(key);
        ERR_clear_error();
        return std::nullopt;
    }
    return P256PublicKey(own(key));
}

bool P256PublicKey::isValidSignature(const std::uint8_t* signature, std::size_t signatureLength,
                                     const std::uint8_t* message, std::size_t messageLength) const {
    if (signature == nullptr || signatureLength != signatureSize) return false;
    static const std::uint8_t empty = 0;
    if (message == nullptr) message = &empty;

    // EVP_DigestVerify expects a DER-encoded signature, so r and s are rebuilt as numbers and
    // encoded again.
    ECDSA_SIG* sig = ECDSA_SIG_new();
    BIGNUM* r = BN_bin2bn(signature, 32, nullptr);
    BIGNUM* s = BN_bin2bn(signature + 32, 32, nullptr);
    // ECDSA_SIG_set0 takes ownership of r and s only on success; in this branch they are still
    // ours and are freed one by one.
    if (sig == nullptr || r == nullptr || s == nullptr || ECDSA_SIG_set0(sig, r, s) != 1) {
        BN_free(r);
        BN_free(s);
        ECDSA_SIG_free(sig);
        return false;
    }
    unsigned char* der = nullptr;
    const int derLength = i2d_ECDSA_SIG(sig, &der);
    ECDSA_SIG_free(sig);
    if (derLength <= 0) return false;

    EVP_MD_CTX* md = EVP_MD_CTX_new();
    const bool valid =
        md != nullptr && EVP_DigestVerifyInit(md, nullptr, EVP_sha256(), nullptr, pkey(key_)) == 1 &&
        EVP_DigestVerify(md, der, static_cast<std::size_t>(derLength), message, messageLength) == 1;
    EVP_MD_CTX_free(md);
    OPENSSL_free(der);
    ERR_clear_error();
    return valid;
}

std::array<std::uint8_t, P256PublicKey::rawSize> P256PublicKey::raw() const {
    std::array<std::uint8_t, rawSize> out{};
    std::uint8_t point[1 + rawSize];
    std::size_t len = 0;
    // The encoding must be the full 65 bytes; its first byte is the format byte and is dropped.
    if (EVP_PKEY_get_octet_string_param(pkey(key_), OSSL_PKEY_PARAM_PUB_KEY, point, sizeof point, &len) ==
            1 &&
        len == sizeof point) {
        std::copy(point + 1, point + sizeof point, out.begin());
    }
    return out;
}

}  // namespace quorvane
