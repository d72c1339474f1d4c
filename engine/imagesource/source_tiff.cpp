// TIFF through libtiff, read from memory: one image a directory, the orientation
// tag applied by the shared transform (libtiff is told the pixels are stored top
// left, so it hands them over as stored), the ICC profile converted to sRGB.
#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstring>

#include "source_internal.h"

namespace qv {

namespace {

// libtiff allocates no single block beyond this (strip and tile buffers, tag data).
constexpr tmsize_t kMaxSingleAlloc = tmsize_t(1) << 30;

// A read cursor over bytes owned elsewhere. libtiff gets its address as the opaque handle, so both
// this struct and the bytes must outlive the open TIFF.
struct MemoryFile {
    const uint8_t* data;
    uint64_t size;
    uint64_t pos;
};

tmsize_t mem_read(thandle_t h, void* buf, tmsize_t n) {
    auto* f = static_cast<MemoryFile*>(h);
    // A seek may leave pos beyond size, so this test must come before the subtraction below, which
    // would otherwise wrap to a huge count. With size 100 and pos 90, a request for 20 copies 10
    // and moves pos to 100; the next read returns 0.
    if (n <= 0 || f->pos >= f->size) return 0;
    uint64_t take = std::min<uint64_t>(static_cast<uint64_t>(n), f->size - f->pos);
    std::memcpy(buf, f->data + f->pos, static_cast<size_t>(take));
    f->pos += take;
    return static_cast<tmsize_t>(take);
}
tmsize_t mem_write(thandle_t, void*, tmsize_t) {
    return 0;
}
toff_t mem_seek(thandle_t h, toff_t off, int whence) {
    auto* f = static_cast<MemoryFile*>(h);
    uint64_t base = whence == SEEK_CUR ? f->pos : whence == SEEK_END ? f->size : 0;
    uint64_t to = base + off;
    // Offsets are unsigned, so a sum that wraps past 64 bits comes out below base; it is refused
    // and pos keeps its value. Positions past the end are accepted, and mem_read then returns 0
    // there.
    if (to < base) return static_cast<toff_t>(-1);
    f->pos = to;
    return to;
}
// Closing frees nothing, because the handle only borrows the bytes.
int mem_close(thandle_t) {
    return 0;
}
toff_t mem_size(thandle_t h) {
    return static_cast<MemoryFile*>(h)->size;
}
// Returning 0 declines a mapping, which leaves libtiff to fetch its data through mem_read.
int mem_map(thandle_t, void**, toff_t*) {
    return 0;
}
void mem_unmap(thandle_t, void*, toff_t) {}

int quiet(TIFF*, void*, const char*, const char*, va_list) {
    // A nonzero answer stops libtiff from passing the message on to its process-wide handlers,
    // which would print it.
    return 1;
}

// An open libtiff handle over the source's bytes, closed on every path.
class TiffHandle {
  public:
    explicit TiffHandle(const std::vector<uint8_t>& bytes) : file_{bytes.data(), bytes.size(), 0} {
        TIFFOpenOptions* opts = TIFFOpenOptionsAlloc();
        // Without options tif_ stays null, the same state as a failed open, so users of get() test
        // for null first.
        if (opts == nullptr) return;
        TIFFOpenOptionsSetMaxSingleMemAlloc(opts, kMaxSingleAlloc);
        TIFFOpenOptionsSetErrorHandlerExtR(opts, quiet, nullptr);
        TIFFOpenOptionsSetWarningHandlerExtR(opts, quiet, nullptr);
        tif_ = TIFFClientOpenExt("memory", "rm", &file_, mem_read, mem_write, mem_seek, mem_close, mem_size,
                                 mem_map, mem_unmap, opts);
        TIFFOpenOptionsFree(opts);
    }
    ~TiffHandle() {
        if (tif_ != nullptr) TIFFClose(tif_);
    }
    // libtiff holds the address of this object's file_, and the destructor closes tif_; a copy
    // would close the same handle twice.
    TiffHandle(const TiffHandle&) = delete;
    TiffHandle& operator=(const TiffHandle&) = delete;
    TIFF* get() const { return tif_; }

  private:
    MemoryFile file_;
    TIFF* tif_ = nullptr;
};

// Each read opens its own TiffHandle, so the directory selected and the orientation overridden in
// one call cannot affect the next.
class TiffSource final : public ImageSource {
  public:
    explicit TiffSource(std::vector<uint8_t> bytes) : ImageSource(ImageType::TIFF, std::move(bytes)) {}

  protected:
    size_t read_count() override {
        if (!counted_) {
            // Set before the attempt, so bytes that fail to open keep a count of 0 and are not
            // parsed again.
            counted_ = true;
            TiffHandle h(bytes());
            if (h.get() != nullptr) count_ = TIFFNumberOfDirectories(h.get());
        }
        return count_;
    }

