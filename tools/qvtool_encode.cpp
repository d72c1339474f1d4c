// `qvtool encode`: one output of one image through qv_encode, as the pipeline
// asks for it, with the built-in tuning parameters and no faces.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine_internal.h"
#include "qvtool.h"

namespace qvtool {

namespace {

struct Name {
    const char* name;
    int code;
};
const Name kFormats[] = {{"png", QV_FORMAT_PNG}, {"webp", QV_FORMAT_WEBP}, {"jpg", QV_FORMAT_JPEG},
                         {"jpeg", QV_FORMAT_JPEG}};
const Name kQualities[] = {
    {"balanced", QV_QUALITY_BALANCED}, {"extreme", QV_QUALITY_EXTREME}, {"lossless", QV_QUALITY_LOSSLESS}};
// Source kinds of the type identifiers that qv_encode tells apart.
const struct {
    const char* identifier;
    QVFormat kind;
} kSourceKinds[] = {{"public.png", QV_FORMAT_PNG}, {"org.webmproject.webp", QV_FORMAT_WEBP},
                    {"public.jpeg", QV_FORMAT_JPEG}};

// Scans the table in order for an exact, case-sensitive match; N is deduced from the array, so a
// new row needs no count. On a miss *code keeps its old value, so callers must test the result
// first.
template <size_t N>
bool lookup(const Name (&table)[N], const std::string& name, int* code) {
    for (const Name& n : table) {
        if (name == n.name) {
            *code = n.code;
            return true;
        }
    }
    return false;
}

// Exact match on the full identifier. One that has no row, such as "public.tiff" or an unknown
// name that type_identifier passed through unchanged, becomes QV_FORMAT_OTHER instead of an error.
QVFormat source_kind(const std::string& identifier) {
    for (const auto& s : kSourceKinds) {
        if (identifier == s.identifier) return s.kind;
    }
    return QV_FORMAT_OTHER;
}

bool read_whole_file(const std::string& path, std::vector<uint8_t>* out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    // Stream-buffer iterators copy raw bytes, without the whitespace skipping of formatted input.
    // An empty file gives an empty vector and still counts as read.
    out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

// Owns the decoded pixels, so each return of encode_command releases them. Copying is deleted
// because two owners would release the same pointer twice.
struct Pixels {
    QVImage image = {nullptr, 0, 0};
    Pixels() = default;
    Pixels(const Pixels&) = delete;
    Pixels& operator=(const Pixels&) = delete;
    ~Pixels() { qv_free(image.rgba); }
};

// The same ownership for the encoder's output buffer.
struct Encoded {
    QVBuffer buffer = {nullptr, 0};
    Encoded() = default;
    Encoded(const Encoded&) = delete;
    Encoded& operator=(const Encoded&) = delete;
    ~Encoded() { qv_free(buffer.data); }
};

// The most threads `--lend` may lend to the encode.
constexpr long kMostLentThreads = 64;

}  // namespace

// Returns 2 for a bad argument, 1 when reading, decoding, encoding or writing fails, and 0 on
// success. The arguments are checked before the file is opened. Indexing args[0] to args[4] relies
// on main having checked the count against the command table: five required, up to four more.
int encode_command(const std::vector<std::string>& args) {
    const std::string& file = args[0];
    const std::string identifier = type_identifier(args[1].c_str());
    int output = 0, quality = 0;
    if (!lookup(kFormats, args[2], &output)) {
        std::fprintf(stderr, "qvtool: unknown output format %s (png, webp or jpg)\n", args[2].c_str());
        return 2;
    }
    if (!lookup(kQualities, args[3], &quality)) {
        std::fprintf(stderr, "qvtool: unknown quality %s (balanced, extreme or lossless)\n", args[3].c_str());
        return 2;
    }
    const std::string& out_path = args[4];
    uint32_t threads = 1, lent = 0;
    // Options come in name and value pairs after the five fixed arguments. A repeated option
    // overrides the earlier one: "--threads 2 --threads 3" gives 3.
    for (size_t i = 5; i < args.size(); i += 2) {
        const bool is_threads = args[i] == "--threads", is_lend = args[i] == "--lend";
        char* end = nullptr;
        const long n = i + 1 < args.size() ? std::strtol(args[i + 1].c_str(), &end, 10) : -1;
        // The bounds test comes first because end is still null when the value is missing. Then
        // "abc" fails since nothing was consumed, and "2x" fails since end stops at the x although
        // n is 2.
        const bool number = i + 1 < args.size() && end != args[i + 1].c_str() && *end == '\0';
        // The range is tested on the signed long, before the cast, so a negative number cannot
        // wrap into a large thread count.
        if (is_threads && number && n >= 1 && n <= 3) {
            threads = static_cast<uint32_t>(n);
        } else if (is_lend && number && n >= 0 && n <= kMostLentThreads) {
            lent = static_cast<uint32_t>(n);
        } else {
            std::fprintf(stderr, "qvtool: expected --threads N (1 to 3) and --lend N (0 to %ld)\n",
                         kMostLentThreads);
            return 2;
        }
    }
    // Threads lent as a batch lends its idle workers: the output must not change.
    qv_set_lent_threads(lent);

    std::vector<uint8_t> original;
    if (!read_whole_file(file, &original)) {
        std::fprintf(stderr, "qvtool: cannot read %s\n", file.c_str());
        return 1;
    }
    Pixels pixels;
    const QVDecodeStatus status = qv_decode_file(file.c_str(), identifier.c_str(), &pixels.image);
    if (status != QV_DECODE_OK) {
        std::fprintf(stderr, "qvtool: decoding %s failed: status=%d\n", file.c_str(), status);
        return 1;
    }

    QVStrategy strategy;
    qv_default_strategy(&strategy);
    Encoded encoded;
    // The result goes straight into its owner, so the failure returns below release it too.
    encoded.buffer = qv_encode(&pixels.image, source_kind(identifier), output, quality, original.data(),
                               original.size(), nullptr, 0, threads, &strategy);
    // Size 0 is how a failed encode shows; it is tested before a range is built from the data
    // pointer.
    if (encoded.buffer.size == 0) {
        std::fprintf(stderr, "qvtool: the %s %s encoder gave no result for %s\n", args[3].c_str(), args[2].c_str(),
                     file.c_str());
        return 1;
    }
    std::vector<uint8_t> bytes(encoded.buffer.data, encoded.buffer.data + encoded.buffer.size);
    if (!write_file_atomically(out_path, bytes)) {
        std::fprintf(stderr, "qvtool: cannot write %s\n", out_path.c_str());
        return 1;
    }
    std::printf("bytes=%zu\n", bytes.size());
    return 0;
}

}  // namespace qvtool
