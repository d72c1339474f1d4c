// The engine executable's answer file on arbitrary text: the decoder must refuse
// or accept without crashing, and what it accepts must encode and read back the
// same.
#include <cstdlib>
#include <string_view>

#include "EngineJobResult.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > quorvane::kEngineReportMaxBytes) return 0;  // the reader never passes more
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto entries = quorvane::decodeEngineReport(text);
    if (entries && quorvane::decodeEngineReport(quorvane::encodeEngineReport(*entries)) != entries)
        std::abort();
    return 0;
}
