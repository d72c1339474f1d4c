/*
 * Collects the bytes of qpdf's writer in a buffer and passes them to a temporary file in the
 * output's folder. The sink forwards each piece to the file object, which flushes when the buffer
 * would overflow and again when the pipeline finishes. Only commit moves the result to the final
 * path; if it is not reached or throws, the destructor removes the temporary file.
 */
#include "output_file.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <qpdf/Pipeline.hh>

namespace pdfopt {
namespace {

// An error of 0 is reported as EIO, so a failure message cannot end in the text for success.
std::runtime_error failure(const std::string& what, const std::string& path, int error) {
    return std::runtime_error(what + " " + path + ": " + std::strerror(error != 0 ? error : EIO));
}

// The temporary file must share the output's folder because rename does not work across file
// systems. "out.pdf" gives ".", "/out.pdf" gives "/" and "a/b.pdf" gives "a".
std::string folderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// The permissions a newly created file gets from the process's umask.
mode_t newFileMode() {
    // The mask can be read only by setting it, so it is put back at once. A mask of 022 gives mode
    // 0644.
    const mode_t mask = umask(0);
    umask(mask);
    return static_cast<mode_t>(0666 & ~mask);
}

}  // namespace

// qpdf's writer hands every byte of the document to this end of its pipeline.
class OutputFile::Sink : public Pipeline {
  public:
    explicit Sink(OutputFile& file) : Pipeline("output file", nullptr), file_(file) {}
    void write(unsigned char const* data, size_t len) override { file_.writeOut(data, len); }
    void finish() override { file_.flushBuffer(); }

  private:
    OutputFile& file_;
};

bool sameFile(const std::string& a, const std::string& b) {
    struct stat sa;
    struct stat sb;
    if (stat(a.c_str(), &sa) != 0 || stat(b.c_str(), &sb) != 0) return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

OutputFile::OutputFile(std::string path) : path_(std::move(path)) {
    if (path_.empty()) throw std::runtime_error("empty output path");
    std::string pattern = folderOf(path_) + "/.TorvikPDFOptimize-XXXXXX";
    fd_ = mkostemp(pattern.data(), O_CLOEXEC);
    if (fd_ < 0) throw failure("cannot create a file beside", path_, errno);
    temporary_ = pattern;
    // mkostemp creates the file readable by its owner alone, so the usual permissions are set
    // here. The destructor does not run when a constructor throws, hence the cleanup by hand, with
    // errno saved before close and unlink can change it.
    if (fchmod(fd_, newFileMode()) != 0) {
        const int error = errno;
        close(fd_);
        fd_ = -1;
        unlink(temporary_.c_str());
        throw failure("cannot write", path_, error);
    }
    buffer_.reserve(kOutputBufferBytes);
    sink_ = std::make_unique<Sink>(*this);
}

OutputFile::~OutputFile() {
    if (fd_ >= 0) close(fd_);
    if (!committed_) unlink(temporary_.c_str());
}

Pipeline* OutputFile::pipeline() {
    return sink_.get();
}

void OutputFile::writeOut(const unsigned char* data, size_t size) {
    if (fd_ < 0) throw std::runtime_error("cannot write " + path_ + ": the file is closed");
    // Older bytes must leave first to keep the order: with 60000 buffered and 10000 arriving, the
    // 60000 are written and the new piece starts an empty buffer.
    if (buffer_.size() + size > kOutputBufferBytes) flushBuffer();
    if (size >= kOutputBufferBytes) {
        writeAll(data, size);  // large pieces go straight to the file
        return;
    }
    buffer_.insert(buffer_.end(), data, data + size);
}

void OutputFile::flushBuffer() {
    writeAll(buffer_.data(), buffer_.size());
    buffer_.clear();
}

void OutputFile::writeAll(const unsigned char* data, size_t size) {
    size_t done = 0;
    while (done < size) {
        ssize_t put = ::write(fd_, data + done, size - done);
        if (put < 0) {
            if (errno == EINTR) continue;
            throw failure("cannot write", path_, errno);
        }
        // Treated as a full disk, since retrying a write that makes no progress could loop
        // forever.
        if (put == 0) throw failure("cannot write", path_, ENOSPC);
        done += static_cast<size_t>(put);
    }
}

void OutputFile::commit() {
    flushBuffer();
    if (fsync(fd_) != 0) throw failure("cannot write", path_, errno);
    const int fd = fd_;
    // Cleared before close, so the destructor does not close the descriptor a second time even
    // when close reports an error.
    fd_ = -1;
    if (close(fd) != 0) throw failure("cannot write", path_, errno);
    if (std::rename(temporary_.c_str(), path_.c_str()) != 0) throw failure("cannot replace", path_, errno);
    committed_ = true;
}

}  // namespace pdfopt
