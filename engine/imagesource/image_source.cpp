// Opening a source, the type identifiers, and the steps every decode shares:
// limits, orientation, thumbnail scaling and the premultiplied drawing round trip.
#include "image_source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <new>

#include "source_internal.h"

namespace qv {

// Turns a file or a block of bytes into a reader for its kind and puts calls that cannot throw
// around that reader's virtual methods. Opening sniffs the first bytes, then make_source moves the
// whole buffer into the source, which owns it from then on. The properties call is the gate:
// is_complete and decode pass through it first, so a reader is asked about an image only once its
// index and size have been checked. From there decode takes the pixels through orientation,
// premultiplying, scaling and unpremultiplying, in that order, and hands them over at the very
// end.
const char* type_identifier(ImageType type) {
    switch (type) {
        case ImageType::PNG:
            return "public.png";
        case ImageType::JPEG:
            return "public.jpeg";
        case ImageType::WebP:
            return "org.webmproject.webp";
        case ImageType::TIFF:
            return "public.tiff";
        case ImageType::BMP:
            return "com.microsoft.bmp";
        case ImageType::GIF:
            return "com.compuserve.gif";
        case ImageType::PSD:
            return "com.adobe.photoshop-image";
        case ImageType::HEIC:
            return "public.heic";
        case ImageType::HEIF:
            return "public.heif";
        case ImageType::HEICS:
            return "public.heics";
        case ImageType::AVIF:
            return "public.avif";
        case ImageType::AVIS:
            return "public.avis";
        case ImageType::PDF:
            return "com.adobe.pdf";
        // Leaves the switch for the empty string. There is no default label, so a compiler that
        // warns about unhandled enumerators points here when a kind is added.
        case ImageType::Unknown:
            break;
    }
    return "";
}

namespace {

std::unique_ptr<ImageSource> make_source(ImageType type, std::vector<uint8_t> bytes) {
    switch (type) {
        case ImageType::PNG:
            return make_png_source(std::move(bytes));
        case ImageType::JPEG:
            return make_jpeg_source(std::move(bytes));
        case ImageType::WebP:
            return make_webp_source(std::move(bytes));
        case ImageType::TIFF:
            return make_tiff_source(std::move(bytes));
        case ImageType::GIF:
            return make_gif_source(std::move(bytes));
        // One reader serves both kinds, so it is told which of them was sniffed; the HEIF family
        // below does the same.
        case ImageType::BMP:
        case ImageType::PSD:
            return make_stb_source(type, std::move(bytes));
        case ImageType::HEIC:
        case ImageType::HEIF:
        case ImageType::HEICS:
        case ImageType::AVIF:
        case ImageType::AVIS:
            return make_heif_source(type, std::move(bytes));
        case ImageType::PDF:
            return make_pdf_source(std::move(bytes));
        case ImageType::Unknown:
            break;
    }
    return nullptr;
}

void set(OpenStatus* status, OpenStatus value) {
    if (status != nullptr) *status = value;
}

// Reads up to `size` more bytes of the file into `out` (appended). False on a read error.
bool read_more(int fd, std::vector<uint8_t>& out, size_t size) {
    size_t start = out.size(), done = 0;
    // Grows the buffer first and reads straight into the new part. After a read error the buffer
    // keeps its enlarged size, so the caller must drop it.
    out.resize(start + size);
    while (done < size) {
        ssize_t n = ::read(fd, out.data() + start + done, size - done);
        // A signal that arrives before any data was read is no error; the same read is tried
        // again.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) break;
        done += static_cast<size_t>(n);
    }
    out.resize(start + done);  // a file that shrank while read is taken as it was read
    return true;
}

// Reads a regular file: its first bytes, and the rest only when they are of a known
// kind and the file is no longer than max_bytes. Anything but a regular file (a
// FIFO, a device, a folder) is unreadable and is never waited on.
OpenStatus read_image_file(const std::string& path, std::vector<uint8_t>& out, ImageType& type,
                           uint64_t max_bytes) {
    // O_NONBLOCK lets the open of a FIFO without a writer return at once, and O_NOCTTY keeps a
    // terminal from becoming the controlling one. Both matter because the file's kind is known
    // only after fstat.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return OpenStatus::Unreadable;
    OpenStatus status = OpenStatus::Unreadable;
    struct stat st;
    // Asks the open descriptor rather than the path, so the file checked is the file read even if
    // the path is replaced meanwhile.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        // Running out of memory while the buffer grows is caught inside the function, so that the
        // descriptor is still closed below.
        try {
            const size_t size = static_cast<size_t>(st.st_size);
            if (read_more(fd, out, std::min(size, kSniffBytes))) {
                type = sniff_type(out.data(), out.size());
                // The kind is judged before the length: an overlong file of no known kind reports
                // UnknownType, not TooLarge. For a known 100-byte file, 64 bytes are here already
                // and the last branch reads the other 36.
                if (type == ImageType::Unknown)
                    status = OpenStatus::UnknownType;
                else if (static_cast<uint64_t>(st.st_size) > max_bytes)
                    status = OpenStatus::TooLarge;
                else if (size <= out.size() || read_more(fd, out, size - out.size()))
                    status = OpenStatus::Ok;
            }
        } catch (const std::bad_alloc&) {
            status = OpenStatus::Unreadable;
        }
    }
    ::close(fd);
    return status;
}

}  // namespace

