/*
 * Builds one PDF from a list of images, one full-page image per file in list order.
 * mergeImagesIntoPDF reserves a hidden file in the output folder, lets appendImagePage decode each
 * image and add it to a MergeDocument, writes the PDF, reopens it to check the page count and
 * moves it into place. Encoded image data waits in a Spool on disk, and qpdf reads it back during
 * the final write, so the spool must live until then. A single image that cannot be added fails
 * the whole merge, while a cancellation gives no result.
 */
#include "PDFMerge.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/Pipeline.hh>
#include <qpdf/QPDFWriter.hh>
#include <qpdf/QUtil.hh>

#include <algorithm>
#include <cerrno>
#include <new>

#include "FileContents.h"
#include "FileError.h"
#include "JPEGInspection.h"
#include "PDFDocument.h"
#include "Paths.h"
#include "PreviewOriginalSnapshots.h"
#include "Publish.h"
#include "Uuid.h"
#include "TransientFiles.h"
#include "WorkFolder.h"
#include "image_source.h"
#include "qv_engine.h"

namespace quorvane {

namespace {

// Decimal places of page sizes and placement in points.
constexpr int kPointDecimals = 4;

ExportResult mergeFailure(std::string text, ExportQuality quality) {
    ExportResult result = ExportResult::failure(OutputFormat::pdf, std::move(text));
    result.quality = quality;
    result.targetEligible = false;
    return result;
}

std::string cannotAddText(const Vanto& vanto) {
    return std::string(merge_text::kCannotAddBefore) + vanto.name() + merge_text::kCannotAddAfter;
}

// Bytes taken over from the engine and released through it.
struct EngineBytes {
    QVBuffer buffer{nullptr, 0};
    ~EngineBytes() {
        if (buffer.data) qv_free(buffer.data);
    }
    bool empty() const { return buffer.data == nullptr || buffer.size == 0; }
};

// Compresses into the zlib format that /FlateDecode expects. Any zlib failure is thrown as
// std::bad_alloc, which the merge loop turns into a failure for the image at hand.
std::string deflated(const uint8_t* data, size_t size) {
    z_stream z{};
    if (deflateInit(&z, Z_DEFAULT_COMPRESSION) != Z_OK) throw std::bad_alloc();
    std::string out;
    out.resize(deflateBound(&z, static_cast<uLong>(std::min<size_t>(size, UINT32_MAX))) + 64);
    size_t fed = 0;
    int status = Z_OK;
    do {
        // avail_in is a 32-bit count, so larger input is fed in pieces of at most 1 GiB: 2.5 GiB
        // goes in as 1, 1 and 0.5.
        if (z.avail_in == 0 && fed < size) {
            size_t chunk = std::min<size_t>(size - fed, 1u << 30);
            z.next_in = const_cast<Bytef*>(data + fed);
            z.avail_in = static_cast<uInt>(chunk);
            fed += chunk;
        }
        // Doubles the buffer when less than 64 KiB is left. Resizing may move the data, so
        // next_out is worked out again from total_out on each pass.
        if (z.total_out + 65536 > out.size()) out.resize(out.size() * 2);
        z.next_out = reinterpret_cast<Bytef*>(out.data() + z.total_out);
        z.avail_out = static_cast<uInt>(std::min<size_t>(out.size() - z.total_out, UINT32_MAX));
        // Z_FINISH waits until zlib has taken all input: for 1000 bytes the first pass uses
        // Z_NO_FLUSH and a later one, with avail_in at 0, finishes. Z_BUF_ERROR means that no
        // progress was possible with the given space, so the loop goes on.
        status = deflate(&z, fed < size || z.avail_in > 0 ? Z_NO_FLUSH : Z_FINISH);
    } while (status == Z_OK || status == Z_BUF_ERROR);
    size_t produced = z.total_out;
    deflateEnd(&z);
    if (status != Z_STREAM_END) throw std::bad_alloc();
    out.resize(produced);
    return out;
}

// Encoded image data waiting to be written, kept on disk in a file without a name
// so that only the page at hand is ever in memory. It goes when it is closed.
class Spool {
  public:
    // Tries an unnamed file in the output folder, then in the temporary directory, and falls back
    // to a named file there. Throws FileError when none can be made.
    explicit Spool(const std::string& folder) {
        for (const std::string& place : {folder, temporaryDirectory()}) {
            fd_ = open(place.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
            if (fd_ >= 0) return;
        }
        // A file system without unnamed files: a named one, unlinked at once.
        std::string pattern = appendPathComponent(temporaryDirectory(), ".torvik-spool-XXXXXX");
        // mkostemp overwrites the X characters in pattern with the name it chose, and the unlink
        // below needs that name. The data stays reachable through the descriptor until it is
        // closed.
        fd_ = mkostemp(pattern.data(), O_CLOEXEC);
        if (fd_ < 0) throw FileError::posix(errno, folder);
        unlink(pattern.c_str());
    }
    ~Spool() { close(fd_); }
    Spool(const Spool&) = delete;
    Spool& operator=(const Spool&) = delete;

    // Stores bytes; returns where they lie.
    std::pair<off_t, size_t> append(const std::string& bytes) {
        // Ranges follow one another: 1000 bytes and then 500 give {0, 1000} and {1000, 500}. end_
        // moves on only after everything is written, so a failed append leaves it unchanged.
        off_t at = end_;
        size_t done = 0;
        while (done < bytes.size()) {
            ssize_t put =
                pwrite(fd_, bytes.data() + done, bytes.size() - done, at + static_cast<off_t>(done));
            // An interrupted call is repeated, and a short write continues from done.
            if (put < 0) {
                if (errno == EINTR) continue;
                throw FileError::posix(errno);
            }
            done += static_cast<size_t>(put);
        }
        end_ += static_cast<off_t>(bytes.size());
        return {at, bytes.size()};
    }

    // Hands stored bytes to a qpdf pipeline.
    void copy(off_t at, size_t length, Pipeline* pipeline) const {
        // Reads through a fixed 64 KiB buffer, so a large image is not loaded whole again. pread
        // takes an explicit offset, which lets ranges be read in whatever order qpdf asks.
        unsigned char chunk[1 << 16];
        size_t done = 0;
        while (done < length) {
            ssize_t got =
                pread(fd_, chunk, std::min(sizeof chunk, length - done), at + static_cast<off_t>(done));
            if (got < 0 && errno == EINTR) continue;
            // End of file before length bytes is an error too, reported as EIO; otherwise the
            // stream would end short without notice.
            if (got <= 0) throw FileError::posix(got < 0 ? errno : EIO);
            pipeline->write(chunk, static_cast<size_t>(got));
            done += static_cast<size_t>(got);
        }
        // qpdf needs finish at the end of the data to complete the stream.
        pipeline->finish();
    }

  private:
    int fd_ = -1;
    off_t end_ = 0;
};

// The PDF being written, one page at a time.
class MergeDocument {
  public:
    // emptyPDF has to run before any stream or page is made, as it sets up the document that will
    // own them.
    explicit MergeDocument(const std::string& folder) : spool_(std::make_shared<Spool>(folder)) {
        pdf_.emptyPDF();
    }

