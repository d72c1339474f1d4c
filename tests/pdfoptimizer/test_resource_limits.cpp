// TorvikPDFOptimize writing onto a disk that fills up, and decoding streams that
// inflate far beyond their stored size: a failure with a message naming the file,
// never a truncated output under the final name and never a pile of memory.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <optional>

#include <zlib.h>

#include "optimizer_fixtures.h"
#include "small_disk.h"
#include "test_files.h"

using namespace pdffix;

namespace {

// About `bytes` of noise in an image the optimizer leaves alone (it carries a
// /Decode array), so the output is at least that large.
void writeIncompressiblePDF(const std::string& path, uint32_t bytes) {
    PdfBuilder b;
    const uint32_t side = 512;
    const uint32_t rows = bytes / (side * 3) + 1;
    Bytes noise(static_cast<size_t>(side) * rows * 3);
    uint32_t state = 99;
    for (auto& v : noise) {
        state = state * 1664525u + 1013904223u;
        v = static_cast<uint8_t>(state >> 24);
    }
    QPDFObjectHandle image =
        b.image(side, rows, "/DeviceRGB", 8, zlib(noise, 1), "/FlateDecode", "<< /Decode [0 1 0 1 0 1] >>");
    b.page(drawAt("N", 200, 200), {{"N", image}});
    b.write(path);
}

// A zlib stream of `count` copies of `c`, made piece by piece so the test never
// holds the inflated bytes.
Bytes deflateRepeated(char c, size_t count) {
    z_stream z{};
    if (deflateInit(&z, 9) != Z_OK) throw std::runtime_error("zlib");
    const Bytes piece(1 << 20, static_cast<uint8_t>(c));
    Bytes out(1 << 16);
    Bytes result;
    size_t left = count;
    int flush = Z_NO_FLUSH;
    do {
        if (z.avail_in == 0 && flush == Z_NO_FLUSH) {
            const size_t n = std::min(left, piece.size());
            z.next_in = const_cast<Bytef*>(piece.data());
            z.avail_in = static_cast<uInt>(n);
            left -= n;
            if (left == 0) flush = Z_FINISH;
        }
        z.next_out = out.data();
        z.avail_out = static_cast<uInt>(out.size());
        const int r = deflate(&z, flush);
        result.insert(result.end(), out.data(), out.data() + (out.size() - z.avail_out));
        if (r == Z_STREAM_END) break;
    } while (true);
    deflateEnd(&z);
    return result;
}

void setFlateData(QPDFObjectHandle stream, const Bytes& data) {
    stream.replaceStreamData(text(data), QPDFObjectHandle::newName("/FlateDecode"),
                             QPDFObjectHandle::newNull());
}

// AddressSanitizer reserves far more address space than any limit we could set.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kCanLimitAddressSpace = false;
#else
constexpr bool kCanLimitAddressSpace = true;
#endif

RunResult optimize(const std::string& in, const std::string& out, size_t memoryLimit = 0) {
    return runProgram({optimizerPath(), "144", "75", in, out}, memoryLimit);
}

}  // namespace

// Every write of the output is checked: with no room left the run fails, names
// the output, leaves an existing output as it was and no temporary file behind.
TEST(OutputDisk, FullDiskFailsWithoutTouchingTheOutput) {
    qvtest::TempDir dir;
    qvtest::SmallDisk disk(dir.file("small"), "256k");
    if (!disk.mounted()) GTEST_SKIP() << disk.reason();
    const std::string in = dir.file("in.pdf");
    writeIncompressiblePDF(in, 1 << 20);

    struct Case {
        const char* name;
        std::optional<std::string> existing;  // bytes already at the output path
    };
    for (const Case& c :
         {Case{"no output yet", std::nullopt}, Case{"an existing output", "%PDF-1.4 old\n"}}) {
        SCOPED_TRACE(c.name);
        const std::string out = disk.file("out.pdf");
        std::filesystem::remove(out);
        if (c.existing) qvtest::write_file(out, Bytes(c.existing->begin(), c.existing->end()));

        RunResult run = optimize(in, out);
        EXPECT_EQ(1, run.status) << run.out << run.err;
        EXPECT_EQ("", run.out);
        EXPECT_NE(std::string::npos, run.err.find(out)) << run.err;
        if (c.existing) {
            const Bytes now = qvtest::read_file(out);
            EXPECT_TRUE(text(now) == *c.existing) << "the output now holds " << now.size() << " bytes";
            EXPECT_EQ(std::vector<std::string>{"out.pdf"}, disk.names());
        } else {
            EXPECT_TRUE(disk.names().empty());
        }
    }
}

