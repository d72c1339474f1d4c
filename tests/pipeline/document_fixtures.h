// Documents and images for the PDF tests of the pipeline: PDFs built with qpdf
// (forms, text pages, boxes, large photos), a tiny animated GIF, and the way to run
// the built quorvane program.
#ifndef QV_TESTS_PIPELINE_DOCUMENT_FIXTURES_H
#define QV_TESTS_PIPELINE_DOCUMENT_FIXTURES_H

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "optimizer_fixtures.h"

namespace qvtest {

// The built programs: $QV_BIN_DIR, else bin/ beside the tests folder.
inline std::string binPath(const std::string& name) {
    if (const char* bin = std::getenv("QV_BIN_DIR")) return std::string(bin) + "/" + name;
    return (std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path() / "bin" / name)
        .string();
}

inline pdffix::RunResult runQuorvane(const std::vector<std::string>& args) {
    std::vector<std::string> argv{binPath("quorvane")};
    argv.insert(argv.end(), args.begin(), args.end());
    return pdffix::runProgram(argv);
}

inline std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> out;
    std::stringstream s(text);
    for (std::string line; std::getline(s, line);) out.push_back(line);
    return out;
}

inline std::vector<std::string> splitTabs(const std::string& line) {
    std::vector<std::string> out;
    std::stringstream s(line);
    for (std::string field; std::getline(s, field, '\t');) out.push_back(field);
    return out;
}

// Names in a folder, sorted; empty when it does not exist.
inline std::vector<std::string> folderNames(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

inline int64_t fileSize(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? static_cast<int64_t>(st.st_size) : -1;
}

// A one-page document whose page draws `text` in Helvetica; `catalogExtra` is
// merged into the catalog (e.g. "/AcroForm << /Fields [] >>").
inline void writeTextPDF(const std::string& path, const std::string& text,
                         const std::string& catalogExtra = "", const std::string& pageExtra = "") {
    QPDF pdf;
    pdf.emptyPDF();
    QPDFObjectHandle font = pdf.makeIndirectObject(
        QPDFObjectHandle::parse("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"));
    QPDFObjectHandle page = pdf.makeIndirectObject(QPDFObjectHandle::parse(
        "<< /Type /Page /MediaBox [0 0 612 792] " + pageExtra + " /Resources << /Font << >> >> >>"));
    page.getKey("/Resources").getKey("/Font").replaceKey("/F1", font);
    page.replaceKey("/Contents",
                    QPDFObjectHandle::newStream(&pdf, "BT /F1 12 Tf 20 700 Td (" + text + ") Tj ET"));
    QPDFPageDocumentHelper(pdf).addPage(QPDFPageObjectHelper(page), false);
    if (!catalogExtra.empty()) {
        QPDFObjectHandle extra = QPDFObjectHandle::parse("<< " + catalogExtra + " >>");
        for (const auto& key : extra.getKeys()) pdf.getRoot().replaceKey(key, extra.getKey(key));
    }
    QPDFWriter writer(pdf, path.c_str());
    writer.write();
}

// A document of `pages` pages, each drawing one Flate photo of w x h pixels over
// a 612 x 792 page: large, and much smaller once the optimizer resamples it.
inline void writePhotoPDF(const std::string& path, int pages, uint32_t w, uint32_t h) {
    pdffix::PdfBuilder builder;
    for (int i = 0; i < pages; ++i) {
        QPDFObjectHandle photo = builder.photo(w, h, false, false, static_cast<uint32_t>(i + 1));
        builder.page(pdffix::drawAt("Im0", 540, 720), {{"Im0", photo}});
    }
    builder.write(path);
}

// A two-frame 1 x 1 animated GIF.
inline std::vector<uint8_t> animatedGIF() {
    std::vector<uint8_t> gif = {
        'G',  'I',  'F', '8', '9', 'a', 1,   0,   1,   0,
        0x80, 0,    0,   0,   0,   0,   255, 255, 255,  // global colour table: black, white
        0x21, 0xFF, 11,  'N', 'E', 'T', 'S', 'C', 'A', 'P',
        'E',  '2',  '.', '0', 3,   1,   0,   0,   0};
    for (int frame = 0; frame < 2; ++frame) {
        const uint8_t control[] = {0x21, 0xF9, 4, 0, 10, 0, 0, 0};
        gif.insert(gif.end(), control, control + sizeof control);
        const uint8_t image[] = {0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0, 2, 2, 0x44, 0x01, 0};
        gif.insert(gif.end(), image, image + sizeof image);
    }
    gif.push_back(0x3B);
    return gif;
}

}  // namespace qvtest

#endif
