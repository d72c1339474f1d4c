// Replacing originals on real files: what a replaced file keeps, every refusal,
// deferred offers and their later replacement, the checked exchange, and a batch
// of replacements killed at random moments.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <random>
#include <thread>

#include "Batch.h"
#include "ImageProcessing.h"
#include "FileError.h"
#include "OriginalSwap.h"
#include "PDFCompression.h"
#include "PDFDocument.h"
#include "Paths.h"
#include "PreviewOriginalSnapshots.h"
#include "ReplaceFromResult.h"
#include "ReplaceOriginal.h"
#include "ReplacementInBatch.h"
#include "RunLoop.h"
#include "engine_fixture.h"
#include "fake_engine.h"
#include "pdf_fixtures.h"
#include "test_files.h"

using namespace quorvane;
namespace fs = std::filesystem;
namespace text = replacement_text;

namespace {

// Checks the replacement of originals from three sides: whole batches with a fake or real engine,
// replaceOriginal with hand-made producers, and swapIntoPlace alone. A producer writes a candidate
// into a work folder; the candidate is checked, then either exchanged with the original or
// published to the output folder as an offer that replaceFromResult can take up later. File
// snapshots taken before the work are compared again near the swap to find changes by others. The
// tests compare bytes, inodes and metadata, and look for leftover work folders. The last test
// kills batches partway and inspects what is on disk.
constexpr uint64_t GiB = 1ull << 30;
// Names in the user namespace can be set by ordinary processes on Linux, but not every file system
// stores them, hence the skip where setting it fails.
const char* kAttribute = "user.quorvane.origin";

// lstat describes a symbolic link itself and not its target. On failure the test is marked failed
// and a zeroed struct comes back, so callers go on with zeros.
struct stat statOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
    return st;
}

// Byte i is seed + 7i modulo 256, so seed 1 gives 1, 8, 15 and so on. Two seeds differ at every
// position, which makes a mixed or half-written file show up; with one seed, a shorter array is a
// prefix of a longer one.
std::vector<uint8_t> bytesOfSize(size_t size, uint8_t seed) {
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(seed + i * 7);
    return bytes;
}

// Every item whose name starts with the prefix, anywhere below folder.
std::vector<std::string> itemsNamed(const std::string& folder, const std::string& prefix) {
    // The walk also enters hidden folders, so a work folder left deep below the test folder is
    // found too.
    std::vector<std::string> found;
    for (auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.path().filename().string().rfind(prefix, 0) == 0) found.push_back(entry.path().string());
    return found;
}

// A tv_nsec of UTIME_OMIT leaves that one time as it is. The assertion leaves only this helper;
// the calling test runs on after a failure.
void setTimes(const std::string& path, timespec access, timespec modified) {
    timespec times[2] = {access, modified};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

// A producer that writes the given bytes as the candidate inside the work folder.
ReplacementProducer writes(std::vector<uint8_t> bytes, ExportQuality quality = ExportQuality::balanced) {
    // bytes and quality are captured by value, because the producer is called after this function
    // has returned.
    return [bytes, quality](OutputFormat format, const std::string& work) {
        std::string path = work + "/candidate." + std::string(fileExtension(format));
        qvtest::write_file(path, bytes);
        ExportResult e;
        e.format = format;
        e.destination = path;
        // The reported size matches the file just written. replaceOriginal compares the two, so a
        // producer that gets this wrong is refused.
        e.bytes = static_cast<int64_t>(bytes.size());
        // The quality selects the size target that decides between replacing at once and
        // deferring.
        e.quality = quality;
        VantoResult r;
        r.exports.push_back(e);
        return r;
    };
}

// A PNG whose pixel data is stored without compression: the engine shrinks it a
// great deal.
std::vector<uint8_t> storedPNG(uint32_t w, uint32_t h) {
    std::vector<uint8_t> rgba = qvtest::gradient_rgba(w, h);
    std::vector<uint8_t> raw;
    for (uint32_t y = 0; y < h; ++y) {
        // Each PNG row starts with a filter byte; 0 means the row is stored unfiltered.
        raw.push_back(0);
        raw.insert(raw.end(), rgba.begin() + y * w * 4, rgba.begin() + (y + 1) * w * 4);
    }
    // The two zlib header bytes: deflate with a 32 KiB window, and a check value that makes the
    // pair a multiple of 31.
    std::vector<uint8_t> z = {0x78, 0x01};
    for (size_t at = 0; at < raw.size();) {
        // A stored deflate block has a 16-bit length, so it holds at most 65535 bytes. A 96 by 96
        // image has 96 rows of 1 + 384 bytes, 36960 in all, and fits in one block.
        size_t n = std::min<size_t>(65535, raw.size() - at);
        // Bit 0 marks the last block and the two type bits are 0 for stored data, so the header
        // byte is 1 for the last block and 0 before it.
        z.push_back(at + n == raw.size() ? 1 : 0);
        // The length goes low byte first, followed by its complement. For 36960, or 0x9060, the
        // four bytes are 60 90 9F 6F.
        z.push_back(n & 0xFF);
        z.push_back(n >> 8);
        z.push_back(~n & 0xFF);
        z.push_back((~n >> 8) & 0xFF);
        z.insert(z.end(), raw.begin() + at, raw.begin() + at + n);
        at += n;
    }
    uint32_t a = 1, b = 0;
    for (uint8_t byte : raw) {
        // Adler-32 over the uncompressed bytes, modulo the prime 65521. a has to be updated before
        // b, since b sums the new values of a.
        a = (a + byte) % 65521;
        b = (b + a) % 65521;
    }
    uint32_t adler = (b << 16) | a;
    // The checksum is written high byte first, unlike the block lengths above.
    for (int shift = 24; shift >= 0; shift -= 8) z.push_back(static_cast<uint8_t>(adler >> shift));
    return qvtest::png_from_chunks({{"IHDR", qvtest::ihdr_data(w, h)}, {"IDAT", z}, {"IEND", {}}});
}

// Fixture for batches and single replacements. By default a fake engine returns a small fixed
// result, so a test controls the outcome by changing fake.outputs or a function in engineFns
// before it starts the batch.
class ReplaceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        engineFns = fake.engine();
        // services keeps a pointer, not a copy, so a test that later changes engineFns changes
        // what the batch calls.
        services.compression.engine = &engineFns;
        services.compression.system = &machine;
        // A real, small PNG as the engine's result for every PNG request.
        candidate = qvtest::png_bytes(qvtest::gradient_rgba(2, 2), 2, 2);
        fake.outputs[QV_FORMAT_PNG] = candidate;
        // Only the opening tag of a WebP. Tests that get this output check where it was published
        // and not what it contains.
        fake.outputs[QV_FORMAT_WEBP] = {'R', 'I', 'F', 'F'};
    }

    Vanto original(const std::string& name, const std::vector<uint8_t>& bytes) {
        std::string p = dir.file(name);
        qvtest::write_file(p, bytes);
        // The recorded size equals the file just written. Without a root folder, default output
        // goes next to the file itself.
        return Vanto(p, std::nullopt, {}, static_cast<int64_t>(bytes.size()), false);
    }
    // A PNG of noise, several kilobytes: the engine's small result saves far more
    // than any size target asks.
    Vanto originalPNG(const std::string& name, uint32_t side = 48) {
        // The seed is the length of the name, so two names of equal length hold the same picture.
        return original(name, qvtest::incompressible_png(side, side, static_cast<uint32_t>(name.size())));
    }

    std::map<size_t, VantoResult> runBatch(BatchRequest request) {
        std::map<size_t, VantoResult> results;
        BatchCallbacks callbacks;
        // Results are filed by their index in the request, so the order in which images finish
        // does not matter.
        callbacks.onResult = [&](size_t index, const VantoResult& r) { results[index] = r; };
        RunLoop loop;
        // The finish callback stops the loop and so lets run return. The handle stays in a local
        // until then, and being declared after loop it is destroyed before it.
        auto batch = Batch::run(std::move(request), callbacks, loop, services, [&] { loop.stop(); });
        loop.run();
        return results;
    }

    BatchRequest replacing(std::vector<Vanto> vantos) {
        BatchRequest request;
        request.vantos = std::move(vantos);
        request.formats = {OutputFormat::png};
        // This flag turns a plain export into a replacement; the PNG result then goes to the
        // original's own path.
        request.replacesOriginals = true;
        return request;
    }

    qvtest::TempDir dir;
    qvtest::FakeEngine fake;
    // engineFns and machine are declared before services, which points at both, so they are
    // destroyed after it.
    ImageEngine engineFns;
    qvtest::FakeSystem machine{8, 16 * GiB};
    BatchServices services;
    std::vector<uint8_t> candidate;
};

}  // namespace

