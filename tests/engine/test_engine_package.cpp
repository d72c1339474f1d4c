// Engine packages and the executable checks of their payloads.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "engine_files.h"
#include "engine_internal.h"

using qvtest::engine_package_bytes;
using qvtest::EnginePackageFields;
using qvtest::put_be32;
using qvtest::put_le16;
using qvtest::put_le32;
using qvtest::put_le64;

namespace {

// Result of one parse call, including what a refused call leaves behind. A revision of 0 means
// refusal, so the remaining fields then still hold the markers set beforehand, which untouched
// compares.
struct Parsed {
    uint32_t revision = 0;
    QVStrategy parameters{};
    // Marker value that untouched repeats; the accepted packages in these tests give 163 or 175
    // instead.
    size_t offset = 12345;
    std::string label;
};

// Calls the parser with every output prefilled: 0xEE in the parameter bytes, 12345 in the offset
// and '#' in the label. Keep these fills in step with untouched, or refused packages will be
// reported as having written output.
Parsed parse(const std::vector<uint8_t>& b, QVPlatform platform, size_t label_size = 48) {
    Parsed p;
    std::memset(&p.parameters, 0xEE, sizeof p.parameters);
    // The buffer holds one char more than the parser is told about. That spare place takes the
    // terminator below, so the label can be read as a string even when nothing was written or
    // label_size is 0.
    std::vector<char> label(label_size + 1, '#');
    p.revision = qv_parse_engine_package(b.data(), b.size(), platform, &p.parameters, &p.offset, label.data(),
                                         label_size);
    label.back() = 0;
    p.label = label.data();
    return p;
}

// Sets only platform, layout and payload; revision, parameters and stamp keep the defaults of
// EnginePackageFields. Tests that expect revision 1 and V1.0.0 from such a package depend on those
// defaults.
std::vector<uint8_t> package_for(QVPlatform platform, std::vector<uint8_t> payload, uint32_t layout = 1) {
    EnginePackageFields f;
    f.platform = platform;
    f.layout = layout;
    f.payload = std::move(payload);
    return engine_package_bytes(f);
}

// One byte shorter, with the body length still matching.
std::vector<uint8_t> shortened(std::vector<uint8_t> b) {
    b.pop_back();
    // The big-endian body length at byte 24 counts what follows the first 124 bytes. Cutting 675
    // bytes to 674 changes it from 551 to 550; left at 551, the package would break the length
    // rule as well and the case would no longer isolate the minimum size.
    put_be32(b, 24, static_cast<uint32_t>(b.size() - 124));
    return b;
}

// Rebuilds the markers of parse and compares all three outputs with them. With a label_size of 0
// the label is an empty string, which also counts as free of other characters.
bool untouched(const Parsed& p) {
    QVStrategy marker;
    std::memset(&marker, 0xEE, sizeof marker);
    // The comparison covers the whole struct with its padding, which works because both sides were
    // filled by memset rather than field by field.
    return std::memcmp(&marker, &p.parameters, sizeof marker) == 0 && p.offset == 12345 &&
           p.label.find_first_not_of('#') == std::string::npos;
}

}  // namespace

// Each payload goes through both layouts with the same fields, so the second half differs only by
// the stamp: the payload offset and the label change while the revision stays.
TEST(EnginePackage, ValidPackagesOfEveryPlatformAndLayout) {
    struct Case {
        QVPlatform platform;
        std::vector<uint8_t> payload;
    } cases[] = {
        {QV_PLATFORM_MACOS_UNIVERSAL, qvtest::macos_universal_payload()},
        {QV_PLATFORM_WINDOWS_X64, qvtest::windows_x64_payload()},
        {QV_PLATFORM_LINUX_X64, qvtest::linux_x64_payload(1024, 3)},
        {QV_PLATFORM_LINUX_X64, qvtest::linux_x64_payload(1024, 2)},
    };
    for (const auto& c : cases) {
        EnginePackageFields f;
        f.platform = c.platform;
        f.payload = c.payload;
        f.revision = 23;
        // parse fills the parameters with 0xEE, so reading 1 back shows that the parser wrote this
        // value.
        f.parameters.jpeg_full_chroma_first[0] = 1;
        auto plain = parse(engine_package_bytes(f), c.platform);
        EXPECT_EQ(23u, plain.revision) << c.platform;
        EXPECT_EQ(163u, plain.offset);
        EXPECT_EQ("V1.2.2", plain.label);
        EXPECT_EQ(1, plain.parameters.jpeg_full_chroma_first[0]);

        f.layout = 2;
        f.stamp = "202701311530";
        auto stamped = parse(engine_package_bytes(f), c.platform);
        EXPECT_EQ(23u, stamped.revision) << c.platform;
        // The stamp's 12 characters sit before the payload: 163 + 12 = 175. The label gets the
        // same digits, split into eight and four.
        EXPECT_EQ(175u, stamped.offset);
        EXPECT_EQ("V1.2.2.20270131.1530", stamped.label);
    }
}

