// The preview's value types.
#include <gtest/gtest.h>

#include "CombinedPDFPreview.h"
#include "PreviewComparison.h"
#include "PreviewPage.h"

using namespace quorvane;

TEST(PreviewValues, EqualityTakesEveryField) {
    const PreviewComparison whole{"/out/a.png", OutputFormat::png, std::nullopt};
    EXPECT_EQ(whole, (PreviewComparison{"/out/a.png", OutputFormat::png, std::nullopt}));
    // An empty optional and 0 are different values, so equality must not treat the empty one as a
    // default of 0.
    EXPECT_NE(whole, (PreviewComparison{"/out/a.png", OutputFormat::png, 0}));
    EXPECT_NE((PreviewComparison{"/out/a.png", OutputFormat::png, 0}),
              (PreviewComparison{"/out/a.png", OutputFormat::png, 1}));
    EXPECT_NE(whole, (PreviewComparison{"/out/a.png", OutputFormat::webp, std::nullopt}));
    EXPECT_NE(whole, (PreviewComparison{"/out/b.png", OutputFormat::png, std::nullopt}));

    const PreviewPage page{"/in/a.pdf", 2, false};
    EXPECT_EQ(page, (PreviewPage{"/in/a.pdf", 2, false}));
    EXPECT_NE(page, (PreviewPage{"/in/a.pdf", 2, true}));
    EXPECT_NE(page, (PreviewPage{"/in/a.pdf", 3, false}));
    EXPECT_NE(page, (PreviewPage{std::nullopt, 2, false}));
    EXPECT_EQ((PreviewPage{}), (PreviewPage{std::nullopt, 0, false}));
}

TEST(PreviewValues, ACombinedPreviewShorterThanItsPagesGivesEmptyPages) {
    CombinedPDFPreview combined;
    combined.originals = {"/in/1.png", std::nullopt, "/in/3.jpg"};
    // One inner list for three originals: page 0 has two comparisons, pages 1 and 2 have none.
    combined.comparisons = {
        {{"/out/merged.pdf", OutputFormat::pdf, 0}, {"/out/1.webp", OutputFormat::webp, {}}}};
    combined.startPage = 2;
    // The count follows the originals, not the single comparison list or startPage.
    EXPECT_EQ(3, combined.pageCount());
    EXPECT_EQ(std::optional<std::string>("/in/1.png"), combined.original(0));
    EXPECT_EQ(std::nullopt, combined.original(1));
    EXPECT_EQ(std::optional<std::string>("/in/3.jpg"), combined.original(2));
    // Index 3 is one past the end. It reads the same as page 1, whose original is missing, so the
    // result alone does not tell the two apart.
    EXPECT_EQ(std::nullopt, combined.original(3));
    EXPECT_EQ(std::nullopt, combined.original(-1));
    EXPECT_EQ(2u, combined.comparisonsOf(0).size());
    // Page 1 exists but lies past the comparison lists, while 7 and -1 are no pages at all; each
    // gives an empty list.
    EXPECT_TRUE(combined.comparisonsOf(1).empty());
    EXPECT_TRUE(combined.comparisonsOf(7).empty());
    EXPECT_TRUE(combined.comparisonsOf(-1).empty());

    CombinedPDFPreview copy = combined;
    EXPECT_EQ(copy, combined);
    // Only startPage goes from 2 to 0, so the inequality rests on that field alone.
    copy.startPage = 0;
    EXPECT_NE(copy, combined);
}