TEST_F(ReplaceTest, ReplacedFileKeepsModeTimesAndAttributesWithANewInode) {
    Vanto v = originalPNG("photo.png");
    std::vector<uint8_t> before = qvtest::read_file(v.source);
    // A mode that a newly created file is unlikely to have by chance, so it must have been carried
    // over.
    ASSERT_EQ(chmod(v.source.c_str(), 0640), 0);
    if (setxattr(v.source.c_str(), kAttribute, "camera", 6, 0) != 0)
        GTEST_SKIP() << "no user attributes here";
    // Access and modification time differ, so swapping the two would be noticed. They are set
    // after the other changes, and the state to compare with is read last.
    setTimes(v.source, {1600000000, 123456789}, {1500000000, 987654321});
    struct stat old = statOf(v.source);

    auto results = runBatch(replacing({v}));
    ASSERT_EQ(results.size(), 1u);
    const VantoResult& r = results[0];
    ASSERT_EQ(r.exports.size(), 1u);
    EXPECT_EQ(r.exports[0].destination, v.source);
    EXPECT_EQ(r.exports[0].bytes, static_cast<int64_t>(candidate.size()));
    EXPECT_EQ(r.exports[0].inputBytes, static_cast<int64_t>(before.size()));
    EXPECT_FALSE(r.preservedOriginal);
    // An empty replacement means that nothing was deferred: the original has already been
    // replaced.
    EXPECT_FALSE(r.replacement);

    struct stat now = statOf(v.source);  // before reading moves the access time
    EXPECT_EQ(qvtest::read_file(v.source), candidate);
    // A new inode shows that another file took the path; writing into the old file would have kept
    // the number and risked a half-written original.
    EXPECT_NE(now.st_ino, old.st_ino);
    EXPECT_EQ(now.st_mode, old.st_mode);
    EXPECT_EQ(now.st_uid, old.st_uid);
    EXPECT_EQ(now.st_gid, old.st_gid);
    EXPECT_EQ(now.st_mtim.tv_sec, 1500000000);
    EXPECT_EQ(now.st_mtim.tv_nsec, 987654321);
    EXPECT_EQ(now.st_atim.tv_sec, 1600000000);
    char value[16] = {};
    // The six stored bytes have no terminating zero. The zero-filled array supplies it for the
    // string comparison below.
    EXPECT_EQ(getxattr(v.source.c_str(), kAttribute, value, sizeof value), 6);
    EXPECT_STREQ(value, "camera");

    // The preview keeps the original as it was; nothing else is left behind.
    ASSERT_TRUE(r.originalSnapshot);
    ASSERT_EQ(r.originalSnapshot->files().count(v.source), 1u);
    EXPECT_EQ(qvtest::read_file(r.originalSnapshot->files().at(v.source)), before);
    EXPECT_TRUE(itemsNamed(dir.path(), kReplaceFolderPrefix).empty());
    EXPECT_FALSE(fs::exists(dir.file("压缩结果")));
}

TEST_F(ReplaceTest, OwnershipIsCarriedOverWhereAllowed) {
    if (geteuid() != 0) GTEST_SKIP() << "only an administrator may give a file away";
    Vanto v = originalPNG("owned.png");
    // The owner is set before the mode because chown clears set-ID bits on an executable file. The
    // replacement needs the same order, or 02755 would come out as 0755.
    ASSERT_EQ(chown(v.source.c_str(), 4321, 8765), 0);
    ASSERT_EQ(chmod(v.source.c_str(), 02755), 0);  // a set-ID bit survives the change of owner
    auto results = runBatch(replacing({v}));
    ASSERT_EQ(results[0].exports.at(0).destination, v.source);
    struct stat now = statOf(v.source);
    EXPECT_EQ(now.st_uid, 4321u);
    EXPECT_EQ(now.st_gid, 8765u);
    EXPECT_EQ(now.st_mode & 07777, 02755u);
}

TEST_F(ReplaceTest, TheEngineItselfReplacesAStoredPNG) {
    BatchServices real = BatchServices::standard();
    // This swaps out the fake engine set up by the fixture, so runBatch below compresses with the
    // real one.
    std::swap(services, real);
    Vanto v = original("stored.png", storedPNG(96, 96));
    int64_t size = v.bytes;
    auto results = runBatch(replacing({v}));
    // On failure the note that kept the original is printed, since it names the reason.
    ASSERT_EQ(results[0].exports.size(), 1u) << results[0].preservedOriginal.value_or("");
    EXPECT_EQ(results[0].exports[0].destination, v.source) << results[0].preservedOriginal.value_or("");
    EXPECT_LT(static_cast<int64_t>(fs::file_size(v.source)), size);
    EXPECT_TRUE(ImageEngine::builtin().verifyEncoded(
        qvtest::read_file(v.source).data(), static_cast<size_t>(fs::file_size(v.source)), QV_FORMAT_PNG));
    EXPECT_TRUE(itemsNamed(dir.path(), kReplaceFolderPrefix).empty());
}