    // An image stream of JPEG bytes as they are.
    QPDFObjectHandle jpegImage(const std::string& bytes, const JPEGInspection& jpeg) {
        QPDFObjectHandle image = QPDFObjectHandle::newStream(&pdf_);
        QPDFObjectHandle dict = image.getDict();
        dict.replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
        dict.replaceKey("/Subtype", QPDFObjectHandle::newName("/Image"));
        dict.replaceKey("/Width", QPDFObjectHandle::newInteger(jpeg.width));
        dict.replaceKey("/Height", QPDFObjectHandle::newInteger(jpeg.height));
        // embeddableJPEG admits 1 or 3 components, so everything that is not gray is three-colour
        // here. YCbCr data is also labelled /DeviceRGB, because the DCT filter converts it to RGB
        // while decoding.
        dict.replaceKey("/ColorSpace",
                        QPDFObjectHandle::newName(jpeg.components == 1 ? "/DeviceGray" : "/DeviceRGB"));
        dict.replaceKey("/BitsPerComponent", QPDFObjectHandle::newInteger(8));
        dict.replaceKey("/Interpolate", QPDFObjectHandle::newBool(true));
        QPDFObjectHandle parms = QPDFObjectHandle::newNull();
        // Colour components stored as RGB without an Adobe marker: tell the reader
        // not to convert them from YCbCr.
        if (jpeg.model == JPEGInspection::Model::rgb && !jpeg.adobeMarker)
            parms = QPDFObjectHandle::parse("<< /ColorTransform 0 >>");
        setSpooledData(image, bytes, "/DCTDecode", parms);
        return image;
    }

