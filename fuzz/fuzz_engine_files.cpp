// The strategy-file and engine-package parsers on arbitrary bytes.
#include "engine_internal.h"

// The strategy and the label buffer are shared by the calls, so later parses start from what
// earlier ones left behind.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    QVStrategy strategy;
    uint32_t revision = qv_parse_strategy_file(data, size, &strategy);
    char label[48];
    (void)qv_strategy_version_label(revision ? revision : 1, data, size, label, sizeof label);
    size_t offset = 0;
    for (int platform = 1; platform <= 3; ++platform) {
        (void)qv_parse_engine_package(data, size, platform, &strategy, &offset, label, sizeof label);
    }
    return 0;
}
