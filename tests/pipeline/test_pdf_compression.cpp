// PDF and AI compression: the program's pdf line with the real optimizer, the
// refusals, the keep rule, the re-save without the optimizer, and a stopped batch.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "Batch.h"
#include "PDFCompression.h"
#include "PDFDocument.h"
#include "Paths.h"
#include "RunLoop.h"
#include "document_fixtures.h"
#include "pdf_fixtures.h"
#include "qv_engine.h"
#include "test_files.h"

using namespace quorvane;

namespace {

qvtest::PdfPageSpec page(double w = 612, double h = 792, int rotate = 0) {
    qvtest::PdfPageSpec p;
    p.width = w;
    p.height = h;
    p.rotate = rotate;
    p.content = "0 0 1 rg 72 72 144 144 re f";
    return p;
}

// A small document already written the way the optimizer writes: it cannot shrink.
void writeTightPDF(const std::string& path, const std::string& scratch) {
    qvtest::write_pdf(scratch, {page()});
    auto run =
        pdffix::runProgram({"qpdf", "--object-streams=generate", "--compress-streams=y", scratch, path});
    ASSERT_EQ(0, run.status) << run.err;
}

// A shell script standing in for the optimizer.
std::string writeScript(const std::string& path, const std::string& body) {
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    chmod(path.c_str(), 0755);
    return path;
}

bool processAlive(pid_t pid) {
    return kill(pid, 0) == 0 || errno != ESRCH;
}

class Compression : public ::testing::Test {
  protected:
    Vanto vanto(const std::string& path) {
        return Vanto(path, std::nullopt, {}, qvtest::fileSize(path), false);
    }
    VantoResult compress(const std::string& path, const std::optional<std::string>& optimizer,
                         ExportQuality quality = ExportQuality::balanced) {
        return compressDocument(vanto(path), std::nullopt, quality, optimizer, {});
    }
    std::string pdfFolder() const { return dir.file("压缩结果/PDF压缩"); }
    std::string optimizer() const { return qvtest::binPath("TorvikPDFOptimize"); }
    qvtest::TempDir dir;
};

}  // namespace

TEST_F(Compression, ProgramShrinksALargePDFAndPrintsItsLine) {
    std::string path = dir.file("photos.pdf");
    qvtest::writePhotoPDF(path, 1, 1600, 1200);
    auto run = qvtest::runQuorvane({"--compress", "pdf", "-", path});
    EXPECT_EQ(0, run.status) << run.err;
    auto lines = qvtest::splitLines(run.out);
    ASSERT_EQ(1u, lines.size()) << run.out << run.err;
    auto fields = qvtest::splitTabs(lines[0]);
    ASSERT_EQ(5u, fields.size());
    EXPECT_EQ("pdf", fields[0]);
    EXPECT_EQ(std::to_string(qvtest::fileSize(path)), fields[1]);
    EXPECT_LT(std::stoll(fields[2]), qvtest::fileSize(path));
    EXPECT_EQ(pdfFolder() + "/photos.pdf", fields[4]);
    EXPECT_EQ("1\n", pdffix::runProgram({"qpdf", "--show-npages", fields[4]}).out);
    // The optimizer beside the program did the work: the photo is JPEG data now.
    auto images = pdffix::pageImages(fields[4]);
    ASSERT_EQ(1u, images.size());
    ASSERT_EQ(1u, images[0].size());
    EXPECT_EQ("/DCTDecode", images[0][0].filter);
    // Only the published file is left: the work folder went with the run.
    EXPECT_EQ((std::vector<std::string>{"photos.pdf"}), qvtest::folderNames(pdfFolder()));
}

TEST_F(Compression, ProgramKeepsAPDFThatDoesNotShrinkAndLeavesNoFile) {
    std::string path = dir.file("tight.pdf");
    writeTightPDF(path, dir.file("scratch.pdf.in"));
    auto run = qvtest::runQuorvane({"--compress", "pdf", "-", path});
    EXPECT_EQ(0, run.status) << run.err;
    EXPECT_EQ("", run.out);
    EXPECT_EQ("", run.err);
    EXPECT_TRUE(qvtest::folderNames(pdfFolder()).empty());

    auto result = compress(path, optimizer());
    EXPECT_TRUE(result.exports.empty());
    EXPECT_EQ("PDF 体积未减小，已保留原文件。", result.preservedOriginal);
}

TEST_F(Compression, ProgramRefusesFormsAndEncryptedFiles) {
    std::string form = dir.file("form.pdf");
    qvtest::writeTextPDF(form, "Name:", "/AcroForm << /Fields [] >>");
    std::string locked = dir.file("locked.pdf");
    qvtest::write_pdf(locked, {page()}, "secret");
    struct Case {
        std::string path;
        std::string line;
    };
    for (const Case& c : {Case{form, "form.pdf [PDF]: 暂不支持 PDF 表单或签名文件"},
                          Case{locked, "locked.pdf [PDF]: 无法读取 PDF，暂不支持加密文件"}}) {
        auto run = qvtest::runQuorvane({"--compress", "pdf", "-", c.path});
        EXPECT_EQ(1, run.status);
        EXPECT_EQ("", run.out);
        EXPECT_EQ(c.line + "\n", run.err);
    }
    // Refused before anything is written.
    EXPECT_FALSE(std::filesystem::exists(dir.file("压缩结果")));
}

