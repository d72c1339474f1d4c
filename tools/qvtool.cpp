// qvtool: the engine's developer program. One function a subcommand, listed in the
// table below; a new subcommand is one more function and one more row.
//
//   qvtool info FILE TYPE          one line "status=S" (and the size, alpha and gray
//                                  flags when S is 0); exit 0
//   qvtool decode FILE TYPE OUT    the decoded pixels as a PNG; exit 0, or 1 with the
//                                  status on standard error
//   qvtool samples DIR             writes the bundled demo samples
//   qvtool encode FILE TYPE FORMAT QUALITY OUT [--threads N] [--lend N]
//                                  decodes FILE, encodes it once through qv_encode
//                                  (FORMAT png, webp or jpg; QUALITY balanced,
//                                  extreme or lossless), writes OUT and prints
//                                  "bytes=N"; exit 1 when the encoder gives nothing.
//                                  --lend lends the call N threads as a batch lends
//                                  its idle workers (qv_set_lent_threads)
//   qvtool strategy FILE           revision and label of a strategy file, or why not
//   qvtool package FILE            revision, label, platform and payload offset of an
//                                  engine package, or why not
//   qvtool selftest                the engine's codec self-test; exit 0 when it passes
//
// strategy and package print one line and exit 0, or "rejected: ..." and exit 1.
//
// TYPE is a type identifier ("public.png", "org.webmproject.webp", ...) or one of the
// short names of kTypeNames (png, jpeg, webp, tiff, ...).
#include <fcntl.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine_internal.h"
#include "qvtool.h"

namespace qvtool {

namespace {

struct TypeName {
    const char* name;
    const char* identifier;
};
const TypeName kTypeNames[] = {
    {"png", "public.png"},
    {"jpeg", "public.jpeg"},
    {"jpg", "public.jpeg"},
    {"webp", "org.webmproject.webp"},
    {"tiff", "public.tiff"},
    {"tif", "public.tiff"},
    {"bmp", "com.microsoft.bmp"},
    {"gif", "com.compuserve.gif"},
    {"psd", "com.adobe.photoshop-image"},
    {"heic", "public.heic"},
    {"heif", "public.heif"},
    {"heics", "public.heics"},
    {"avif", "public.avif"},
    {"avis", "public.avis"},
};

// Frees the pixels of a decoded image on every path.
struct DecodedImage {
    QVImage image = {nullptr, 0, 0};
    DecodedImage() = default;
    DecodedImage(const DecodedImage&) = delete;
    DecodedImage& operator=(const DecodedImage&) = delete;
    ~DecodedImage() { qv_free(image.rgba); }
};

int cmd_info(const std::vector<std::string>& args) {
    DecodedImage d;
    QVDecodeStatus status =
        qv_decode_file(args[0].c_str(), type_identifier(args[1].c_str()).c_str(), &d.image);
    if (status == QV_DECODE_OK) {
        std::printf("status=0 width=%u height=%u alpha=%d gray=%d\n", d.image.width, d.image.height,
                    image_has_alpha(&d.image) ? 1 : 0, image_is_gray(&d.image) ? 1 : 0);
    } else {
        std::printf("status=%d\n", status);
    }
    return 0;
}

int cmd_decode(const std::vector<std::string>& args) {
    DecodedImage d;
    QVDecodeStatus status =
        qv_decode_file(args[0].c_str(), type_identifier(args[1].c_str()).c_str(), &d.image);
    if (status != QV_DECODE_OK) {
        std::fprintf(stderr, "qvtool: decoding %s failed: status=%d\n", args[0].c_str(), status);
        return 1;
    }
    std::vector<uint8_t> png = encode_png(d.image.rgba, d.image.width, d.image.height);
    if (png.empty() || !write_file_atomically(args[2], png)) {
        std::fprintf(stderr, "qvtool: cannot write %s\n", args[2].c_str());
        return 1;
    }
    return 0;
}

int cmd_samples(const std::vector<std::string>& args) {
    return write_samples(args[0]);
}

int cmd_strategy(const std::vector<std::string>& args) { return inspect_strategy_file(args[0]); }

int cmd_package(const std::vector<std::string>& args) { return inspect_engine_package(args[0]); }

int cmd_selftest(const std::vector<std::string>&) {
    const bool ok = engine_self_test();
    std::printf("selftest: %s\n", ok ? "ok" : "failed");
    return ok ? 0 : 1;
}

struct Command {
    const char* name;
    size_t arg_count;
    const char* usage;
    int (*run)(const std::vector<std::string>& args);
    size_t optional_args = 0;  // trailing arguments that may follow the required ones
};
const Command kCommands[] = {
    {"info", 2, "info FILE TYPE", cmd_info},
    {"decode", 3, "decode FILE TYPE OUT.png", cmd_decode},
    {"samples", 1, "samples DIR", cmd_samples},
    {"encode", 5, "encode FILE TYPE png|webp|jpg balanced|extreme|lossless OUT [--threads N] [--lend N]",
     encode_command, 4},
    {"strategy", 1, "strategy FILE", cmd_strategy},
    {"package", 1, "package FILE", cmd_package},
    {"selftest", 0, "selftest", cmd_selftest},
};

int usage() {
    std::fprintf(stderr, "usage:\n");
    for (const Command& c : kCommands) std::fprintf(stderr, "  qvtool %s\n", c.usage);
    return 2;
}

}  // namespace

std::string type_identifier(const char* arg) {
    for (const TypeName& t : kTypeNames) {
        if (std::strcmp(arg, t.name) == 0) return t.identifier;
    }
    return arg;
}

bool write_file_atomically(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::string dir = ".", name = path;
    size_t slash = path.rfind('/');
    if (slash != std::string::npos) {
        dir = slash == 0 ? "/" : path.substr(0, slash);
        name = path.substr(slash + 1);
    }
    std::string tmpl = dir + "/." + name + ".XXXXXX";
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    int fd = mkstemp(buf.data());
    if (fd < 0) return false;
    size_t done = 0;
    bool ok = true;
    while (ok && done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0)
            ok = false;
        else
            done += static_cast<size_t>(n);
    }
    ok = ::fchmod(fd, 0644) == 0 && ok;
    ok = ::close(fd) == 0 && ok;
    if (ok) ok = std::rename(buf.data(), path.c_str()) == 0;
    if (!ok) ::unlink(buf.data());
    return ok;
}

std::vector<uint8_t> encode_png(const uint8_t* rgba, uint32_t width, uint32_t height) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = width;
    image.height = height;
    image.format = PNG_FORMAT_RGBA;
    png_alloc_size_t size = 0;
    if (!png_image_write_to_memory(&image, nullptr, &size, 0, rgba, 0, nullptr)) return {};
    std::vector<uint8_t> out(size);
    if (!png_image_write_to_memory(&image, out.data(), &size, 0, rgba, 0, nullptr)) return {};
    out.resize(size);
    return out;
}

}  // namespace qvtool

int main(int argc, char** argv) {
    if (argc < 2) return qvtool::usage();
    for (const qvtool::Command& c : qvtool::kCommands) {
        if (std::strcmp(argv[1], c.name) != 0) continue;
        const size_t given = static_cast<size_t>(argc - 2);
        if (given < c.arg_count || given > c.arg_count + c.optional_args) return qvtool::usage();
        std::vector<std::string> args(argv + 2, argv + argc);
        try {
            return c.run(args);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "qvtool: %s\n", e.what());
            return 1;
        }
    }
    return qvtool::usage();
}
