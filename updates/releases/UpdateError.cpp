/*
 * Supplies the user-facing sentence for each failure kind; the status code appears only in the
 * service-status text.
 */
#include "UpdateError.h"

namespace quorvane {

std::string UpdateError::text(Kind kind, long statusCode) {
    switch (kind) {
        case Kind::serviceStatus:
            return "Gitee 返回了错误（" + std::to_string(statusCode) + "）。请稍后再试。";
        case Kind::invalidRelease:
            return "Gitee 返回的版本信息无法读取。";
        case Kind::missingAppcast:
            return "这个版本尚未提供签名的更新清单。";
    }
    // Reached only by a value outside the enumeration.
    return {};
}

}  // namespace quorvane