TEST_F(ReplaceTest, TheEngineExecutablesResultReplacesTheOriginal) {
    // The executable lies in the same temporary folder as the image, but it is named in the
    // request and not found by search.
    qvtest::TestEngine engine(dir.path(), "TorvikEngine");
    Vanto v = original("job.png", storedPNG(96, 96));
    ASSERT_EQ(chmod(v.source.c_str(), 0600), 0);
    BatchRequest request = replacing({v});
    qv_default_strategy(&request.parameters);
    // Naming an engine program sends the work to a child process, which the two counts below
    // confirm.
    request.engine = engine.path();
    auto results = runBatch(request);
    ASSERT_EQ(results[0].exports.size(), 1u) << results[0].preservedOriginal.value_or("");
    EXPECT_EQ(results[0].exports[0].destination, v.source);
    EXPECT_EQ(engine.count("--job"), 1u);
    EXPECT_EQ(fake.encodes.load(), 0);  // not compressed in this process
    std::vector<uint8_t> now = qvtest::read_file(v.source);
    EXPECT_LT(static_cast<int64_t>(now.size()), v.bytes);
    EXPECT_TRUE(ImageEngine::builtin().verifyEncoded(now.data(), now.size(), QV_FORMAT_PNG));
    // The result comes from another process, yet it must get the original's 0600 and not whatever
    // mode the job file had.
    EXPECT_EQ(statOf(v.source).st_mode & 0777, 0600u);
    EXPECT_TRUE(itemsNamed(dir.path(), kReplaceFolderPrefix).empty());
    EXPECT_FALSE(fs::exists(dir.file("压缩结果")));
}

TEST_F(ReplaceTest, ThePDFCompressionsResultReplacesTheDocument) {
    // The PDF compression without the optimizer program: a re-save through qpdf.
    services.compression.documents.compressDocument =
        [](const Vanto& v, const std::optional<std::string>& root, ExportQuality quality,
           const CompressionServices& s) {
            return compressDocument(v, root, quality, std::nullopt, s.cancellation);
        };
    qvtest::PdfPageSpec page;
    // Two thousand copies of one 28-byte drawing line, 56,000 bytes per page, leave the re-save
    // plenty to shrink.
    for (int i = 0; i < 2000; ++i) page.content += "0 0 1 rg 72 72 144 144 re f\n";
    std::string path = dir.file("report.pdf");
    qvtest::write_pdf(path, {page, page});
    int64_t size = static_cast<int64_t>(fs::file_size(path));
    BatchRequest request = replacing({Vanto(path, std::nullopt, {}, size, false)});
    // replacing asks for PNG; a document is only replaced when its own format is requested.
    request.formats = {OutputFormat::pdf};

    auto results = runBatch(request);
    ASSERT_EQ(results[0].exports.size(), 1u) << results[0].preservedOriginal.value_or("");
    EXPECT_EQ(results[0].exports[0].destination, path);
    EXPECT_LT(static_cast<int64_t>(fs::file_size(path)), size);
    auto replaced = PDFDocument::open(path);
    ASSERT_TRUE(replaced);
    EXPECT_EQ(replaced->pageCount(), 2);

    // Once more: the re-saved document does not shrink again, and the note of the
    // PDF compression keeps it.
    std::vector<uint8_t> before = qvtest::read_file(path);
    // The request still carries the size from before the first run. A comparison with that old
    // figure would see a gain, so the refusal rests on the document as it is now.
    results = runBatch(request);
    EXPECT_TRUE(results[0].exports.empty());
    EXPECT_EQ(results[0].preservedOriginal, "PDF 体积未减小，已保留原文件。");
    EXPECT_TRUE(results[0].originalDidNotShrink);
    EXPECT_EQ(qvtest::read_file(path), before);
    EXPECT_TRUE(itemsNamed(dir.path(), kReplaceFolderPrefix).empty());
    EXPECT_FALSE(fs::exists(dir.file("压缩结果")));
}

TEST_F(ReplaceTest, EqualSizeResultKeepsTheOriginal) {
    Vanto v = originalPNG("same.png");
    std::vector<uint8_t> before = qvtest::read_file(v.source);
    // Exactly the original's length: a result has to be strictly smaller to replace anything, so a
    // tie keeps the original.
    fake.outputs[QV_FORMAT_PNG] = bytesOfSize(before.size(), 3);
    ino_t inode = statOf(v.source).st_ino;

    auto results = runBatch(replacing({v}));
    const VantoResult& r = results[0];
    EXPECT_TRUE(r.exports.empty());
    EXPECT_EQ(r.preservedOriginal, text::kNotSmaller);
    EXPECT_EQ(r.preservedOriginal, "压缩后没变小，已保留原图。");
    // This flag separates no gain from a real error; exports is empty in this case and carries no
    // failure entry.
    EXPECT_TRUE(r.originalDidNotShrink);
    EXPECT_FALSE(r.originalSnapshot);
    EXPECT_EQ(qvtest::read_file(v.source), before);
    EXPECT_EQ(statOf(v.source).st_ino, inode);
    EXPECT_TRUE(itemsNamed(dir.path(), kReplaceFolderPrefix).empty());
}

TEST_F(ReplaceTest, OriginalTouchedWhileCompressingIsKept) {
    Vanto v = originalPNG("touched.png");
    std::vector<uint8_t> before = qvtest::read_file(v.source);
    // The real function is copied first. Calling engineFns.encode from inside its own replacement
    // would recurse without end.
    auto encode = engineFns.encode;
    std::string path = v.source;
    // The touch falls between the first look at the original and the check before the swap. The
    // contents stay the same, so only the modification time can reveal it.
    engineFns.encode = [encode, path](auto... args) {
        timespec times[2] = {{0, UTIME_OMIT}, {1400000000, 5}};  // another program sets the time anew
        utimensat(AT_FDCWD, path.c_str(), times, 0);
        return encode(args...);
    };

    auto results = runBatch(replacing({v}));
    const VantoResult& r = results[0];
    ASSERT_EQ(r.exports.size(), 1u);
    EXPECT_EQ(r.exports[0].error, "原图在压缩期间已发生变化，已保留原图。");
    EXPECT_FALSE(r.exports[0].destination);
    EXPECT_EQ(r.preservedOriginal, text::kChangedWhileCompressing);
    EXPECT_FALSE(r.originalSnapshot);
    EXPECT_EQ(qvtest::read_file(v.source), before);
    // The other program's time must survive: a refusal does not put the old time back.
    EXPECT_EQ(statOf(v.source).st_mtim.tv_sec, 1400000000);
    EXPECT_TRUE(itemsNamed(dir.path(), kReplaceFolderPrefix).empty());
}

TEST_F(ReplaceTest, HardLinkedOriginalIsRefusedWhereOneLinkIsRequired) {
    Vanto v = originalPNG("linked.png");
    std::vector<uint8_t> before = qvtest::read_file(v.source);
    std::string other = dir.file("other-name.png");
    // Both names now lead to one inode. An exchange gives only one of them the new file, so the
    // other would keep the old contents without the user being told.
    ASSERT_EQ(link(v.source.c_str(), other.c_str()), 0);
    BatchRequest request = replacing({v});
    std::set<size_t> documents;
    BatchCallbacks callbacks;

    // Two images may run at once: refused.
    VantoResult refused = processFile(0, v, request, 1, documents, callbacks, 2, services.compression);
    ASSERT_EQ(refused.exports.size(), 1u);
    EXPECT_EQ(refused.exports[0].error, "原图已变化或无法读取，已保留原图。");
    // The failure is told twice, as the error of the PNG export and as the note on the whole
    // result.
    EXPECT_EQ(refused.preservedOriginal, text::kOriginalUnreadable);
    EXPECT_EQ(qvtest::read_file(v.source), before);
    EXPECT_EQ(fake.encodes.load(), 0);  // refused before any work

    // One image at a time: replaced; the other name keeps the old contents.
    VantoResult replaced = processFile(0, v, request, 1, documents, callbacks, 1, services.compression);
    ASSERT_EQ(replaced.exports.size(), 1u);
    EXPECT_EQ(replaced.exports[0].destination, v.source);
    EXPECT_EQ(qvtest::read_file(v.source), candidate);
    // The second name still leads to the old inode, which shows that the new contents were not
    // written through it.
    EXPECT_EQ(qvtest::read_file(other), before);
    EXPECT_TRUE(itemsNamed(dir.path(), kReplaceFolderPrefix).empty());
}

