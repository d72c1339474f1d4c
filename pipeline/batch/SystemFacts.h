// The facts about the machine that planning depends on, behind one interface so
// that tests can pose as other machines. host() reads this machine afresh at every
// call: processors from the affinity mask, memory from sysconf and /proc/meminfo,
// the thermal state from the trip points under /sys/class/thermal.
#ifndef QUORVANE_SYSTEM_FACTS_H
#define QUORVANE_SYSTEM_FACTS_H

#include <cstdint>
#include <optional>
#include <string>

namespace quorvane {

enum class ThermalState {
    nominal,   // no zone near a trip point, or no thermal zones at all
    fair,      // a zone at or above a passive or active trip point
    serious,   // a zone at or above a hot trip point
    critical,  // a zone at or above a critical trip point
};

class SystemFacts {
  public:
    virtual ~SystemFacts() = default;
    // Processors this process may run on (at least 1).
    virtual uint32_t activeProcessorCount() const = 0;
    // Physical memory in bytes; 0 when it cannot be read.
    virtual uint64_t physicalMemory() const = 0;
    // Memory that new work may claim without paging, in bytes: free memory plus half
    // of the inactive page cache; nothing when it cannot be read.
    virtual std::optional<uint64_t> reclaimableMemory() const = 0;
    virtual ThermalState thermalState() const = 0;

    // This machine.
    static const SystemFacts& host();
};

// The worst state of the thermal zones under root ("/sys/class/thermal" on this
// machine): a zone whose temperature has reached a trip point of type "critical" is
// critical, "hot" serious, any other type fair; no zones or no trip points: nominal.
ThermalState thermalStateFrom(const std::string& root);

// MemFree plus half of Inactive, in bytes, from the text of /proc/meminfo.
std::optional<uint64_t> reclaimableFromMeminfo(const std::string& meminfo);

}  // namespace quorvane

#endif
