/*
 * Builds the inventory that decides which images may be recoded and at what size. A page's content
 * is fed to a scan that tracks the current matrix, records the size of each image draw and starts
 * a nested scan for each form it follows. The page inventory is shared by these scans, as is the
 * set of forms now open, while matrix, saved states and operands belong to one scan. Images
 * reached by ways the scan cannot measure are protected instead. The mask census is separate and
 * looks at the whole document, not only at what pages draw.
 */
#include "page_scan.h"

#include <cmath>

namespace pdfopt {

// Order matters. Scaling by 2 and then moving by 10 gives tx = 10, while moving by 10 and then
// scaling by 2 gives tx = 10 * 2 = 20.
AffineTransform concat(const AffineTransform& t1, const AffineTransform& t2) {
    AffineTransform r;
    r.a = t1.a * t2.a + t1.b * t2.c;
    r.b = t1.a * t2.b + t1.b * t2.d;
    r.c = t1.c * t2.a + t1.d * t2.c;
    r.d = t1.c * t2.b + t1.d * t2.d;
    r.tx = t1.tx * t2.a + t1.ty * t2.c + t2.tx;
    r.ty = t1.tx * t2.b + t1.ty * t2.d + t2.ty;
    return r;
}

bool isStreamOfSubtype(QPDFObjectHandle object, const std::string& subtype) {
    if (!object.isStream()) return false;
    QPDFObjectHandle value = object.getDict().getKey("/Subtype");
    return value.isName() && value.getName() == subtype;
}

void PageImages::protect(QPDFObjectHandle object, std::set<QPDFObjGen>& walked) {
    if (object.isIndirect()) {
        // Marked before descending, so reference cycles end here and shared objects are walked
        // once.
        if (!walked.insert(object.getObjGen()).second) return;
    }
    if (object.isStream()) {
        if (isStreamOfSubtype(object, "/Image")) {
            // The walk stops at an image: its own dictionary, and so its masks, is not entered.
            protectedImages.insert(object.getObjGen());
        } else {
            protect(object.getDict().getKey("/Resources"), walked);
        }
    } else if (object.isDictionary()) {
        for (auto& item : object.getDictAsMap()) protect(item.second, walked);
    } else if (object.isArray()) {
        for (auto& element : object.getArrayAsVector()) protect(element, walked);
    }
}

void PageImages::place(QPDFObjectHandle image, double width, double height) {
    // A first draw starts from 0 x 0, so the two comparisons below serve first and later draws
    // alike. Draws of 2 x 1 and 1 x 3 inches leave 2 x 3.
    auto [entry, created] = images.try_emplace(image.getObjGen(), Placement{image, 0, 0});
    if (width > entry->second.width) entry->second.width = width;
    if (height > entry->second.height) entry->second.height = height;
}

Scan::Scan(PageImages& images, QPDFObjectHandle resources, const AffineTransform& ctm, double userUnit,
           std::set<QPDFObjGen>& activeForms)
    : images_(images), resources_(resources), ctm_(ctm), userUnit_(userUnit), activeForms_(activeForms) {
    // Images used outside the content's own drawing: pattern cells, Type 3
    // glyphs and soft-mask groups are drawn at sizes this scan cannot see.
    images_.protect(resources_.getKeyIfDict("/Pattern"), images_.visited);
    QPDFObjectHandle fonts = resources_.getKeyIfDict("/Font");
    if (fonts.isDictionary()) {
        for (auto& item : fonts.getDictAsMap()) {
            QPDFObjectHandle font = item.second;
            if (!font.isDictionary()) continue;
            QPDFObjectHandle subtype = font.getKey("/Subtype");
            if (subtype.isName() && subtype.getName() == "/Type3") {
                images_.protect(font.getKey("/Resources"), images_.visited);
            }
        }
    }
    QPDFObjectHandle states = resources_.getKeyIfDict("/ExtGState");
    if (states.isDictionary()) {
        for (auto& item : states.getDictAsMap()) {
            // /SMask may also be the name /None, which has no group to walk.
            QPDFObjectHandle mask = item.second.getKeyIfDict("/SMask");
            if (mask.isDictionary()) images_.protect(mask.getKey("/G"), images_.visited);
        }
    }
}

// Callers check beforehand that there are six numbers; at() throws on a shorter list.
AffineTransform Scan::matrix(std::vector<QPDFObjectHandle> n) {
    AffineTransform t;
    t.a = n.at(0).getNumericValue();
    t.b = n.at(1).getNumericValue();
    t.c = n.at(2).getNumericValue();
    t.d = n.at(3).getNumericValue();
    t.tx = n.at(4).getNumericValue();
    t.ty = n.at(5).getNumericValue();
    return t;
}

void Scan::handleObject(QPDFObjectHandle object) {
    if (!object.isOperator()) {
        // The limit lies above the six operands of cm, so an overlong list still has the wrong
        // length after the cut and is ignored instead of passing as a valid matrix.
        if (operands_.size() < kMaxHeldOperands) operands_.push_back(object);
        return;
    }
    const std::string op = object.getOperatorValue();
    if (op == "q") {
        stack_.push_back(ctm_);
    } else if (op == "Q") {
        // A Q without a matching q leaves the matrix unchanged.
        if (!stack_.empty()) {
            ctm_ = stack_.back();
            stack_.pop_back();
        }
    } else if (op == "cm") {
        bool numbers = operands_.size() == 6;
        for (auto& operand : operands_) numbers = numbers && operand.isNumber();
        // The new matrix applies first and the current one after it, as cm requires; swapping the
        // arguments would misplace and missize later draws.
        if (numbers) ctm_ = concat(matrix(operands_), ctm_);
    } else if (op == "Do") {
        if (operands_.size() == 1 && operands_[0].isName()) draw(operands_[0]);
    }
    // Cleared after every operator, also those not handled above, so operands cannot leak into the
    // next one.
    operands_.clear();
}

void Scan::draw(QPDFObjectHandle name) {
    // getKeyIfDict gives null for anything but a dictionary, so a missing resource or name ends at
    // the stream check below.
    QPDFObjectHandle object = resources_.getKeyIfDict("/XObject").getKeyIfDict(name.getName());
    if (!object.isStream() || !object.isIndirect()) return;

    if (isStreamOfSubtype(object, "/Image")) {
        // An image fills the unit square, so its edges become the vectors (a, b) and (c, d), whose
        // lengths hold under rotation too. With a user unit of 1, both a = 144, b = 0 and a = 0, b
        // = 144 give 144 / 72 = 2 inches.
        double width = std::hypot(ctm_.a, ctm_.b) * userUnit_ / 72.0;
        double height = std::hypot(ctm_.c, ctm_.d) * userUnit_ / 72.0;
        if (std::isfinite(width) && std::isfinite(height) && width > 0 && height > 0) {
            images_.place(object, width, height);
        } else {
            // One unusable draw protects the image even if other draws gave it a size.
            images_.protectedImages.insert(object.getObjGen());
        }
        return;
    }
    if (!isStreamOfSubtype(object, "/Form")) return;

    QPDFObjGen form = object.getObjGen();
    // The set holds only the chain of forms now being drawn. Finding the form in it means the form
    // draws itself, and the size limit bounds the recursion; either way its images are protected
    // without parsing it.
    if (activeForms_.size() >= kMaxActiveForms || activeForms_.count(form) != 0) {
        images_.protect(object, images_.visited);
        return;
    }
    activeForms_.insert(form);
    QPDFObjectHandle dict = object.getDict();
    AffineTransform formMatrix;
    QPDFObjectHandle m = dict.getKey("/Matrix");
    if (m.isArray() && m.getArrayNItems() == 6) {
        std::vector<QPDFObjectHandle> items = m.getArrayAsVector();
        bool numbers = true;
        for (auto& item : items) numbers = numbers && item.isNumber();
        if (numbers) formMatrix = matrix(items);
    }
    QPDFObjectHandle formResources = dict.getKey("/Resources");
    // A form without resources of its own looks names up in those of the stream that draws it.
    if (!formResources.isDictionary()) formResources = resources_;
    // The nested scan gets its own matrix, so a cm or an unbalanced q inside the form does not
    // affect this one.
    Scan nested(images_, formResources, concat(formMatrix, ctm_), userUnit_, activeForms_);
    object.parseAsContents(&nested);
    // Removed again so that a later draw of the same form, perhaps at a larger size, is scanned
    // too.
    activeForms_.erase(form);
}

void cleanDeliveryData(QPDFObjectHandle dictionary) {
    QPDFObjectHandle pieceInfo = dictionary.getKeyIfDict("/PieceInfo");
    if (!pieceInfo.isDictionary() || !pieceInfo.hasKey("/Illustrator")) return;
    pieceInfo.removeKey("/Illustrator");
    if (pieceInfo.getKeys().empty()) dictionary.removeKey("/PieceInfo");
}

void scanPage(QPDFPageObjectHelper page, PageImages& images) {
    QPDFObjectHandle dict = page.getObjectHandle();
    cleanDeliveryData(dict);
    dict.removeKey("/Thumb");

    QPDFObjectHandle userUnitValue = dict.getKey("/UserUnit");
    QPDFObjectHandle annots = dict.getKey("/Annots");
    if (annots.isArray()) {
        for (auto& annot : annots.getArrayAsVector()) {
            // An appearance entry may be a stream or a dictionary of streams by state; the walk
            // handles both.
            if (annot.isDictionary()) images.protect(annot.getKey("/AP"), images.visited);
        }
    }
    // Resources may be inherited from a parent node of the page tree, which a plain lookup in the
    // page dictionary would miss.
    QPDFObjectHandle resources = page.getAttribute("/Resources", false);
    double userUnit = 1;
    if (userUnitValue.isNumber() && userUnitValue.getNumericValue() > 0)
        userUnit = userUnitValue.getNumericValue();

    std::set<QPDFObjGen> activeForms;
    // With a user unit of 2, an edge of 72 units counts as 2 inches.
    Scan scan(images, resources, AffineTransform{}, userUnit, activeForms);
    page.parsePageContents(&scan);
}

MaskCensus takeMaskCensus(QPDF& pdf) {
    MaskCensus census;
    for (auto& object : pdf.getAllObjects()) {
        if (!isStreamOfSubtype(object, "/Image")) continue;
        QPDFObjectHandle dict = object.getDict();
        for (const char* key : {"/SMask", "/Mask"}) {
            QPDFObjectHandle mask = dict.getKey(key);
            // /Mask may also be an array of color key ranges, which names no stream.
            if (!mask.isStream() || !mask.isIndirect()) continue;
            QPDFObjGen og = mask.getObjGen();
            // Counts references, not images: an image naming one stream under both keys adds 2,
            // and that stream then appears in both sets below.
            census.maskRefs[og] += 1;
            if (std::string(key) == "/SMask") {
                census.softMasks.try_emplace(og, mask);
            } else {
                census.stencilMasks.insert(og);
            }
        }
    }
    return census;
}

}  // namespace pdfopt
