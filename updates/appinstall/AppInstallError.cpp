/*
 * Turns each failure kind of an installation into the Chinese sentence shown to the user, while
 * the technical detail travels separately as the exception's own text.
 */
#include "AppInstallError.h"

#include <cstring>

namespace quorvane {

// The base class is built first and copies the text, so moving the parameter into detail_
// afterwards leaves what() and detail() equal.
AppInstallError::AppInstallError(Kind kind, std::string detail)
    : std::runtime_error(detail), kind_(kind), detail_(std::move(detail)) {}

QString AppInstallError::description() const {
    return description(kind_);
}

QString AppInstallError::description(Kind kind) {
    switch (kind) {
        case Kind::busy:
            return QStringLiteral("另一个更新正在安装，请稍后再试。");
        case Kind::notNewer:
            return QStringLiteral("这个版本不比当前版本新，不会安装。");
        case Kind::downloadStatus:
            return QStringLiteral("下载更新失败，服务器没有提供更新包。");
        case Kind::downloadLength:
            return QStringLiteral("下载的更新包大小与发布信息不符，已放弃安装。");
        case Kind::verification:
            return QStringLiteral("更新包校验失败，已放弃安装。");
        case Kind::unsafeArchive:
            return QStringLiteral("更新包内容不安全或已损坏，已放弃安装。");
        case Kind::mismatch:
            return QStringLiteral("更新包与发布信息不一致，已放弃安装。");
        case Kind::probe:
            return QStringLiteral("新版本无法启动，已放弃安装。");
        case Kind::filesystem:
            return QStringLiteral("无法写入版本文件夹，已放弃安装。");
    }
    // Reached only with a value outside the enumerators. Having no default above lets a compiler
    // point out a kind added without a sentence.
    return QString();
}

AppInstallError AppInstallError::posix(int code, const std::string& what) {
    return AppInstallError(Kind::filesystem, what + ": " + std::strerror(code));
}

}  // namespace quorvane
