// An engine executable: the path that names it and, once pinned, an open
// descriptor of the very file that was looked at. A pinned executable is run
// through its descriptor, never by its path (ChildProcess), so whatever is
// renamed to that path afterwards is never run: the engine store pins the file it
// has just proved, and a batch pins its executable once for all its probes and
// jobs. The path still names the executable: it is the program's argv[0] and the
// key of the capability cache and of the set of failed executables.
//
// Copies share the descriptor; the last copy closes it.
#ifndef QUORVANE_ENGINE_EXECUTABLE_H
#define QUORVANE_ENGINE_EXECUTABLE_H

#include <filesystem>
#include <memory>
#include <ostream>
#include <string>

namespace quorvane {

class EngineExecutable {
  public:
    // A pinned descriptor has at least this number, so that it never stands where
    // a child's standard streams are set up.
    static constexpr int kMinimumDescriptor = 10;

    EngineExecutable() = default;
    // Not pinned: the path only.
    EngineExecutable(std::string path) : path_(std::move(path)) {}
    EngineExecutable(const char* path) : path_(path) {}
    EngineExecutable(const std::filesystem::path& path) : path_(path.string()) {}

    // Takes over `descriptor`, open for reading on the file at `path`; it is kept
    // close-on-exec and at kMinimumDescriptor or above. A negative descriptor
    // gives an executable that is not pinned.
    static EngineExecutable adopt(std::string path, int descriptor);

    // This executable when it is pinned already; else the file at its path opened
    // now (following links, as running it would) and pinned; else, when that
    // cannot be opened, this executable unpinned (running it then fails or runs by
    // path as before).
    EngineExecutable pinned() const;

    const std::string& path() const { return path_; }
    const std::string& string() const { return path_; }
    bool isPinned() const { return file_ != nullptr; }
    // The pinned descriptor, or -1.
    int descriptor() const;

    friend bool operator==(const EngineExecutable& a, const EngineExecutable& b) {
        return a.path_ == b.path_;
    }
    friend bool operator==(const EngineExecutable& a, const std::filesystem::path& b) {
        return a.path_ == b.string();
    }
    friend std::ostream& operator<<(std::ostream& out, const EngineExecutable& e) { return out << e.path_; }

  private:
    struct Descriptor;
    std::string path_;
    std::shared_ptr<const Descriptor> file_;
};

}  // namespace quorvane

#endif