    bool read_properties(size_t index, ImageProperties& out) override {
        TiffHandle h(bytes());
        TIFF* tif = h.get();
        if (tif == nullptr || !TIFFSetDirectory(tif, static_cast<tdir_t>(index))) return false;
        uint32_t w = 0, ht = 0;
        if (!TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w) || !TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &ht))
            return false;
        // These are the sides as stored; orientations 5 to 8 swap them for display.
        out.width = w;
        out.height = ht;
        uint16_t orientation = ORIENTATION_TOPLEFT;
        TIFFGetFieldDefaulted(tif, TIFFTAG_ORIENTATION, &orientation);
        out.orientation = orientation;
        uint16_t extra = 0;
        uint16_t* kinds = nullptr;
        // The order of the tests matters: kinds is read only once extra is above 0. Only the first
        // extra sample counts, so RGB with a fourth sample of unspecified kind reports no alpha.
        out.has_alpha = TIFFGetFieldDefaulted(tif, TIFFTAG_EXTRASAMPLES, &extra, &kinds) && extra > 0 &&
                        (kinds[0] == EXTRASAMPLE_ASSOCALPHA || kinds[0] == EXTRASAMPLE_UNASSALPHA);
        return true;
    }

    DecodeResult read_pixels(size_t index, bool (*fits)(int64_t, int64_t), RawPixels& out) override {
        TiffHandle h(bytes());
        TIFF* tif = h.get();
        if (tif == nullptr || !TIFFSetDirectory(tif, static_cast<tdir_t>(index))) return DecodeResult::Failed;
        uint32_t w = 0, ht = 0;
        if (!TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w) || !TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &ht))
            return DecodeResult::Failed;
        // The declared size is judged before any pixel buffer is allocated; a null fits skips the
        // test.
        if (fits != nullptr && !fits(w, ht)) return DecodeResult::TooLarge;
        char message[1024];
        if (!TIFFRGBAImageOK(tif, message)) return DecodeResult::Failed;
        uint16_t photometric = PHOTOMETRIC_RGB;
        TIFFGetFieldDefaulted(tif, TIFFTAG_PHOTOMETRIC, &photometric);
        std::vector<uint8_t> icc;
        uint32_t icc_size = 0;
        void* icc_data = nullptr;
        if (TIFFGetField(tif, TIFFTAG_ICCPROFILE, &icc_size, &icc_data) && icc_data != nullptr)
            icc.assign(static_cast<uint8_t*>(icc_data), static_cast<uint8_t*>(icc_data) + icc_size);

        // Take the pixels as stored; the caller applies the orientation.
        TIFFSetField(tif, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
        DecodedPixels px;
        if (!allocate_pixels(px, w, ht)) return DecodeResult::Failed;
        // The final 0 lets libtiff carry on past data it cannot decode, so a partly damaged image
        // may still come back as Ok.
        if (!TIFFReadRGBAImageOriented(tif, w, ht, reinterpret_cast<uint32_t*>(px.rgba.get()),
                                       ORIENTATION_TOPLEFT, 0))
            return DecodeResult::Failed;
        // The raster is 0xAABBGGRR words; make it R, G, B, A bytes whatever the host order.
        const size_t n = size_t(w) * ht;
        auto* words = reinterpret_cast<uint32_t*>(px.rgba.get());
        for (size_t i = 0; i < n; ++i) {
            // The word is copied out before its own four bytes are overwritten, which makes the
            // in-place rewrite work. For v = 0x80402010 the bytes become 10, 20, 40, 80 in hex.
            uint32_t v = words[i];
            uint8_t* p = px.rgba.get() + i * 4;
            p[0] = static_cast<uint8_t>(TIFFGetR(v));
            p[1] = static_cast<uint8_t>(TIFFGetG(v));
            p[2] = static_cast<uint8_t>(TIFFGetB(v));
            p[3] = static_cast<uint8_t>(TIFFGetA(v));
        }
        // libtiff hands alpha images over premultiplied.
        bool premultiplied = true;
        const bool gray = photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE;
        // The pixels are RGBA by now, but a gray file's profile describes gray values, hence the
        // separate input kind. For other photometrics, such as CMYK, libtiff has already converted
        // the colours, so the profile no longer describes these pixels and is left out.
        if (!icc.empty() && (photometric == PHOTOMETRIC_RGB || gray))
            convert_to_srgb(icc.data(), icc.size(), gray ? ColourConverter::Input::Gray : ColourConverter::Input::RGBA,
                            px, &premultiplied);
        // out is written only here, so a failed read leaves it untouched. The premultiplied flag
        // is stored after the conversion, which received its address.
        out.pixels = std::move(px);
        out.premultiplied = premultiplied;
        return DecodeResult::Ok;
    }

  private:
    bool counted_ = false;
    size_t count_ = 0;
};

}  // namespace

std::unique_ptr<ImageSource> make_tiff_source(std::vector<uint8_t> bytes) {
    return std::make_unique<TiffSource>(std::move(bytes));
}

}  // namespace qv
