// Files cut short are damaged, not images with a black or gray remainder; and a
// file longer than the memory budget is refused before it is read.
#include <gtest/gtest.h>
#include <stdio.h>
#include <jpeglib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>

#include "engine_internal.h"
#include "image_source.h"
#include "test_files.h"

using namespace qvtest;

namespace {

std::vector<uint8_t> cut(const std::vector<uint8_t>& bytes, size_t drop) {
    return std::vector<uint8_t>(bytes.begin(), bytes.end() - static_cast<long>(drop));
}

QVDecodeStatus decode(const TempDir& dir, const std::vector<uint8_t>& bytes, const char* uti) {
    const std::string path = dir.file("input");
    write_file(path, bytes);
    QVImage image = {nullptr, 0, 0};
    QVDecodeStatus status = qv_decode_file(path.c_str(), uti, &image);
    qv_free(image.rgba);
    return status;
}

// A BMP header alone that declares a large picture: the file holds no pixel at all.
std::vector<uint8_t> bmp_header_only(uint32_t w, uint32_t h) {
    std::vector<uint8_t> one = bmp_bytes(gradient_rgba(4, 4), 4, 4);
    std::vector<uint8_t> head(one.begin(), one.begin() + 54);
    auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) head[at + i] = uint8_t(v >> (8 * i));
    };
    put32(18, w);
    put32(22, h);
    return head;
}

// An 8-bit RGB PSD whose composite is stored with PackBits: every row one literal run.
std::vector<uint8_t> psd_rle_bytes(const std::vector<uint8_t>& rgba, uint32_t w, uint32_t h) {
    std::vector<uint8_t> out = {'8', 'B', 'P', 'S', 0, 1, 0, 0, 0, 0, 0, 0};
    auto be16 = [&](uint32_t v) { out.insert(out.end(), {uint8_t(v >> 8), uint8_t(v)}); };
    auto be32 = [&](uint32_t v) {
        be16(v >> 16);
        be16(v & 0xFFFF);
    };
    be16(3);
    be32(h);
    be32(w);
    be16(8);
    be16(3);
    be32(0);  // colour mode data
    be32(0);  // image resources
    be32(0);  // layer and mask information
    be16(1);  // PackBits
    for (uint32_t i = 0; i < 3 * h; ++i) be16(w + 1);
    for (int c = 0; c < 3; ++c) {
        for (uint32_t y = 0; y < h; ++y) {
            out.push_back(uint8_t(w - 1));  // a literal run of w bytes
            for (uint32_t x = 0; x < w; ++x) out.push_back(rgba[(size_t(y) * w + x) * 4 + size_t(c)]);
        }
    }
    return out;
}

std::vector<uint8_t> progressive_jpeg(const std::vector<uint8_t>& rgb, uint32_t w, uint32_t h) {
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &buffer, &size);
    c.image_width = w;
    c.image_height = h;
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 90, TRUE);
    jpeg_simple_progression(&c);
    jpeg_start_compress(&c, TRUE);
    while (c.next_scanline < h) {
        JSAMPROW row = const_cast<JSAMPROW>(&rgb[size_t(c.next_scanline) * w * 3]);
        jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    std::vector<uint8_t> out(buffer, buffer + size);
    jpeg_destroy_compress(&c);
    free(buffer);
    return out;
}

// The last `tail` bytes of the file dropped, then an end-of-image marker added, so
// that the file still ends as a whole JPEG does.
std::vector<uint8_t> cut_with_end_marker(const std::vector<uint8_t>& jpeg, size_t tail) {
    std::vector<uint8_t> v = cut(jpeg, tail);
    v.insert(v.end(), {0xFF, 0xD9});
    return v;
}

}  // namespace