    // An image stream of decoded RGBA pixels: Flate colour, and a Flate soft mask
    // when any pixel is not opaque.
    QPDFObjectHandle pixelImage(const qv::DecodedPixels& pixels) {
        // Widened before multiplying: 70000 x 70000 is 4900000000, more than 32 bits hold.
        size_t count = static_cast<size_t>(pixels.width) * pixels.height;
        const uint8_t* rgba = pixels.rgba.get();
        std::string colour;
        std::string alpha;
        {
            // These two buffers take 4 bytes per pixel; the inner block frees them before the
            // compressed data is spooled.
            std::vector<uint8_t> rgb(count * 3);
            std::vector<uint8_t> mask(count);
            bool translucent = false;
            for (size_t i = 0; i < count; ++i) {
                rgb[i * 3] = rgba[i * 4];
                rgb[i * 3 + 1] = rgba[i * 4 + 1];
                rgb[i * 3 + 2] = rgba[i * 4 + 2];
                mask[i] = rgba[i * 4 + 3];
                translucent = translucent || mask[i] != 255;
            }
            colour = deflated(rgb.data(), rgb.size());
            // An opaque image leaves alpha empty, and the test below then adds no mask. Compressed
            // output has at least a zlib header, so a real mask is not mistaken for a missing one.
            if (translucent) alpha = deflated(mask.data(), mask.size());
        }
        QPDFObjectHandle image = flateImage(colour, pixels.width, pixels.height, "/DeviceRGB");
        if (!alpha.empty())
            image.getDict().replaceKey("/SMask",
                                       flateImage(alpha, pixels.width, pixels.height, "/DeviceGray"));
        return image;
    }

    // A page of widthPoints x heightPoints showing image over all of it.
    void addPage(double widthPoints, double heightPoints, QPDFObjectHandle image) {
        // The same rounded text goes into the page box and the image matrix, so the image fills
        // the page exactly, without a sliver from different rounding.
        std::string w = QUtil::double_to_string(widthPoints, kPointDecimals);
        std::string h = QUtil::double_to_string(heightPoints, kPointDecimals);
        QPDFObjectHandle page = pdf_.makeIndirectObject(
            QPDFObjectHandle::parse("<< /Type /Page /MediaBox [0 0 " + w + " " + h + "] >>"));
        QPDFObjectHandle xobjects = QPDFObjectHandle::newDictionary();
        xobjects.replaceKey("/Im0", image);
        QPDFObjectHandle resources = QPDFObjectHandle::newDictionary();
        resources.replaceKey("/XObject", xobjects);
        page.replaceKey("/Resources", resources);
        // PDF draws an image into a unit square; the cm matrix stretches it to w by h from the
        // lower left corner, and q and Q keep that change local.
        page.replaceKey("/Contents", QPDFObjectHandle::newStream(
                                         &pdf_, "q\n" + w + " 0 0 " + h + " 0 0 cm\n/Im0 Do\nQ\n"));
        // false adds the page at the end, which keeps the pages in the order of the calls.
        QPDFPageDocumentHelper(pdf_).addPage(QPDFPageObjectHelper(page), false);
    }