TEST_F(ReplaceTest, OtherFormatsGoToTheOutputFolder) {
    Vanto v = originalPNG("both.png");
    BatchRequest request = replacing({v});
    request.formats = {OutputFormat::png, OutputFormat::webp};
    auto results = runBatch(request);
    const VantoResult& r = results[0];
    // Exports follow the order of the requested formats, so index 0 is the PNG and index 1 the
    // WebP.
    ASSERT_EQ(r.exports.size(), 2u);
    EXPECT_EQ(r.exports[0].format, OutputFormat::png);
    EXPECT_EQ(r.exports[0].destination, v.source);
    EXPECT_EQ(r.exports[1].format, OutputFormat::webp);
    EXPECT_EQ(r.exports[1].destination, dir.file("压缩结果/Webp压缩/both.webp"));
    // The PNG went straight into the original's place, so no PNG output folder was created on the
    // way.
    EXPECT_FALSE(fs::exists(dir.file("压缩结果/PNG压缩")));

    // Refused before the producer ran: the WebP is still made.
    Vanto linked = originalPNG("linked.png");
    ASSERT_EQ(link(linked.source.c_str(), dir.file("second.png").c_str()), 0);
    VantoResult kept = processFile(0, linked, request, 1, {}, {}, 2, services.compression);
    // The refused PNG keeps its place as a failed export. Later formats do not depend on it, since
    // they only read the original.
    ASSERT_EQ(kept.exports.size(), 2u);
    EXPECT_EQ(kept.exports[0].error, text::kOriginalUnreadable);
    EXPECT_EQ(kept.exports[1].destination, dir.file("压缩结果/Webp压缩/linked.webp"));
}

TEST_F(ReplaceTest, BatchDefersAResultThatMissesItsSizeTarget) {
    Vanto v = originalPNG("offer.png");
    std::vector<uint8_t> before = qvtest::read_file(v.source);
    fake.outputs[QV_FORMAT_PNG] = bytesOfSize(before.size() * 35 / 100, 6);  // 65 % saved, 70 % expected
    auto results = runBatch(replacing({v}));
    const VantoResult& r = results[0];
    ASSERT_EQ(r.exports.size(), 1u);
    // A result that misses its target is not thrown away; it is published like an ordinary export
    // and the original stays.
    EXPECT_EQ(r.exports[0].destination, dir.file("压缩结果/PNG压缩/offer.png"));
    ASSERT_TRUE(r.replacement);
    EXPECT_EQ(r.replacement->outputRoot, dir.file("压缩结果"));
    // True because the request named no output folder. A later replacement of such an offer also
    // removes emptied folders up to the default output root.
    EXPECT_TRUE(r.replacement->usesDefaultOutput);
    EXPECT_FALSE(r.preservedOriginal);
    EXPECT_EQ(qvtest::read_file(v.source), before);
    EXPECT_TRUE(itemsNamed(dir.path(), kReplaceFolderPrefix).empty());
}

TEST_F(ReplaceTest, InputsWithoutAFamilyOfTheirOwnAreNotReplaced) {
    // These inputs have no output format of their own kind, so nothing written to their path would
    // match the name's extension.
    for (const char* name : {"scan.tif", "photo.heic", "art.ai"}) {
        Vanto v = original(name, bytesOfSize(500, 1));
        bool produced = false;
        ReplacementProducer producer = [&](OutputFormat, const std::string&) {
            produced = true;
            return VantoResult();
        };
        // Not even an explicit format opens the way: no format, PNG and PDF all end in the same
        // note.
        for (std::optional<OutputFormat> format :
             {std::optional<OutputFormat>(), std::optional(OutputFormat::png),
              std::optional(OutputFormat::pdf)}) {
            VantoResult r = replaceOriginal(v, format, std::nullopt, std::nullopt, false, producer);
            EXPECT_TRUE(r.exports.empty()) << name;
            EXPECT_EQ(r.preservedOriginal, "此格式不支持直接替换，已保留原图。") << name;
        }
        // The refusal comes before the producer is called, so no compression is wasted. It is also
        // no error, which is why exports stays empty.
        EXPECT_FALSE(produced);
    }
    // A PNG asked to become a JPEG is no replacement either.
    Vanto png = original("a.png", bytesOfSize(500, 1));
    EXPECT_EQ(replaceOriginal(png, OutputFormat::jpg, std::nullopt, std::nullopt, false, writes({1}))
                  .preservedOriginal,
              text::kNoFamily);
}

