// TorvikPDFOptimize dpi quality input.pdf output.pdf
//
// Downsamples and re-encodes the images a PDF's pages draw, re-encodes soft
// masks as JPEG 2000, merges duplicate images and writes the file again.
// Exit status 0 on success, 1 on failure or an encrypted input, 2 on usage.
#include "arguments.h"
#include "optimizer.h"

int main(int argc, char** argv) {
    if (argc != 5) return pdfopt::kExitUsage;
    const auto dpi = pdfopt::parseDecimalArgument(argv[1]);
    const auto quality = pdfopt::parseDecimalArgument(argv[2]);
    if (!dpi || !quality) return pdfopt::kExitUsage;
    return pdfopt::runOptimizer(*dpi, *quality, argv[3], argv[4]);
}
