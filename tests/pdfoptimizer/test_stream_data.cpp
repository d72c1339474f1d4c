// Capped reads and the written size of streams, checked against qpdf's writer.
#include <gtest/gtest.h>

#include "optimizer_fixtures.h"
#include "stream_data.h"
#include "test_files.h"

using namespace pdffix;

// Builds small image streams and compares the size predicted for each with the /Length in a file
// qpdf really wrote, then probes the byte caps of decoded and raw reads. Predictions are taken
// before the file is written, so the written file is an independent check. A cap is inclusive, and
// a read that would pass it gives nothing rather than a shortened result.
TEST(StreamData, WrittenSizeIsWhatTheWriterStores) {
    PdfBuilder b;
    const Bytes flat(20000, 'a');
    std::string hex;
    for (int i = 0; i < 3000; ++i) hex += "4142";
    hex += ">";
    // The last entry decodes to 128 bytes: 0x81 is 129, which repeats 'x' 257 - 129 times, and
    // 0x80 ends the data.
    std::vector<QPDFObjectHandle> streams = {
        b.image(100, 200, "/DeviceGray", 8, flat),                             // unfiltered: compressed
        b.image(100, 200, "/DeviceGray", 8, zlib(flat, 0), "/FlateDecode"),    // Flate: kept as stored
        b.image(100, 200, "/DeviceGray", 8, zlib(flat, 0), "[/FlateDecode]"),  // Flate in an array: redone
        b.image(100, 30, "/DeviceGray", 8, Bytes(hex.begin(), hex.end()), "/ASCIIHexDecode"),
        b.image(100, 30, "/DeviceGray", 8, Bytes(hex.begin(), hex.end()), "[/ASCIIHexDecode /DCTDecode]"),
        b.image(10, 10, "/DeviceGray", 8, Bytes{0x81, 'x', 0x80}, "/RunLengthDecode"),
    };
    std::vector<size_t> predicted;
    for (auto& s : streams) predicted.push_back(pdfopt::writtenSize(s));
    // The writer drops objects that nothing refers to, so this catalog key keeps the streams in
    // the file, in the order of the predictions.
    b.pdf().getRoot().replaceKey("/QVStreams", QPDFObjectHandle::newArray(streams));

    qvtest::TempDir dir;
    b.write(dir.file("out.pdf"));
    QPDF written;
    written.processFile(dir.file("out.pdf").c_str());
    QPDFObjectHandle list = written.getRoot().getKey("/QVStreams");
    for (size_t i = 0; i < streams.size(); ++i) {
        EXPECT_EQ(predicted[i],
                  static_cast<size_t>(
                      list.getArrayItem(static_cast<int>(i)).getDict().getKey("/Length").getIntValue()))
            << i;
    }
    EXPECT_LT(predicted[0], 200u);
    // 20000 bytes in one stored block, plus 2 of zlib header, 5 of block header and 4 of checksum.
    EXPECT_EQ(20011u, predicted[1]);

    // Counting stops past the limit.
    EXPECT_EQ(101u, pdfopt::writtenSize(streams[1], 100));
}

TEST(StreamData, DecodedReadsStopAtTheCap) {
    PdfBuilder b;
    QPDFObjectHandle bomb = b.image(10, 10, "/DeviceGray", 8, zlib(Bytes(50'000'000, 0), 1), "/FlateDecode");
    EXPECT_FALSE(pdfopt::readDecoded(bomb, qpdf_dl_all, 100));
    std::optional<Bytes> all = pdfopt::readDecoded(bomb, qpdf_dl_all, 50'000'000);
    ASSERT_TRUE(all);
    EXPECT_EQ(50'000'000u, all->size());

    // Filters beyond the level, and damaged data, give nothing.
    QPDFObjectHandle jpx = b.image(10, 10, "/DeviceGray", 8, Bytes(20, 1), "/JPXDecode");
    EXPECT_FALSE(pdfopt::readDecoded(jpx, qpdf_dl_all, 1000));
    QPDFObjectHandle jpeg = b.image(10, 10, "/DeviceGray", 8, Bytes(20, 1), "/DCTDecode");
    EXPECT_FALSE(pdfopt::readDecoded(jpeg, qpdf_dl_all, 1000));
    EXPECT_FALSE(pdfopt::readDecoded(jpeg, qpdf_dl_generalized, 1000));
    // A raw read needs no decodable data: the 20 stored bytes fit a cap of 20 exactly and miss one
    // of 19.
    ASSERT_TRUE(pdfopt::readRaw(jpeg, 20));
    EXPECT_FALSE(pdfopt::readRaw(jpeg, 19));
}
