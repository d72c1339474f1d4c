#include "stream_data.h"

#include <exception>
#include <string>

#include <qpdf/Pipeline.hh>
#include <zlib.h>

namespace pdfopt {
namespace {

// Signals that a pipeline was handed more bytes than it may take.
struct CapPassed {};

// End of a qpdf pipeline that collects at most `cap` bytes (or, when not
// collecting, only counts them) and stops the producer once the cap is passed.
class CappedSink : public Pipeline {
  public:
    CappedSink(size_t cap, bool collect) : Pipeline("capped sink", nullptr), cap_(cap), collect_(collect) {}

    void write(unsigned char const* data, size_t len) override {
        if (len > cap_ - count_) {
            passed_ = true;
            count_ = cap_;
            throw CapPassed{};
        }
        count_ += len;
        if (collect_) bytes_.insert(bytes_.end(), data, data + len);
    }
    void finish() override {}

    bool passed() const { return passed_; }
    size_t count() const { return count_; }
    Bytes take() { return std::move(bytes_); }

  private:
    size_t cap_;
    bool collect_;
    size_t count_ = 0;
    bool passed_ = false;
    Bytes bytes_;
};

// Runs pipeStreamData into the sink. qpdf turns a failure of a stream read from
// the file into a false result, but lets exceptions of in-memory data through;
// both, and our own cap, end up as a false result here.
bool pipeInto(QPDFObjectHandle& stream, CappedSink& sink, int encodeFlags, qpdf_stream_decode_level_e level,
              bool* filtered) {
    bool attempted = false;
    bool ok = false;
    try {
        ok = stream.pipeStreamData(&sink, &attempted, encodeFlags, level, true, false);
    } catch (const CapPassed&) {
        ok = false;
    } catch (const std::exception&) {
        ok = false;
    }
    if (filtered != nullptr) *filtered = attempted;
    return ok && !sink.passed();
}

}  // namespace

std::optional<Bytes> readDecoded(QPDFObjectHandle stream, qpdf_stream_decode_level_e level, size_t cap) {
    CappedSink sink(cap, true);
    bool filtered = false;
    if (!pipeInto(stream, sink, 0, level, &filtered) || !filtered) return std::nullopt;
    return sink.take();
}

std::optional<size_t> decodedSize(QPDFObjectHandle stream, qpdf_stream_decode_level_e level, size_t limit) {
    CappedSink sink(limit, false);
    bool filtered = false;
    bool ok = pipeInto(stream, sink, 0, level, &filtered);
    if (sink.passed()) return limit + 1;
    if (!ok || !filtered) return std::nullopt;
    return sink.count();
}

std::optional<Bytes> readRaw(QPDFObjectHandle stream, size_t cap) {
    CappedSink sink(cap, true);
    if (!pipeInto(stream, sink, 0, qpdf_dl_none, nullptr)) return std::nullopt;
    return sink.take();
}

size_t writtenSize(QPDFObjectHandle stream, size_t limit) {
    QPDFObjectHandle filter = stream.getDict().getKey("/Filter");
    bool keptAsStored = filter.isName() && (filter.getName() == "/FlateDecode" || filter.getName() == "/Fl");
    if (!keptAsStored) {
        CappedSink sink(limit, false);
        bool filtered = false;
        bool ok = pipeInto(stream, sink, qpdf_ef_compress, qpdf_dl_generalized, &filtered);
        if (sink.passed()) return limit + 1;
        if (ok && filtered) return sink.count();
        // The writer falls back to the stored bytes when it cannot filter.
    }
    CappedSink raw(limit, false);
    pipeInto(stream, raw, 0, qpdf_dl_none, nullptr);
    return raw.passed() ? limit + 1 : raw.count();
}

Bytes flate(const uint8_t* data, size_t size) {
    if (size > std::numeric_limits<uLong>::max()) return {};
    uLongf capacity = compressBound(static_cast<uLong>(size));
    Bytes out(capacity);
    if (compress2(out.data(), &capacity, data, static_cast<uLong>(size), Z_DEFAULT_COMPRESSION) != Z_OK)
        return {};
    out.resize(capacity);
    return out;
}

}  // namespace pdfopt
