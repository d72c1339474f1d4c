// The page scan: which images the pages draw, how large each is drawn at most,
// which images no pass may touch, and which streams serve as masks.
//
// Every page's content is parsed with qpdf's content-stream parser while the
// graphics state (q, Q, cm) and the forms the page draws are followed. Images
// that cannot be sized reliably, or that a downsampled copy could spoil
// (annotation appearances, patterns, Type 3 glyphs, soft-mask groups, forms that
// draw themselves or nest too deeply, degenerate matrices), are protected.
#ifndef PDFOPT_PAGE_SCAN_H
#define PDFOPT_PAGE_SCAN_H

#include <cstddef>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjGen.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

namespace pdfopt {

// Forms nested deeper than this on one chain are not followed; their images are protected.
constexpr size_t kMaxActiveForms = 64;
// Operands kept before one operator; more are dropped.
constexpr size_t kMaxHeldOperands = 8;

// The affine map (x, y) -> (a·x + c·y + tx, b·x + d·y + ty), as cm writes it.
struct AffineTransform {
    double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;
};

// The transform that applies `first`, then `then`.
AffineTransform concat(const AffineTransform& first, const AffineTransform& then);

// One image drawn on the pages: its largest displayed width and height in
// inches over all draws (maxima taken apart, so possibly of two draws).
struct Placement {
    QPDFObjectHandle image;
    double width = 0;
    double height = 0;
};

// The inventory of one run, filled page after page.
class PageImages {
  public:
    std::map<QPDFObjGen, Placement> images;  // every image drawn with a usable size
    std::set<QPDFObjGen> protectedImages;    // images no pass may change; wins over `images`
    std::set<QPDFObjGen> visited;            // indirect objects walked by protect, for the whole run

    // Protects every image reachable from `object` through dictionaries, arrays
    // and the /Resources of non-image streams; each indirect object once per `visited`.
    void protect(QPDFObjectHandle object, std::set<QPDFObjGen>& visited);

    // Records one draw of `image` at the given size in inches.
    void place(QPDFObjectHandle image, double width, double height);
};

// Content-stream callbacks for one stream (a page's content or a form's).
class Scan : public QPDFObjectHandle::ParserCallbacks {
  public:
    Scan(PageImages& images, QPDFObjectHandle resources, const AffineTransform& ctm, double userUnit,
         std::set<QPDFObjGen>& activeForms);

    void handleObject(QPDFObjectHandle object) override;
    void handleEOF() override {}

    // The six numbers of a cm operator or a /Matrix array as a transform.
    static AffineTransform matrix(std::vector<QPDFObjectHandle> numbers);

  private:
    void draw(QPDFObjectHandle name);

    PageImages& images_;
    QPDFObjectHandle resources_;
    AffineTransform ctm_;
    double userUnit_;
    std::set<QPDFObjGen>& activeForms_;
    std::vector<AffineTransform> stack_;
    std::vector<QPDFObjectHandle> operands_;
};

// Removes Illustrator's private data (/PieceInfo /Illustrator) from a catalog or
// page dictionary, and /PieceInfo itself when nothing else is left in it.
void cleanDeliveryData(QPDFObjectHandle dictionary);

// The per-page procedure: cleans the page, drops its thumbnail, protects the
// images of its annotation appearances and scans its content.
void scanPage(QPDFPageObjectHelper page, PageImages& images);

// Which streams image dictionaries name under /SMask or /Mask.
struct MaskCensus {
    std::map<QPDFObjGen, unsigned> maskRefs;           // references under /SMask or /Mask
    std::map<QPDFObjGen, QPDFObjectHandle> softMasks;  // streams named under /SMask
    std::set<QPDFObjGen> stencilMasks;                 // streams named under /Mask
};

MaskCensus takeMaskCensus(QPDF& pdf);

// True when `object` is a stream whose /Subtype is the name `subtype`.
bool isStreamOfSubtype(QPDFObjectHandle object, const std::string& subtype);

}  // namespace pdfopt

#endif
