// Documents for the optimizer tests, built with qpdf in memory: pages that draw
// images at chosen sizes, image streams of every kind the passes look at, and
// helpers to write, run and inspect.
#ifndef PDFOPT_TEST_OPTIMIZER_FIXTURES_H
#define PDFOPT_TEST_OPTIMIZER_FIXTURES_H

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

namespace pdffix {

using Bytes = std::vector<uint8_t>;

// Photo-like pixels: smooth gradients with fine deterministic noise.
Bytes photoPixels(uint32_t w, uint32_t h, int components, uint32_t seed = 1);
// A round soft-edged alpha: 255 inside, 0 outside, a ramp between.
Bytes roundAlpha(uint32_t w, uint32_t h);
Bytes zlib(const Bytes& data, int level = 6);
std::string text(const Bytes& b);

class PdfBuilder {
  public:
    PdfBuilder();
    QPDF& pdf() { return *pdf_; }

    // An image stream with the given dictionary entries; `filter` is "" for
    // stored samples, or the filter name the data is already encoded with.
    QPDFObjectHandle image(uint32_t w, uint32_t h, const std::string& colorSpace, int bpc, const Bytes& data,
                           const std::string& filter = "", const std::string& extraDict = "");
    // A Flate (or, with jpeg, DCT) photo of w x h pixels, RGB or gray.
    QPDFObjectHandle photo(uint32_t w, uint32_t h, bool gray = false, bool jpeg = false, uint32_t seed = 1);
    // A gray 8-bit Flate soft mask.
    QPDFObjectHandle softMask(uint32_t w, uint32_t h, const Bytes& alpha);
    // A form XObject with its content and resources.
    QPDFObjectHandle form(const std::string& content, const std::map<std::string, QPDFObjectHandle>& xobjects,
                          const std::string& extraDict = "");

    // A page of the given size in points drawing `content` with the named XObjects.
    QPDFObjectHandle page(const std::string& content, const std::map<std::string, QPDFObjectHandle>& xobjects,
                          double width = 612, double height = 792);

    // Writes the document; with a password pair the file is encrypted (AES-256).
    void write(const std::string& path, const std::string& userPassword = "",
               const std::string& ownerPassword = "");

  private:
    std::unique_ptr<QPDF> pdf_;
};

// "q w 0 0 h x y cm /Name Do Q" — draws an XObject at w x h points.
std::string drawAt(const std::string& name, double w, double h, double x = 36, double y = 36);

// A finished run of a program.
struct RunResult {
    int status = -1;  // exit status, or -1 when it did not exit normally
    std::string out;
    std::string err;
};

// Runs `argv` (argv[0] is looked up in PATH when it has no slash); `memoryLimit`
// bytes of address space when not 0.
RunResult runProgram(const std::vector<std::string>& argv, size_t memoryLimit = 0);

// Path of the optimizer program (QV_BIN_DIR).
std::string optimizerPath();

// One image drawn on a page of a written file, as the tests inspect it.
struct ImageInfo {
    int object = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    std::string filter;  // name, "" when none, "[...]" for arrays
    std::string colorSpace;
    int bpc = 0;
    int smaskObject = 0;  // 0 when none
};

// Images of the XObject resources of every page, in page order then name order.
std::vector<std::vector<ImageInfo>> pageImages(const std::string& path);

// Media box, crop box and rotation of every page, as text.
std::vector<std::string> pageGeometry(const std::string& path);

}  // namespace pdffix

#endif
