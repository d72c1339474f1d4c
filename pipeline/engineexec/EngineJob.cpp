/*
 * Remembers for each engine path which capabilities it has and whether it failed. supports answers
 * from the map or runs a probe and stores the result, while clearFailure wipes both records. Since
 * the path is the key, pinned and unpinned executables of one path share their answers.
 */
#include "EngineJob.h"

#include <map>
#include <mutex>
#include <set>

#include "ChildProcess.h"

namespace quorvane {

namespace {

struct EngineState {
    std::mutex lock;
    std::map<std::string, std::map<EngineJob::Capability, bool>> capabilities;
    std::set<std::string> failed;
};

// Created on first use and kept for the life of the process (never destroyed, so
// a worker still finishing at exit finds it intact).
EngineState& state() {
    // The language runs this initialiser once, even when several threads call first together.
    static EngineState* shared = new EngineState;
    return *shared;
}

}  // namespace

std::string_view EngineJob::rawValue(Capability capability) {
    switch (capability) {
        case Capability::jpegSizeOrdering:
            return "--jpeg-size-ordering";
        case Capability::psd:
            return "--psd-composite-v1";
        case Capability::largeRaster:
            return "--large-raster-v1";
    }
    return {};
}

std::optional<EngineJob::Capability> EngineJob::capability(std::string_view raw) {
    // A new capability has to be added here as well as to the switch, or its flag is not
    // recognised.
    for (Capability c : {Capability::jpegSizeOrdering, Capability::psd, Capability::largeRaster})
        if (rawValue(c) == raw) return c;
    return std::nullopt;
}

bool EngineJob::supports(Capability capability, const EngineExecutable& executable, double probeSeconds) {
    EngineState& s = state();
    {
        std::lock_guard<std::mutex> guard(s.lock);
        auto outer = s.capabilities.find(executable.path());
        if (outer != s.capabilities.end()) {
            // Looking up instead of indexing tells a stored false from a question not yet asked.
            auto inner = outer->second.find(capability);
            if (inner != outer->second.end()) return inner->second;
        }
    }
    // A time-out or a child that could not start also gives false, which is then kept until
    // clearFailure.
    bool supported = runChildProcess(executable, {std::string(rawValue(capability))}, temporaryDirectory(),
                                     probeSeconds, false);
    std::lock_guard<std::mutex> guard(s.lock);
    s.capabilities[executable.path()][capability] = supported;
    return supported;
}

void EngineJob::markFailed(const std::string& executable) {
    EngineState& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    s.failed.insert(executable);
}

void EngineJob::clearFailure(const std::string& executable) {
    EngineState& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    s.failed.erase(executable);
    s.capabilities.erase(executable);
}

bool EngineJob::hasFailed(const std::string& executable) {
    EngineState& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    return s.failed.count(executable) > 0;
}

}  // namespace quorvane
