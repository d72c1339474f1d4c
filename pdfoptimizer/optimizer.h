// The optimizer driver: opens the input, runs the passes in order and writes
// the output, turning every failure into a message and an exit status.
#ifndef PDFOPT_OPTIMIZER_H
#define PDFOPT_OPTIMIZER_H

#include <cstddef>
#include <string>

namespace pdfopt {

// Exit statuses of the program.
constexpr int kExitSuccess = 0;
constexpr int kExitFailure = 1;  // a failure (message on standard error) or an encrypted input
constexpr int kExitUsage = 2;    // wrong argument count or an unaccepted dpi and quality

// "144 DPI / 75%: 3 of 5 images and 1 soft masks optimized\n".
std::string summaryLine(int dpi, int quality, unsigned optimizedImages, size_t placedImages,
                        unsigned optimizedSoftMasks);

// One run on `input`, writing `output`; the result is the exit status. Prints
// the summary line on success and a failure's message on standard error.
int runOptimizer(int dpi, int quality, const char* input, const char* output);

}  // namespace pdfopt

#endif
