// The output of a run: written under a temporary name beside the final path and
// renamed into place only once complete, so a failed run leaves the final path
// as it was and never writes through the input.
//
// Every write, the flush, the sync and the close are checked; the first failure
// ends the run with a message naming the output (a full disk stops the writer at
// once instead of after the whole document).
#ifndef PDFOPT_OUTPUT_FILE_H
#define PDFOPT_OUTPUT_FILE_H

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

class Pipeline;

namespace pdfopt {

// True when both paths name one existing file (same device and inode, links followed).
bool sameFile(const std::string& a, const std::string& b);

// Bytes gathered before one write to the temporary file.
inline constexpr size_t kOutputBufferBytes = 1 << 16;

class OutputFile {
  public:
    // Creates the temporary file beside `path`; throws std::runtime_error with the reason.
    explicit OutputFile(std::string path);
    // Removes the temporary file unless committed.
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // The end of the writer's pipeline: buffers and writes to the temporary file,
    // throwing std::runtime_error (naming the output) when a write fails.
    Pipeline* pipeline();
    const std::string& temporaryPath() const { return temporary_; }

    // Writes what is buffered, syncs and closes the temporary file and renames it
    // to the final path, replacing what was there; throws std::runtime_error
    // naming the output on failure (the temporary file is then removed).
    void commit();

  private:
    class Sink;
    void writeOut(const unsigned char* data, size_t size);
    void flushBuffer();
    void writeAll(const unsigned char* data, size_t size);

    std::string path_;
    std::string temporary_;
    int fd_ = -1;
    std::vector<unsigned char> buffer_;
    std::unique_ptr<Sink> sink_;
    bool committed_ = false;
};

}  // namespace pdfopt

#endif