    // Writes the document; the stream data goes out as it was given.
    void write(const std::string& path) {
        QPDFWriter writer(pdf_, path.c_str());
        // The data is already compressed, so qpdf must not decode and recompress it. This call
        // pulls every image out of the spool, and a read error surfaces here as an exception.
        writer.setStreamDataMode(qpdf_s_preserve);
        writer.write();
    }

  private:
    // Expects rows packed without padding or predictor: width times 3 bytes for /DeviceRGB, width
    // times 1 for /DeviceGray.
    QPDFObjectHandle flateImage(const std::string& data, uint32_t width, uint32_t height, const char* space) {
        QPDFObjectHandle image = QPDFObjectHandle::newStream(&pdf_);
        QPDFObjectHandle dict = image.getDict();
        dict.replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
        dict.replaceKey("/Subtype", QPDFObjectHandle::newName("/Image"));
        dict.replaceKey("/Width", QPDFObjectHandle::newInteger(width));
        dict.replaceKey("/Height", QPDFObjectHandle::newInteger(height));
        dict.replaceKey("/ColorSpace", QPDFObjectHandle::newName(space));
        dict.replaceKey("/BitsPerComponent", QPDFObjectHandle::newInteger(8));
        setSpooledData(image, data, "/FlateDecode", QPDFObjectHandle::newNull());
        return image;
    }

    // The stream's encoded data goes to the spool; qpdf reads it back when it writes.
    void setSpooledData(QPDFObjectHandle& stream, const std::string& data, const char* filter,
                        QPDFObjectHandle parms) {
        auto [at, length] = spool_->append(data);
        // The callback holds its own reference to the spool. spool_ is destroyed before pdf_, so
        // without this copy the streams could outlive the open file they read from.
        std::shared_ptr<Spool> spool = spool_;
        stream.replaceStreamData(
            std::function<void(Pipeline*)>(
                [spool, at = at, length = length](Pipeline* p) { spool->copy(at, length, p); }),
            QPDFObjectHandle::newName(filter), parms);
    }

