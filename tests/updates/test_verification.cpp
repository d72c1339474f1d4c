// Verification of engine packages and strategy files, and reading the keys.
#include <gtest/gtest.h>

#include <QJsonObject>

#include <cstring>
#include <string>
#include <vector>

#include "EngineError.h"
#include "EngineStore.h"
#include "Sha256.h"
#include "test_files.h"
#include "signing_tool.h"
#include "VerificationKey.h"
#include "VerifiedCompressionStrategy.h"

using namespace quorvane;

using qvtest::PackageSpec;
using qvtest::SigningKey;
using qvtest::StrategySpec;

namespace {

// The optional is dereferenced without a check, which relies on the signing key giving the raw
// bytes of a valid point.
P256PublicKey publicKey(const SigningKey& key) {
    return *P256PublicKey::fromRaw(key.publicRaw());
}

// The folder only gives paths a root to hang from; the tests pass package bytes in memory.
EngineStore storeFor(const SigningKey& key) {
    return EngineStore("/var/empty/Engine", publicKey(key), qvtest::defaultStrategy());
}

// True only for an EngineError of the verification kind. Returning normally or throwing an
// EngineError of another kind gives false, and any other exception passes through and fails the
// test. A refusal for the wrong reason is therefore not mistaken for the expected one.
bool refusedWithVerification(const std::function<void()>& f) {
    try {
        f();
    } catch (const EngineError& e) {
        return e.kind() == EngineError::Kind::verification;
    }
    return false;
}

class PackageVerification : public ::testing::Test {
  protected:
    // Must stay above store: members are initialised in the order of declaration, and storeFor
    // reads this key.
    SigningKey key;
    EngineStore store = storeFor(key);
};

TEST_F(PackageVerification, ValidPackageGivesItsEngineAndPayload) {
    PackageSpec desc;
    desc.layout = 2;
    desc.revision = 7;
    // Changes one weight so that the parameters compared below carry a value set by this test. The
    // comparison covers the bytes of the whole structure.
    desc.strategy.portrait_weights[0] = 7;
    const auto package = qvtest::makePackage(key, desc);
    const auto verified = store.verify(package, "/opt/engines/7/TorvikEngine");
    EXPECT_EQ(7u, verified.engine.version);
    EXPECT_EQ(0, std::memcmp(&desc.strategy, &verified.engine.parameters, sizeof(QVStrategy)));
    EXPECT_EQ(std::filesystem::path("/opt/engines/7/TorvikEngine"), verified.engine.executable);
    EXPECT_EQ(desc.payload, verified.payload);
    ASSERT_TRUE(verified.engine.fingerprint.has_value());
    EXPECT_EQ(Sha256::digest(desc.payload), *verified.engine.fingerprint);
    // The label counts from revision 1 as V1.0.0: revision 7 is six steps on, hence V1.0.6, and
    // layout 2 appends its date and time. Below, revision 123 is 122 steps on. The hundred raises
    // the first number to 2 and the remaining 22 gives 2.2, so the label is V2.2.2, with no stamp.
    EXPECT_EQ("V1.0.6.20261202.1958", verified.engine.label);

    PackageSpec plain;
    plain.revision = 123;
    EXPECT_EQ("V2.2.2", store.verify(qvtest::makePackage(key, plain), "/x").engine.label);
}

TEST_F(PackageVerification, EveryChangedByteIsRefused) {
    // One byte flipped anywhere: the header (0-59) through the signature, the
    // signature itself (60-123), and the strategy, stamp and executable through
    // the digest.
    PackageSpec desc;
    desc.layout = 2;
    const auto package = qvtest::makePackage(key, desc);
    // The untouched package must pass first, or the refusals below would prove nothing about the
    // flipped byte.
    ASSERT_NO_THROW(store.verify(package, "/x"));
    // Runs one full verification for each byte of the package, each time on a new copy, so the
    // time grows with the square of the package size. Keep the package small.
    for (std::size_t i = 0; i < package.size(); ++i) {
        auto changed = package;
        changed[i] ^= 0x01;
        EXPECT_TRUE(refusedWithVerification([&] { store.verify(changed, "/x"); })) << "byte " << i;
    }
}

// Each change is made before signing, so signature and digest fit the altered content and only the
// parser is left to object. The stamp case also selects layout 2, the layout that carries a stamp.
// The payload case has 600 bytes, above the 512 accepted in SizeBounds, so its content is the
// reason and not its length.
TEST_F(PackageVerification, WellSignedButMalformedPackagesAreRefusedByTheParser) {
    struct Case {
        const char* name;
        std::function<void(PackageSpec&)> change;
    };
    const Case cases[] = {
        {"macOS platform code", [](PackageSpec& s) { s.platform = 1; }},
        {"Windows platform code", [](PackageSpec& s) { s.platform = 2; }},
        {"revision 0", [](PackageSpec& s) { s.revision = 0; }},
        {"unknown layout", [](PackageSpec& s) { s.layout = 3; }},
        {"stamp with month 13", [](PackageSpec& s) { s.layout = 2, s.stamp = "202613011200"; }},
        {"strategy out of range", [](PackageSpec& s) { s.strategy.png_budgets[0] = 10; }},
        {"payload not an executable", [](PackageSpec& s) { s.payload.assign(600, 0x90); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PackageSpec desc;
        c.change(desc);
        const auto package = qvtest::makePackage(key, desc);
        EXPECT_TRUE(refusedWithVerification([&] { store.verify(package, "/x"); }));
    }
}

TEST_F(PackageVerification, SizeBounds) {
    // Correctly signed and digested, every size: below 164 and above 24 MiB the
    // size test refuses; 164 to 674 bytes reach the parser, which refuses them.
    for (std::size_t size :
         {std::size_t{0}, std::size_t{123}, std::size_t{163}, std::size_t{164}, std::size_t{674}}) {
        SCOPED_TRACE(size);
        std::vector<std::uint8_t> bytes(size, 0);
        // Signing needs room for the 60 header bytes and the 64 signature bytes, 124 together. The
        // sizes 0 and 123 are passed on unsigned. The marker is written before signing because the
        // signature covers the header.
        if (size >= 124) {
            std::memcpy(bytes.data(), "TRVENG01", 8);
            qvtest::resignPackage(key, bytes);
        }
        EXPECT_TRUE(refusedWithVerification([&] { store.verify(bytes, "/x"); }));
    }
    PackageSpec smallest;
    // Everything around the payload takes 163 bytes in this layout, so a payload of 512 gives a
    // package of 675 bytes, one more than the largest size refused above.
    smallest.payload = qvtest::linuxExecutable(675 - 163);
    EXPECT_NO_THROW(store.verify(qvtest::makePackage(key, smallest), "/x"));

    PackageSpec largest;
    largest.payload = qvtest::linuxExecutable(EngineStore::maximumPackageBytes - 163);
    auto package = qvtest::makePackage(key, largest);
    // Confirms the 163 used in the calculation. If the layout grew, the test would stop here and
    // not go on to test a size beside the limit.
    ASSERT_EQ(EngineStore::maximumPackageBytes, package.size());
    EXPECT_NO_THROW(store.verify(package, "/x"));
    package.push_back(0);
    // Signed again after the extra byte, so that the length, one byte over the maximum, is the
    // only thing wrong.
    qvtest::resignPackage(key, package);
    EXPECT_TRUE(refusedWithVerification([&] { store.verify(package, "/x"); }));
}

TEST_F(PackageVerification, WrongKeyOrNoKeyVerifiesNothing) {
    const auto package = qvtest::makePackage(key, PackageSpec{});
    SigningKey other;
    EXPECT_TRUE(refusedWithVerification([&] { storeFor(other).verify(package, "/x"); }));
    // A store without a key must refuse a correctly signed package, not skip the check.
    const EngineStore keyless("/var/empty/Engine", std::nullopt, qvtest::defaultStrategy());
    EXPECT_TRUE(refusedWithVerification([&] { keyless.verify(package, "/x"); }));
}

// The package of revision 8 is valid in itself and is refused only because 9 was asked for. A
// correct signature alone does not show that a server sent the revision that was announced. The
// folder of a revision is the store's root plus the plain number.
TEST_F(PackageVerification, DownloadMustCarryTheExpectedRevision) {
    PackageSpec desc;
    desc.revision = 8;
    const auto package = qvtest::makePackage(key, desc);
    EXPECT_NO_THROW(store.verifyDownload(package, 8));
    EXPECT_TRUE(refusedWithVerification([&] { store.verifyDownload(package, 9); }));
    EXPECT_EQ(std::filesystem::path("/var/empty/Engine/8"), store.revisionFolder(8));
}

class StrategyVerification : public ::testing::Test {
  protected:
    // Declared before pub, which is computed from it during construction.
    SigningKey key;
    P256PublicKey pub = publicKey(key);
};

TEST_F(StrategyVerification, LabelsFollowTheFileAndRevision) {
    struct Case {
        std::uint32_t revision;
        bool withStamp;
        const char* label;
    };
    // The number follows the rule for packages: revision 3 is two steps after V1.0.0, and revision
    // 101 is a hundred steps on, which gives V2.0.0. A stamp in the file is appended as date and
    // time. Without one the label stays bare, except for revision 1.
    const Case cases[] = {
        {1, false, "V1.0.0.20261202.1958"},  // built-in stamp of revision 1
        {3, false, "V1.0.2"},                // no stamp
        {3, true, "V1.0.2.20261210.1230"},   // the file's own stamp
        {101, true, "V2.0.0.20261210.1230"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        StrategySpec desc;
        desc.revision = c.revision;
        desc.withStamp = c.withStamp;
        desc.strategy.webp_budgets[0] = 55;
        const VerifiedCompressionStrategy verified(qvtest::makeStrategyFile(key, desc), pub);
        EXPECT_EQ(c.revision, verified.version);
        EXPECT_EQ(c.label, verified.label);
        EXPECT_EQ(0, std::memcmp(&desc.strategy, &verified.parameters, sizeof(QVStrategy)));
    }
}

TEST_F(StrategyVerification, EveryChangedByteAndWrongSizesAreRefused) {
    // Both forms are covered: the plain file of 159 bytes and the stamped one of 171, which is
    // longer by the twelve digits of the stamp.
    for (bool withStamp : {false, true}) {
        StrategySpec desc;
        desc.withStamp = withStamp;
        const auto file = qvtest::makeStrategyFile(key, desc);
        ASSERT_NO_THROW(VerifiedCompressionStrategy(file, pub));
        for (std::size_t i = 0; i < file.size(); ++i) {
            auto changed = file;
            changed[i] ^= 0x80;
            EXPECT_TRUE(refusedWithVerification([&] { VerifiedCompressionStrategy(changed, pub); }))
                << "byte " << i << " of " << file.size();
        }
    }
    // A 160-byte file is refused whatever it holds, even correctly signed.
    auto file = qvtest::makeStrategyFile(key, StrategySpec{});
    // Makes the 160 bytes, a length between the two accepted ones. Signing again leaves the length
    // as the reason for the refusal.
    file.push_back(0);
    qvtest::resignStrategyFile(key, file);
    EXPECT_TRUE(refusedWithVerification([&] { VerifiedCompressionStrategy(file, pub); }));
    EXPECT_TRUE(refusedWithVerification([&] { VerifiedCompressionStrategy({}, pub); }));

    // Signed and digested, but refused by the parser.
    StrategySpec bad;
    bad.revision = 0;
    EXPECT_TRUE(refusedWithVerification(
        [&] { VerifiedCompressionStrategy(qvtest::makeStrategyFile(key, bad), pub); }));
    StrategySpec badStamp;
    badStamp.withStamp = true;
    // 30 February 2025. Month 02 and day 30 are both within the usual ranges, so only a check
    // against the real calendar refuses this stamp.
    badStamp.stamp = "202502301200";
    EXPECT_TRUE(refusedWithVerification(
        [&] { VerifiedCompressionStrategy(qvtest::makeStrategyFile(key, badStamp), pub); }));

    SigningKey other;
    EXPECT_TRUE(refusedWithVerification([&] {
        VerifiedCompressionStrategy(qvtest::makeStrategyFile(key, StrategySpec{}), publicKey(other));
    }));
}

TEST_F(StrategyVerification, StartUpReadsTheActiveFileOnlyWithAKey) {
    qvtest::TempDir root;
    std::filesystem::create_directory(root.file("Strategy"));
    const BundleConfig withKey(QJsonObject{{"TorvikStrategyKey", QString::fromStdString(key.publicHex())}},
                               "/x");
    const BundleConfig withoutKey(QJsonObject{}, "/x");
    // Loading reports a missing file as an empty result, not as an exception. The unusable files
    // further down are treated the same way, so a bad file cannot stop the start.
    EXPECT_FALSE(VerifiedCompressionStrategy::load(root.path(), withKey).has_value());  // no file

    StrategySpec desc;
    desc.revision = 4;
    desc.withStamp = true;
    auto file = qvtest::makeStrategyFile(key, desc);
    qvtest::write_file(root.file("Strategy/active.bin"), file);
    const auto loaded = VerifiedCompressionStrategy::load(root.path(), withKey);
    ASSERT_TRUE(loaded.has_value());
    EXPECT_EQ(4u, loaded->version);
    // The same valid file that has just been loaded is ignored when the bundle holds no key, since
    // nothing could then be checked against it.
    EXPECT_FALSE(VerifiedCompressionStrategy::load(root.path(), withoutKey).has_value());

    file.push_back(0);  // 172 bytes: longer than any strategy file
    qvtest::write_file(root.file("Strategy/active.bin"), file);
    EXPECT_FALSE(VerifiedCompressionStrategy::load(root.path(), withKey).has_value());
    qvtest::write_file(root.file("Strategy/active.bin"), {});
    EXPECT_FALSE(VerifiedCompressionStrategy::load(root.path(), withKey).has_value());
}

TEST(VerificationKey, OnlyExactly128HexDigitsOfACurvePointGiveAKey) {
    SigningKey key;
    const std::string hex = key.publicHex();
    std::string upper = hex;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    std::string nonHexPair = hex;
    // Spoils the first digit of one pair in the middle. The length remains 128, so the digits
    // themselves have to be checked.
    nonHexPair[40] = 'g';
    std::string offCurve = hex;
    // Picks a digit that differs from the present one, so the value changes whatever key was made.
    // The text is still 128 hexadecimal digits, and only the test of the point can refuse it.
    offCurve[127] = offCurve[127] == '0' ? '1' : '0';  // Y changed: almost surely off the curve
    std::string unicode = hex.substr(0, 126) + "é";    // 128 UTF-8 bytes, 127 characters

    struct Case {
        const char* name;
        QJsonValue value;
        bool expected;
    };
    const Case cases[] = {
        {"lower case", QString::fromStdString(hex), true},
        {"upper case", QString::fromStdString(upper), true},
        {"127 digits", QString::fromStdString(hex.substr(0, 127)), false},
        {"129 digits", QString::fromStdString(hex + "0"), false},
        {"a non-hexadecimal pair", QString::fromStdString(nonHexPair), false},
        {"not a point of the curve", QString::fromStdString(offCurve), false},
        {"128 bytes with a non-ASCII letter", QString::fromStdString(unicode), false},
        {"zero point", QString(128, QLatin1Char('0')), false},
        {"a number", QJsonValue(42), false},
        {"absent", QJsonValue(QJsonValue::Undefined), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QJsonObject values;
        // An undefined value is not inserted at all, so the last case tests a bundle in which the
        // entry is really missing.
        if (!c.value.isUndefined()) values.insert("TorvikEngineKey", c.value);
        const BundleConfig bundle(values, "/nonexistent");
        const auto found = verificationKey(bundle, "TorvikEngineKey");
        EXPECT_EQ(c.expected, found.has_value());
        // An accepted key must also decode to the right 64 bytes. This matters for the upper-case
        // text, which has to give the same key as the lower-case one.
        if (found) {
            const auto raw = found->raw();
            EXPECT_EQ(key.publicRaw(), std::vector<std::uint8_t>(raw.begin(), raw.end()));
        }
    }
}

TEST(VerificationKey, DerKeysAndRawSignatures) {
    SigningKey key;
    const auto der = P256PublicKey::fromDer(key.publicDer());
    ASSERT_TRUE(der.has_value());
    const std::string message = "torvik-eagle-v1\n";
    // The signature is the raw form of 64 bytes, two numbers of 32 bytes each, and not the DER
    // form in which the key is read here. One byte less in the length must be refused even though
    // the data is unchanged.
    const auto sig = key.sign(reinterpret_cast<const std::uint8_t*>(message.data()), message.size());
    const auto* m = reinterpret_cast<const std::uint8_t*>(message.data());
    EXPECT_TRUE(der->isValidSignature(sig.data(), 64, m, message.size()));
    EXPECT_FALSE(der->isValidSignature(sig.data(), 63, m, message.size()));
    auto zero = sig;
    // ECDSA requires both numbers of a signature to be at least 1, so a signature of zeros must
    // fail for every message and key.
    std::fill(zero.begin(), zero.end(), 0);
    EXPECT_FALSE(der->isValidSignature(zero.data(), 64, m, message.size()));
    EXPECT_FALSE(P256PublicKey::fromDer({}).has_value());
    auto truncated = key.publicDer();
    // With its last byte gone, the structure announces more data than it holds. The reader must
    // answer with an empty result, as it does for empty input.
    truncated.pop_back();
    EXPECT_FALSE(P256PublicKey::fromDer(truncated).has_value());
}

}  // namespace
