// Reading and sizing stream data without trusting what a stream claims.
//
// Every read of image data goes through a pipeline that refuses to hold more
// than a given number of bytes, so a small stream that inflates to gigabytes
// costs no more memory than the image it pretends to be.
#ifndef PDFOPT_STREAM_DATA_H
#define PDFOPT_STREAM_DATA_H

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include <qpdf/Constants.h>
#include <qpdf/QPDFObjectHandle.hh>

namespace pdfopt {

using Bytes = std::vector<uint8_t>;

// The stream's data with every filter of `level` decoded, or none when a filter
// is beyond that level, the data cannot be decoded, or it would exceed `cap`
// bytes. Decoding stops as soon as the cap is passed. Never throws for bad data.
std::optional<Bytes> readDecoded(QPDFObjectHandle stream, qpdf_stream_decode_level_e level, size_t cap);

// The number of bytes the stream's data decodes to at `level`, counted without
// keeping them; limit + 1 once more than `limit` come out, and none when the
// data cannot be decoded at that level.
std::optional<size_t> decodedSize(QPDFObjectHandle stream, qpdf_stream_decode_level_e level, size_t limit);

// The stored (still encoded) bytes, or none when they exceed `cap` or cannot be read.
std::optional<Bytes> readRaw(QPDFObjectHandle stream, size_t cap);

// The number of bytes the stream will occupy in the output: QPDFWriter, with its
// default settings, keeps streams stored with /FlateDecode alone as they are and
// decodes every other stream it can at the generalized level and compresses it
// with Flate. Counting stops once `limit` is passed; the result is then limit + 1.
size_t writtenSize(QPDFObjectHandle stream, size_t limit = std::numeric_limits<size_t>::max() - 1);

// zlib stream (header and checksum, as /FlateDecode expects) at the default
// level; empty on any zlib error.
Bytes flate(const uint8_t* data, size_t size);
inline Bytes flate(const Bytes& data) {
    return flate(data.data(), data.size());
}

}  // namespace pdfopt

#endif