    QPDF pdf_;
    std::shared_ptr<Spool> spool_;
};

// added false means the image could not become a page. imageBytes is set when JPEG data was
// embedded, and is empty for a page stored as Flate pixels.
struct PageOutcome {
    bool added = false;
    std::optional<int64_t> imageBytes;
};

// JPEG bytes that may go into the page as they are: libjpeg reads all of them, at
// the decoded image's size, in a colour model a PDF reader shows as it should.
std::optional<JPEGInspection> embeddableJPEG(const std::string& bytes, uint32_t width, uint32_t height) {
    auto jpeg = inspectJPEG(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    // The size must match the decoded pixels, since the page is laid out from those: a stored 4000
    // x 3000 against a decoded 3000 x 4000 is refused.
    if (!jpeg || jpeg->width != width || jpeg->height != height) return std::nullopt;
    if (jpeg->model == JPEGInspection::Model::other) return std::nullopt;
    if (jpeg->components != 1 && jpeg->components != 3) return std::nullopt;
    return jpeg;
}

// Decodes one image and adds it as a page. An opaque source is tried as JPEG first; a source not
// marked opaque, or a JPEG that fails its inspection, goes in as Flate pixels. Refusals return an
// empty outcome before the document is touched, whereas spool errors come out as FileError.
PageOutcome appendImagePage(const Vanto& vanto, MergeDocument& document, ExportQuality quality,
                            const QVStrategy& parameters) {
    auto source = qv::ImageSource::open_file(vanto.source);
    // A file holding several images, such as an animation, is refused because it would have to
    // become more than one page.
    if (!source || source->count() != 1) return {};
    qv::ImageProperties properties;
    if (!source->properties(0, properties)) return {};
    if (properties.width < 1 || properties.width > kMergeMaxSide || properties.height < 1 ||
        properties.height > kMergeMaxSide)
        return {};
    uint64_t pixels = static_cast<uint64_t>(properties.width) * static_cast<uint64_t>(properties.height);
    // Dividing the budget instead of multiplying the pixel count keeps the test free of overflow,
    // and it runs before the memory for decoding is needed.
    if (pixels > qv_memory_budget() / kMergeBytesPerPixel) return {};

    qv::DecodeOptions options;
    // Decoding turns the pixels upright, which can exchange width and height. From here on the
    // sizes come from thumbnail and not from properties.
    options.apply_orientation = true;
    // The limit is the image's own longer side, 4000 for 4000 x 3000, so the page keeps the full
    // resolution.
    options.max_pixel_size = static_cast<uint32_t>(std::max(properties.width, properties.height));
    qv::DecodedPixels thumbnail;
    if (source->decode(0, options, thumbnail) != qv::DecodeResult::Ok || !thumbnail.rgba) return {};

    QPDFObjectHandle image;
    std::optional<int64_t> imageBytes;
    if (vanto.opaqueSource) {
        // Borrows the decoded pixels without owning them; thumbnail has to stay alive through the
        // encoding and the pixel fallback.
        QVImage pixelsImage{thumbnail.rgba.get(), thumbnail.width, thumbnail.height};
        QVStrategy strategy = parameters;
        QVQuality code = engineCode(quality);
        std::string jpegBytes;
        std::optional<JPEGInspection> jpeg;

        // A JPEG original shown as stored, whose bytes libjpeg reads as they are,
        // may stay unchanged when the engine finds nothing smaller.
        std::optional<JPEGInspection> original;
        std::string originalBytes;
        // Embedding stored bytes skips the turning of pixels, so an original with another
        // orientation would appear sideways and is not considered.
        if (inputFormatFromPath(vanto.source) == InputFormat::jpeg && properties.orientation == 1) {
            const std::vector<uint8_t>& fileBytes = source->bytes();
            // Copied because source is released below, before the encoder needs its memory.
            originalBytes.assign(fileBytes.begin(), fileBytes.end());
            original = embeddableJPEG(originalBytes, thumbnail.width, thumbnail.height);
        }
        source.reset();  // the file's bytes are no longer needed there

        EngineBytes encoded;
        if (original) {
            // The original's size is passed along as the size to beat; without a usable original
            // the other branch passes 0.
            encoded.buffer = qv_encode_jpeg(&pixelsImage, originalBytes.size(), code, &strategy);
            if (encoded.empty()) {
                jpegBytes = std::move(originalBytes);
                jpeg = original;
            }
        } else {
            encoded.buffer = qv_encode_jpeg(&pixelsImage, 0, code, &strategy);
        }
        // Frees the original before the encoded result is copied. When it was moved into
        // jpegBytes, clearing the moved-from string is still valid.
        originalBytes.clear();
        originalBytes.shrink_to_fit();
        if (!encoded.empty()) {
            jpegBytes.assign(reinterpret_cast<const char*>(encoded.buffer.data), encoded.buffer.size);
            // The engine's output passes the same inspection as an original. If it fails, jpeg
            // stays empty and the pixels are stored instead.
            jpeg = embeddableJPEG(jpegBytes, thumbnail.width, thumbnail.height);
        }
        if (jpeg && !jpegBytes.empty()) {
            image = document.jpegImage(jpegBytes, *jpeg);
            imageBytes = static_cast<int64_t>(jpegBytes.size());
        }
    }
    // The handle is uninitialized unless a JPEG was embedded, so this one test covers translucent
    // sources, failed encoding and refused JPEG data.
    if (!image.isInitialized()) {
        source.reset();
        image = document.pixelImage(thumbnail);
        imageBytes.reset();
    }
    // One inch is 72 points, so pixels times 72 divided by the dots per inch gives the page size.
    double widthPoints = static_cast<double>(thumbnail.width) * 72.0 / kMergePageDotsPerInch;
    double heightPoints = static_cast<double>(thumbnail.height) * 72.0 / kMergePageDotsPerInch;
    document.addPage(widthPoints, heightPoints, image);
    return {true, imageBytes};
}

// The hidden file the merge writes, removed on every way out unless published,
// and transient (removed by a termination) until then.
struct TemporaryFile {
    std::string path;
    bool published = false;
    ~TemporaryFile() {
        if (path.empty()) return;
        if (!published) unlink(path.c_str());
        TransientFiles::forget(path);
    }
};

}  // namespace

// Gives nothing for an empty list or a cancellation, and a failed entry for an error. Every early
// return after the file is reserved relies on TemporaryFile to remove it.
std::optional<ExportResult> mergeImagesIntoPDF(const std::vector<Vanto>& files,
                                               const std::optional<std::string>& outputRoot,
                                               ExportQuality quality, const QVStrategy& parameters,
                                               std::shared_ptr<PreviewOriginalSnapshots> snapshots,
                                               const MergeProgressCallback& onProgress,
                                               const CancellationToken& cancellation) {
    if (files.empty()) return std::nullopt;
    // The first file decides the output folder for the whole merge.
    std::string folder =
        appendPathComponent(files.front().outputFolder(outputRoot), folderTitle(OutputFormat::pdf));
    if (cancellation.isCancelled()) return std::nullopt;
    try {
        createDirectories(folder);
    } catch (const FileError& error) {
        return mergeFailure(error.description(), quality);
    }

    TemporaryFile temporary;
    {
        std::string path =
            appendPathComponent(folder, std::string(kMergeTemporaryPrefix) + newUUIDString() + ".pdf");
        int created = TransientFiles::create(path, [&] {
            // O_EXCL refuses a name that already exists instead of overwriting it. Mode 0666 is
            // narrowed by the umask, so the published PDF has the usual permissions of a new file.
            // The callback returns 0 or the errno value.
            int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd < 0) return errno;
            close(fd);
            return 0;
        });
        if (created != 0) return mergeFailure(merge_text::kCannotCreatePDF, quality);
        // Set only after creation succeeded; otherwise the destructor could delete a file that
        // this merge did not create.
        temporary.path = path;
    }

