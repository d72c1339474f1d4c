/*
 * Builds file errors from a kind, an errno-like code and a Chinese description for the user.
 */
#include "FileError.h"

#include <cerrno>
#include <cstring>

#include "Paths.h"

namespace quorvane {

FileError FileError::posix(int code, const std::string& path) {
    char buffer[256];
    // This is the GNU strerror_r: it returns the text and may leave the buffer unused, so only the
    // returned pointer is read.
    const char* text = strerror_r(code, buffer, sizeof buffer);
    std::string description = "操作未能完成。";
    // An empty path keeps the general sentence, and the system's text follows either one.
    if (!path.empty()) description = "无法处理文件“" + lastPathComponent(path) + "”：";
    description += text;
    return FileError(Kind::posix, code, description);
}

FileError FileError::fileExists(const std::string& name) {
    return FileError(Kind::fileExists, EEXIST, "未能存储文件“" + name + "”，因为已有同名文件。");
}

FileError FileError::corruptFile(const std::string& name) {
    return FileError(Kind::corruptFile, EILSEQ, "未能打开文件“" + name + "”，因为它的格式不正确。");
}

FileError FileError::untrustedLink(const std::string& name) {
    return FileError(Kind::untrustedLink, EPERM,
                     "输出文件夹“" + name +
                         "”是一个符号链接，它不属于你也不属于系统，或位于他人可写入的文件夹中；为安全起见，"
                         "没有向其中写入。");
}

}  // namespace quorvane
