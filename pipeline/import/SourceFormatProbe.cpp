/*
 * Decides whether a whole queue shares one output format, going from cheap name tests to checks
 * that open each file. File names settle the pdf answer and rule out mixed queues; only a queue of
 * one image kind has its files opened, and the first file that fails ends the search with nothing.
 */
#include "SourceFormatProbe.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "FileContents.h"
#include "FileError.h"
#include "image_source.h"
#include "qv_engine.h"

namespace quorvane {

namespace {

const uint8_t kPNGTrailer[12] = {0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};
const uint8_t kJPEGTrailer[2] = {0xFF, 0xD9};

// The tests run from cheap to costly, and each one relies on those before it: the trailer and the
// full verification are reached only after the detected type matches the one the name promised.
bool passes(const Vanto& vanto, InputFormat input, OutputFormat answer) {
    if (vanto.bytes < 1) return false;
    auto source = qv::ImageSource::open_file(vanto.source);
    if (!source) return false;
    if (qv::type_identifier(source->type()) != typeIdentifier(input)) return false;
    qv::ImageProperties properties;
    if (source->count() != 1 || !source->properties(0, properties) || !source->is_complete(0)) return false;
    if (!hasCompleteTrailer(vanto.source, answer)) return false;
    // A JPEG is accepted here, so only PNG and WebP reach the full verification and the choice of
    // kind below needs just two cases.
    if (answer == OutputFormat::jpg) return true;
    const std::vector<uint8_t>& bytes = source->bytes();
    QVFormat kind = answer == OutputFormat::png ? QV_FORMAT_PNG : QV_FORMAT_WEBP;
    return !bytes.empty() && qv_verify_encoded(bytes.data(), bytes.size(), kind);
}

}  // namespace

// The switch picks the marker, then the last bytes of the file are compared with it. WebP and PDF
// return before the file is opened.
bool hasCompleteTrailer(const std::string& path, OutputFormat format) {
    const uint8_t* marker = nullptr;
    size_t length = 0;
    switch (format) {
        case OutputFormat::webp:
            return true;
        case OutputFormat::pdf:
            return false;
        case OutputFormat::png:
            marker = kPNGTrailer, length = sizeof kPNGTrailer;
            break;
        case OutputFormat::jpg:
            marker = kJPEGTrailer, length = sizeof kJPEGTrailer;
            break;
    }
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = false;
    off_t size = lseek(fd, 0, SEEK_END);
    // A failed lseek gives -1, which fails this comparison just as a file shorter than the marker
    // does.
    if (size >= static_cast<off_t>(length) && lseek(fd, size - static_cast<off_t>(length), SEEK_SET) >= 0) {
        // Must hold the longest marker, the 12 bytes for PNG; a longer one needs a larger buffer.
        uint8_t tail[12];
        ok = read(fd, tail, length) == static_cast<ssize_t>(length) && std::memcmp(tail, marker, length) == 0;
    }
    close(fd);
    return ok;
}

std::optional<OutputFormat> commonSourceFormat(const std::vector<Vanto>& vantos) {
    if (vantos.empty()) return std::nullopt;
    // PDF and AI files may be mixed and still give pdf; one image among them makes this false.
    bool allDocuments = std::all_of(vantos.begin(), vantos.end(), [](const Vanto& v) {
        auto f = inputFormatFromPath(v.source);
        return f && isDocument(*f);
    });
    if (allDocuments) return OutputFormat::pdf;
    auto first = inputFormatFromPath(vantos.front().source);
    if (!first || (*first != InputFormat::png && *first != InputFormat::jpeg && *first != InputFormat::webp))
        return std::nullopt;
    // The three kinds let through above each have a same-family output, so the optional holds a
    // value.
    OutputFormat answer = *sameFamilyOutput(*first);
    // Kinds are compared, not extensions: a.jpg with b.jpeg passes, a.png with b.jpg gives
    // nothing. Running this loop first avoids opening files of a mixed queue.
    for (const auto& v : vantos)
        if (inputFormatFromPath(v.source) != first) return std::nullopt;
    for (const auto& v : vantos)
        if (!passes(v, *first, answer)) return std::nullopt;
    return answer;
}

}  // namespace quorvane