    int64_t inputTotal = 0;
    std::vector<std::optional<int64_t>> pageBytes;
    try {
        // Lives inside the try block, so the document and its spool are gone, and their disk space
        // is free, before the result is checked and moved.
        MergeDocument document(folder);
        int total = static_cast<int>(files.size());
        for (size_t i = 0; i < files.size(); ++i) {
            if (cancellation.isCancelled()) return std::nullopt;
            PageOutcome page;
            try {
                page = appendImagePage(files[i], document, quality, parameters);
            } catch (const FileError&) {
                throw;  // the spool, not the image
            } catch (const std::exception&) {
                page = {};
            }
            // Stops at the first image that cannot be added, leaving no partial PDF; the text
            // names that file.
            if (!page.added) return mergeFailure(cannotAddText(files[i]), quality);
            inputTotal += files[i].bytes;
            pageBytes.push_back(page.imageBytes);
            if (onProgress) onProgress(PDFMergeProgress{static_cast<int>(i) + 1, total, page.imageBytes});
        }
        try {
            document.write(temporary.path);
        } catch (const std::exception&) {
            // A file that could not be written whole fails the check below.
        }
    } catch (const std::bad_alloc&) {
        // An allocation failure inside appendImagePage has already been reported as a failure of
        // that image; this handler takes those around it.
        return mergeFailure(merge_text::kCannotCreatePDF, quality);
    } catch (const FileError&) {
        // No room for the spooled image data.
        return mergeFailure(merge_text::kCannotCreatePDF, quality);
    }
    if (cancellation.isCancelled()) return std::nullopt;