TEST_F(ReplaceTest, EveryRefusalKeepsTheOriginalAndRemovesTheWorkFolder) {
    // All cases start from 1000 bytes, against which the candidates' 200 bytes would be accepted.
    const std::vector<uint8_t> bytes = bytesOfSize(1000, 9);
    auto candidateWith = [](std::function<void(ExportResult&, const std::string& work)> shape) {
        // Builds a valid candidate and then lets shape spoil one thing in it, so each refusal has
        // a single cause.
        return [shape](OutputFormat format, const std::string& work) {
            std::string path = work + "/candidate.png";
            qvtest::write_file(path, bytesOfSize(200, 4));
            ExportResult e;
            e.format = format;
            e.destination = path;
            e.bytes = 200;
            shape(e, work);
            VantoResult r;
            r.exports.push_back(e);
            return r;
        };
    };
    std::string outside = dir.file("elsewhere.png");
    qvtest::write_file(outside, bytesOfSize(200, 4));
    // An empty error means that the result carries only a note. Otherwise error and note are
    // compared as prefixes, because the failed replacement appends a reason that varies.
    struct Case {
        const char* what;
        ReplacementProducer producer;
        std::string error;  // empty: note only
        std::string note;
        bool didNotShrink = false;
    };
    // The cases also fix the order of the checks: a reported 1001 counts as not smaller although
    // the file has 200 bytes, so the reported size is judged before it is compared with the file.
    std::vector<Case> cases = {
        {"nothing produced", [](OutputFormat, const std::string&) { return VantoResult(); },
         text::kCompressionFailed, text::kCompressionFailed},
        {"producer's own error",
         [](OutputFormat f, const std::string&) {
             VantoResult r;
             r.exports.push_back(ExportResult::failure(f, "无法编码为 PNG"));
             return r;
         },
         "无法编码为 PNG", "无法编码为 PNG"},
        {"no bytes", candidateWith([](ExportResult& e, const std::string&) { e.bytes.reset(); }),
         text::kCompressionFailed, text::kCompressionFailed},
        {"zero bytes", candidateWith([](ExportResult& e, const std::string&) { e.bytes = 0; }),
         text::kResultUnreadable, text::kResultUnreadable},
        {"larger", candidateWith([](ExportResult& e, const std::string&) { e.bytes = 1001; }), "",
         text::kNotSmaller, true},
        {"size differs from the file",
         candidateWith([](ExportResult& e, const std::string&) { e.bytes = 199; }), text::kResultSizeMismatch,
         text::kResultSizeMismatch},
        {"candidate outside the work folder",
         candidateWith([&](ExportResult& e, const std::string&) { e.destination = outside; }),
         text::kResultSizeMismatch, text::kResultSizeMismatch},
        {"candidate is a symbolic link", candidateWith([&](ExportResult& e, const std::string& work) {
             std::string link = work + "/link.png";
             // The target has exactly the reported 200 bytes, so only a check that does not follow
             // the link can tell it from a real candidate.
             symlink(outside.c_str(), link.c_str());
             e.destination = link;
         }),
         text::kResultSizeMismatch, text::kResultSizeMismatch},
        {"candidate vanished",
         candidateWith([](ExportResult& e, const std::string& work) { e.destination = work + "/gone.png"; }),
         "无法替换原图：", "无法替换原图："},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Written afresh for each case, so a failure in one does not spoil the starting point of
        // the next.
        Vanto v = original("kept.png", bytes);
        ino_t inode = statOf(v.source).st_ino;
        VantoResult r = replaceOriginal(v, OutputFormat::png, std::nullopt, std::nullopt, false, c.producer);
        if (c.error.empty()) {
            EXPECT_TRUE(r.exports.empty());
        } else {
            ASSERT_EQ(r.exports.size(), 1u);
            EXPECT_EQ(r.exports[0].error.value_or("").rfind(c.error, 0), 0u) << *r.exports[0].error;
            EXPECT_FALSE(r.exports[0].destination);
            // Failures carry the same quality and target flag whatever the producer reported, so a
            // refused result claims nothing about its quality.
            EXPECT_EQ(r.exports[0].quality, ExportQuality::balanced);
            EXPECT_TRUE(r.exports[0].targetEligible);
        }
        EXPECT_EQ(r.preservedOriginal.value_or("").rfind(c.note, 0), 0u) << r.preservedOriginal.value_or("");
        EXPECT_EQ(r.originalDidNotShrink, c.didNotShrink);
        EXPECT_FALSE(r.originalSnapshot);
        EXPECT_EQ(qvtest::read_file(v.source), bytes);
        // Contents alone could be equal after a copy back; the same inode shows that the original
        // itself is still there.
        EXPECT_EQ(statOf(v.source).st_ino, inode);
        EXPECT_TRUE(itemsNamed(dir.path(), kReplaceFolderPrefix).empty());
    }
    // Neither the case with the outside path nor the one with the link may have moved or changed
    // this file.
    EXPECT_EQ(qvtest::read_file(outside), bytesOfSize(200, 4));
}

TEST_F(ReplaceTest, PDFProducerNotesAndStopsAndMissingOriginals) {
    // The PDF compression found nothing smaller and said so.
    Vanto pdf = original("report.pdf", bytesOfSize(1000, 2));
    VantoResult r = replaceOriginal(pdf, OutputFormat::pdf, std::nullopt, std::nullopt, false,
                                    [](OutputFormat, const std::string&) {
                                        VantoResult note;
                                        // A note without any export is how the producer reports
                                        // that it found nothing smaller. replaceOriginal passes
                                        // the text on and adds the flag.
                                        note.preservedOriginal = "PDF 体积未减小，已保留原文件。";
                                        return note;
                                    });
    EXPECT_TRUE(r.exports.empty());
    EXPECT_EQ(r.preservedOriginal, "PDF 体积未减小，已保留原文件。");
    EXPECT_TRUE(r.originalDidNotShrink);

    // Stopped before, during and after producing: note only, original untouched.
    Vanto v = original("stop.png", bytesOfSize(1000, 5));
    CancellationToken stopped;
    // With the token already cancelled the call gives the stop note, although the producer's one
    // byte would be small enough.
    stopped.cancel();
    EXPECT_EQ(replaceOriginal(v, OutputFormat::png, std::nullopt, std::nullopt, false, writes({1}), stopped)
                  .preservedOriginal,
              "任务已停止，已保留原图。");
    CancellationToken during;
    // The inner producer is held by value in the lambda, so it lives as long as stopsWhileWorking
    // does.
    ReplacementProducer stopsWhileWorking = [&, inner = writes(bytesOfSize(100, 1))](OutputFormat f,
                                                                                     const std::string& w) {
        // After cancelling, a correct 100-byte candidate is still returned. The refusal therefore
        // shows that the token is looked at again once the producer is done.
        during.cancel();
        return inner(f, w);
    };
    VantoResult midway =
        replaceOriginal(v, OutputFormat::png, std::nullopt, std::nullopt, false, stopsWhileWorking, during);
    EXPECT_TRUE(midway.exports.empty());
    EXPECT_EQ(midway.preservedOriginal, text::kStopped);
    EXPECT_EQ(qvtest::read_file(v.source), bytesOfSize(1000, 5));

    // Missing, a folder, a symbolic link, or not what the report recorded.
    fs::create_directory(dir.file("folder.png"));
    symlink(v.source.c_str(), dir.file("link.png").c_str());
    for (const char* name : {"missing.png", "folder.png", "link.png"}) {
        // The link leads to a good PNG, but replacing it would either destroy the link or change a
        // file under another name, so it counts as unreadable like the missing file and the
        // folder.
        Vanto gone(dir.file(name), std::nullopt, {}, 0, false);
        VantoResult refused =
            replaceOriginal(gone, OutputFormat::png, std::nullopt, std::nullopt, false, writes({1}));
        ASSERT_EQ(refused.exports.size(), 1u) << name;
        EXPECT_EQ(refused.exports[0].error, text::kOriginalUnreadable) << name;
    }
    auto recorded = ReplacementFileSnapshot::take(v.source);
    // One nanosecond is enough: the recorded state must match exactly, not roughly.
    recorded->modifiedNanoseconds += 1;
    EXPECT_EQ(
        replaceOriginal(v, OutputFormat::png, recorded, std::nullopt, false, writes({1})).preservedOriginal,
        text::kOriginalUnreadable);
    EXPECT_TRUE(fs::is_symlink(dir.file("link.png")));
    EXPECT_TRUE(itemsNamed(dir.path(), kReplaceFolderPrefix).empty());
}