uint64_t default_max_file_bytes() {
    constexpr uint64_t kFallback = uint64_t{512} << 20;
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long page_size = sysconf(_SC_PAGE_SIZE);
    // sysconf gives -1 for a value it cannot tell, which must not reach the unsigned product
    // below.
    if (pages <= 0 || page_size <= 0) return kFallback;
    // With 4,194,304 pages of 4096 bytes, 16 GiB in all, the limit is 4 GiB.
    return static_cast<uint64_t>(pages) * static_cast<uint64_t>(page_size) / 4;
}

std::unique_ptr<ImageSource> ImageSource::open_file(const std::string& path, OpenStatus* status,
                                                    uint64_t max_bytes) {
    try {
        std::vector<uint8_t> bytes;
        ImageType type = ImageType::Unknown;
        OpenStatus read =
            read_image_file(path, bytes, type, max_bytes != 0 ? max_bytes : default_max_file_bytes());
        if (read != OpenStatus::Ok) {
            set(status, read);
            return nullptr;
        }
        auto source = make_source(type, std::move(bytes));
        set(status, source ? OpenStatus::Ok : OpenStatus::Unreadable);
        return source;
    } catch (...) {
        set(status, OpenStatus::Unreadable);
        return nullptr;
    }
}

std::unique_ptr<ImageSource> ImageSource::open_memory(const uint8_t* data, size_t size, OpenStatus* status) {
    try {
        // Null data counts as Unknown and returns early, so the copy below never builds a range
        // from a null pointer.
        ImageType type = data != nullptr ? sniff_type(data, size) : ImageType::Unknown;
        if (type == ImageType::Unknown) {
            set(status, OpenStatus::UnknownType);
            return nullptr;
        }
        auto source = make_source(type, std::vector<uint8_t>(data, data + size));
        set(status, source ? OpenStatus::Ok : OpenStatus::Unreadable);
        return source;
    } catch (...) {
        set(status, OpenStatus::Unreadable);
        return nullptr;
    }
}

size_t ImageSource::count() noexcept {
    try {
        return read_count();
    } catch (...) {
        return 0;
    }
}

bool ImageSource::properties(size_t index, ImageProperties& out) noexcept {
    try {
        if (index >= read_count()) return false;
        // Filled as a local and copied out once it has passed the checks, so a failed call leaves
        // the caller's struct alone.
        ImageProperties p;
        if (!read_properties(index, p) || p.width <= 0 || p.height <= 0) return false;
        // A damaged tag such as 0 or 9 is taken as upright instead of failing the image.
        if (p.orientation < 1 || p.orientation > 8) p.orientation = 1;
        out = p;
        return true;
    } catch (...) {
        return false;
    }
}

bool ImageSource::is_complete(size_t index) noexcept {
    try {
        ImageProperties props;
        return properties(index, props) && read_complete(index);
    } catch (...) {
        return false;
    }
}

DecodeResult ImageSource::decode(size_t index, const DecodeOptions& options, DecodedPixels& out) noexcept {
    try {
        ImageProperties props;
        if (!properties(index, props)) return DecodeResult::Failed;
        // Tests the stored size, before orientation and scaling: a thumbnail of an image over the
        // limit is refused too.
        if (options.fits != nullptr && !options.fits(props.width, props.height))
            return DecodeResult::TooLarge;

        RawPixels raw;
        DecodeResult result = read_pixels(index, options.fits, raw);
        if (result != DecodeResult::Ok) return result;
        DecodedPixels& px = raw.pixels;
        // An Ok from the reader is not enough; the steps below need a buffer and two sides above
        // zero.
        if (!px.rgba || px.width == 0 || px.height == 0) return DecodeResult::Failed;

        if (options.apply_orientation && !apply_exif_orientation(px, props.orientation))
            return DecodeResult::Failed;
        size_t n = static_cast<size_t>(px.width) * px.height;
        // Both halves of the round trip leave a pixel of alpha 255 as it is, and
        // area averaging of opaque pixels gives opaque pixels: an image without
        // any other alpha skips the two passes.
        const bool opaque = every_pixel_opaque(px.rgba.get(), n);
        if (!raw.premultiplied && !opaque) premultiply_alpha(px.rgba.get(), n);
        if (options.max_pixel_size > 0) {
            // Scaling has to see premultiplied colour, or hidden colour would bleed into edges.
            // Opaque red averaged with a transparent pixel gives red 128, alpha 128, which
            // unpremultiplies to red 255; averaging straight colour would give a dark 128.
            if (!scale_down_premultiplied(px, options.max_pixel_size)) return DecodeResult::Failed;
            // The buffer is smaller now; with the old count the pass below would run past its end.
            n = static_cast<size_t>(px.width) * px.height;
        }
        // Also runs for pixels the reader delivered premultiplied, since the result is straight
        // alpha either way.
        if (!opaque) unpremultiply_alpha(px.rgba.get(), n);
        out = std::move(px);
        return DecodeResult::Ok;
    } catch (...) {
        return DecodeResult::Failed;
    }
}

// ---- PDF: recognised so callers can tell it apart, but it holds no images ------------

namespace {
// With a count of 0, properties refuses each index before asking this reader, so decode fails as
// well; the overrides below are there because the base declares them pure.
class PdfSource final : public ImageSource {
  public:
    explicit PdfSource(std::vector<uint8_t> bytes) : ImageSource(ImageType::PDF, std::move(bytes)) {}

  protected:
    size_t read_count() override { return 0; }
    bool read_properties(size_t, ImageProperties&) override { return false; }
    DecodeResult read_pixels(size_t, bool (*)(int64_t, int64_t), RawPixels&) override {
        return DecodeResult::Failed;
    }
};
}  // namespace

std::unique_ptr<ImageSource> make_pdf_source(std::vector<uint8_t> bytes) {
    return std::make_unique<PdfSource>(std::move(bytes));
}

}  // namespace qv
