/*
 * Turns machine facts and an image list into the numbers that pace a batch: workers, memory
 * budget, threads and a parallel limit. The worker plan comes first, because its worker count caps
 * the limit that the preflight works out beside one memory estimate per image. Each estimate then
 * becomes a reservation, which admission weighs against what is already held. Nothing here keeps
 * state between calls, so the caller tracks reserved bytes, running images and busy threads.
 */
#include "BatchPlanning.h"

#include <sys/stat.h>
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <map>
#include <set>

#include "Paths.h"
#include "WorkingMemory.h"

namespace quorvane {

namespace {

constexpr uint64_t GiB = 1ull << 30;

}  // namespace

// With 8 cores and 16 GiB the tier is 3, so a normal run gets min(8 / 2, 3) = 3 workers and keeps
// the given budget. Full power takes 7 workers, one fewer than the cores, and raises the budget to
// a third of physical memory if that is larger.
WorkerPlan planWorkers(bool fullPower, const SystemFacts& system, uint64_t memoryBudget) {
    WorkerPlan plan;
    plan.cores = std::max<uint32_t>(1, system.activeProcessorCount());
    uint64_t memory = system.physicalMemory();
    plan.tier = memory >= 32 * GiB ? 5 : memory >= 16 * GiB ? 3 : memory >= 8 * GiB ? 2 : 1;
    int cores = static_cast<int>(plan.cores);
    if (fullPower) {
        plan.workers = cores >= 3 ? cores - 1 : 1;
        plan.budget = std::max(memoryBudget, memory / 3);
    } else {
        plan.workers = cores < 2 ? 1 : std::min(cores / 2, plan.tier);
        plan.budget = memoryBudget;
    }
    return plan;
}

std::string foldedBaseName(const std::string& base) {
    std::string s = base;
    for (;;) {
        // One trailing group " (digits)".
        if (s.size() < 4 || s.back() != ')') break;
        size_t open = s.rfind(" (");
        if (open == std::string::npos) break;
        // At least one digit must stand between the brackets: for "a ()" open is 1 and 3 < 3 is
        // false, so the name stays whole.
        bool digits = open + 2 < s.size() - 1;
        for (size_t i = open + 2; i + 1 < s.size(); ++i)
            if (s[i] < '0' || s[i] > '9') digits = false;
        if (!digits) break;
        s.erase(open);
    }
    return s;
}

std::string foldedKey(const std::string& key) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    icu::UnicodeString text = icu::UnicodeString::fromUTF8(key);
    // If the normalizer is unavailable or fails, the text is still case-folded, just not composed.
    if (U_SUCCESS(status)) {
        icu::UnicodeString composed = nfc->normalize(text, status);
        if (U_SUCCESS(status)) text = composed;
    }
    text.foldCase();
    std::string out;
    text.toUTF8String(out);
    return out;
}

int concurrencyLimit(const std::vector<Vanto>& vantos, const std::vector<OutputFormat>& formats,
                     const std::optional<std::string>& outputRoot, int workers, bool usesOriginalFormat,
                     bool replacesOriginals, const CancellationToken& cancellation) {
    // An empty list gives 0, and a single image or worker gives 1, so the checks below run only
    // when images could overlap.
    int result = std::min<int>(workers, static_cast<int>(vantos.size()));
    if (result <= 1) return result;
    std::set<std::pair<uint64_t, uint64_t>> files;
    std::set<std::string> keys;
    std::map<std::string, std::string> resolvedFolders;
    for (const auto& vanto : vantos) {
        if (cancellation.isCancelled()) return 1;
        std::vector<OutputFormat> own;
        if (usesOriginalFormat) {
            auto input = inputFormatFromPath(vanto.source);
            auto family = input ? sameFamilyOutput(*input) : std::nullopt;
            if (!family) continue;
            own = {*family};
        } else {
            own = formats;
        }
        if (replacesOriginals) {
            struct stat st;
            // lstat does not follow links, so a symbolic link fails the regular-file test. The
            // device joins the inode in the set because inode numbers are unique only within one
            // device.
            if (lstat(vanto.source.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1 ||
                st.st_ino == 0)
                return 1;
            if (!files.insert({static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)}).second)
                return 1;
        }
        std::string base = foldedBaseName(baseName(vanto.source));
        for (OutputFormat format : own) {
            std::string folder = vanto.targetFolder(outputRoot, format);
            auto cached = resolvedFolders.find(folder);
            if (cached == resolvedFolders.end())
                cached = resolvedFolders.emplace(folder, resolvingSymlinks(folder)).first;
            // The extension keeps one image's PNG and JPEG apart, while "a.png" and "a (1).png"
            // exported to PNG in one folder give the same key and force the limit to 1.
            std::string key = cached->second + "/" + base + "." + std::string(fileExtension(format));
            if (!keys.insert(foldedKey(key)).second) return 1;
        }
    }
    return result;
}