TEST_F(ReplaceTest, MissedSizeTargetIsDeferredAndCanBeReplacedLater) {
    // Balanced PNG from 1,000 to 350 bytes (65 %): published, offer recorded.
    fs::create_directories(dir.file("album/2024"));
    std::string source = dir.file("album/2024/a.png");
    qvtest::write_file(source, bytesOfSize(1000, 1));
    // The file belongs to the folder album, with 2024 as its path below it. This places the output
    // root in album and repeats 2024 under the format folder.
    Vanto v(source, dir.file("album"), {"2024"}, 1000, false);
    ReplacementPlacement placement = batchPlacement(v, std::nullopt);
    EXPECT_EQ(placement.outputRoot, dir.file("album/压缩结果"));
    EXPECT_TRUE(placement.usesDefaultOutput);
    std::vector<uint8_t> small = bytesOfSize(350, 2);

    // Leaving out the recorded state, the second optional, means the original is judged only by
    // what is found now.
    VantoResult r = replaceOriginal(v, OutputFormat::png, std::nullopt, placement, false, writes(small));
    ASSERT_EQ(r.exports.size(), 1u);
    const std::string published = dir.file("album/压缩结果/PNG压缩/2024/a.png");
    EXPECT_EQ(r.exports[0].destination, published);
    EXPECT_EQ(r.exports[0].bytes, 350);
    EXPECT_EQ(r.exports[0].inputBytes, 1000);
    EXPECT_FALSE(r.preservedOriginal);
    ASSERT_TRUE(r.replacement);
    // The offer records both files as they were at publishing, so a later replacement can tell
    // whether either has been changed since.
    EXPECT_EQ(r.replacement->original, *ReplacementFileSnapshot::take(source));
    EXPECT_EQ(r.replacement->output, *ReplacementFileSnapshot::take(published));
    EXPECT_TRUE(r.replacement->usesDefaultOutput);
    EXPECT_EQ(qvtest::read_file(source), bytesOfSize(1000, 1));
    EXPECT_EQ(qvtest::read_file(published), small);
    EXPECT_TRUE(itemsNamed(dir.path(), kReplaceFolderPrefix).empty());

    // An edited output copy is not used and stays.
    ResultReplacement edited = *r.replacement;
    // The edited copy also has 350 bytes, so its size gives nothing away.
    qvtest::write_file(published, bytesOfSize(350, 7));
    VantoResult refused = replaceFromResult(edited);
    ASSERT_EQ(refused.exports.size(), 1u);
    EXPECT_EQ(refused.exports[0].error, "压缩结果已变化或无法读取，已保留原图。");
    // Neither file is touched by the refusal, so the user keeps the edited copy as well as the
    // original.
    EXPECT_EQ(qvtest::read_file(source), bytesOfSize(1000, 1));
    EXPECT_TRUE(fs::exists(published));

    // Unchanged: replaced later, the copy and every emptied folder up to an empty
    // "压缩结果" are gone.
    qvtest::write_file(published, small);
    ResultReplacement fresh = edited;
    // Even with the old bytes back, the copy has been written again and its recorded state is out
    // of date, so a new snapshot is needed.
    fresh.output = *ReplacementFileSnapshot::take(published);
    VantoResult later = replaceFromResult(fresh);
    ASSERT_EQ(later.exports.size(), 1u);
    EXPECT_EQ(later.exports[0].destination, source);
    EXPECT_EQ(later.exports[0].bytes, 350);
    EXPECT_TRUE(later.originalSnapshot);
    EXPECT_EQ(qvtest::read_file(source), small);
    // PNG压缩/2024, PNG压缩 and the root are each empty once the copy is gone, so all are removed; the
    // next check shows that the album's own folder is not.
    EXPECT_FALSE(fs::exists(dir.file("album/压缩结果")));
    EXPECT_TRUE(fs::exists(dir.file("album/2024")));
    EXPECT_TRUE(itemsNamed(dir.path(), kReplaceFolderPrefix).empty());
}

TEST_F(ReplaceTest, ReplacingLaterKeepsANonEmptyOutputFolder) {
    std::string source = dir.file("b.png");
    qvtest::write_file(source, bytesOfSize(1000, 1));
    Vanto v(source, std::nullopt, {}, 1000, false);
    // 350 of 1000 bytes saves 65 percent, below the target for balanced, so this yields an offer
    // to take up below.
    VantoResult r = replaceOriginal(v, OutputFormat::png, std::nullopt, batchPlacement(v, std::nullopt),
                                    false, writes(bytesOfSize(350, 2)));
    ASSERT_TRUE(r.replacement);
    fs::create_directories(dir.file("压缩结果/Webp压缩"));
    qvtest::write_file(dir.file("压缩结果/Webp压缩/b.webp"), {1, 2, 3});
    // Changed since the report: kept.
    ResultReplacement stale = *r.replacement;
    // Only the recorded size is off by one. The refusal leaves files and offer as they were, so
    // the same offer can still be used afterwards.
    stale.original.bytes += 1;
    EXPECT_EQ(replaceFromResult(stale).preservedOriginal, text::kOriginalUnreadable);

    VantoResult later = replaceFromResult(*r.replacement);
    EXPECT_EQ(later.exports.at(0).destination, source);
    // Clearing stops at the first folder that still holds something: the PNG folder goes, while
    // the root stays because of the WebP in it.
    EXPECT_FALSE(fs::exists(dir.file("压缩结果/PNG压缩")));
    EXPECT_TRUE(fs::exists(dir.file("压缩结果/Webp压缩/b.webp")));
}

TEST_F(ReplaceTest, SizeTargetDecidesBetweenDeferringAndReplacing) {
    // All start from 1000 bytes. Balanced needs 70 percent: 350 saves 65 and is deferred, 300
    // saves exactly 70 and replaces, so the limit itself counts as reached. Extreme at 150 saves
    // 85 and still misses its higher target. Lossless replaces with 1 percent saved.
    struct Case {
        ExportQuality quality;
        size_t bytes;
        bool deferred;
    };
    for (Case c : {Case{ExportQuality::balanced, 350, true}, Case{ExportQuality::balanced, 300, false},
                   Case{ExportQuality::balanced, 250, false}, Case{ExportQuality::extreme, 150, true},
                   Case{ExportQuality::lossless, 990, false}}) {
        SCOPED_TRACE(c.bytes);
        // A folder for each case, so an output published by one does not push the next to a
        // numbered name.
        qvtest::TempDir own;
        std::string source = own.file("c.png");
        qvtest::write_file(source, bytesOfSize(1000, 3));
        Vanto v(source, std::nullopt, {}, 1000, false);
        VantoResult r = replaceOriginal(v, OutputFormat::png, std::nullopt, batchPlacement(v, std::nullopt),
                                        false, writes(bytesOfSize(c.bytes, 4), c.quality));
        ASSERT_EQ(r.exports.size(), 1u);
        EXPECT_EQ(r.replacement.has_value(), c.deferred);
        // Compares two truth values: the destination is the original's path exactly when nothing
        // was deferred.
        EXPECT_EQ(r.exports[0].destination == source, !c.deferred);
        EXPECT_EQ(fs::file_size(source), c.deferred ? 1000u : c.bytes);
        EXPECT_EQ(r.exports[0].quality, c.quality);
    }
    // No placement (from a report): a missed target does not stop the swap.
    std::string source = dir.file("d.png");
    qvtest::write_file(source, bytesOfSize(1000, 3));
    Vanto v(source, std::nullopt, {}, 1000, false);
    EXPECT_EQ(
        replaceOriginal(v, OutputFormat::png, std::nullopt, std::nullopt, false, writes(bytesOfSize(350, 4)))
            .exports.at(0)
            .destination,
        source);
}

