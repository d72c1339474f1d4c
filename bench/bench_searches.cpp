// What each search costs: for every image given and every output format and
// quality, one qv_encode run in a child process of its own, reporting
//
//   - the encodes of each kind the search made (from the engine's candidate
//     trace: this program links the traced engine),
//   - wall and CPU seconds, and the split of the CPU time by where it was spent:
//     the codec libraries (libwebp, zlib, libpng, libjpeg), our own code (the
//     engine: decoding glue, quantizer, dithering, block smoothing, resizing, the
//     acceptance test), the C library (memory copies and allocation called from
//     either) and the kernel (page faults of fresh allocations, thread starts),
//   - the child's peak resident memory.
//
// The split comes from sampling: a profiling timer interrupts the process every
// millisecond of CPU time, and each sample is charged to the shared object that
// holds the interrupted instruction (the self time of perf's "dso" view). Run
// through `make bench` (scripts/bench) or by hand:
//
//   bench_searches [--threads N] [--only FORMAT/QUALITY] IMAGE...
//
// Formats png, webp, jpg; qualities balanced, extreme, lossless. An image's class
// is the folder it lies in (the reference benchmark's corpus), or for the names
// of the identity corpus (quick-CLASS-..., full-CLASS-...) the CLASS part.
#include <link.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <ucontext.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "engine_internal.h"
#include "trace.h"

namespace {

// Where a sampled instruction lies.
enum Place { kOurs, kWebp, kZlib, kPng, kJpeg, kLibc, kOther, kPlaces };
const char* const kPlaceNames[kPlaces] = {"ours", "webp", "zlib", "png", "jpeg", "libc", "other"};

struct Range {
    uintptr_t begin, end;
    Place place;
};
constexpr int kMostRanges = 256;
Range g_ranges[kMostRanges];
int g_range_count = 0;
std::atomic<uint64_t> g_samples[kPlaces];
// The profiling timer's period: one sample a millisecond of CPU time.
constexpr long kSampleMicroseconds = 1000;

Place place_of_object(const char* name, bool main_program) {
    if (main_program) return kOurs;
    const char* base = std::strrchr(name, '/');
    base = base != nullptr ? base + 1 : name;
    if (std::strncmp(base, "libwebp", 7) == 0 || std::strncmp(base, "libsharpyuv", 11) == 0) return kWebp;
    if (std::strncmp(base, "libz.", 5) == 0) return kZlib;
    if (std::strncmp(base, "libpng", 6) == 0) return kPng;
    if (std::strncmp(base, "libjpeg", 7) == 0 || std::strncmp(base, "libturbojpeg", 12) == 0) return kJpeg;
    if (std::strncmp(base, "libc.", 5) == 0 || std::strncmp(base, "libm.", 5) == 0 ||
        std::strncmp(base, "libstdc++", 9) == 0 || std::strncmp(base, "libgcc", 6) == 0) {
        return kLibc;
    }
    return kOther;
}

int collect_range(struct dl_phdr_info* info, size_t, void* first) {
    const bool main_program = *static_cast<bool*>(first);
    *static_cast<bool*>(first) = false;
    for (int i = 0; i < info->dlpi_phnum && g_range_count < kMostRanges; ++i) {
        const ElfW(Phdr)& ph = info->dlpi_phdr[i];
        if (ph.p_type != PT_LOAD || (ph.p_flags & PF_X) == 0) continue;
        const uintptr_t begin = info->dlpi_addr + ph.p_vaddr;
        g_ranges[g_range_count++] =
            Range{begin, begin + ph.p_memsz, place_of_object(info->dlpi_name, main_program)};
    }
    return 0;
}

void on_sample(int, siginfo_t*, void* context) {
    const auto* uc = static_cast<const ucontext_t*>(context);
    const uintptr_t pc = static_cast<uintptr_t>(uc->uc_mcontext.gregs[REG_RIP]);
    Place place = kOther;
    for (int i = 0; i < g_range_count; ++i) {
        if (pc >= g_ranges[i].begin && pc < g_ranges[i].end) {
            place = g_ranges[i].place;
            break;
        }
    }
    g_samples[place].fetch_add(1, std::memory_order_relaxed);
}

void start_sampling() {
    bool first = true;
    dl_iterate_phdr(collect_range, &first);
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_sigaction = on_sample;
    sa.sa_flags = SA_SIGINFO | SA_RESTART;
    sigaction(SIGPROF, &sa, nullptr);
    itimerval timer;
    timer.it_interval = {0, kSampleMicroseconds};
    timer.it_value = {0, kSampleMicroseconds};
    setitimer(ITIMER_PROF, &timer, nullptr);
}

void stop_sampling() {
    itimerval off;
    std::memset(&off, 0, sizeof off);
    setitimer(ITIMER_PROF, &off, nullptr);
}

// What a child reports to its parent through a pipe.
struct Report {
    double wall = 0;
    uint64_t bytes = 0;
    uint64_t samples[kPlaces] = {};
    char encodes[512] = {};  // "kind=count kind=count ..."
};

struct Search {
    QVFormat format;
    QVQuality quality;
    const char* name;
};
const Search kSearches[] = {
    {QV_FORMAT_PNG, QV_QUALITY_BALANCED, "png/balanced"},
    {QV_FORMAT_PNG, QV_QUALITY_EXTREME, "png/extreme"},
    {QV_FORMAT_PNG, QV_QUALITY_LOSSLESS, "png/lossless"},
    {QV_FORMAT_WEBP, QV_QUALITY_BALANCED, "webp/balanced"},
    {QV_FORMAT_WEBP, QV_QUALITY_EXTREME, "webp/extreme"},
    {QV_FORMAT_WEBP, QV_QUALITY_LOSSLESS, "webp/lossless"},
    {QV_FORMAT_JPEG, QV_QUALITY_BALANCED, "jpg/balanced"},
    {QV_FORMAT_JPEG, QV_QUALITY_EXTREME, "jpg/extreme"},
    {QV_FORMAT_JPEG, QV_QUALITY_LOSSLESS, "jpg/lossless"},
};

bool read_file(const char* path, std::vector<uint8_t>* out) {
    FILE* f = std::fopen(path, "rb");
    if (f == nullptr) return false;
    uint8_t chunk[65536];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) out->insert(out->end(), chunk, chunk + n);
    std::fclose(f);
    return true;
}

