// The fixed failure texts of the image path, in one place.
#ifndef QUORVANE_FAILURE_TEXTS_H
#define QUORVANE_FAILURE_TEXTS_H

namespace quorvane::failure_text {

inline constexpr const char* kUnsupportedFormat = "不支持该图片格式";
inline constexpr const char* kOverMemoryBudget = "按原尺寸压缩所需内存超过本机处理预算";
inline constexpr const char* kDecodeMismatch = "图片内容与扩展名不符，或系统无法解码此格式";
inline constexpr const char* kDecodeTooLarge = "图片尺寸超出处理范围";
inline constexpr const char* kDecodeAnimated = "暂不支持动图或多页图片";
inline constexpr const char* kDecodeFailed = "无法读取图片，文件可能损坏或已移动";
inline constexpr const char* kChooseImageFormat = "请选择图片导出格式";
inline constexpr const char* kWebPSideLimit = "WebP 的宽和高不能超过 16,383 像素";
inline constexpr const char* kJPEGSideLimit = "JPEG 的宽和高不能超过 65,500 像素";
// Followed by what went wrong, when the work of an image ended with an error
// nothing else accounted for.
inline constexpr const char* kUnexpectedError = "处理时出现意外错误：";
inline constexpr const char* kMergeUnexpectedError = "合成 PDF 时出现意外错误：";
// What an error without a text of its own is called after those.
inline constexpr const char* kUnknownError = "未知错误";
// Followed by the format's title ("PNG", "WebP", "JPEG").
inline constexpr const char* kCannotEncodeAs = "无法编码为 ";
inline constexpr const char* kEngineFailed = "压缩引擎运行失败，请重新尝试。";
// Until the document operations are built into a program: documents get this text.
inline constexpr const char* kDocumentsUnavailable = "暂不支持处理 PDF 或 AI 文件";
// Until the PDF merge is built into a program: the merged PDF fails with this text.
inline constexpr const char* kMergeUnavailable = "暂不支持合成 PDF";

}  // namespace quorvane::failure_text

#endif
