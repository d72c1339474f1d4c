// An open file descriptor that is closed when it goes away.
#ifndef QUORVANE_FILE_DESCRIPTOR_H
#define QUORVANE_FILE_DESCRIPTOR_H

namespace quorvane {

class FileDescriptor {
  public:
    explicit FileDescriptor(int fd = -1) : fd_(fd) {}
    ~FileDescriptor();
    FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    FileDescriptor& operator=(FileDescriptor&& other) noexcept;
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int get() const { return fd_; }
    bool isOpen() const { return fd_ >= 0; }
    // Closes now; false when close reports an error (a late write error).
    bool close();

  private:
    int fd_;
};

}  // namespace quorvane

#endif