QVFormat source_kind(const std::vector<uint8_t>& bytes) {
    if (bytes.size() >= 8 && std::memcmp(bytes.data(), "\x89PNG", 4) == 0) return QV_FORMAT_PNG;
    if (bytes.size() >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8) return QV_FORMAT_JPEG;
    if (bytes.size() >= 12 && std::memcmp(bytes.data() + 8, "WEBP", 4) == 0) return QV_FORMAT_WEBP;
    return QV_FORMAT_OTHER;
}

const char* type_of(QVFormat kind) {
    switch (kind) {
        case QV_FORMAT_PNG:
            return "public.png";
        case QV_FORMAT_JPEG:
            return "public.jpeg";
        case QV_FORMAT_WEBP:
            return "org.webmproject.webp";
        default:
            return "public.image";
    }
}

// The child: decode, run the one search under a trace recording and the
// sampler, write the report.
void run_child(const char* path, const Search& search, uint32_t threads, int fd) {
    Report report;
    std::vector<uint8_t> bytes;
    QVImage image = {nullptr, 0, 0};
    if (read_file(path, &bytes)) qv_decode_file(path, type_of(source_kind(bytes)), &image);
    if (image.rgba != nullptr) {
        QVStrategy strategy;
        qv_default_strategy(&strategy);
        qvtrace::Recording recording;
        start_sampling();
        const auto started = std::chrono::steady_clock::now();
        QVBuffer out = qv_encode(&image, source_kind(bytes), search.format, search.quality, bytes.data(),
                                 bytes.size(), nullptr, 0, threads, &strategy);
        report.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        stop_sampling();
        report.bytes = out.size;
        qv_free(out.data);
        for (int i = 0; i < kPlaces; ++i) report.samples[i] = g_samples[i].load();
        std::map<std::string, int> kinds;
        for (const qvtrace::Entry& e : recording.candidates()) ++kinds[e.encoder];
        std::string text;
        for (const auto& [kind, count] : kinds) text += kind + "=" + std::to_string(count) + " ";
        std::snprintf(report.encodes, sizeof report.encodes, "%s", text.c_str());
    }
    qv_free(image.rgba);
    const ssize_t written = write(fd, &report, sizeof report);
    _exit(written == static_cast<ssize_t>(sizeof report) ? 0 : 1);
}

std::string class_of(const char* path) {
    std::string name = path, folder;
    const size_t slash = name.rfind('/');
    if (slash != std::string::npos) {
        const size_t before = slash == 0 ? std::string::npos : name.rfind('/', slash - 1);
        folder = name.substr(before == std::string::npos ? 0 : before + 1,
                             slash - (before == std::string::npos ? 0 : before + 1));
        name = name.substr(slash + 1);
    }
    // The identity corpus (bench/identity.py) prefixes its names with the set
    // they belong to and then the class; the reference benchmark's corpus keeps
    // each class in a folder of its own.
    bool prefixed = false;
    for (const char* set : {"quick-", "full-"}) {
        if (name.rfind(set, 0) == 0) {
            name = name.substr(std::strlen(set));
            prefixed = true;
        }
    }
    if (!prefixed && !folder.empty()) return folder;
    const size_t dash = name.find('-');
    return dash == std::string::npos ? name : name.substr(0, dash);
}

