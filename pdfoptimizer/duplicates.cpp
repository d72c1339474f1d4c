/*
 * Folds equal images in two passes over one object list. The first reads each candidate's stored
 * bytes, builds a key and maps later copies to the first image with that key; the second rewrites
 * the references. The copies stay in the document, but references to them now lead to the first
 * image.
 */
#include "duplicates.h"

#include <stdexcept>
#include <vector>

#include <qpdf/QPDFCryptoProvider.hh>

#include "page_scan.h"
#include "stream_data.h"

namespace pdfopt {

std::string imageKey(QPDFObjectHandle stream, const std::vector<uint8_t>& storedBytes) {
    auto sha = QPDFCryptoProvider::getImpl();
    sha->SHA2_init(256);
    sha->SHA2_update(storedBytes.data(), storedBytes.size());
    sha->SHA2_finalize();
    // The digest has a fixed length and comes last, so dictionary text and digest cannot run into
    // each other ambiguously.
    return stream.getDict().unparseResolved() + sha->SHA2_digest();
}

QPDFObjectHandle replaceImageAliases(QPDFObjectHandle object,
                                     const std::map<QPDFObjGen, QPDFObjectHandle>& aliases, bool topLevel) {
    // Indirect children are looked up but not entered. This ends the recursion on cyclic
    // documents, and the caller visits each of them as a top-level object anyway.
    if (!topLevel && object.isIndirect()) {
        auto alias = aliases.find(object.getObjGen());
        return alias == aliases.end() ? QPDFObjectHandle() : alias->second;
    }
    if (object.isStream()) object = object.getDict();
    if (object.isDictionary()) {
        // The map is a copy, so replacing keys in the dictionary does not disturb the loop.
        for (auto& [key, value] : object.getDictAsMap()) {
            QPDFObjectHandle r = replaceImageAliases(value, aliases, false);
            if (r.isInitialized()) object.replaceKey(key, r);
        }
    } else if (object.isArray()) {
        const int count = object.getArrayNItems();
        for (int i = 0; i < count; ++i) {
            QPDFObjectHandle r = replaceImageAliases(object.getArrayItem(i), aliases, false);
            if (r.isInitialized()) object.setArrayItem(i, r);
        }
    }
    return QPDFObjectHandle();
}

size_t mergeDuplicateImages(QPDF& pdf) {
    const std::vector<QPDFObjectHandle> objects = pdf.getAllObjects();
    std::map<std::string, QPDFObjectHandle> imageKeys;
    std::map<QPDFObjGen, QPDFObjectHandle> aliases;
    for (QPDFObjectHandle object : objects) {
        if (!isStreamOfSubtype(object, "/Image")) continue;
        QPDFObjectHandle length = object.getDict().getKey("/Length");
        if (!length.isInteger() || length.getIntValue() < 1 ||
            length.getIntValue() > static_cast<long long>(kMaxComparedImageBytes)) {
            continue;
        }
        std::optional<Bytes> stored = readRaw(object, kMaxComparedImageBytes);
        if (!stored) continue;
        std::string key = imageKey(object, *stored);
        auto [first, inserted] = imageKeys.try_emplace(std::move(key), object);
        // The value is an image that was itself inserted as a first one, so aliases never chain
        // and one lookup is enough.
        if (!inserted) aliases.try_emplace(object.getObjGen(), first->second);
    }
    if (aliases.empty()) return 0;
    for (QPDFObjectHandle object : objects) replaceImageAliases(object, aliases, true);
    return aliases.size();
}

}  // namespace pdfopt
