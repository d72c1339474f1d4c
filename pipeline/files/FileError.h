// The error thrown by the pipeline's file operations. It carries an errno-like code
// and the description shown to the user as an output's failure text.
#ifndef QUORVANE_FILE_ERROR_H
#define QUORVANE_FILE_ERROR_H

#include <stdexcept>
#include <string>

namespace quorvane {

class FileError : public std::runtime_error {
  public:
    enum class Kind {
        posix,          // a system call failed with code()
        fileExists,     // every free name was taken (code() is EEXIST)
        corruptFile,    // the file's contents are not what they should be
        untrustedLink,  // an output folder is a symbolic link someone else could have planted (EPERM)
    };

    FileError(Kind kind, int code, std::string description)
        : std::runtime_error(std::move(description)), kind_(kind), code_(code) {}

    // A failed system call on path (path may be empty): "<what>“<name>”：<strerror>".
    static FileError posix(int code, const std::string& path = {});
    // The file-exists write error for the file name that could not be saved.
    static FileError fileExists(const std::string& name);
    // The corrupt-file read error for the file name that could not be opened.
    static FileError corruptFile(const std::string& name);
    // The refusal of an output folder that is a symbolic link owned by neither the
    // user nor root, or that lies in a folder others may write to.
    static FileError untrustedLink(const std::string& name);

    Kind kind() const { return kind_; }
    int code() const { return code_; }
    // The text shown to the user.
    std::string description() const { return what(); }

  private:
    Kind kind_;
    int code_;
};

}  // namespace quorvane

#endif
