/*
 * Builds strategy files, engine packages and tiny executables as byte vectors in memory. Each
 * builder allocates the final size filled with zeros and then writes fields at fixed offsets, so
 * whatever is not written stays zero. Optional fields replace a derived value without moving
 * anything else, which lets a header contradict the bytes behind it. The integer writers check
 * their bounds, while the text, parameter and pattern writers rely on the size chosen beforehand.
 */
#include "engine_files.h"

#include <cstring>
#include <stdexcept>

namespace qvtest {

namespace {

// Copies the characters without a terminating zero and without a bounds check; callers cut or
// check the text first.
void put_text(std::vector<uint8_t>& b, size_t offset, const std::string& text) {
    std::memcpy(b.data() + offset, text.data(), text.size());
}

void put_parameters(std::vector<uint8_t>& b, size_t offset, const QVStrategy& s) {
    // The struct is copied as it lies in memory. The offsets leave 39 bytes for it (56 to 95, or
    // 124 to 163), so a larger struct would run into the next field.
    std::memcpy(b.data() + offset, &s, sizeof s);
}

// Stands in for a digest or signature: recognisable, never checked here.
void put_pattern(std::vector<uint8_t>& b, size_t offset, size_t size) {
    // The index makes neighbouring bytes differ (A5, A4, A7), so a shifted field can be noticed.
    for (size_t i = 0; i < size; ++i) b[offset + i] = static_cast<uint8_t>(0xA5 ^ i);
}

void require_size(size_t size) {
    // The farthest slice of the universal payload ends at 256 + 128 = 384, so this minimum leaves
    // room for the fixed writes of all three payloads.
    if (size < 512) throw std::invalid_argument("payload fixtures are at least 512 bytes");
}

}  // namespace

QVStrategy builtin_strategy() {
    QVStrategy s;
    qv_default_strategy(&s);
    return s;
}

void put_be32(std::vector<uint8_t>& b, size_t offset, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.at(offset + i) = static_cast<uint8_t>(v >> (24 - 8 * i));
}

void put_le16(std::vector<uint8_t>& b, size_t offset, uint16_t v) {
    b.at(offset) = static_cast<uint8_t>(v);
    b.at(offset + 1) = static_cast<uint8_t>(v >> 8);
}

void put_le32(std::vector<uint8_t>& b, size_t offset, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.at(offset + i) = static_cast<uint8_t>(v >> (8 * i));
}

void put_le64(std::vector<uint8_t>& b, size_t offset, uint64_t v) {
    put_le32(b, offset, static_cast<uint32_t>(v));
    put_le32(b, offset + 4, static_cast<uint32_t>(v >> 32));
}

std::vector<uint8_t> strategy_file_bytes(const StrategyFileFields& f) {
    const bool stamped = !f.stamp.empty();
    // The stamp sits between 95 and 107, so another length would leave a gap or run into the
    // pattern that follows.
    if (stamped && f.stamp.size() != 12) throw std::invalid_argument("a build stamp has 12 characters");
    // 95 bytes up to the end of the parameters, 12 for a stamp if there is one, and 64 at the end:
    // 159 or 171.
    std::vector<uint8_t> b(stamped ? 171 : 159, 0);
    // Cut to 8 characters so that a longer magic cannot reach the revision at 8.
    put_text(b, 0, f.magic.value_or(stamped ? "TORVIK02" : "TORVIK01").substr(0, 8));
    put_be32(b, 8, f.revision);
    put_be32(b, 12, f.format_version);
    put_be32(b, 16, f.unnamed_value);
    put_be32(b, 20, f.parameter_length);
    put_pattern(b, 24, 32);
    put_parameters(b, 56, f.parameters);
    if (stamped) put_text(b, 95, f.stamp);
    put_pattern(b, stamped ? 107 : 95, 64);
    return b;
}

std::vector<uint8_t> engine_package_bytes(const EnginePackageFields& f) {
    // An empty payload means the default one, so a package without any payload cannot be made this
    // way.
    const std::vector<uint8_t> payload = f.payload.empty() ? linux_x64_payload() : f.payload;
    // Any layout but 2 gets the offset without a stamp, while the number itself is written
    // unchanged; a test can thus ask for an unknown layout.
    const size_t payload_offset = f.layout == 2 ? 175 : 163;
    std::vector<uint8_t> b(payload_offset + payload.size(), 0);
    put_text(b, 0, f.magic.substr(0, 8));
    put_be32(b, 8, f.revision);
    put_be32(b, 12, f.layout);
    put_be32(b, 16, f.platform);
    put_be32(b, 20, f.payload_platform.value_or(f.platform));
    // The length counts what follows the first 124 bytes. With layout 1 and the default payload of
    // 1024 bytes the package has 1187, so 1063 is written.
    put_be32(b, 24, f.body_length.value_or(static_cast<uint32_t>(b.size() - 124)));
    put_pattern(b, 28, 32 + 64);
    put_parameters(b, 124, f.parameters);
    if (f.layout == 2) put_text(b, 163, f.stamp.substr(0, 12));
    std::memcpy(b.data() + payload_offset, payload.data(), payload.size());
    return b;
}

std::vector<uint8_t> macos_universal_payload(size_t size) {
    require_size(size);
    std::vector<uint8_t> p(size, 0);
    put_be32(p, 0, 0xCAFEBABE);
    put_be32(p, 4, 2);
    const struct {
        uint32_t cpu;
        uint32_t offset;
    } slices[2] = {{0x01000007, 64}, {0x0100000C, 256}};
    for (int i = 0; i < 2; ++i) {
        // The table starts after 8 bytes and each entry takes 20, so the two lie at 8 and 28. The
        // table is big-endian, the slice headers it points to little-endian.
        const size_t entry = 8 + 20 * i;
        put_be32(p, entry, slices[i].cpu);
        put_be32(p, entry + 4, 3);
        put_be32(p, entry + 8, slices[i].offset);
        put_be32(p, entry + 12, 128);
        // The alignment is a power of two: 4 means 16 bytes, which divides both slice offsets.
        put_be32(p, entry + 16, 4);
        const size_t s = slices[i].offset;
        put_le32(p, s, 0xFEEDFACF);
        put_le32(p, s + 4, slices[i].cpu);
        put_le32(p, s + 8, 3);
        put_le32(p, s + 12, 2);           // MH_EXECUTE
        put_le32(p, s + 24, 0x00200085);  // MH_PIE among the usual flags
    }
    return p;
}

std::vector<uint8_t> windows_x64_payload(size_t size) {
    require_size(size);
    std::vector<uint8_t> p(size, 0);
    p[0] = 'M';
    p[1] = 'Z';
    const size_t pe = 128;
    put_le32(p, 60, pe);
    // The length is given because the text contains zeros; without it the string would end after
    // "PE".
    put_text(p, pe, std::string("PE\0\0", 4));
    put_le16(p, pe + 4, 0x8664);
    // The optional header starts 24 bytes after the signature's start: 4 for the signature and 20
    // for the file header. The characteristics at 94 are 70 bytes into it.
    put_le16(p, pe + 24, 0x020B);
    put_le16(p, pe + 94, 0x4160 | 0x8000);  // plus terminal-server aware
    return p;
}

std::vector<uint8_t> linux_x64_payload(size_t size, uint16_t elf_type) {
    require_size(size);
    std::vector<uint8_t> p(size, 0);
    // The values after the magic say 64-bit, little-endian and version 1; the elements not listed
    // are zero.
    const uint8_t ident[16] = {0x7F, 'E', 'L', 'F', 2, 1, 1, 0};
    std::memcpy(p.data(), ident, sizeof ident);
    put_le16(p, 16, elf_type);
    put_le16(p, 18, 62);  // EM_X86_64
    put_le32(p, 20, 1);
    put_le64(p, 24, 0x1040);  // entry
    put_le64(p, 32, 64);      // program headers right after the header
    put_le64(p, 40, 0);       // no section table
    put_le16(p, 52, 64);
    // One program header of 56 bytes, so the table ends at 64 + 56 = 120. Only its type is filled
    // in below; its other fields stay zero.
    put_le16(p, 54, 56);
    put_le16(p, 56, 1);
    put_le16(p, 58, 64);
    put_le32(p, 64, 1);  // PT_LOAD
    return p;
}

}  // namespace qvtest
