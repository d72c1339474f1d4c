// Compression of a PDF or AI file to a smaller PDF of the same document.
//
// The PDF optimizer program TorvikPDFOptimize, when it lies executable beside the
// running program, rewrites the document's images into a private work folder
// ".torvik-pdf-<UUID>" inside the output's "PDF压缩" folder; without it the
// document is re-saved through qpdf. The new file is kept only when its page count,
// page boxes and rotations equal the original's and it is smaller (an AI file is
// kept whatever its size: the output is its PDF form), and is then published by
// renaming it without replacing anything. The work folder goes on every way out.
#ifndef QUORVANE_PDF_COMPRESSION_H
#define QUORVANE_PDF_COMPRESSION_H

#include <cstdint>
#include <optional>
#include <string>

#include "Cancellation.h"
#include "CompressionServices.h"

namespace quorvane {

namespace document_text {
inline constexpr const char* kEmptyOrUnreadable = "无法读取 PDF，或文件为空";
inline constexpr const char* kFormOrSignature = "暂不支持 PDF 表单或签名文件";
inline constexpr const char* kNoValidPDF = "无法生成有效的 PDF，请检查文件和输出磁盘空间";
inline constexpr const char* kPageGeometryMismatch = "PDF 页面尺寸校验失败";
// The note of a PDF that did not shrink. In replace mode it is what makes the
// replacement of the original a not-shrunk refusal.
inline constexpr const char* kNotSmallerNote = "PDF 体积未减小，已保留原文件。";
// What a stopped batch leaves as the document's failure text.
inline constexpr const char* kCancelled = "操作已取消。";
}  // namespace document_text

inline constexpr const char* kPDFOptimizerName = "TorvikPDFOptimize";
inline constexpr const char* kPDFWorkFolderPrefix = ".torvik-pdf-";
inline constexpr const char* kPDFWorkFileName = "compressed.pdf";

// The optimizer runs under an address-space limit: the memory budget of
// in-process work (a document is the only image of its batch at work), but at
// least this much, so that a small machine can still open an ordinary PDF.
inline constexpr uint64_t kPDFOptimizerMinAddressSpace = uint64_t{1} << 30;
uint64_t pdfOptimizerAddressSpace(uint64_t memoryBudget);

// The optimizer program beside the running program, when it is an executable
// regular file; nothing otherwise.
std::optional<std::string> pdfOptimizerBesideProgram();

// The result of a refusal: one failed pdf entry with the text and the batch's
// quality, not counted for the size target.
VantoResult documentFailure(const std::string& message, const std::string& source, ExportQuality quality);

// Compresses the document to PDF. `optimizer`: the optimizer program to run, or
// nothing to re-save through qpdf. Never throws; blocks while the optimizer runs,
// and kills it when `cancellation` is set.
VantoResult compressDocument(const Vanto& vanto, const std::optional<std::string>& outputRoot,
                             ExportQuality quality, const std::optional<std::string>& optimizer,
                             const CancellationToken& cancellation);

// The document operations of a batch: compression with the optimizer found beside
// the program (looked up at every call), and page export.
DocumentOperations standardDocumentOperations();

}  // namespace quorvane

#endif
