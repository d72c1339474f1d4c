// The engine failures, each with its fixed message.
#ifndef QUORVANE_ENGINE_ERROR_H
#define QUORVANE_ENGINE_ERROR_H

#include <stdexcept>

namespace quorvane {

class EngineError : public std::runtime_error {
  public:
    enum class Kind { unconfigured, throttled, network, verification, stale, storage, selfTest };

    explicit EngineError(Kind kind);

    Kind kind() const { return kind_; }
    // The message shown to the user ("压缩引擎签名、内容或兼容性校验失败。" and so on);
    // what() returns the same text.
    static const char* message(Kind kind);

  private:
    Kind kind_;
};

}  // namespace quorvane

#endif