TEST_F(Compression, RefusalsCarryTheirTexts) {
    std::string signed_ = dir.file("signed.pdf");
    qvtest::writeTextPDF(signed_, "Signed", "/Perms << /DocMDP << >> >>");
    std::string empty = dir.file("empty.pdf");
    qvtest::write_file(empty, {});
    std::string junk = dir.file("junk.pdf");
    qvtest::write_file(junk, {'n', 'o', 't', ' ', 'a', ' ', 'p', 'd', 'f'});
    std::string notice = dir.file("art.ai");
    qvtest::writeTextPDF(notice, "This is an Adobe Illustrator   File that was saved without PDF Content.");
    struct Case {
        std::string path;
        std::string text;
    };
    for (const Case& c : std::vector<Case>{
             {signed_, "暂不支持 PDF 表单或签名文件"},
             {empty, "无法读取 PDF，或文件为空"},
             {dir.file("missing.pdf"), "无法读取 PDF，或文件为空"},
             {junk, "无法读取 PDF，暂不支持加密文件"},
             {notice,
              "AI 文件没有可读取的 PDF 页面。请在 Illustrator 另存为 AI，并勾选「创建 PDF 兼容文件」。"},
         }) {
        auto result = compress(c.path, std::nullopt, ExportQuality::extreme);
        ASSERT_EQ(1u, result.exports.size()) << c.path;
        const ExportResult& e = result.exports[0];
        EXPECT_EQ(OutputFormat::pdf, e.format);
        EXPECT_EQ(c.text, e.error) << c.path;
        EXPECT_FALSE(e.destination);
        EXPECT_FALSE(e.inputBytes);
        EXPECT_EQ(ExportQuality::extreme, e.quality);
        EXPECT_FALSE(e.targetEligible);
    }
    EXPECT_FALSE(std::filesystem::exists(dir.file("压缩结果")));
}

TEST_F(Compression, WithoutTheOptimizerTheDocumentIsResavedAndKeptWhenSmaller) {
    // Uncompressed content re-saved with compressed streams shrinks.
    std::string content;
    for (int i = 0; i < 2000; ++i) content += "0 0 1 rg 72 72 144 144 re f\n";
    qvtest::PdfPageSpec big = page();
    big.content = content;
    std::string report = dir.file("report.pdf");
    qvtest::write_pdf(report, {big, page(300, 400, 90)});
    // An existing report.pdf in the target folder: the new file is numbered.
    std::filesystem::create_directories(pdfFolder());
    qvtest::write_file(pdfFolder() + "/report.pdf", {'o', 'l', 'd'});
    auto result = compress(report, std::nullopt);
    ASSERT_EQ(1u, result.exports.size());
    const ExportResult& e = result.exports[0];
    ASSERT_TRUE(e.destination) << e.error.value_or("");
    EXPECT_EQ(pdfFolder() + "/report (2).pdf", *e.destination);
    EXPECT_EQ(qvtest::fileSize(*e.destination), e.bytes);
    EXPECT_EQ(qvtest::fileSize(report), e.inputBytes);
    EXPECT_LT(*e.bytes, *e.inputBytes);
    EXPECT_FALSE(e.targetEligible);
    auto written = PDFDocument::open(*e.destination);
    ASSERT_TRUE(written);
    EXPECT_EQ(2, written->pageCount());
    EXPECT_EQ(90, written->page(1)->rotation);
    EXPECT_EQ((std::vector<std::string>{"report (2).pdf", "report.pdf"}), qvtest::folderNames(pdfFolder()));

    // Without the optimizer a tight file stays as it is.
    std::string tight = dir.file("tight.pdf");
    writeTightPDF(tight, dir.file("scratch.in"));
    EXPECT_EQ("PDF 体积未减小，已保留原文件。", compress(tight, std::nullopt).preservedOriginal);
}

TEST_F(Compression, AnAIFileIsPublishedAsPDFWhateverItsSize) {
    std::string art = dir.file("art.ai");
    writeTightPDF(art, dir.file("scratch.in"));
    for (const auto& optimizer :
         {std::optional<std::string>(), std::optional<std::string>(this->optimizer())}) {
        auto result = compress(art, optimizer);
        ASSERT_EQ(1u, result.exports.size());
        ASSERT_TRUE(result.exports[0].destination) << result.exports[0].error.value_or("");
        EXPECT_EQ("pdf", pathExtension(*result.exports[0].destination));
        EXPECT_GE(*result.exports[0].bytes, *result.exports[0].inputBytes);
    }
    EXPECT_EQ((std::vector<std::string>{"art (2).pdf", "art.pdf"}), qvtest::folderNames(pdfFolder()));
}

