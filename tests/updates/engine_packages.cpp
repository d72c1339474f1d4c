#include "engine_packages.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace qvtest {

namespace {

constexpr char kMarker[] = "QV-TEST-ENGINE-ORDERS:";
constexpr std::size_t kBlank = 200;

}  // namespace

const std::vector<std::uint8_t>& testEngineBinary() {
    // Read on the first call only; if that throws, the next call tries again.
    static const std::vector<std::uint8_t> bytes = [] {
        std::ifstream in(QV_TEST_ENGINE_PATH, std::ios::binary);
        std::vector<std::uint8_t> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (b.empty()) throw std::runtime_error("the stand-in engine is not built: " QV_TEST_ENGINE_PATH);
        return b;
    }();
    return bytes;
}

std::vector<std::uint8_t> testEngineWithOrders(const std::string& orders) {
    std::vector<std::uint8_t> bytes = testEngineBinary();
    if (orders.empty()) return bytes;
    if (orders.size() >= kBlank) throw std::runtime_error("orders longer than the blank");
    const std::size_t markerLength = std::strlen(kMarker);
    auto at = std::search(bytes.begin(), bytes.end(), kMarker, kMarker + markerLength);
    // The second search starts one byte on, so a repeated marker is refused instead of patching
    // the wrong place.
    if (at == bytes.end() || std::search(at + 1, bytes.end(), kMarker, kMarker + markerLength) != bytes.end())
        throw std::runtime_error("the stand-in engine's order marker is not found exactly once");
    // With "selftest fail\n", 14 bytes land at offsets 22 to 35 from the marker's start and the
    // ending zero at 36.
    std::copy(orders.begin(), orders.end(), at + static_cast<std::ptrdiff_t>(markerLength));
    *(at + static_cast<std::ptrdiff_t>(markerLength + orders.size())) = 0;
    return bytes;
}

std::vector<std::uint8_t> testEnginePackage(const SigningKey& key, std::uint32_t revision,
                                            const std::string& orders) {
    PackageSpec desc;
    desc.revision = revision;
    desc.payload = testEngineWithOrders(orders);
    return makePackage(key, desc);
}

}  // namespace qvtest