    // Reading the file back catches an incomplete write as well: a PDF that does not open, or has
    // another number of pages, is not published.
    auto written = PDFDocument::open(temporary.path);
    struct stat st;
    if (!written || written->pageCount() != static_cast<int>(files.size())) {
        return mergeFailure(merge_text::kPageCountCheckFailed, quality);
    }
    if (stat(temporary.path.c_str(), &st) != 0)
        return mergeFailure(FileError::posix(errno, temporary.path).description(), quality);
    if (st.st_size <= 0) return mergeFailure(merge_text::kPageCountCheckFailed, quality);
    for (int n = 0; n < written->pageCount(); ++n) {
        // The page count was checked above, so n is a valid index of pageBytes. A sum found in the
        // file replaces the earlier value and fills it in for Flate pages; soft masks are not part
        // of it, as they hang on the image and not in /XObject. A sum of 0 keeps what was there.
        int64_t sum = written->imageBytesOfPage(n);
        if (sum > 0) pageBytes[static_cast<size_t>(n)] = sum;
    }
    written.reset();

    // A single image gives the PDF its own base name; several share the fixed one.
    std::string name = files.size() == 1 ? baseName(files.front().source) : kMergedPDFBaseName;
    std::string destination;
    try {
        // If the move throws, published is still false and the hidden file is removed on return.
        destination = moveIntoPlace(temporary.path, folder, name, fileExtension(OutputFormat::pdf));
    } catch (const FileError& error) {
        return mergeFailure(error.description(), quality);
    }
    temporary.published = true;

    ExportResult result;
    result.format = OutputFormat::pdf;
    result.destination = destination;
    result.bytes = static_cast<int64_t>(st.st_size);
    result.inputBytes = inputTotal;
    result.quality = quality;
    result.targetEligible = false;
    // Same order as the pages and as combinedImageBytes, so one index fits all three.
    for (const auto& file : files) result.combinedSources.push_back(file.source);
    result.combinedSnapshots = std::move(snapshots);
    result.combinedImageBytes = std::move(pageBytes);
    return result;
}

// Runs the merge and, when originals are to be replaced, first takes snapshots of those whose own
// format family is also being exported. They are made before the merge starts and travel in its
// result.
std::optional<ExportResult> mergeTask(bool replacesOriginals, const std::vector<Vanto>& files,
                                      const std::vector<OutputFormat>& formats,
                                      const std::optional<std::string>& outputRoot, ExportQuality quality,
                                      const QVStrategy& parameters, const MergeProgressCallback& onProgress,
                                      const CancellationToken& cancellation) {
    std::shared_ptr<PreviewOriginalSnapshots> snapshots;
    if (replacesOriginals) {
        std::vector<std::string> replaced;
        for (const auto& file : files) {
            auto input = inputFormatFromPath(file.source);
            auto family = input ? sameFamilyOutput(*input) : std::nullopt;
            // For example, a source whose family output is PNG is listed when PNG is among
            // formats, and left out when only WebP is. Sources without a known format or family,
            // and those whose family is PDF, are left out too.
            if (family && *family != OutputFormat::pdf &&
                std::find(formats.begin(), formats.end(), *family) != formats.end())
                replaced.push_back(file.source);
        }
        // With no such source, snapshots stays null and the result carries none.
        if (!replaced.empty()) snapshots = PreviewOriginalSnapshots::make(replaced);
    }
    return mergeImagesIntoPDF(files, outputRoot, quality, parameters, std::move(snapshots), onProgress,
                              cancellation);
}

}  // namespace quorvane
