/*
 * Runs one optimization from the input path to the finished output. The document is opened and
 * bounded first, then the page scan and the mask census fill the inventories that both recoding
 * passes read, and merging comes after them. Writing starts only when the passes are done, and
 * exceptions thrown along the way end here as a message and an exit status.
 */
#include "optimizer.h"

#include <cstdio>
#include <exception>
#include <iostream>
#include <new>
#include <stdexcept>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include "arguments.h"
#include "content_limits.h"
#include "duplicates.h"
#include "image_recoding.h"
#include "output_file.h"
#include "page_scan.h"
#include "soft_masks.h"

namespace pdfopt {

std::string summaryLine(int dpi, int quality, unsigned optimizedImages, size_t placedImages,
                        unsigned optimizedSoftMasks) {
    return std::to_string(dpi) + " DPI / " + std::to_string(quality) +
           "%: " + std::to_string(optimizedImages) + " of " + std::to_string(placedImages) + " images and " +
           std::to_string(optimizedSoftMasks) + " soft masks optimized\n";
}

int runOptimizer(int dpi, int quality, const char* input, const char* output) {
    // An unaccepted pair ends the run before either path is touched.
    if (!isAcceptedPair(dpi, quality)) return kExitUsage;
    try {
        // Writing through the input while qpdf still reads it would destroy it.
        if (sameFile(input, output)) {
            throw std::runtime_error(std::string("output ") + output + " is the input file");
        }
        QPDF pdf;
        pdf.processFile(input, nullptr);
        if (pdf.isEncrypted()) return kExitFailure;

        // Nothing parses page content before its size is known to be bounded.
        requireBoundedContents(pdf, input);
        cleanDeliveryData(pdf.getRoot());
        QPDFPageDocumentHelper(pdf).removeUnreferencedResources();

        PageImages pages;
        for (auto& page : QPDFPageDocumentHelper(pdf).getAllPages()) scanPage(page, pages);
        // Taken before either recoding pass, so both work from the same counts.
        const MaskCensus census = takeMaskCensus(pdf);

        unsigned optimizedImages = 0;
        if (!pages.images.empty()) optimizedImages = recodeImages(pages, census, dpi, quality);
        const unsigned optimizedSoftMasks = recodeSoftMasks(pages, census);
        mergeDuplicateImages(pdf);

        // Created only now, so a failure in an earlier pass leaves no temporary file to remove.
        // The writer only fills that temporary file; the output path changes at commit, and the
        // summary is printed after it, so a run that fails to write reports no success.
        OutputFile out(output);
        QPDFWriter writer(pdf);
        writer.setOutputPipeline(out.pipeline());
        writer.setObjectStreamMode(qpdf_o_generate);
        writer.write();
        out.commit();

        std::cout << summaryLine(dpi, quality, optimizedImages, pages.images.size(), optimizedSoftMasks)
                  << std::flush;
        return kExitSuccess;
    } catch (const std::bad_alloc&) {
        // The caller may run this program under an address-space limit.
        std::cerr << input << ": not enough memory to optimize this PDF\n";
        return kExitFailure;
    } catch (const std::exception& e) {
        std::cerr << e.what() << '\n';
        return kExitFailure;
    }
}

}  // namespace pdfopt