TEST_F(Compression, ARewrittenFileMustKeepItsPagesAndBoxes) {
    std::string original = dir.file("doc.pdf");
    qvtest::write_pdf(original, {page(), page()});
    std::string moved = dir.file("moved.pdf");
    {
        // The same pages, the second with a crop box moved by a quarter point.
        QPDF pdf;
        pdf.processFile(original.c_str());
        auto pages = QPDFPageDocumentHelper(pdf).getAllPages();
        pages[1].getObjectHandle().replaceKey("/CropBox", QPDFObjectHandle::parse("[0.25 0 612 792]"));
        QPDFWriter(pdf, moved.c_str()).write();
    }
    std::string onePage = dir.file("one.pdf");
    qvtest::write_pdf(onePage, {page()});
    struct Case {
        std::string script;
        std::string text;
    };
    for (const Case& c : std::vector<Case>{
             {"exec /bin/cp '" + moved + "' \"$4\"", "PDF 页面尺寸校验失败"},
             {"exec /bin/cp '" + onePage + "' \"$4\"", "无法生成有效的 PDF，请检查文件和输出磁盘空间"},
             {": > \"$4\"", "无法生成有效的 PDF，请检查文件和输出磁盘空间"},
             {"/bin/cp \"$3\" \"$4\"; exit 1", "无法生成有效的 PDF，请检查文件和输出磁盘空间"},
         }) {
        std::string fake = writeScript(dir.file("fake-optimizer"), c.script);
        auto result = compress(original, fake);
        ASSERT_EQ(1u, result.exports.size()) << c.script;
        EXPECT_EQ(c.text, result.exports[0].error) << c.script;
        EXPECT_TRUE(qvtest::folderNames(pdfFolder()).empty()) << c.script;
    }
}

TEST_F(Compression, TheOptimizerGetsTheQualityPairAndTheWorkFile) {
    std::string original = dir.file("doc.pdf");
    qvtest::write_pdf(original, {page()});
    std::string record = dir.file("arguments.txt");
    std::string fake =
        writeScript(dir.file("fake-optimizer"),
                    "echo \"$1 $2 $(basename \"$3\") $(basename \"$4\") $(/bin/pwd) $(ulimit -v)\" > '" +
                        record + "'; exit 1");
    // It runs under an address-space limit (none in a sanitizer build).
#if defined(__SANITIZE_ADDRESS__)
    const std::string limit = "unlimited";
#else
    const std::string limit = std::to_string(pdfOptimizerAddressSpace(qv_memory_budget()) / 1024);
#endif
    for (auto [quality, expected] :
         std::vector<std::pair<ExportQuality, std::string>>{{ExportQuality::lossless, "300 65"},
                                                            {ExportQuality::balanced, "144 75"},
                                                            {ExportQuality::extreme, "72 50"}}) {
        compress(original, fake, quality);
        std::ifstream in(record);
        std::string a, b, in3, out4, cwd, kib;
        in >> a >> b >> in3 >> out4 >> cwd >> kib;
        EXPECT_EQ(expected, a + " " + b);
        EXPECT_EQ(limit, kib);
        EXPECT_EQ("doc.pdf", in3);
        EXPECT_EQ("compressed.pdf", out4);
        EXPECT_EQ(pdfFolder(), parentPath(cwd));
        EXPECT_EQ(0u, lastPathComponent(cwd).rfind(".torvik-pdf-", 0));
    }
}

TEST_F(Compression, StoppingTheBatchKillsTheOptimizerAndRemovesTheWorkFolder) {
    std::string original = dir.file("slow.pdf");
    qvtest::write_pdf(original, {page()});
    std::string pidFile = dir.file("optimizer.pid");
    std::string fake =
        writeScript(dir.file("slow-optimizer"), "echo $$ > '" + pidFile + "'\nexec /bin/sleep 30");

    BatchServices services = BatchServices::standard();
    services.compression.documents.compressDocument =
        [fake](const Vanto& v, const std::optional<std::string>& root, ExportQuality q,
               const CompressionServices& s) { return compressDocument(v, root, q, fake, s.cancellation); };
    BatchRequest request;
    request.vantos = {vanto(original)};
    request.formats = {OutputFormat::pdf};
    std::vector<VantoResult> results;
    BatchCallbacks callbacks;
    callbacks.onResult = [&](size_t, const VantoResult& r) { results.push_back(r); };
    RunLoop loop;
    auto started = std::chrono::steady_clock::now();
    auto batch = Batch::run(request, callbacks, loop, services, [&] { loop.stop(); });
    pid_t pid = 0;
    std::thread stopper([&] {
        for (int i = 0; i < 500 && pid == 0; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            std::ifstream in(pidFile);
            in >> pid;
        }
        batch->cancel();
    });
    loop.run();
    stopper.join();
    ASSERT_GT(pid, 0);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
    EXPECT_FALSE(processAlive(pid));
    ASSERT_EQ(1u, results.size());
    ASSERT_EQ(1u, results[0].exports.size());
    EXPECT_EQ(document_text::kCancelled, results[0].exports[0].error);
    EXPECT_TRUE(qvtest::folderNames(pdfFolder()).empty());
}