TEST(DecodeTruncated, FilesCutShortAreDamaged) {
    TempDir dir;
    const uint32_t w = 47, h = 40;  // 141 bytes a BMP row, padded to 144
    const auto rgba = gradient_rgba(w, h);
    const auto bmp = bmp_bytes(rgba, w, h);
    const auto psd = psd_bytes(rgba, w, h, false);
    const auto psdRLE = psd_rle_bytes(rgba, w, h);
    const auto jpeg = jpeg_bytes(rgb_of(grainy_rgba(64, 64)), 64, 64, 3);
    const auto progressive = progressive_jpeg(rgb_of(grainy_rgba(64, 64)), 64, 64);

    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* uti;
        QVDecodeStatus expected;
    };
    const Case cases[] = {
        {"whole BMP", bmp, "com.microsoft.bmp", QV_DECODE_OK},
        {"BMP without its last row's padding", cut(bmp, 3), "com.microsoft.bmp", QV_DECODE_OK},
        {"BMP missing a pixel of its last row", cut(bmp, 4), "com.microsoft.bmp", QV_DECODE_FAILED},
        {"BMP missing half its rows", cut(bmp, bmp.size() / 2), "com.microsoft.bmp", QV_DECODE_FAILED},
        {"54-byte BMP declaring 4000 x 3000", bmp_header_only(4000, 3000), "com.microsoft.bmp",
         QV_DECODE_FAILED},
        {"top-down BMP header declaring 14661 x 5888", bmp_header_only(14661, uint32_t(-5888)),
         "com.microsoft.bmp", QV_DECODE_FAILED},
        {"whole PSD", psd, "com.adobe.photoshop-image", QV_DECODE_OK},
        {"PSD missing its last byte", cut(psd, 1), "com.adobe.photoshop-image", QV_DECODE_FAILED},
        {"PSD missing its last channel", cut(psd, size_t(w) * h), "com.adobe.photoshop-image",
         QV_DECODE_FAILED},
        {"whole PackBits PSD", psdRLE, "com.adobe.photoshop-image", QV_DECODE_OK},
        {"PackBits PSD missing its last byte", cut(psdRLE, 1), "com.adobe.photoshop-image", QV_DECODE_FAILED},
        {"whole JPEG", jpeg, "public.jpeg", QV_DECODE_OK},
        {"JPEG without its end marker only", cut(jpeg, 2), "public.jpeg", QV_DECODE_OK},
        {"JPEG cut in its scan", cut(jpeg, jpeg.size() / 2), "public.jpeg", QV_DECODE_FAILED},
        {"JPEG cut in its scan, end marker added", cut_with_end_marker(jpeg, jpeg.size() / 3), "public.jpeg",
         QV_DECODE_FAILED},
        {"whole progressive JPEG", progressive, "public.jpeg", QV_DECODE_OK},
        {"progressive JPEG cut in a scan", cut(progressive, progressive.size() / 3), "public.jpeg",
         QV_DECODE_FAILED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.expected, decode(dir, c.bytes, c.uti));
        // The image source tells an incomplete image apart without decoding it whole.
        auto source = qv::ImageSource::open_memory(c.bytes.data(), c.bytes.size());
        ASSERT_NE(source, nullptr);
        EXPECT_EQ(c.expected == QV_DECODE_OK, source->is_complete(0));
    }
}

TEST(DecodeTruncated, FileLongerThanTheLimitIsRefusedUnread) {
    TempDir dir;
    const std::string path = dir.file("big.png");
    write_file(path, png_bytes(gradient_rgba(32, 32), 32, 32));
    qv::OpenStatus status = qv::OpenStatus::Ok;
    const uint64_t size = read_file(path).size();
    EXPECT_EQ(nullptr, qv::ImageSource::open_file(path, &status, size - 1));
    EXPECT_EQ(qv::OpenStatus::TooLarge, status);
    EXPECT_NE(nullptr, qv::ImageSource::open_file(path, &status, size));
    EXPECT_EQ(qv::OpenStatus::Ok, status);
}

// A sparse file one byte longer than the memory budget, with a PNG signature:
// qv_decode_file answers "too large" without reading it. The decode runs in a
// child under an address-space limit, so that reading it could not take the
// machine's memory.
TEST(DecodeTruncated, FileLongerThanTheBudgetIsTooLarge) {
    TempDir dir;
    const std::string path = dir.file("sparse.png");
    const uint64_t length = qv::default_max_file_bytes() + 1;
    {
        std::vector<uint8_t> head = png_bytes(gradient_rgba(8, 8), 8, 8);
        write_file(path, head);
        if (truncate(path.c_str(), static_cast<off_t>(length)) != 0)
            GTEST_SKIP() << "no sparse file of " << length << " bytes here: " << std::strerror(errno);
    }
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
#if !defined(__SANITIZE_ADDRESS__)
        struct rlimit limit = {rlim_t{1} << 30, rlim_t{1} << 30};
        setrlimit(RLIMIT_AS, &limit);
#endif
        QVImage image = {nullptr, 0, 0};
        _exit(qv_decode_file(path.c_str(), "public.png", &image));
    }
    int wait = 0;
    ASSERT_EQ(pid, waitpid(pid, &wait, 0));
    ASSERT_TRUE(WIFEXITED(wait));
    EXPECT_EQ(QV_DECODE_TOO_LARGE, WEXITSTATUS(wait));
}
