// The result of one import: the files found and the number of items that could not
// be imported.
#ifndef QUORVANE_IMPORT_RESULT_H
#define QUORVANE_IMPORT_RESULT_H

#include <vector>

#include "Vanto.h"

namespace quorvane {

struct ImportResult {
    std::vector<Vanto> vantos;
    int skipped = 0;
};

}  // namespace quorvane

#endif
