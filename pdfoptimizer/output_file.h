// The output of a run: written under a temporary name beside the final path and
// renamed into place only once complete, so a failed run leaves the final path
// as it was and never writes through the input.
#ifndef PDFOPT_OUTPUT_FILE_H
#define PDFOPT_OUTPUT_FILE_H

#include <cstdio>
#include <string>

namespace pdfopt {

// True when both paths name one existing file (same device and inode, links followed).
bool sameFile(const std::string& a, const std::string& b);

class OutputFile {
  public:
    // Creates the temporary file beside `path`; throws std::runtime_error with the reason.
    explicit OutputFile(std::string path);
    // Removes the temporary file unless committed.
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // The open temporary file to write into.
    FILE* stream() const { return file_; }
    const std::string& temporaryPath() const { return temporary_; }

    // Flushes, syncs and closes the temporary file and renames it to the final
    // path, replacing what was there; throws std::runtime_error on failure.
    void commit();

  private:
    std::string path_;
    std::string temporary_;
    FILE* file_ = nullptr;
    bool committed_ = false;
};

}  // namespace pdfopt

#endif
