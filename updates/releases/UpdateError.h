// The failure of a release lookup, with its fixed texts. invalidRelease is the
// general one (an unusable page, index or update text, a response from the wrong
// place, an older release); its text names Gitee whatever host was asked.
#ifndef QUORVANE_UPDATE_ERROR_H
#define QUORVANE_UPDATE_ERROR_H

#include <QString>

#include <stdexcept>
#include <string>

namespace quorvane {

class UpdateError : public std::runtime_error {
  public:
    enum class Kind { serviceStatus, invalidRelease, missingAppcast };

    static UpdateError serviceStatus(long statusCode) { return UpdateError(Kind::serviceStatus, statusCode); }
    static UpdateError invalidRelease() { return UpdateError(Kind::invalidRelease, 0); }
    static UpdateError missingAppcast() { return UpdateError(Kind::missingAppcast, 0); }

    Kind kind() const { return kind_; }
    long statusCode() const { return status_; }  // serviceStatus only
    // The text shown to the user; what() holds it in UTF-8.
    QString description() const { return QString::fromUtf8(what()); }

    // "Gitee 返回了错误（503）。请稍后再试。" and the two fixed sentences.
    static std::string text(Kind kind, long statusCode);

  private:
    UpdateError(Kind kind, long status)
        : std::runtime_error(text(kind, status)), kind_(kind), status_(status) {}
    Kind kind_;
    long status_;
};

}  // namespace quorvane

#endif
