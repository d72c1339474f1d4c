/*
 * Ties each failure kind to one fixed text, which the constructor also passes to
 * std::runtime_error.
 */
#include "EngineError.h"

namespace quorvane {

EngineError::EngineError(Kind kind) : std::runtime_error(message(kind)), kind_(kind) {}

const char* EngineError::message(Kind kind) {
    switch (kind) {
        case Kind::unconfigured:
            return "压缩引擎服务暂未启用。";
        case Kind::throttled:
            return "请求较多，请稍后再试。";
        case Kind::network:
            return "暂时无法连接压缩引擎服务。";
        case Kind::verification:
            return "压缩引擎签名、内容或兼容性校验失败。";
        case Kind::stale:
            return "服务器暂时无法确认是否有新版压缩引擎。";
        case Kind::storage:
            return "无法保存已验证的压缩引擎。";
        case Kind::selfTest:
            return "新版压缩引擎自检失败。";
    }
    // The switch has no default, so a new kind needs its own case or its text is empty.
    return "";
}

}  // namespace quorvane
