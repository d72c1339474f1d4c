// A stand-in engine executable for the tests, built on our own engine library. It
// speaks the job protocol (decode the input, qv_encode each requested extension,
// write the outputs and report.json), answers "--self-test" and the three
// capability flags, and misbehaves as its control file says.
//
// Its environment is only LANG and TMPDIR, so it takes its orders from a file
// next to itself: "<program path>.control", one "key value" line each:
//   job ok|exit:N|hang|kill       what a job does after writing its answer (ok)
//   probe <flag> yes|no|hang      the answer to one capability probe (no)
//   selftest ok|fail|hang         (ok)
//   report normal|malformed|short|missing|link|fifo|pad:N
//                                 the answer file; pad:N makes it exactly N bytes
//   output normal|missing|empty|link|fifo   every output file
//   error <text>                  every entry reports this error
//   fallback 1                    outputs are the original bytes, marked as such
//   no-input-bytes 1              entries leave "inputBytes" out
//   grandchild 1                  starts a process that sleeps for a minute and
//                                 writes its pid to "<program path>.grandchild"
// A run whose path is not known in advance (an engine being installed runs its
// self-test from a staging folder of a random name) takes the same lines from the
// program itself: a test copies the binary and writes them over the blank after
// the marker "QV-TEST-ENGINE-ORDERS:" (embeddedOrdersMarker), ending them with a
// zero byte; they are read before the control file.
// Every run appends what it received to "<program path>.log": "run", then
// "arg <text>" per argument, "cwd <path>", "env <entry>" per entry, "fd <n>
// <target>" per open descriptor, "pgrp-leader <0|1>" and "end".
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "qv_engine.h"

extern char** environ;

namespace {

std::string program;
std::multimap<std::string, std::string> control;

// The marker and a blank of 200 bytes for orders written into a copy of the
// binary. Read through volatile so that the compiler keeps the blank as data.
extern "C" {
volatile const char qvTestEngineEmbeddedOrders[224] = "QV-TEST-ENGINE-ORDERS:";
}
constexpr size_t kEmbeddedOrdersMarkerLength = 22;

void addControlLines(std::istream& in) {
    std::string line;
    while (std::getline(in, line)) {
        size_t space = line.find(' ');
        if (space == std::string::npos) continue;
        control.emplace(line.substr(0, space), line.substr(space + 1));
    }
}

void readControl() {
    std::string embedded;
    for (size_t i = kEmbeddedOrdersMarkerLength; i < sizeof qvTestEngineEmbeddedOrders; ++i) {
        char c = qvTestEngineEmbeddedOrders[i];
        if (c == '\0') break;
        embedded.push_back(c);
    }
    std::istringstream orders(embedded);
    addControlLines(orders);
    std::ifstream in(program + ".control");
    addControlLines(in);
}

std::string setting(const std::string& key, const std::string& fallback) {
    auto it = control.find(key);
    return it == control.end() ? fallback : it->second;
}

void logRun(int argc, char** argv) {
    std::ostringstream log;
    log << "run\n";
    for (int i = 1; i < argc; ++i) log << "arg " << argv[i] << "\n";
    char cwd[4096];
    log << "cwd " << (getcwd(cwd, sizeof cwd) ? cwd : "?") << "\n";
    for (char** e = environ; *e; ++e) log << "env " << *e << "\n";
    DIR* fds = opendir("/proc/self/fd");
    if (fds) {
        int own = dirfd(fds);
        while (dirent* d = readdir(fds)) {
            if (d->d_name[0] == '.') continue;
            int fd = std::atoi(d->d_name);
            if (fd == own) continue;
            char target[4096];
            std::string path = std::string("/proc/self/fd/") + d->d_name;
            ssize_t n = readlink(path.c_str(), target, sizeof target - 1);
            target[n > 0 ? n : 0] = '\0';
            log << "fd " << fd << " " << target << "\n";
        }
        closedir(fds);
    }
    log << "pgrp-leader " << (getpgrp() == getpid() ? 1 : 0) << "\n";
    log << "end\n";
    std::string text = log.str();
    int fd = open((program + ".log").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd >= 0) {
        (void)!write(fd, text.data(), text.size());
        close(fd);
    }
}

[[noreturn]] void hang() {
    for (;;) pause();
}

void startGrandchild() {
    pid_t pid = fork();
    if (pid == 0) {
        std::string line = std::to_string(getpid()) + "\n";
        int fd = open((program + ".grandchild").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd >= 0) {
            (void)!write(fd, line.data(), line.size());
            close(fd);
        }
        sleep(60);
        _exit(0);
    }
    // Wait until the grandchild has told its pid, so the test can look for it.
    for (int i = 0; i < 500; ++i) {
        if (access((program + ".grandchild").c_str(), F_OK) == 0) break;
        usleep(2000);
    }
}

std::vector<uint8_t> readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

bool writeAll(const std::string& path, const void* data, size_t size) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = std::fwrite(data, 1, size, f) == size;
    return std::fclose(f) == 0 && ok;
}

std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

struct InputKind {
    const char* type;
    QVFormat source;
};

InputKind inputKind(const std::string& path) {
    std::string ext = lower(path.substr(path.find_last_of('.') + 1));
    if (ext == "png") return {"public.png", QV_FORMAT_PNG};
    if (ext == "jpg" || ext == "jpeg") return {"public.jpeg", QV_FORMAT_JPEG};
    if (ext == "webp") return {"org.webmproject.webp", QV_FORMAT_WEBP};
    if (ext == "psd") return {"com.adobe.photoshop-image", QV_FORMAT_OTHER};
    return {"public.tiff", QV_FORMAT_OTHER};
}

