// A stand-in for the compression engine: decodes to a fixed image with a chosen
// status, encodes to chosen bytes per output, and counts its calls.
#ifndef QV_TESTS_PIPELINE_FAKE_ENGINE_H
#define QV_TESTS_PIPELINE_FAKE_ENGINE_H

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "CompressionServices.h"
#include "ImageEngine.h"
#include "SystemFacts.h"

namespace qvtest {

// Hands out an ImageEngine backed by one FakeEngine, and a machine description with settable
// figures, so a test chooses what the pipeline sees and then reads back what it asked for. The
// engine's functions keep a pointer to the FakeEngine, so it must outlive each engine made from
// it, and settings changed later still take effect. Counters are atomic and the per-call lists
// share a mutex, but the settings have no lock and must not change while calls run.
struct FakeEngine {
    QVDecodeStatus decodeStatus = QV_DECODE_OK;
    uint32_t width = 4;
    uint32_t height = 3;
    // Per engine output code: the bytes qv_encode returns (absent: an empty result).
    std::map<QVFormat, std::vector<uint8_t>> outputs;
    uint64_t budget = 1ull << 40;
    // Independent of width and height, which shape the decoded image; a test that wants both to
    // agree must set both.
    std::optional<quorvane::ImageDimensions> dimensions = quorvane::ImageDimensions{4, 3};

    std::atomic<int> decodes{0};
    std::atomic<int> encodes{0};
    // Decoded images and non-empty encoded buffers not yet passed to release; zero means each was
    // given back.
    std::atomic<int> liveAllocations{0};
    std::mutex callMutex;
    std::vector<QVQuality> qualities;
    std::vector<bool> gotOriginal;
    std::vector<std::thread::id> encodeThreads;

    quorvane::ImageEngine engine() {
        quorvane::ImageEngine e;
        e.decodeFile = [this](const char*, const char*, QVImage* out) -> QVDecodeStatus {
            ++decodes;
            if (decodeStatus != QV_DECODE_OK) return decodeStatus;
            out->width = width;
            out->height = height;
            // Widened before multiplying so the pixel count cannot wrap at 32 bits; 4 x 3 gives 12
            // pixels, 48 zero bytes.
            out->rgba = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(width) * height, 4));
            ++liveAllocations;
            return QV_DECODE_OK;
        };
        e.encode = [this](const QVImage*, QVFormat, QVFormat output, QVQuality quality,
                          const uint8_t* original, size_t, const QVFaceRegion*, size_t, uint32_t,
                          const QVStrategy*) -> QVBuffer {
            ++encodes;
            {
                // The three lists grow under one lock, so index i means the same call in each even
                // when several threads encode.
                std::lock_guard<std::mutex> lock(callMutex);
                qualities.push_back(quality);
                gotOriginal.push_back(original != nullptr);
                encodeThreads.push_back(std::this_thread::get_id());
            }
            auto it = outputs.find(output);
            // Nothing is allocated or counted here, which matches release not counting a null
            // pointer.
            if (it == outputs.end() || it->second.empty()) return QVBuffer{nullptr, 0};
            auto* data = static_cast<uint8_t*>(std::malloc(it->second.size()));
            std::memcpy(data, it->second.data(), it->second.size());
            ++liveAllocations;
            return QVBuffer{data, it->second.size()};
        };
        e.verifyEncoded = [](const uint8_t* data, size_t size, QVFormat kind) {
            static const uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
            return kind == QV_FORMAT_PNG && data && size >= 8 && std::memcmp(data, signature, 8) == 0;
        };
        e.memoryBudget = [this] { return budget; };
        e.release = [this](void* p) {
            if (p) --liveAllocations;
            std::free(p);
        };
        e.imageDimensions = [this](const std::string&) { return dimensions; };
        return e;
    }
};

// A machine of chosen size.
class FakeSystem : public quorvane::SystemFacts {
  public:
    FakeSystem(uint32_t cores, uint64_t memory) : cores_(cores), memory_(memory) {}
    uint32_t activeProcessorCount() const override { return cores_; }
    uint64_t physicalMemory() const override { return memory_; }
    std::optional<uint64_t> reclaimableMemory() const override { return free_; }
    quorvane::ThermalState thermalState() const override { return thermal_; }
    // Public so that a test can lower the free memory, 16 GiB at first, or make it unreadable with
    // reset().
    std::optional<uint64_t> free_ = 1ull << 34;
    quorvane::ThermalState thermal_ = quorvane::ThermalState::nominal;

  private:
    uint32_t cores_;
    uint64_t memory_;
};

}  // namespace qvtest

#endif