struct Totals {
    int images = 0;
    double wall = 0, cpu = 0, sys = 0;
    long peak_kib = 0;
    uint64_t samples[kPlaces] = {};
    std::map<std::string, long> encodes;
};

void add_encodes(Totals* t, const char* text) {
    std::string s = text;
    size_t pos = 0;
    while (pos < s.size()) {
        const size_t end = s.find(' ', pos);
        const std::string item = s.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
        const size_t eq = item.find('=');
        if (eq != std::string::npos) t->encodes[item.substr(0, eq)] += std::atol(item.c_str() + eq + 1);
        if (end == std::string::npos) break;
        pos = end + 1;
    }
}

}  // namespace

int main(int argc, char** argv) {
    uint32_t threads = 1;
    std::string only;
    std::vector<const char*> images;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--threads") == 0 && i + 1 < argc) {
            threads = static_cast<uint32_t>(std::atoi(argv[++i]));
        } else if (std::strcmp(argv[i], "--only") == 0 && i + 1 < argc) {
            only = argv[++i];
        } else {
            images.push_back(argv[i]);
        }
    }
    if (images.empty() || threads < 1 || threads > 3) {
        std::fprintf(stderr, "usage: bench_searches [--threads 1-3] [--only FORMAT/QUALITY] IMAGE...\n");
        return 2;
    }

    // (class, search) -> totals, in first-seen order.
    std::vector<std::pair<std::string, Totals>> rows;
    for (const Search& search : kSearches) {
        if (!only.empty() && only != search.name) continue;
        for (const char* path : images) {
            int fds[2];
            if (pipe(fds) != 0) return 1;
            const pid_t pid = fork();
            if (pid == 0) {
                close(fds[0]);
                run_child(path, search, threads, fds[1]);
            }
            close(fds[1]);
            Report report;
            const ssize_t got = read(fds[0], &report, sizeof report);
            close(fds[0]);
            int status = 0;
            rusage usage;
            wait4(pid, &status, 0, &usage);
            if (got != static_cast<ssize_t>(sizeof report)) {
                std::fprintf(stderr, "bench_searches: %s %s failed\n", path, search.name);
                continue;
            }
            const std::string key = class_of(path) + " " + search.name;
            auto it = std::find_if(rows.begin(), rows.end(), [&](const auto& r) { return r.first == key; });
            if (it == rows.end()) it = rows.insert(rows.end(), {key, Totals{}});
            Totals& t = it->second;
            ++t.images;
            t.wall += report.wall;
            t.cpu += usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec +
                     usage.ru_stime.tv_usec / 1e6;
            t.sys += usage.ru_stime.tv_sec + usage.ru_stime.tv_usec / 1e6;
            t.peak_kib = std::max(t.peak_kib, usage.ru_maxrss);
            for (int i = 0; i < kPlaces; ++i) t.samples[i] += report.samples[i];
            add_encodes(&t, report.encodes);
        }
    }

    std::printf(
        "threads %u; CPU split by sampled instruction (kernel = system time, the rest of user time "
        "by library)\n",
        threads);
    std::printf("%-26s %3s %8s %8s %5s %5s %5s %5s %5s %5s %5s %7s  %s\n", "class search", "n", "wall s",
                "cpu s", "ours", "webp", "zlib", "png", "jpeg", "libc", "kern", "peakMiB", "encodes");
    for (const auto& [key, t] : rows) {
        uint64_t user_samples = 0;
        for (int i = 0; i < kPlaces; ++i) user_samples += t.samples[i];
        const double user_share = t.cpu > 0 ? (t.cpu - t.sys) / t.cpu : 0;
        auto pct = [&](int place) {
            return user_samples == 0 ? 0.0
                                     : 100.0 * user_share * double(t.samples[place]) / double(user_samples);
        };
        std::string encodes;
        for (const auto& [kind, count] : t.encodes) encodes += kind + "=" + std::to_string(count) + " ";
        std::printf("%-26s %3d %8.2f %8.2f %5.1f %5.1f %5.1f %5.1f %5.1f %5.1f %5.1f %7.1f  %s\n",
                    key.c_str(), t.images, t.wall, t.cpu, pct(kOurs), pct(kWebp), pct(kZlib), pct(kPng),
                    pct(kJpeg), pct(kLibc) + pct(kOther), t.cpu > 0 ? 100.0 * t.sys / t.cpu : 0.0,
                    t.peak_kib / 1024.0, encodes.c_str());
    }
    return 0;
}
