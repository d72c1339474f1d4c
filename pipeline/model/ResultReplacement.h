// A deferred offer: a same-family output that was smaller but missed its expected
// saving, published as a normal output, with which the original can still be
// replaced later from the finished report.
#ifndef QUORVANE_RESULT_REPLACEMENT_H
#define QUORVANE_RESULT_REPLACEMENT_H

#include <string>

#include "ExportResult.h"
#include "ReplacementFileSnapshot.h"
#include "Vanto.h"

namespace quorvane {

struct ResultReplacement {
    Vanto vanto;                       // the input file
    ExportResult exportResult;         // the output that replaces it
    ReplacementFileSnapshot original;  // the original as it was checked
    ReplacementFileSnapshot output;    // the published output copy
    std::string outputRoot;            // emptied folders are removed up to here
    bool usesDefaultOutput = false;    // the copy lies in the default "压缩结果" folder
};

}  // namespace quorvane

#endif
