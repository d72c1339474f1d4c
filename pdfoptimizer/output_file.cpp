#include "output_file.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pdfopt {
namespace {

std::runtime_error failure(const std::string& what, const std::string& path, int error) {
    return std::runtime_error(what + " " + path + ": " + std::strerror(error));
}

std::string folderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// The permissions a newly created file gets from the process's umask.
mode_t newFileMode() {
    const mode_t mask = umask(0);
    umask(mask);
    return static_cast<mode_t>(0666 & ~mask);
}

}  // namespace

bool sameFile(const std::string& a, const std::string& b) {
    struct stat sa;
    struct stat sb;
    if (stat(a.c_str(), &sa) != 0 || stat(b.c_str(), &sb) != 0) return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

OutputFile::OutputFile(std::string path) : path_(std::move(path)) {
    if (path_.empty()) throw std::runtime_error("empty output path");
    std::string pattern = folderOf(path_) + "/.TorvikPDFOptimize-XXXXXX";
    int fd = mkstemp(pattern.data());
    if (fd < 0) throw failure("cannot create a file beside", path_, errno);
    temporary_ = pattern;
    if (fchmod(fd, newFileMode()) != 0 || (file_ = fdopen(fd, "wb")) == nullptr) {
        const int error = errno;
        close(fd);
        unlink(temporary_.c_str());
        throw failure("cannot open", temporary_, error);
    }
}

OutputFile::~OutputFile() {
    if (file_ != nullptr) std::fclose(file_);
    if (!committed_) unlink(temporary_.c_str());
}

void OutputFile::commit() {
    FILE* file = file_;
    file_ = nullptr;
    bool ok = std::fflush(file) == 0;
    int error = errno;
    if (ok && fsync(fileno(file)) != 0) {
        ok = false;
        error = errno;
    }
    if (std::fclose(file) != 0 && ok) {
        ok = false;
        error = errno;
    }
    if (!ok) throw failure("cannot write", path_, error);
    if (std::rename(temporary_.c_str(), path_.c_str()) != 0) throw failure("cannot replace", path_, errno);
    committed_ = true;
}

}  // namespace pdfopt