// Page content and forms are counted before anything parses them: one that
// inflates past the bound fails the run at once with a message naming the PDF,
// in a small fraction of the memory the inflated stream would take.
TEST(ContentBound, InflatingContentFailsTheRunNamingThePDF) {
    const size_t overLimit = (size_t{128} << 20) + 1;
    const Bytes bomb = deflateRepeated(' ', overLimit);
    const Bytes half = deflateRepeated(' ', overLimit / 2 + 1);
    struct Case {
        const char* name;
        std::function<void(PdfBuilder&)> build;
    };
    const Case cases[] = {
        {"one page content stream",
         [&](PdfBuilder& b) { setFlateData(b.page("", {}).getKey("/Contents"), bomb); }},
        {"two content streams of one page together",
         [&](PdfBuilder& b) {
             QPDFObjectHandle page = b.page("", {});
             QPDFObjectHandle second = QPDFObjectHandle::newStream(&b.pdf());
             setFlateData(page.getKey("/Contents"), half);
             setFlateData(second, half);
             QPDFObjectHandle both = QPDFObjectHandle::newArray();
             both.appendItem(page.getKey("/Contents"));
             both.appendItem(second);
             page.replaceKey("/Contents", both);
         }},
        {"a form the page draws",
         [&](PdfBuilder& b) {
             QPDFObjectHandle form = b.form("", {});
             setFlateData(form, bomb);
             b.page(drawAt("F", 100, 100), {{"F", form}});
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qvtest::TempDir dir;
        const std::string in = dir.file("bomb.pdf"), out = dir.file("out.pdf");
        PdfBuilder b;
        c.build(b);
        b.write(in);
        ASSERT_LT(qvtest::read_file(in).size(), size_t{2} << 20);

        RunResult run = optimize(in, out, kCanLimitAddressSpace ? size_t{192} << 20 : 0);
        EXPECT_EQ(1, run.status) << run.out << run.err;
        EXPECT_EQ("", run.out);
        EXPECT_NE(std::string::npos, run.err.find(in)) << run.err;
        EXPECT_NE(std::string::npos, run.err.find("decodes to more than 134217728 bytes")) << run.err;
        EXPECT_FALSE(std::filesystem::exists(out));
    }
}

// Running out of memory under the caller's address-space limit ends the run with
// a message that names the PDF, not a bare exception text.
TEST(ContentBound, OutOfMemoryNamesThePDF) {
    if (!kCanLimitAddressSpace) GTEST_SKIP() << "no address-space limit under AddressSanitizer";
    qvtest::TempDir dir;
    const std::string in = dir.file("heavy.pdf"), out = dir.file("out.pdf");
    PdfBuilder b;
    // Within the content bound, but far more than the limit below lets qpdf hold.
    setFlateData(b.page("", {}).getKey("/Contents"), deflateRepeated(' ', size_t{120} << 20));
    b.write(in);

    RunResult run = optimize(in, out, size_t{300} << 20);
    EXPECT_EQ(1, run.status) << run.out << run.err;
    // qpdf may warn first; the run's own last word names the PDF.
    const std::string last = in + ": not enough memory to optimize this PDF\n";
    EXPECT_TRUE(run.err.ends_with(last)) << run.err;
    EXPECT_EQ(std::string::npos, run.err.find("\nstd::bad_alloc")) << run.err;
    EXPECT_FALSE(std::filesystem::exists(out));
}