Preflight preflight(bool hasDocuments, bool replacesOriginals, bool fullPower, bool usesOriginalFormat,
                    const std::vector<Vanto>& vantos, const std::vector<OutputFormat>& formats,
                    const std::optional<std::string>& outputRoot, int workers, const ImageEngine& engine,
                    const CancellationToken& cancellation) {
    Preflight p;
    if (hasDocuments)
        p.limit = 1;
    else if (replacesOriginals && !(fullPower && usesOriginalFormat))
        p.limit = 1;
    else
        p.limit = concurrencyLimit(vantos, formats, outputRoot, workers, usesOriginalFormat,
                                   replacesOriginals, cancellation);
    for (const auto& vanto : vantos) {
        if (cancellation.isCancelled()) {
            p.estimates.push_back(std::nullopt);
            continue;
        }
        if (usesOriginalFormat) {
            auto input = inputFormatFromPath(vanto.source);
            auto family = input ? sameFamilyOutput(*input) : std::nullopt;
            if (family)
                p.estimates.push_back(estimatedWorkingBytes(engine.imageDimensions(vanto.source), {*family}));
            else
                p.estimates.push_back(uint64_t{0});
        } else {
            p.estimates.push_back(estimatedWorkingBytes(engine.imageDimensions(vanto.source), formats));
        }
    }
    return p;
}

// The result never exceeds the budget, which admissionAllows relies on when it subtracts. Given a
// large enough budget, a 10 MiB estimate reserves 10 MiB normally and 48 MiB at full power.
uint64_t reservation(const std::optional<uint64_t>& estimate, uint64_t budget, bool fullPower) {
    if (!estimate) return budget;
    uint64_t e = *estimate;
    if (e == 0) return 0;
    if (fullPower && e < kFullPowerMinReservation) return std::min(budget, kFullPowerMinReservation);
    if (e >= kLargeRasterBytes) return budget;
    return std::min(e, budget);
}

bool admissionAllows(uint64_t r, uint64_t reserved, int running, uint64_t budget, bool fullPower,
                     const SystemFacts& system) {
    // Subtracting avoids an overflow in reserved + r, but needs r <= budget. With a budget of 1000
    // and 700 reserved, r = 300 fits and 301 does not.
    if (budget - r < reserved) return false;
    // With nothing running, the first image passes whatever the heat or free memory, so the batch
    // can still move forward.
    if (!fullPower || running <= 0 || r == 0) return true;
    ThermalState heat = system.thermalState();
    if (heat == ThermalState::serious || heat == ThermalState::critical) return false;
    auto reclaimable = system.reclaimableMemory();
    if (!reclaimable) return false;
    uint64_t available = *reclaimable > kFreeMemoryHeadroom ? *reclaimable - kFreeMemoryHeadroom : 0;
    return available >= reserved + r;
}

uint32_t threadsForImage(size_t imageCount, const std::optional<uint64_t>& estimate, const WorkerPlan& plan) {
    if (imageCount != 1) return 1;
    uint64_t e = estimate.value_or(plan.budget);
    if (e >= kLargeRasterBytes) return 1;
    if (plan.cores < 2) return 1;
    // 8 cores and tier 3 give min(4, 3, 3) = 3 threads; the fixed 3 also holds tier 5 down.
    return static_cast<uint32_t>(std::min<int64_t>({plan.cores / 2, plan.tier, 3}));
}

uint32_t lentThreads(const WorkerPlan& plan, uint32_t busyThreads, bool heldByGates,
                     const SystemFacts& system) {
    if (busyThreads == 0 || heldByGates) return 0;
    const ThermalState heat = system.thermalState();
    if (heat == ThermalState::serious || heat == ThermalState::critical) return 0;
    const uint32_t workers = static_cast<uint32_t>(std::max(plan.workers, 1));
    // Seven workers with two busy lend five; the comparison keeps the unsigned subtraction from
    // wrapping.
    return workers > busyThreads ? workers - busyThreads : 0;
}

}  // namespace quorvane
