// Duplicate image merging on documents built in memory.
#include <gtest/gtest.h>

#include <qpdf/QPDFPageDocumentHelper.hh>

#include "duplicates.h"
#include "optimizer_fixtures.h"
#include "test_files.h"

using namespace pdffix;

namespace {

// A form is a stream and keeps its resources in the stream dictionary, while a page is a plain
// dictionary, hence the step through getDict. The name needs its leading slash. The reference is
// read at the time of the call, so the tests look entries up after merging to see where they point
// by then.
QPDFObjectHandle xobject(QPDFObjectHandle holder, const std::string& name) {
    if (holder.isStream()) holder = holder.getDict();
    return holder.getKey("/Resources").getKey("/XObject").getKey(name);
}

}  // namespace

TEST(Duplicates, IdenticalImagesOnTwoPagesShareTheFirst) {
    PdfBuilder b;
    // Photos with the same size and seed have identical bytes. Seed 2 gives the third one other
    // pixels at the same size, so size alone must not make a match.
    QPDFObjectHandle first = b.photo(50, 40), second = b.photo(50, 40),
                     other = b.photo(50, 40, false, false, 2);
    QPDFObjectHandle p1 = b.page(drawAt("A", 50, 40), {{"A", first}});
    QPDFObjectHandle p2 = b.page(drawAt("A", 50, 40) + drawAt("B", 50, 40), {{"A", second}, {"B", other}});
    // Three images with one repeated give 1: the count is of copies merged away, not of images
    // compared.
    EXPECT_EQ(1u, pdfopt::mergeDuplicateImages(b.pdf()));
    EXPECT_EQ(first.getObjGen(), xobject(p1, "/A").getObjGen());
    EXPECT_EQ(first.getObjGen(), xobject(p2, "/A").getObjGen());
    EXPECT_EQ(other.getObjGen(), xobject(p2, "/B").getObjGen());

    // Writing may renumber objects, so the two pages of the written file are compared with each
    // other and not with the handles in memory.
    qvtest::TempDir dir;
    b.write(dir.file("out.pdf"));
    auto images = pageImages(dir.file("out.pdf"));
    EXPECT_EQ(images[0][0].object, images[1][0].object);
}

TEST(Duplicates, ReferencesInsideFormsAndArraysFollow) {
    PdfBuilder b;
    QPDFObjectHandle first = b.photo(30, 30), second = b.photo(30, 30);
    QPDFObjectHandle form = b.form("/I Do", {{"I", second}});
    QPDFObjectHandle page = b.page("/F Do /I Do", {{"F", form}, {"I", first}});
    // The second photo is reachable only through the form and this array under a made-up key, so
    // both pass only if references are replaced beyond the pages' own resources.
    page.replaceKey("/QVList", QPDFObjectHandle::newArray(std::vector<QPDFObjectHandle>{second}));
    EXPECT_EQ(1u, pdfopt::mergeDuplicateImages(b.pdf()));
    EXPECT_EQ(first.getObjGen(), xobject(form, "/I").getObjGen());
    EXPECT_EQ(first.getObjGen(), page.getKey("/QVList").getArrayItem(0).getObjGen());
}

TEST(Duplicates, DictionariesMustPrintTheSame) {
    PdfBuilder b;
    QPDFObjectHandle plain = b.photo(30, 30), interpolated = b.photo(30, 30);
    interpolated.getDict().replaceKey("/Interpolate", QPDFObjectHandle::newBool(true));
    // Two separate but identical masks: merged, but their images point to two
    // objects and stay apart in this run.
    QPDFObjectHandle m1 = b.softMask(30, 30, roundAlpha(30, 30)), m2 = b.softMask(30, 30, roundAlpha(30, 30));
    // Seed 5 keeps this pair from matching the two photos above, so the only possible merges are
    // within the pairs.
    QPDFObjectHandle i1 = b.photo(30, 30, false, false, 5), i2 = b.photo(30, 30, false, false, 5);
    i1.getDict().replaceKey("/SMask", m1);
    i2.getDict().replaceKey("/SMask", m2);
    QPDFObjectHandle page = b.page("", {{"P", plain}, {"Q", interpolated}, {"I", i1}, {"J", i2}});
    // The single merge is m2 into m1. The photos were compared while their /SMask entries still
    // named different objects.
    EXPECT_EQ(1u, pdfopt::mergeDuplicateImages(b.pdf()));
    EXPECT_NE(xobject(page, "/P").getObjGen(), xobject(page, "/Q").getObjGen());
    EXPECT_NE(xobject(page, "/I").getObjGen(), xobject(page, "/J").getObjGen());
    EXPECT_EQ(m1.getObjGen(), i2.getDict().getKey("/SMask").getObjGen());
}

TEST(Duplicates, EmptyImagesAndDocumentsWithoutCopiesAreLeftAlone) {
    PdfBuilder b;
    // Both streams hold no bytes and have equal dictionaries, so they would count as copies if
    // empty data were not excluded.
    QPDFObjectHandle e1 = b.image(1, 1, "/DeviceGray", 8, {}), e2 = b.image(1, 1, "/DeviceGray", 8, {});
    QPDFObjectHandle page = b.page("", {{"A", e1}, {"B", e2}, {"C", b.photo(20, 20)}});
    EXPECT_EQ(0u, pdfopt::mergeDuplicateImages(b.pdf()));
    EXPECT_EQ(e2.getObjGen(), xobject(page, "/B").getObjGen());
}
