// Planning of one batch: how many images may run at once, how much memory they may
// claim together, each image's working-memory estimate and its reservation.
#ifndef QUORVANE_BATCH_PLANNING_H
#define QUORVANE_BATCH_PLANNING_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Cancellation.h"
#include "ImageEngine.h"
#include "OutputFormat.h"
#include "SystemFacts.h"
#include "Vanto.h"

namespace quorvane {

// Full power lowers small reservations to this much each (up to the budget).
inline constexpr uint64_t kFullPowerMinReservation = 50331648;  // 48 MiB
// The free-memory gate keeps this much headroom.
inline constexpr uint64_t kFreeMemoryHeadroom = 536870912;  // 512 MiB

struct WorkerPlan {
    int workers = 1;
    uint64_t budget = 0;
    uint32_t cores = 1;
    // 5 with 32 GiB or more, 3 with 16, 2 with 8, else 1.
    int tier = 1;
};

WorkerPlan planWorkers(bool fullPower, const SystemFacts& system, uint64_t memoryBudget);

struct Preflight {
    int limit = 1;
    std::vector<std::optional<uint64_t>> estimates;
};

// The limit and one estimate per image (absent once cancelled).
Preflight preflight(bool hasDocuments, bool replacesOriginals, bool fullPower, bool usesOriginalFormat,
                    const std::vector<Vanto>& vantos, const std::vector<OutputFormat>& formats,
                    const std::optional<std::string>& outputRoot, int workers, const ImageEngine& engine,
                    const CancellationToken& cancellation);

// The smaller of workers and the image count, or 1 as soon as two images would
// publish under names that fold alike, or (replace mode) two entries are one file
// or a file is not a plain single-link regular file.
int concurrencyLimit(const std::vector<Vanto>& vantos, const std::vector<OutputFormat>& formats,
                     const std::optional<std::string>& outputRoot, int workers, bool usesOriginalFormat,
                     bool replacesOriginals, const CancellationToken& cancellation);

// A base name without its trailing " (n)" groups: "photo (2) (3)" -> "photo".
std::string foldedBaseName(const std::string& base);
// Canonically precomposed, then case-folded.
std::string foldedKey(const std::string& key);

// Bytes reserved for an image with this estimate (absent: the whole budget).
uint64_t reservation(const std::optional<uint64_t>& estimate, uint64_t budget, bool fullPower);

// Whether an image reserving r may be admitted now, with `reserved` bytes held by
// `running` images: the budget always binds; with full power, while something runs
// and r > 0, a serious or critical thermal state, unreadable memory statistics or
// too little free memory (less the headroom) stop admission too.
bool admissionAllows(uint64_t r, uint64_t reserved, int running, uint64_t budget, bool fullPower,
                     const SystemFacts& system);

// Threads for an image: 1, except for a batch of exactly one image below 768 MiB.
uint32_t threadsForImage(size_t imageCount, const std::optional<uint64_t>& estimate, const WorkerPlan& plan);

// Threads a batch lends to the engine calls of its running images, which hold
// `busyThreads` of their own: the planned workers they leave idle, once admission
// waits for nothing but results (every image admitted, the batch stopped or the
// limit reached). None while the memory or free-memory gates hold an image back
// (`heldByGates`), in a serious or critical thermal state, or with nothing running.
// Lent threads only speed up work whose result does not depend on how it is
// split: they never change an output, unlike the threads of an image.
uint32_t lentThreads(const WorkerPlan& plan, uint32_t busyThreads, bool heldByGates,
                     const SystemFacts& system);

}  // namespace quorvane

#endif
