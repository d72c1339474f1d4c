/*
 * Makes PDF files from synthetic pixels, runs a program in a child process and reads back what a
 * PDF contains. Pixels or alpha values are encoded first, wrapped as image streams by PdfBuilder,
 * placed on pages through content such as drawAt returns, and then written to disk. The streams
 * belong to the QPDF inside their builder, so they are to be used with that builder and before its
 * write. The readers at the end open a file afresh and share no state with a builder, which lets
 * two files be compared by their results.
 */
#include "optimizer_fixtures.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>
#include <zlib.h>

#include "test_files.h"

namespace pdffix {

// Lays a different gradient in each channel and adds noise from -4 to 4, so the result is neither
// flat nor random. The generator starts from the seed alone, which makes equal arguments give
// equal pixels on each run.
Bytes photoPixels(uint32_t w, uint32_t h, int components, uint32_t seed) {
    Bytes p(static_cast<size_t>(w) * h * components);
    uint32_t state = seed * 2654435761u + 12345u;
    for (uint32_t y = 0; y < h; ++y) {
        for (uint32_t x = 0; x < w; ++x) {
            for (int c = 0; c < components; ++c) {
                state = state * 1664525u + 1013904223u;
                // The top byte is used because the low bits of such a generator repeat after short
                // periods.
                int noise = static_cast<int>((state >> 24) % 9) - 4;
                int base = c == 0   ? static_cast<int>(x * 200 / w) + 30
                           : c == 1 ? static_cast<int>(y * 180 / h) + 40
                                    : static_cast<int>((x + y) * 150 / (w + h)) + 60;
                int v = base + noise;
                p[(static_cast<size_t>(y) * w + x) * components + c] = static_cast<uint8_t>(v < 0     ? 0
                                                                                            : v > 255 ? 255
                                                                                                      : v);
            }
        }
    }
    return p;
}

// Draws an opaque disc with a soft rim. For 100 by 100 the radius is 40 and the rim 8 wide, so a
// pixel 44 from the centre gets 255 * (1 - 4 / 8) = 127.5, stored as 128. Farther out than 48 the
// alpha is 0.
Bytes roundAlpha(uint32_t w, uint32_t h) {
    Bytes a(static_cast<size_t>(w) * h);
    const double cx = w / 2.0, cy = h / 2.0, r = std::min(w, h) * 0.4, ramp = std::min(w, h) * 0.08;
    for (uint32_t y = 0; y < h; ++y) {
        for (uint32_t x = 0; x < w; ++x) {
            // The added 0.5 measures from the middle of the pixel, which keeps the disc symmetric.
            double d = std::hypot(x + 0.5 - cx, y + 0.5 - cy);
            double v = d <= r ? 255 : d >= r + ramp ? 0 : 255 * (1 - (d - r) / ramp);
            a[static_cast<size_t>(y) * w + x] = static_cast<uint8_t>(v + 0.5);
        }
    }
    return a;
}

Bytes zlib(const Bytes& data, int level) {
    // On entry to compress2 n is the room available, here the worst case, and on return it is the
    // size really used. The buffer is cut to that size afterwards.
    uLongf n = compressBound(data.size());
    Bytes out(n);
    if (compress2(out.data(), &n, data.data(), data.size(), level) != Z_OK) throw std::runtime_error("zlib");
    out.resize(n);
    return out;
}

// Built from a range, so zero bytes inside the data are kept and do not end the string.
std::string text(const Bytes& b) {
    return std::string(b.begin(), b.end());
}

// A new QPDF has no document until emptyPDF gives it one, so this has to precede any object
// creation.
PdfBuilder::PdfBuilder() : pdf_(std::make_unique<QPDF>()) {
    pdf_->emptyPDF();
}

// Expects data that is already encoded; the filter merely names the encoding and is written in PDF
// syntax, so an array of filters works too. Without a filter the bytes are taken as raw samples.
QPDFObjectHandle PdfBuilder::image(uint32_t w, uint32_t h, const std::string& colorSpace, int bpc,
                                   const Bytes& data, const std::string& filter,
                                   const std::string& extraDict) {
    QPDFObjectHandle s = QPDFObjectHandle::newStream(pdf_.get());
    s.replaceStreamData(text(data),
                        filter.empty() ? QPDFObjectHandle::newNull() : QPDFObjectHandle::parse(filter),
                        QPDFObjectHandle::newNull());
    QPDFObjectHandle d = s.getDict();
    d.replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
    d.replaceKey("/Subtype", QPDFObjectHandle::newName("/Image"));
    d.replaceKey("/Width", QPDFObjectHandle::newInteger(w));
    d.replaceKey("/Height", QPDFObjectHandle::newInteger(h));
    d.replaceKey("/ColorSpace", QPDFObjectHandle::parse(colorSpace));
    d.replaceKey("/BitsPerComponent", QPDFObjectHandle::newInteger(bpc));
    if (!extraDict.empty()) {
        QPDFObjectHandle extra = QPDFObjectHandle::parse(extraDict);
        // Applied last, so an extra entry replaces a standard one of the same name, such as /Width
        // or /ColorSpace.
        for (auto& [k, v] : extra.getDictAsMap()) d.replaceKey(k, v);
    }
    return s;
}

// The pixels depend on size, channels and seed but not on the encoding, so a JPEG and a Flate
// image made with the same seed start from the same picture.
QPDFObjectHandle PdfBuilder::photo(uint32_t w, uint32_t h, bool gray, bool jpeg, uint32_t seed) {
    const int components = gray ? 1 : 3;
    Bytes pixels = photoPixels(w, h, components, seed);
    if (jpeg) {
        return image(w, h, gray ? "/DeviceGray" : "/DeviceRGB", 8,
                     qvtest::jpeg_bytes(pixels, w, h, components, 92), "/DCTDecode");
    }
    return image(w, h, gray ? "/DeviceGray" : "/DeviceRGB", 8, zlib(pixels), "/FlateDecode");
}

// The alpha needs one byte per pixel, w * h in total, in rows from the top as roundAlpha returns
// it.
QPDFObjectHandle PdfBuilder::softMask(uint32_t w, uint32_t h, const Bytes& alpha) {
    return image(w, h, "/DeviceGray", 8, zlib(alpha), "/FlateDecode");
}

namespace {

// Returns a whole resources dictionary with the XObjects nested inside. Names come without the
// slash, which is added here, and must match those used in the content.
QPDFObjectHandle xobjectDict(const std::map<std::string, QPDFObjectHandle>& xobjects) {
    QPDFObjectHandle x = QPDFObjectHandle::newDictionary();
    for (auto& [name, object] : xobjects) x.replaceKey("/" + name, object);
    QPDFObjectHandle resources = QPDFObjectHandle::newDictionary();
    resources.replaceKey("/XObject", x);
    return resources;
}

}  // namespace

QPDFObjectHandle PdfBuilder::form(const std::string& content,
                                  const std::map<std::string, QPDFObjectHandle>& xobjects,
                                  const std::string& extraDict) {
    QPDFObjectHandle s = QPDFObjectHandle::newStream(pdf_.get(), content);
    QPDFObjectHandle d = s.getDict();
    d.replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
    d.replaceKey("/Subtype", QPDFObjectHandle::newName("/Form"));
    d.replaceKey("/BBox", QPDFObjectHandle::parse("[0 0 1000 1000]"));
    // With no XObjects the form gets no /Resources entry at all, unlike a page, which gets one
    // even when it is empty.
    if (!xobjects.empty()) d.replaceKey("/Resources", xobjectDict(xobjects));
    if (!extraDict.empty()) {
        for (auto& [k, v] : QPDFObjectHandle::parse(extraDict).getDictAsMap()) d.replaceKey(k, v);
    }
    return s;
}

QPDFObjectHandle PdfBuilder::page(const std::string& content,
                                  const std::map<std::string, QPDFObjectHandle>& xobjects, double width,
                                  double height) {
    QPDFObjectHandle p = QPDFObjectHandle::newDictionary();
    p.replaceKey("/Type", QPDFObjectHandle::newName("/Page"));
    p.replaceKey("/MediaBox",
                 QPDFObjectHandle::newArray(std::vector<QPDFObjectHandle>{
                     QPDFObjectHandle::newInteger(0), QPDFObjectHandle::newInteger(0),
                     QPDFObjectHandle::newReal(width, 2), QPDFObjectHandle::newReal(height, 2)}));
    p.replaceKey("/Contents", QPDFObjectHandle::newStream(pdf_.get(), content));
    p.replaceKey("/Resources", xobjectDict(xobjects));
    // The page tree refers to its pages by reference, so the dictionary is made indirect before it
    // is added.
    QPDFObjectHandle indirect = pdf_->makeIndirectObject(p);
    QPDFPageDocumentHelper(*pdf_).addPage(QPDFPageObjectHelper(indirect), false);
    // The page was appended at the end, so the last one in the tree is the one just added.
    // Returning it from the tree lets the caller change the page that will be written.
    return QPDFPageDocumentHelper(*pdf_).getAllPages().back().getObjectHandle();
}

void PdfBuilder::write(const std::string& path, const std::string& userPassword,
                       const std::string& ownerPassword) {
    QPDFWriter w(*pdf_, path.c_str());
    // A fixed document ID replaces the one qpdf would otherwise derive from the time, so repeated
    // writes do not differ in it.
    w.setStaticID(true);
    // The owner password decides about encryption: if it is empty the file is written in the
    // clear, whatever the user password. If it is set, all permissions are granted and the
    // metadata is encrypted as well.
    if (!ownerPassword.empty()) {
        w.setR6EncryptionParameters(userPassword.c_str(), ownerPassword.c_str(), true, true, true, true, true,
                                    true, qpdf_r3p_full, true);
    }
    w.write();
}

// An image fills a unit square, which the matrix scales and moves. Called with "A", 200, 100, 50,
// 60 this returns "q 200 0 0 100 50 60 cm /A Do Q" and a newline. The q and Q pair restores the
// matrix, so several results can be joined into one content stream.
std::string drawAt(const std::string& name, double w, double h, double x, double y) {
    std::ostringstream s;
    s << "q " << w << " 0 0 " << h << " " << x << " " << y << " cm /" << name << " Do Q\n";
    return s.str();
}

namespace {

// A file that cannot be opened reads as an empty string.
std::string slurp(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

}  // namespace

// Output goes to files instead of pipes, so the child cannot block on a full pipe while the parent
// waits for it to end. The first element of argv is the program and must be present. A memory
// limit of 0 means none.
RunResult runProgram(const std::vector<std::string>& argv, size_t memoryLimit) {
    qvtest::TempDir dir;
    const std::string outPath = dir.file("out"), errPath = dir.file("err");
    pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int in = open("/dev/null", O_RDONLY);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        if (memoryLimit != 0) {
            struct rlimit limit {
                memoryLimit, memoryLimit
            };
            // Set after the fork, so it binds the child alone, and it stays in force across the
            // exec.
            setrlimit(RLIMIT_AS, &limit);
        }
        std::vector<char*> args;
        for (auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        // Reached only if the exec failed; 127 is also what a shell reports for a command not
        // found. _exit skips the exit handlers and stream buffers copied from the parent, which
        // would otherwise run or be flushed twice.
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    RunResult run;
    // A child ended by a signal has no exit code and is reported as -1. The files are read before
    // the return, because the temporary directory lasts only as long as this call.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.out = slurp(outPath);
    run.err = slurp(errPath);
    return run;
}

// Without the variable the path is relative, so it depends on the directory the tests are started
// from.
std::string optimizerPath() {
    const char* bin = std::getenv("QV_BIN_DIR");
    return std::string(bin != nullptr ? bin : "build/bin") + "/TorvikPDFOptimize";
}

// Gives one list per page, empty for a page without images, so the index is the page number from
// 0. Entries follow the order of the resource names, not the drawing order. Images that sit inside
// a form are not listed, as just the page's own XObjects are visited.
std::vector<std::vector<ImageInfo>> pageImages(const std::string& path) {
    QPDF pdf;
    pdf.processFile(path.c_str());
    std::vector<std::vector<ImageInfo>> pages;
    for (auto& page : QPDFPageDocumentHelper(pdf).getAllPages()) {
        std::vector<ImageInfo> list;
        // Looks the resources up through the page tree, since a page may inherit them from a
        // parent node.
        QPDFObjectHandle x = page.getAttribute("/Resources", false).getKeyIfDict("/XObject");
        if (x.isDictionary()) {
            for (auto& [name, object] : x.getDictAsMap()) {
                if (!object.isStream()) continue;
                QPDFObjectHandle d = object.getDict();
                if (!d.getKey("/Subtype").isNameAndEquals("/Image")) continue;
                ImageInfo info;
                info.object = object.getObjectID();
                info.width = static_cast<uint32_t>(d.getKey("/Width").getIntValue());
                info.height = static_cast<uint32_t>(d.getKey("/Height").getIntValue());
                QPDFObjectHandle f = d.getKey("/Filter");
                // A single filter is given as its name with the slash, an array as its PDF text,
                // and no filter as an empty string.
                info.filter = f.isName() ? f.getName() : f.isNull() ? "" : f.unparse();
                info.colorSpace = d.getKey("/ColorSpace").unparse();
                info.bpc = d.getKey("/BitsPerComponent").getIntValueAsInt();
                QPDFObjectHandle m = d.getKey("/SMask");
                // Object numbers in use start at 1, so 0 can stand for an image without a soft
                // mask.
                info.smaskObject = m.isStream() ? m.getObjectID() : 0;
                list.push_back(info);
            }
        }
        pages.push_back(list);
    }
    return pages;
}

// Returns one string per page with the media box, crop box and rotation, inherited values
// included. References are resolved, so a box stored directly and one stored as its own object
// compare equal. A missing entry reads as "null", which differs from an explicit rotation of 0.
std::vector<std::string> pageGeometry(const std::string& path) {
    QPDF pdf;
    pdf.processFile(path.c_str());
    std::vector<std::string> out;
    for (auto& page : QPDFPageDocumentHelper(pdf).getAllPages()) {
        QPDFObjectHandle d = page.getObjectHandle();
        out.push_back(page.getAttribute("/MediaBox", false).unparseResolved() + " " +
                      page.getAttribute("/CropBox", false).unparseResolved() + " " +
                      page.getAttribute("/Rotate", false).unparseResolved());
    }
    return out;
}

}  // namespace pdffix