TEST(EnginePackage, SmallestPackagesAndRevisionOneHasNoBuiltInStamp) {
    // 163 + 512 and 175 + 512 bytes are the smallest accepted.
    auto plain =
        parse(package_for(QV_PLATFORM_LINUX_X64, qvtest::linux_x64_payload(512)), QV_PLATFORM_LINUX_X64);
    EXPECT_EQ(1u, plain.revision);
    EXPECT_EQ("V1.0.0", plain.label) << "the built-in stamp belongs to strategy files only";
    auto stamped =
        parse(package_for(QV_PLATFORM_LINUX_X64, qvtest::linux_x64_payload(512), 2), QV_PLATFORM_LINUX_X64);
    // No stamp is set here, so the digits expected in the label are the default of
    // EnginePackageFields.
    EXPECT_EQ(1u, stamped.revision);
    EXPECT_EQ("V1.0.0.20261202.1958", stamped.label);
}

// Checks a real linked executable instead of a built payload. It needs a Linux x86-64 build with
// /proc mounted, because the running program is its own input.
TEST(EnginePackage, ThisTestProgramIsALinuxPayload) {
    std::ifstream in("/proc/self/exe", std::ios::binary);
    // The extra parentheses around the first iterator keep this from being read as a function
    // declaration.
    std::vector<uint8_t> self((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A failed open yields an empty vector, so this stops the test before the checks run on no
    // data.
    ASSERT_GT(self.size(), 512u);
    EXPECT_TRUE(check_linux_x64(self.data(), self.size()));
    EXPECT_FALSE(check_windows_x64(self.data(), self.size()));
    EXPECT_FALSE(check_universal_macos(self.data(), self.size()));
    // The public form of the same test, used on executables already written out.
    EXPECT_TRUE(qv_check_engine_executable(self.data(), self.size(), QV_PLATFORM_LINUX_X64));
    EXPECT_FALSE(qv_check_engine_executable(self.data(), self.size(), QV_PLATFORM_WINDOWS_X64));
    EXPECT_FALSE(qv_check_engine_executable(self.data(), self.size(), 4));
    // An ELF64 header takes 64 bytes, so 63 is one byte too few.
    EXPECT_FALSE(qv_check_engine_executable(self.data(), 63, QV_PLATFORM_LINUX_X64));
    EXPECT_FALSE(qv_check_engine_executable(nullptr, self.size(), QV_PLATFORM_LINUX_X64));
}

// One row of the refusal table. The platform is the one asked of the parser, which may differ from
// the one written in the package; label_size is the capacity the parser is told.
struct RefusedPackage {
    const char* reason;
    std::vector<uint8_t> bytes;
    QVPlatform platform = QV_PLATFORM_LINUX_X64;
    size_t label_size = 48;
};

// Each row starts from a package that would be accepted and breaks it in one respect, so a refusal
// points at the rule named in the reason. When adding a row, keep all other rules satisfied, or it
// may pass on account of a different check.
TEST(EnginePackage, EachBrokenRuleRefusesThePackage) {
    auto with = [](std::function<void(EnginePackageFields&)> edit) {
        EnginePackageFields f;
        edit(f);
        return engine_package_bytes(f);
    };
    // A valid package for the platform with one byte edit inside its payload.
    auto edited = [](QVPlatform platform, std::function<void(std::vector<uint8_t>&)> edit) {
        std::vector<uint8_t> payload = platform == QV_PLATFORM_MACOS_UNIVERSAL
                                           ? qvtest::macos_universal_payload()
                                       : platform == QV_PLATFORM_WINDOWS_X64 ? qvtest::windows_x64_payload()
                                                                             : qvtest::linux_x64_payload();
        // The edit comes before packaging, so the frame is built around the changed payload and
        // the refusal has to come from the payload check.
        edit(payload);
        return package_for(platform, payload);
    };
    auto stamped = [&](const char* stamp) {
        return with([=](auto& f) {
            f.layout = 2;
            f.stamp = stamp;
        });
    };
    const auto mac = QV_PLATFORM_MACOS_UNIVERSAL;
    const auto win = QV_PLATFORM_WINDOWS_X64;
    const auto elf = QV_PLATFORM_LINUX_X64;
    // 25165824 is 24 MiB. Taking off the 163 bytes ahead of the payload and adding one makes the
    // whole package exactly one byte too long.
    std::vector<uint8_t> too_long = package_for(elf, qvtest::linux_x64_payload(25165824 - 163 + 1));

    // Many values sit one step past a limit. The fat table ends at 8 + 2 * 20 = 48, so a slice at
    // 47 overlaps it; a PE offset of 1024 - 97 = 927 exceeds 1024 - 98 = 926. The ELF offset ~0ull
    // - 10 plus a 56-byte program header wraps to 45, which would look in range if simply added.
    // V1.0.0 needs 7 bytes with its terminator and the stamped label 21, hence the buffers of 6
    // and 20.
    const std::vector<RefusedPackage> cases = {
        // Frame.
        {"674 bytes", shortened(package_for(elf, qvtest::linux_x64_payload(512)))},
        {"24 MiB and one byte", too_long},
        {"magic", with([](auto& f) { f.magic = "TRVENG02"; })},
        {"platform field differs", with([](auto& f) {
             // The parser is asked for platform 3, so the payload's field agrees with the request
             // and only the frame's field differs.
             f.platform = 2;
             f.payload_platform = 3;
         })},
        {"payload platform differs", with([](auto& f) { f.payload_platform = 1; })},
        {"body length one more", with([](auto& f) { f.body_length = 1024 + 163 - 124 + 1; })},
        {"body length one less", with([](auto& f) { f.body_length = 1024 + 163 - 124 - 1; })},
        {"body length is the total", with([](auto& f) { f.body_length = 1024 + 163; })},
        {"layout 0", with([](auto& f) { f.layout = 0; })},
        {"layout 3", with([](auto& f) { f.layout = 3; })},
        {"layout 2 of 686 bytes", shortened(package_for(elf, qvtest::linux_x64_payload(512), 2))},
        {"stamp 29 Feb 2026", stamped("202602291200")},
        {"stamp year 2025", stamped("202512312359")},
        {"stamp hour 24", stamped("202601012400")},
        {"stamp with a space", stamped("20260101 200")},
        // Platforms other than the three.
        {"platform 0", with([](auto& f) { f.platform = 0; }), 0},
        {"platform 4", with([](auto& f) { f.platform = 4; }), 4},
        {"Linux payload asked as macOS", with([](auto& f) { f.platform = 1; }), mac},
        {"Linux payload asked as Windows", with([](auto& f) { f.platform = 2; }), win},
        // Universal macOS.
        {"fat magic", edited(mac, [](auto& p) { put_be32(p, 0, 0xCAFEBABF); }), mac},
        {"three architectures", edited(mac, [](auto& p) { put_be32(p, 4, 3); }), mac},
        {"one architecture", edited(mac, [](auto& p) { put_be32(p, 4, 1); }), mac},
        {"two x86-64 slices",
         edited(mac,
                [](auto& p) {
                    // The processor type is changed in the big-endian table entry and in the
                    // little-endian header of the slice at 256. Both still agree, so what remains
                    // wrong is the repeated architecture, not a mismatch between entry and slice.
                    put_be32(p, 28, 0x01000007);
                    put_le32(p, 260, 0x01000007);
                }),
         mac},
        {"two arm64 slices",
         edited(mac,
                [](auto& p) {
                    // The mirror case: the first entry and its slice at 64 both become arm64, like
                    // the second.
                    put_be32(p, 8, 0x0100000C);
                    put_le32(p, 68, 0x0100000C);
                }),
         mac},
        {"slice is a library", edited(mac, [](auto& p) { put_le32(p, 256 + 12, 6); }), mac},
        {"slice not position-independent", edited(mac, [](auto& p) { put_le32(p, 64 + 24, 0x85); }), mac},
        {"slice cpu differs from its entry", edited(mac, [](auto& p) { put_le32(p, 64 + 4, 0x01000008); }),
         mac},
        {"slice is 32-bit Mach-O", edited(mac, [](auto& p) { put_le32(p, 64, 0xFEEDFACE); }), mac},
        {"slice inside the fat table", edited(mac, [](auto& p) { put_be32(p, 16, 47); }), mac},
        {"slice offset past the end", edited(mac, [](auto& p) { put_be32(p, 36, 1025); }), mac},
        {"slice size past the end", edited(mac, [](auto& p) { put_be32(p, 40, 1024 - 256 + 1); }), mac},
        {"slice smaller than a header", edited(mac, [](auto& p) { put_be32(p, 20, 31); }), mac},
        {"slice offset near 4 GiB", edited(mac, [](auto& p) { put_be32(p, 16, 0xFFFFFFF0); }), mac},
        // Windows x64.
        {"no MZ", edited(win, [](auto& p) { p[1] = 'X'; }), win},
        {"PE offset below 64", edited(win, [](auto& p) { put_le32(p, 60, 63); }), win},
        {"PE offset past length - 98", edited(win, [](auto& p) { put_le32(p, 60, 1024 - 97); }), win},
        {"PE offset near 4 GiB", edited(win, [](auto& p) { put_le32(p, 60, 0xFFFFFFFF); }), win},
        {"PE signature", edited(win, [](auto& p) { p[128 + 2] = 1; }), win},
        {"machine i386", edited(win, [](auto& p) { put_le16(p, 128 + 4, 0x014C); }), win},
        {"PE32 optional header", edited(win, [](auto& p) { put_le16(p, 128 + 24, 0x010B); }), win},
        {"no control-flow guard", edited(win, [](auto& p) { put_le16(p, 128 + 94, 0x0160); }), win},
        {"no high-entropy address space", edited(win, [](auto& p) { put_le16(p, 128 + 94, 0x4140); }), win},
        // Linux x86-64.
        {"ELF magic", edited(elf, [](auto& p) { p[1] = 'e'; }), elf},
        {"ELF32", edited(elf, [](auto& p) { p[4] = 1; }), elf},
        {"big-endian ELF", edited(elf, [](auto& p) { p[5] = 2; }), elf},
        {"ELF ident version", edited(elf, [](auto& p) { p[6] = 0; }), elf},
        {"relocatable object", edited(elf, [](auto& p) { put_le16(p, 16, 1); }), elf},
        {"core file", edited(elf, [](auto& p) { put_le16(p, 16, 4); }), elf},
        {"aarch64", edited(elf, [](auto& p) { put_le16(p, 18, 183); }), elf},
        {"ELF version 0", edited(elf, [](auto& p) { put_le32(p, 20, 0); }), elf},
        {"header size 52", edited(elf, [](auto& p) { put_le16(p, 52, 52); }), elf},
        {"no program headers", edited(elf, [](auto& p) { put_le16(p, 56, 0); }), elf},
        {"program header size 32", edited(elf, [](auto& p) { put_le16(p, 54, 32); }), elf},
        {"program headers inside the ELF header", edited(elf, [](auto& p) { put_le64(p, 32, 8); }), elf},
        {"program headers past the end", edited(elf, [](auto& p) { put_le64(p, 32, 1024 - 55); }), elf},
        {"program header table wraps", edited(elf, [](auto& p) { put_le64(p, 32, ~0ull - 10); }), elf},
        {"section headers past the end",
         edited(elf,
                [](auto& p) {
                    // A 64-byte section header starting at 961 would end at 1025, one byte past
                    // the 1024-byte payload.
                    put_le64(p, 40, 1024 - 63);
                    put_le16(p, 60, 1);
                }),
         elf},
        {"section header size 40",
         edited(elf,
                [](auto& p) {
                    // Two entries from 512 end at 592 with 40-byte entries, or at 640 with 64-byte
                    // ones. Both fit in 1024 bytes, so the entry size alone is wrong; 40 is the
                    // size used by 32-bit ELF.
                    put_le64(p, 40, 512);
                    put_le16(p, 60, 2);
                    put_le16(p, 58, 40);
                }),
         elf},
        // Parameters, revision and label.
        {"jpeg ladder ends in 99", with([](auto& f) { f.parameters.jpeg_fine[4] = 99; })},
        {"gray levels equal", with([](auto& f) { f.parameters.gray_balanced[1] = 5; })},
        {"revision 0", with([](auto& f) { f.revision = 0; })},
        {"label buffer of 6 for V1.0.0", engine_package_bytes(), elf, 6},
        {"label buffer of size 0", engine_package_bytes(), elf, 0},
        {"stamped label in 20 bytes", stamped("202612021958"), elf, 20},
    };
    for (const auto& c : cases) {
        // An empty package would be refused too, but not for the reason the row names.
        ASSERT_FALSE(c.bytes.empty()) << c.reason;
        auto p = parse(c.bytes, c.platform, c.label_size);
        EXPECT_EQ(0u, p.revision) << c.reason;
        // A refusal must leave the outputs alone, also when the fault is found late, as with a
        // label buffer that is too small.
        EXPECT_TRUE(untouched(p)) << c.reason << ": output written";
    }
}

TEST(EnginePackage, NullArgumentsAreRefused) {
    auto b = engine_package_bytes();
    QVStrategy s;
    size_t offset = 0;
    char label[48];
    const auto elf = QV_PLATFORM_LINUX_X64;
    // The accepted call comes first to prove the arguments good, so each 0 below is due to the one
    // argument that was replaced.
    EXPECT_EQ(1u, qv_parse_engine_package(b.data(), b.size(), elf, &s, &offset, label, sizeof label));
    EXPECT_EQ(0u, qv_parse_engine_package(nullptr, b.size(), elf, &s, &offset, label, sizeof label));
    EXPECT_EQ(0u, qv_parse_engine_package(b.data(), b.size(), elf, nullptr, &offset, label, sizeof label));
    EXPECT_EQ(0u, qv_parse_engine_package(b.data(), b.size(), elf, &s, nullptr, label, sizeof label));
    // The size stays 48 here, so the refusal comes from the null pointer and not from a lack of
    // room.
    EXPECT_EQ(0u, qv_parse_engine_package(b.data(), b.size(), elf, &s, &offset, nullptr, sizeof label));
    EXPECT_EQ(0u, qv_parse_engine_package(b.data(), b.size(), -1, &s, &offset, label, sizeof label));
}

// Cuts valid payloads to each tested length and expects acceptance to begin at a fixed size per
// platform. Steps of 7 hit 119 and 511, the last refused lengths for Linux and Windows; for macOS
// the change falls between 378 and 385.
TEST(EnginePackage, PayloadChecksStayInsideShortInputs) {
    // Short buffers sized exactly: an out-of-bounds read shows under the address sanitizer.
    for (size_t n = 0; n < 600; n += 7) {
        std::vector<uint8_t> mac = qvtest::macos_universal_payload(), win = qvtest::windows_x64_payload(),
                             elf = qvtest::linux_x64_payload();
        // Each prefix is copied into its own allocation; passing the full payload with a smaller n
        // would leave readable bytes behind the end and hide an overrun.
        std::vector<uint8_t> a(mac.begin(), mac.begin() + n), b(win.begin(), win.begin() + n),
            c(elf.begin(), elf.begin() + n);
        EXPECT_EQ(n >= 384, check_universal_macos(a.data(), n)) << n;
        // The header fields alone would fit from 128 + 98 = 226 bytes, yet lengths up to 511 are
        // still expected to fail.
        EXPECT_EQ(n >= 512, check_windows_x64(b.data(), n)) << n;
        // 120 bytes are the 64-byte ELF header plus one 56-byte program header.
        EXPECT_EQ(n >= 120, check_linux_x64(c.data(), n)) << n;
    }
}
