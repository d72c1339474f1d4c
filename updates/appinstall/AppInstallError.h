// Why installing an application release failed. Each kind has the sentence the
// update window shows; detail() says exactly what was refused (for logs and
// tests, never shown).
#ifndef QUORVANE_APP_INSTALL_ERROR_H
#define QUORVANE_APP_INSTALL_ERROR_H

#include <QString>

#include <stdexcept>
#include <string>

namespace quorvane {

class AppInstallError : public std::runtime_error {
  public:
    enum class Kind {
        busy,            // another installation holds the versions folder
        notNewer,        // the release is not newer than the running version
        downloadStatus,  // the archive host answered with another status than 200
        downloadLength,  // the archive is shorter or longer than announced
        verification,    // the archive's SHA-256 is not the signed one
        unsafeArchive,   // an entry or a limit of the archive was refused, or it is damaged
        mismatch,        // the unpacked release names another version or application
        probe,           // the unpacked program did not start as it should
        filesystem,      // a file operation in the versions folder failed
    };

    AppInstallError(Kind kind, std::string detail);

    Kind kind() const { return kind_; }
    const std::string& detail() const { return detail_; }
    // The sentence for the user.
    QString description() const;
    static QString description(Kind kind);

    // A failed system call: errno's text after the detail.
    static AppInstallError posix(int code, const std::string& what);

  private:
    Kind kind_;
    std::string detail_;
};

}  // namespace quorvane

#endif
