// Release versions, notices, update errors and the running version.
#include <gtest/gtest.h>

#include <QJsonObject>

#include "CurrentAppVersion.h"
#include "ReleaseVersion.h"
#include "UpdateError.h"
#include "UpdateNotice.h"

using namespace quorvane;

namespace {

TEST(ReleaseVersion, StrictParse) {
    struct Case {
        const char* text;
        const char* label;  // nullptr: refused
    };
    // One leading v or V is dropped, and so are leading zeros: "v01.2.030" gives the label
    // "1.2.30". Each part may have up to six digits, so 999999 passes and 1000000 does not.
    // Blanks, signs, suffixes and a final line feed are refused, not trimmed.
    const Case cases[] = {
        {"1.3.20", "1.3.20"},     {"v1.3.20", "1.3.20"},    {"V1.3.20", "1.3.20"},
        {"v01.2.030", "1.2.30"},  {"0.0.0", "0.0.0"},       {"999999.999999.999999", "999999.999999.999999"},
        {"1000000.0.0", nullptr}, {"1.2.1234567", nullptr}, {"", nullptr},
        {"v", nullptr},           {"vv1.3.20", nullptr},    {"v 1.3.20", nullptr},
        {" 1.3.20", nullptr},     {"1.3.20 ", nullptr},     {"1.3.20\n", nullptr},
        {"1.2", nullptr},         {"1.3", nullptr},         {"1.2.3.4", nullptr},
        {"1.2.3-beta", nullptr},  {"1..3", nullptr},        {".1.2", nullptr},
        {"1.2.", nullptr},        {"+1.2.3", nullptr},      {"１.2.3", nullptr},  // a full-width digit
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto v = ReleaseVersion::parse(std::string_view(c.text));
        // Stops the test on a mismatch, since a refused text has no label to compare.
        ASSERT_EQ(c.label != nullptr, v.has_value());
        if (v) {
            EXPECT_EQ(c.label, v->label());
            EXPECT_EQ(3u, v->parts().size());
        }
        // The QString overload must agree with the string_view one, refusals included: two empty
        // optionals compare equal. The full-width digit matters here, because QString holds it as
        // one character and UTF-8 as three bytes.
        EXPECT_EQ(v, ReleaseVersion::parse(QString::fromUtf8(c.text)));
    }
    EXPECT_EQ(ReleaseVersion::parse("1.3.20"), ReleaseVersion::parse("V1.3.20"));
    EXPECT_EQ((std::vector<std::int64_t>{1, 2, 30}), ReleaseVersion::parse("v01.2.030")->parts());
}

TEST(ReleaseVersion, OrderIsNumeric) {
    // Dereferences the result unchecked, so it may be given only texts that parse.
    auto v = [](const char* t) { return *ReleaseVersion::parse(std::string_view(t)); };
    // Compared as text, "1.2.10" would come before "1.2.9"; the parts have to be compared as
    // numbers, from the left.
    EXPECT_GT(v("1.2.10"), v("1.2.9"));
    EXPECT_GT(v("2.0.0"), v("1.99.99"));
    EXPECT_LT(v("0.0.1"), v("0.1.0"));
    EXPECT_FALSE(v("1.3.20") < v("v1.3.20"));
    EXPECT_FALSE(v("1.3.20") > v("v1.3.20"));
    EXPECT_LE(v("1.3.20"), v("01.03.020"));
    EXPECT_GE(v("1.3.20"), v("01.03.020"));
    // Equal in the order, and equal as values: labels are normalised.
    EXPECT_EQ(v("1.3.20"), v("01.03.020"));
}

TEST(UpdateNotice, EveryNoticeIsANewPopUp) {
    const UpdateNotice a("标题", "内容");
    const UpdateNotice b("标题", "内容");
    // Title and message are the same, so the id must make the two differ. Comparing only the texts
    // would make a repeated notice look like the one already shown.
    EXPECT_FALSE(a == b);
    EXPECT_FALSE(a.id.isNull());
    EXPECT_EQ(QString("标题"), a.title);
    EXPECT_EQ(QString("内容"), a.message);
}

TEST(UpdateError, FixedTexts) {
    // The status code is part of the text, so two codes are tried to show that it is not fixed.
    EXPECT_EQ(QString("Gitee 返回了错误（404）。请稍后再试。"),
              UpdateError::serviceStatus(404).description());
    EXPECT_EQ(QString("Gitee 返回了错误（503）。请稍后再试。"),
              UpdateError::serviceStatus(503).description());
    EXPECT_EQ(503, UpdateError::serviceStatus(503).statusCode());
    EXPECT_EQ(QString("Gitee 返回的版本信息无法读取。"), UpdateError::invalidRelease().description());
    EXPECT_EQ(QString("这个版本尚未提供签名的更新清单。"), UpdateError::missingAppcast().description());
    EXPECT_EQ(UpdateError::Kind::missingAppcast, UpdateError::missingAppcast().kind());
}

TEST(CurrentAppVersion, ConfigurationOrFallback) {
    EXPECT_EQ(QString("1.4.0"),
              currentAppVersion(BundleConfig({{"CFBundleShortVersionString", "1.4.0"}}, "/x")));
    EXPECT_EQ(QString("1.3.20"), currentAppVersion(BundleConfig({}, "/x")));
    // A number under the key counts as missing: the fallback is used, and 2 is not turned into
    // text.
    EXPECT_EQ(QString("1.3.20"), currentAppVersion(BundleConfig({{"CFBundleShortVersionString", 2}}, "/x")));
    // The shipped configuration names a version the updater can parse.
    EXPECT_TRUE(ReleaseVersion::parse(currentAppVersion()).has_value());
}

}  // namespace
