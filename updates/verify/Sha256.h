// SHA-256 digests of byte ranges (OpenSSL).
#ifndef QUORVANE_SHA256_H
#define QUORVANE_SHA256_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace quorvane {

class Sha256 {
  public:
    using Digest = std::array<std::uint8_t, 32>;

    static Digest digest(const std::uint8_t* data, std::size_t size);
    static Digest digest(const std::vector<std::uint8_t>& bytes) {
        return digest(bytes.data(), bytes.size());
    }
    // The digest as 64 lower-case hexadecimal digits.
    static std::string hex(const Digest& digest);

    // A digest of data that arrives in pieces.
    class Stream {
      public:
        Stream();
        ~Stream();
        Stream(const Stream&) = delete;
        Stream& operator=(const Stream&) = delete;
        void add(const std::uint8_t* data, std::size_t size);
        // The digest of everything added; the stream is used up.
        Digest finish();

      private:
        void* context_;  // EVP_MD_CTX
    };
};

}  // namespace quorvane

#endif
