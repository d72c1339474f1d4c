// Duplicate image merging: image streams whose dictionaries print the same and
// whose stored bytes are equal are folded into the first of them, so the writer
// keeps one copy.
#ifndef PDFOPT_DUPLICATES_H
#define PDFOPT_DUPLICATES_H

#include <cstddef>
#include <map>
#include <cstdint>
#include <string>
#include <vector>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjGen.hh>
#include <qpdf/QPDFObjectHandle.hh>

namespace pdfopt {

// Images stored in more bytes than this are never compared.
constexpr size_t kMaxComparedImageBytes = 36'000'000;

// The dictionary text of an image stream followed by the 32-byte SHA-256 of its stored bytes.
std::string imageKey(QPDFObjectHandle stream, const std::vector<uint8_t>& storedBytes);

// Replaces, inside `object` (entered when topLevel, or when direct), every
// reference to a key of `aliases` by its value. Returns, for an indirect object
// met below the top, its replacement, or null.
QPDFObjectHandle replaceImageAliases(QPDFObjectHandle object,
                                     const std::map<QPDFObjGen, QPDFObjectHandle>& aliases, bool topLevel);

// Runs the pass over every object of the document; returns the number of copies folded.
size_t mergeDuplicateImages(QPDF& pdf);

}  // namespace pdfopt

#endif