TEST_F(ReplaceTest, AChangeInTheLastMomentIsUndoneAndReported) {
    Vanto v = original("late.png", bytesOfSize(1000, 1));
    ReplacementOptions options;
    // The hook runs after the earlier checks have passed, so only the check on the displaced file
    // can still find the change.
    options.swap.beforeSwap = [&] {
        qvtest::write_file(v.source, bytesOfSize(1000, 5));
        // Sets a time that differs for certain, in case both writes fall into the same clock tick.
        setTimes(v.source, {0, UTIME_OMIT}, {1700000000, 3});
    };
    VantoResult r = replaceOriginal(v, OutputFormat::png, std::nullopt, std::nullopt, false,
                                    writes(bytesOfSize(100, 2)), {}, options);
    ASSERT_EQ(r.exports.size(), 1u);
    EXPECT_EQ(r.exports[0].error, text::kChangedWhileCompressing);
    EXPECT_FALSE(r.originalSnapshot);
    // The late writer's version must end up at the path, not the version that compression started
    // from.
    EXPECT_EQ(qvtest::read_file(v.source), bytesOfSize(1000, 5));
    EXPECT_TRUE(itemsNamed(dir.path(), kReplaceFolderPrefix).empty());
    // A numbered name is only for the case that the path is taken when the original should return;
    // here it was free to go back.
    EXPECT_FALSE(fs::exists(dir.file("late (2).png")));
}

// The exchange itself: a change in the moment before it is found in the displaced
// file and undone; nothing is ever lost.
class SwapTest : public ::testing::Test {
  protected:
    // Also called again from inside tests to start over. create_directory accepts an existing
    // folder, and the snapshot is taken last so that it describes the original just written.
    void SetUp() override {
        original = dir.file("photo.png");
        work = dir.file(".work");
        fs::create_directory(work);
        candidate = work + "/candidate.png";
        qvtest::write_file(original, bytesOfSize(1000, 1));
        qvtest::write_file(candidate, bytesOfSize(400, 2));
        expected = *ReplacementFileSnapshot::take(original);
    }
    qvtest::TempDir dir;
    std::string original, work, candidate;
    ReplacementFileSnapshot expected;
};

// After the exchange the old original lies in the work folder. That is what lets the code check
// the displaced file and undo the swap.
TEST_F(SwapTest, ExchangesAndKeepsTheOriginalAtTheCandidatesPath) {
    SwapResult r = swapIntoPlace(candidate, 400, original, expected);
    EXPECT_EQ(r.outcome, SwapOutcome::replaced);
    EXPECT_FALSE(r.keepFolder);
    EXPECT_EQ(qvtest::read_file(original), bytesOfSize(400, 2));
    EXPECT_EQ(qvtest::read_file(candidate), bytesOfSize(1000, 1));
}