bool parseStrategy(const std::string& hex, QVStrategy* out) {
    if (hex.size() != sizeof(QVStrategy) * 2) return false;
    auto* bytes = reinterpret_cast<uint8_t*>(out);
    for (size_t i = 0; i < sizeof(QVStrategy); ++i) {
        unsigned value;
        if (std::sscanf(hex.c_str() + 2 * i, "%2x", &value) != 1) return false;
        bytes[i] = static_cast<uint8_t>(value);
    }
    return true;
}

std::string folderTitle(const std::string& ext) {
    if (ext == "png") return "PNG压缩";
    if (ext == "webp") return "Webp压缩";
    return "JPEG压缩";
}

QVFormat outputCode(const std::string& ext) {
    if (ext == "png") return QV_FORMAT_PNG;
    if (ext == "webp") return QV_FORMAT_WEBP;
    if (ext == "jpg") return QV_FORMAT_JPEG;
    return QV_FORMAT_OTHER;
}

QVQuality qualityCode(const std::string& word) {
    if (word == "lossless") return QV_QUALITY_LOSSLESS;
    if (word == "extreme") return QV_QUALITY_EXTREME;
    return QV_QUALITY_BALANCED;
}

void placeFile(const std::string& path, const std::vector<uint8_t>& bytes, const std::string& how) {
    if (how == "missing") return;
    if (how == "empty") {
        writeAll(path, "", 0);
    } else if (how == "link") {
        std::string elsewhere = program + ".linked";
        writeAll(elsewhere, bytes.data(), bytes.size());
        symlink(elsewhere.c_str(), path.c_str());
    } else if (how == "fifo") {
        mkfifo(path.c_str(), 0600);
    } else {
        writeAll(path, bytes.data(), bytes.size());
    }
}

int job(int argc, char** argv) {
    if (argc < 8) return 64;
    std::string input = argv[2], folder = argv[3], quality = argv[4];
    uint32_t threads = static_cast<uint32_t>(std::strtoul(argv[5], nullptr, 10));
    QVStrategy strategy;
    if (!parseStrategy(argv[6], &strategy)) return 65;
    std::vector<std::string> extensions(argv + 7, argv + argc);

    std::vector<uint8_t> original = readAll(input);
    InputKind kind = inputKind(input);
    QVImage image{nullptr, 0, 0};
    if (qv_decode_file(input.c_str(), kind.type, &image) != QV_DECODE_OK) return 66;

    std::string name = input.substr(input.find_last_of('/') + 1);
    std::string base = name.substr(0, name.find_last_of('.'));
    bool fallback = setting("fallback", "0") == "1";
    std::string error = setting("error", "");
    std::string outputHow = setting("output", "normal");

    std::ostringstream report;
    report << "[";
    for (size_t i = 0; i < extensions.size(); ++i) {
        const std::string& ext = extensions[i];
        if (i) report << ",";
        if (!error.empty()) {
            report << "{\"error\":\"" << error << "\",\"originalSizeFallback\":false}";
            continue;
        }
        std::vector<uint8_t> bytes;
        bool keptOriginal = fallback;
        if (fallback) {
            bytes = original;
        } else {
            QVBuffer out = qv_encode(&image, kind.source, outputCode(ext), qualityCode(quality),
                                     original.data(), original.size(), nullptr, 0, threads, &strategy);
            if (out.data) bytes.assign(out.data, out.data + out.size);
            qv_free(out.data);
            // Its own family and not smaller: the original bytes, marked as such.
            if (outputCode(ext) == kind.source && (bytes.empty() || bytes.size() >= original.size())) {
                bytes = original;
                keptOriginal = true;
            }
            if (bytes.empty()) {
                report << "{\"error\":\"无法编码为 " << ext << "\",\"originalSizeFallback\":false}";
                continue;
            }
        }
        std::string sub = folder + "/" + folderTitle(ext);
        mkdir(sub.c_str(), 0700);
        placeFile(sub + "/" + base + "." + ext, bytes, outputHow);
        report << "{\"originalSizeFallback\":" << (keptOriginal ? "true" : "false");
        if (setting("no-input-bytes", "0") != "1") report << ",\"inputBytes\":" << original.size();
        report << "}";
    }
    report << "]";
    qv_free(image.rgba);

    std::string text = report.str();
    std::string how = setting("report", "normal");
    if (how == "malformed") text = "[{\"originalSizeFallback\":tru";
    if (how == "short") text = "[]";
    if (how.rfind("pad:", 0) == 0) {
        size_t size = std::strtoul(how.c_str() + 4, nullptr, 10);
        if (text.size() < size) text.append(size - text.size(), ' ');
        how = "normal";
    }
    std::vector<uint8_t> reportBytes(text.begin(), text.end());
    placeFile(folder + "/report.json", reportBytes, how);

    std::string then = setting("job", "ok");
    if (then == "hang") hang();
    if (then == "kill") raise(SIGKILL);
    if (then.rfind("exit:", 0) == 0) return std::atoi(then.c_str() + 5);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    program = argv[0];
    readControl();
    logRun(argc, argv);
    if (setting("grandchild", "0") == "1") startGrandchild();
    if (argc < 2) return 64;
    std::string first = argv[1];
    if (first == "--job") return job(argc, argv);
    if (first == "--self-test") {
        const std::string answer = setting("selftest", "ok");
        if (answer == "hang") hang();
        return answer == "ok" ? 0 : 1;
    }
    auto range = control.equal_range("probe");
    for (auto it = range.first; it != range.second; ++it) {
        std::string answer = it->second;
        if (answer.rfind(first + " ", 0) != 0) continue;
        answer = answer.substr(first.size() + 1);
        if (answer == "hang") hang();
        return answer == "yes" ? 0 : 1;
    }
    return 1;
}
