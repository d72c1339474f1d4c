/*
 * Answers questions about the machine by reading the system again at each call, with nothing
 * cached. Small text files are read whole and parsed by helpers that return nothing on failure,
 * and each caller turns that into its own fallback. The meminfo and thermal functions take their
 * text or root folder as an argument, so they also work on prepared input.
 */
#include "SystemFacts.h"

#include <dirent.h>
#include <sched.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

namespace quorvane {

namespace {

// /proc and /sys files are tiny; read no more than this of any of them.
constexpr size_t kMaxProcFileBytes = 64 * 1024;
// Trip points read per thermal zone.
constexpr int kMaxTripPoints = 32;

std::optional<std::string> readSmallFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string text(kMaxProcFileBytes, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    // A file shorter than the buffer ends the read early and sets the stream's fail state, so
    // gcount() gives the length, not the stream's state.
    text.resize(static_cast<size_t>(in.gcount()));
    return text;
}

std::optional<int64_t> readInteger(const std::string& path) {
    auto text = readSmallFile(path);
    if (!text || text->empty()) return std::nullopt;
    char* end = nullptr;
    long long value = std::strtoll(text->c_str(), &end, 10);
    // No digits at the start means no value; whatever follows the number, such as a newline, is
    // ignored.
    if (end == text->c_str()) return std::nullopt;
    return value;
}

// The value of a "Key:   123 kB" line of /proc/meminfo, in bytes.
std::optional<uint64_t> meminfoValue(const std::string& meminfo, const char* key) {
    std::string needle = std::string("\n") + key + ":";
    // The added newline lets the first line match too. Newline and colon together pin the whole
    // key, so "Inactive" does not match "Inactive(anon):".
    std::string text = "\n" + meminfo;
    size_t at = text.find(needle);
    if (at == std::string::npos) return std::nullopt;
    const char* p = text.c_str() + at + needle.size();
    char* end = nullptr;
    unsigned long long kib = std::strtoull(p, &end, 10);
    if (end == p) return std::nullopt;
    return static_cast<uint64_t>(kib) * 1024;
}

class HostSystemFacts : public SystemFacts {
  public:
    uint32_t activeProcessorCount() const override {
        cpu_set_t set;
        CPU_ZERO(&set);
        if (sched_getaffinity(0, sizeof set, &set) == 0) {
            int count = CPU_COUNT(&set);
            if (count > 0) return static_cast<uint32_t>(count);
        }
        // Used when the mask cannot be read, for instance on a machine with more processors than
        // cpu_set_t holds.
        long online = sysconf(_SC_NPROCESSORS_ONLN);
        return online > 0 ? static_cast<uint32_t>(online) : 1;
    }

    uint64_t physicalMemory() const override {
        long pages = sysconf(_SC_PHYS_PAGES);
        long pageSize = sysconf(_SC_PAGE_SIZE);
        // sysconf gives -1 on failure, which must not be cast to a huge unsigned number.
        if (pages <= 0 || pageSize <= 0) return 0;
        return static_cast<uint64_t>(pages) * static_cast<uint64_t>(pageSize);
    }

    std::optional<uint64_t> reclaimableMemory() const override {
        auto meminfo = readSmallFile("/proc/meminfo");
        if (!meminfo) return std::nullopt;
        return reclaimableFromMeminfo(*meminfo);
    }

    ThermalState thermalState() const override { return thermalStateFrom("/sys/class/thermal"); }
};

}  // namespace

std::optional<uint64_t> reclaimableFromMeminfo(const std::string& meminfo) {
    auto free = meminfoValue(meminfo, "MemFree");
    auto inactive = meminfoValue(meminfo, "Inactive");
    if (!free || !inactive) return std::nullopt;
    // With MemFree 1000 kB and Inactive 600 kB this is 1024000 + 307200 = 1331200 bytes.
    return *free + *inactive / 2;
}

// Compares each zone's temperature with its trip points and keeps the worst state over all zones.
// A zone at 96000 with trips passive 85000, hot 95000 and critical 105000 reaches the first two
// and counts as serious.
ThermalState thermalStateFrom(const std::string& root) {
    ThermalState worst = ThermalState::nominal;
    DIR* dir = opendir(root.c_str());
    if (!dir) return worst;
    while (dirent* entry = readdir(dir)) {
        if (std::strncmp(entry->d_name, "thermal_zone", 12) != 0) continue;
        std::string zone = root + "/" + entry->d_name;
        auto temperature = readInteger(zone + "/temp");
        if (!temperature) continue;
        for (int trip = 0; trip < kMaxTripPoints; ++trip) {
            std::string base = zone + "/trip_point_" + std::to_string(trip);
            auto limit = readInteger(base + "_temp");
            auto type = readSmallFile(base + "_type");
            // Trip points are numbered without gaps from 0, so the first one that cannot be read
            // ends the zone.
            if (!limit || !type) break;
            if (*limit <= 0 || *temperature < *limit) continue;
            ThermalState reached = ThermalState::fair;
            // Compared by prefix, since the file's text ends with a newline.
            if (type->rfind("critical", 0) == 0)
                reached = ThermalState::critical;
            else if (type->rfind("hot", 0) == 0)
                reached = ThermalState::serious;
            // Relies on ThermalState being declared from mildest to worst.
            if (reached > worst) worst = reached;
        }
    }
    closedir(dir);
    return worst;
}

const SystemFacts& SystemFacts::host() {
    static const HostSystemFacts facts;
    return facts;
}

}  // namespace quorvane