TEST_F(SwapTest, AChangeJustBeforeTheExchangeIsSwappedBack) {
    // None of the three changes alters the size: one changes contents and time, one only the
    // number of links, and one the inode. So no single property is enough to find them all.
    struct Case {
        const char* what;
        std::function<void(const std::string&)> change;
        std::vector<uint8_t> expectedAtPath;
    };
    std::vector<Case> cases = {
        {"rewritten in place, same size",
         [](const std::string& p) {
             std::vector<uint8_t> b = bytesOfSize(1000, 9);
             // Opened without truncating and written over in place, so inode and length stay what
             // they were.
             int fd = open(p.c_str(), O_WRONLY);
             ASSERT_EQ(pwrite(fd, b.data(), b.size(), 0), 1000);
             close(fd);
             // The writer's clock moved on (two writes may share one clock tick).
             setTimes(p, {0, UTIME_OMIT}, {1700000000, 1});
         },
         bytesOfSize(1000, 9)},
        {"given a second link",
         [this](const std::string& p) { ASSERT_EQ(link(p.c_str(), dir.file("second.png").c_str()), 0); },
         bytesOfSize(1000, 1)},
        {"replaced by another file",
         [this](const std::string& p) {
             qvtest::write_file(dir.file("new.png"), bytesOfSize(1000, 6));
             // rename puts a different inode of the same size at the path, as programs do that
             // save through a temporary file.
             ASSERT_EQ(rename(dir.file("new.png").c_str(), p.c_str()), 0);
         },
         bytesOfSize(1000, 6)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The link from an earlier case would make link fail with a file-exists error and leave
        // the original with two names.
        fs::remove(dir.file("second.png"));
        SetUp();
        SwapSteps steps;
        // The change comes at the last point before the exchange, when every earlier check has
        // already passed.
        steps.beforeSwap = [&] { c.change(original); };
        SwapResult r = swapIntoPlace(candidate, 400, original, expected, steps);
        EXPECT_EQ(r.outcome, SwapOutcome::originalChanged);
        EXPECT_FALSE(r.keepFolder);
        EXPECT_EQ(qvtest::read_file(original), c.expectedAtPath);
        // After the swap back both files are in their first places: the changed original at its
        // path and the unused candidate in the work folder.
        EXPECT_EQ(qvtest::read_file(candidate), bytesOfSize(400, 2));
        fs::remove(candidate);
    }
}

TEST_F(SwapTest, ACompetingWriterNeverCostsAFile) {
    // The original is changed, and while the two are exchanged a third file takes
    // the path: the changed original is put next to it.
    SwapSteps steps;
    steps.beforeSwap = [&] {
        qvtest::write_file(original, bytesOfSize(1000, 8));
        setTimes(original, {0, UTIME_OMIT}, {1700000000, 2});
    };
    // Does the real exchange and then renames a third file over the path. This overwrites the
    // candidate that has just arrived there, while the changed original waits in the work folder.
    steps.exchange = [&](const std::string& a, const std::string& b) {
        int e = exchangePaths(a, b);
        qvtest::write_file(dir.file("third"), {7, 7, 7});
        rename(dir.file("third").c_str(), original.c_str());
        // Reports the real exchange's result, so the caller believes it succeeded and goes on to
        // check the displaced file.
        return e;
    };
    SwapResult r = swapIntoPlace(candidate, 400, original, expected, steps);
    EXPECT_EQ(r.outcome, SwapOutcome::originalChanged);
    EXPECT_FALSE(r.keepFolder);
    // Swapping back would move the third file away, so it stays where its writer put it.
    EXPECT_EQ(qvtest::read_file(original), (std::vector<uint8_t>{7, 7, 7}));
    // The path is taken, so the changed original gets the first free numbered name beside it. Left
    // in the work folder, it would be deleted with that folder.
    EXPECT_EQ(qvtest::read_file(dir.file("photo (2).png")), bytesOfSize(1000, 8));
}

TEST_F(SwapTest, WithoutExchangeAPlainRenameFollowsTheLastCheck) {
    SwapSteps steps;
    // EINVAL is what Linux reports when a file system does not support the exchange flag.
    steps.exchange = [](const std::string&, const std::string&) { return EINVAL; };
    SwapResult r = swapIntoPlace(candidate, 400, original, expected, steps);
    EXPECT_EQ(r.outcome, SwapOutcome::replaced);
    EXPECT_EQ(qvtest::read_file(original), bytesOfSize(400, 2));
    // A rename overwrites the original and leaves no displaced file to examine or put back. That
    // is why the last check has to come directly before it.
    EXPECT_FALSE(fs::exists(candidate));

    // A changed original, or a candidate of another size, is refused before anything moves.
    SetUp();
    qvtest::write_file(original, bytesOfSize(999, 1));
    EXPECT_EQ(swapIntoPlace(candidate, 400, original, expected, steps).outcome, SwapOutcome::originalChanged);
    // A new snapshot makes the 999-byte original valid again, so the wrong candidate size, 401
    // against 400, is the only cause left. It is thrown as an error because it does not concern
    // the original.
    EXPECT_THROW(swapIntoPlace(candidate, 401, original, *ReplacementFileSnapshot::take(original)),
                 FileError);
    EXPECT_EQ(qvtest::read_file(original), bytesOfSize(999, 1));
}

// A batch of replacements killed at random moments: every original is either
// intact or replaced by the complete, verified result with its metadata, and none
// is ever missing or truncated.
TEST_F(ReplaceTest, KilledAtRandomMomentsEveryOriginalIsWholeOrReplaced) {
    constexpr int kImages = 6;
    // An odd mode that a newly created file would hardly get, so a result placed before its mode
    // was set would be noticed.
    constexpr mode_t kMode = 0604;
    const timespec kModified = {1500000000, 42};
    auto prepare = [&](const std::string& folder) {
        fs::create_directories(folder);
        std::vector<std::pair<std::string, std::vector<uint8_t>>> files;
        for (int i = 0; i < kImages; ++i) {
            std::string path = folder + "/image" + std::to_string(i) + ".png";
            // Each picture has its own seed, so contents that end up under the wrong name do not
            // pass as intact.
            std::vector<uint8_t> bytes = qvtest::incompressible_png(40, 40, static_cast<uint32_t>(i));
            qvtest::write_file(path, bytes);
            chmod(path.c_str(), kMode);
            timespec times[2] = {kModified, kModified};
            utimensat(AT_FDCWD, path.c_str(), times, 0);
            // The bytes are kept with the path, because after a kill the file on disk can no
            // longer say what it was.
            files.emplace_back(path, std::move(bytes));
        }
        return files;
    };
    const std::string previews = dir.file("previews");
    fs::create_directories(previews);
    // Runs the batch in a child process; the child ends with status 0 when done.
    auto start = [&](const std::vector<std::pair<std::string, std::vector<uint8_t>>>& files) {
        std::vector<Vanto> vantos;
        for (const auto& [path, bytes] : files)
            vantos.emplace_back(path, std::nullopt, std::vector<std::string>{},
                                static_cast<int64_t>(bytes.size()), false);
        // Built before the fork, so the child inherits a finished request and has only to run it.
        BatchRequest request = replacing(vantos);
        pid_t child = fork();
        if (child == 0) {
            // Preview copies of a killed child stay behind: keep them in the test's folder.
            setenv("TMPDIR", previews.c_str(), 1);
            int replaced = 0;
            // The batch starts its work only here, after the fork, so it runs entirely inside the
            // child.
            for (auto& [index, r] : runBatch(request))
                if (!r.exports.empty() && r.exports[0].destination == r.vantoID) ++replaced;
            // _exit skips destructors and the test framework's own exit code. A normal exit would
            // let the child delete the temporary folder that the parent still checks.
            _exit(replaced == kImages ? 0 : 3);
        }
        return child;
    };
    auto waitFor = [](pid_t child) {
        int status = 0;
        // 2000 rounds of 5 ms give the child about ten seconds. After that it is killed and
        // reaped, and -1 comes back, which does not read as a normal exit.
        for (int i = 0; i < 2000; ++i) {
            if (waitpid(child, &status, WNOHANG) == child) return status;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
        return -1;
    };
    // Accepts two states for each file: untouched, or the full result with mode and time already
    // in place. A failed assertion leaves only this lambda, so callers have to look at the failure
    // state themselves.
    auto check = [&](const std::vector<std::pair<std::string, std::vector<uint8_t>>>& files, int& replaced) {
        for (const auto& [path, bytes] : files) {
            struct stat st {};
            ASSERT_EQ(lstat(path.c_str(), &st), 0) << path << " is missing";
            ASSERT_TRUE(S_ISREG(st.st_mode)) << path;
            std::vector<uint8_t> now = qvtest::read_file(path);
            if (now == bytes) continue;
            // This also catches a truncated file, since a shorter array equals neither version.
            ASSERT_EQ(now, candidate) << path << " is neither the original nor the result";
            // Mode and time are checked on each replaced file because a kill right after the swap
            // leaves no later chance to set them; they have to be on the candidate beforehand.
            EXPECT_EQ(st.st_mode & 07777, kMode) << path;
            EXPECT_EQ(st.st_mtim.tv_sec, kModified.tv_sec) << path;
            EXPECT_EQ(st.st_mtim.tv_nsec, kModified.tv_nsec) << path;
            ++replaced;
        }
    };

    // One undisturbed run tells how long a batch takes here.
    auto calibration = prepare(dir.file("calibration"));
    auto began = std::chrono::steady_clock::now();
    int status = waitFor(start(calibration));
    auto span = std::chrono::steady_clock::now() - began;
    // The calibration has to finish with all six replaced; a span taken from a failed batch would
    // aim the kills at the wrong moments.
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    int replaced = 0;
    check(calibration, replaced);
    ASSERT_EQ(replaced, kImages);

    unsigned seed = std::random_device{}();
    // The trace prints the seed with a failure, so the same delays can be drawn again, although
    // process timing still varies.
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    // The lower bound of 200 microseconds keeps the division below from meeting zero.
    auto spanMicros =
        std::max<int64_t>(std::chrono::duration_cast<std::chrono::microseconds>(span).count(), 200);
    // Bounded: at most 40 runs and about three seconds of batches.
    int runs = static_cast<int>(std::clamp<int64_t>(3000000 / spanMicros, 8, 40));
    // With a batch of 150 ms, 3,000,000 / 150,000 gives 20 runs. One of 10 ms would give 300 and
    // is cut to 40; one of a second would give 3 and is raised to 8.
    int total = 0;
    for (int run = 0; run < runs; ++run) {
        // Each run has its own folder, so leftovers of a killed batch cannot influence the next
        // one.
        auto files = prepare(dir.file("run" + std::to_string(run)));
        pid_t child = start(files);
        // The delay reaches 110 percent of the measured span, so kills can fall anywhere from
        // before the first image to after the last.
        std::uniform_int_distribution<int64_t> when(0, spanMicros * 11 / 10);
        std::this_thread::sleep_for(std::chrono::microseconds(when(random)));
        // If the child has already finished, it is still unreaped and keeps its process number, so
        // the signal cannot hit another process.
        kill(child, SIGKILL);
        int ignored = 0;
        // Waiting comes before the check: only once the child is reaped is it certain that it
        // changes nothing more on disk.
        waitpid(child, &ignored, 0);
        check(files, total);
        // Leaves the test at the first damaged file, so that later runs do not bury the report.
        if (HasFatalFailure()) return;
    }
    // How many images were replaced before the kills depends on timing, so the number is recorded
    // in the test report and not asserted.
    RecordProperty("replaced_after_kills", total);
    RecordProperty("runs", runs);
}
