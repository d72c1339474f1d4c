// Engine jobs end to end: batches run through Batch::run (and single files
// through compressFile) with the stand-in engine executable as their engine. The
// in-process path is a fake engine whose outputs are one byte long, so every
// output shows which path made it; the stand-in engine does real work with the
// engine library.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>

#include "Batch.h"
#include "CommandLine.h"
#include "EngineCompression.h"
#include "EngineJob.h"
#include "FailureTexts.h"
#include "FileError.h"
#include "ImageProcessing.h"
#include "Paths.h"
#include "RunLoop.h"
#include "engine_fixture.h"
#include "fake_engine.h"
#include "test_files.h"

using namespace quorvane;
namespace fs = std::filesystem;

namespace {

constexpr uint64_t GiB = 1ull << 30;
// Each format gets its own byte value, so reading an output back shows which format was asked for
// as well as which path ran. The tests use length one as the dividing line: an output longer than
// one byte came from the engine executable.
const std::vector<uint8_t> kInProcessPNG = {1};
const std::vector<uint8_t> kInProcessWebP = {2};
const std::vector<uint8_t> kInProcessJPEG = {3};

// A photo-like picture: a gradient with noise, which every format can shrink.
std::vector<uint8_t> noisyPicture(uint32_t side) {
    // The seed is fixed, so every run gets the same picture. The generator relies on unsigned
    // wrap-around at 32 bits. The first step leaves a state of 3554416254, whose upper 16 bits are
    // 54236, and 54236 % 48 adds 44 to the first red byte.
    std::vector<uint8_t> rgba = qvtest::gradient_rgba(side, side);
    uint32_t state = 12345;
    for (size_t i = 0; i < rgba.size(); ++i) {
        // Every fourth byte is alpha and stays as the gradient made it.
        if (i % 4 == 3) continue;
        state = state * 1103515245u + 12345u;
        // The noise is 0 to 47 and the sum is clamped, so 240 + 47 becomes 255 instead of wrapping
        // round to a dark 31.
        rgba[i] = static_cast<uint8_t>(std::min(255, rgba[i] + static_cast<int>((state >> 16) % 48)));
    }
    return rgba;
}

// Gives each test a fresh fake engine, fake machine and temporary folder. The services hold
// pointers to other members of the fixture, so a test that swaps one in must keep its replacement
// alive until its last run has ended.
class EngineJobsTest : public ::testing::Test {
  protected:
    // The old TMPDIR has to be saved before setTemporaryFolder overwrites it. If it was not set,
    // savedTmp stays empty, and TearDown then removes the variable instead of setting it to some
    // text.
    void SetUp() override {
        if (const char* t = std::getenv("TMPDIR")) savedTmp = t;
        setTemporaryFolder(dir.file("tmp"));
        // The function table is kept as a member because the services only point to it. The
        // outputs are filled in after the table is taken, and tests change the fake's budget and
        // dimensions later still, so the functions have to consult the fake when they are called.
        engineFns = fake.engine();
        services.compression.engine = &engineFns;
        services.compression.system = &machine;
        fake.outputs[QV_FORMAT_PNG] = kInProcessPNG;
        fake.outputs[QV_FORMAT_WEBP] = kInProcessWebP;
        fake.outputs[QV_FORMAT_JPEG] = kInProcessJPEG;
    }
    // The environment belongs to the whole test process, so a value left behind would carry over
    // into the tests that run next.
    void TearDown() override {
        if (savedTmp)
            setenv("TMPDIR", savedTmp->c_str(), 1);
        else
            unsetenv("TMPDIR");
    }

    // Job folders and probes use the process's temporary folder.
    void setTemporaryFolder(const std::string& folder) {
        mkdir(folder.c_str(), 0700);
        // tmp and TMPDIR must change together: jobFoldersLeft searches tmp, and would find nothing
        // if the jobs were working somewhere else.
        tmp = folder;
        setenv("TMPDIR", folder.c_str(), 1);
    }

    Vanto image(const std::string& name) {
        std::string p = dir.file(name);
        qvtest::write_file(p, qvtest::png_bytes(noisyPicture(96), 96, 96));
        return Vanto(p, std::nullopt, {}, static_cast<int64_t>(fs::file_size(p)), false);
    }

    // Leaves the quality at the request's default, which the first test sees arrive as "balanced".
    // Only the path of the engine is passed on, so the TestEngine must outlive the run.
    BatchRequest request(std::vector<Vanto> vantos, std::vector<OutputFormat> formats,
                         const qvtest::TestEngine& engine) {
        BatchRequest r;
        r.vantos = std::move(vantos);
        r.formats = std::move(formats);
        qv_default_strategy(&r.parameters);
        r.engine = engine.path();
        return r;
    }

    // Runs a whole batch and blocks until it is done. Results are keyed by the image's position in
    // the request, not by the order of finishing. Looking up an index that never reported creates
    // an empty result, hence the size checks in the tests before they look at an export.
    std::map<size_t, VantoResult> go(BatchRequest r) {
        std::map<size_t, VantoResult> results;
        BatchCallbacks callbacks;
        callbacks.onResult = [&](size_t index, const VantoResult& result) { results[index] = result; };
        // The returned batch is held until the loop has ended. The last callback is what stops the
        // loop, so loop.run() returns only once the batch has reported its end.
        auto batch = Batch::run(std::move(r), callbacks, loop, services, [&] { loop.stop(); });
        loop.run();
        return results;
    }

    // Calls compressFile directly, without a batch or run loop, so the result is there on return.
    // Tests use it where they need an output root or a listener, or where one image is enough.
    VantoResult compress(const Vanto& vanto, std::vector<OutputFormat> formats,
                         const qvtest::TestEngine& engine, ExportQuality quality = ExportQuality::balanced,
                         const std::optional<std::string>& outputRoot = std::nullopt,
                         const ExportsCallback& onExports = nullptr) {
        QVStrategy parameters;
        qv_default_strategy(&parameters);
        return compressFile(vanto, std::move(formats), outputRoot, quality, 1, parameters, engine.path(),
                            onExports, nullptr, services.compression);
    }

    std::vector<std::string> jobFoldersLeft() const {
        return qvtest::entriesWithPrefix(tmp, "TorvikEngine-");
    }

    std::optional<std::string> savedTmp;
    qvtest::TempDir dir;
    std::string tmp;
    qvtest::FakeEngine fake;
    ImageEngine engineFns;
    // Eight cores and 16 GiB, whatever the real machine has, so scheduling does not depend on
    // where the tests run.
    qvtest::FakeSystem machine{8, 16 * GiB};
    BatchServices services;
    RunLoop loop;
};

// The path an output gets when its name is still free: photo.png exported as JPEG ends in
// photo.jpg. An occupied name gets a number instead, so this fits only the first export of an
// image in a format.
std::string defaultOutput(const Vanto& vanto, OutputFormat format) {
    return vanto.targetFolder(std::nullopt, format) + "/" + baseName(vanto.source) + "." +
           std::string(fileExtension(format));
}

}  // namespace

TEST_F(EngineJobsTest, JobGetsExactArgumentsItsFolderAndTheTwoEntryEnvironment) {
    qvtest::TestEngine engine(dir.path(), "TorvikEngine");
    std::vector<Vanto> vantos = {image("a.png"), image("b.png")};
    BatchRequest r = request(vantos, {OutputFormat::png, OutputFormat::jpg}, engine);
    // One value at the very start of the strategy and one in another field are moved off their
    // defaults, so an engine given the default parameters would be noticed. 0xAB also pins the hex
    // text to lower case.
    r.parameters.png_budgets[0] = 0xAB;
    r.parameters.jpeg_full_chroma_first[2] = 1;
    // Copied before the request is moved away, as the comparison below needs it.
    const QVStrategy parameters = r.parameters;
    auto results = go(std::move(r));

    auto runs = engine.runs();
    ASSERT_EQ(2u, runs.size());  // one job an image, both formats in it; no probes
    for (const auto& run : runs) {
        ASSERT_EQ(8u, run.arguments.size());
        EXPECT_EQ("--job", run.arguments[0]);
        // The two images may run at the same time, so either can be the first in the engine's log.
        EXPECT_TRUE(run.arguments[1] == vantos[0].source || run.arguments[1] == vantos[1].source);
        const std::string& folder = run.arguments[2];
        // The 14 is the length of "/TorvikEngine-"; a suffix of 36 characters follows. With a
        // temporary folder of 20 characters, the whole path has 70.
        EXPECT_EQ(tmp + "/TorvikEngine-", folder.substr(0, tmp.size() + 14));
        EXPECT_EQ(tmp.size() + 14 + 36, folder.size());
        EXPECT_EQ("balanced", run.arguments[3]);
        EXPECT_EQ("1", run.arguments[4]);  // one thread an image in a batch of several
        const std::string& hex = run.arguments[5];
        // The strategy travels as its 39 raw bytes, two hex digits each, which makes 78. The loop
        // below turns each pair back into a byte, such as "ab" into 171, and compares the result
        // with the struct in memory.
        ASSERT_EQ(78u, hex.size());
        EXPECT_EQ("ab", hex.substr(0, 2));
        EXPECT_EQ(std::string::npos, hex.find_first_not_of("0123456789abcdef"));
        uint8_t decoded[39];
        for (size_t i = 0; i < 39; ++i)
            decoded[i] = static_cast<uint8_t>(std::stoi(hex.substr(2 * i, 2), nullptr, 16));
        EXPECT_EQ(0, std::memcmp(decoded, &parameters, 39));
        EXPECT_EQ("png", run.arguments[6]);
        EXPECT_EQ("jpg", run.arguments[7]);
        EXPECT_EQ(folder, run.workingFolder);
        EXPECT_EQ((std::vector<std::string>{"LANG=zh_CN.UTF-8", "TMPDIR=" + folder}), run.environment);
        // A fourth descriptor would mean that the child had inherited a file this process has
        // open.
        EXPECT_EQ(3u, run.descriptors.size());
        // Leading its own group lets one signal to the group reach the job and the processes it
        // started, without touching the test process.
        EXPECT_TRUE(run.leadsProcessGroup);
    }
    // Jobs running side by side must not share a folder, or one could overwrite or remove the
    // files of the other.
    EXPECT_NE(runs[0].arguments[2], runs[1].arguments[2]);

    ASSERT_EQ(2u, results.size());
    for (size_t i = 0; i < 2; ++i) {
        const auto& exports = results[i].exports;
        ASSERT_EQ(2u, exports.size());
        for (size_t k = 0; k < 2; ++k) {
            const ExportResult& e = exports[k];
            OutputFormat format = k == 0 ? OutputFormat::png : OutputFormat::jpg;
            EXPECT_EQ(format, e.format);
            ASSERT_TRUE(e.destination) << "error: " << e.error.value_or("none");
            EXPECT_EQ(defaultOutput(vantos[i], format), *e.destination);
            EXPECT_EQ(static_cast<int64_t>(fs::file_size(*e.destination)), e.bytes);
            EXPECT_GT(*e.bytes, 1);  // the engine's output, not the in-process byte
            EXPECT_EQ(vantos[i].bytes, e.inputBytes);
            EXPECT_EQ(format == OutputFormat::png, e.targetEligible);  // PNG from PNG only
        }
        // Checked with the real library and not the fake, so the published file has to be a PNG
        // that truly holds up.
        EXPECT_TRUE(ImageEngine::builtin().verifyEncoded(qvtest::read_file(*exports[0].destination).data(),
                                                         static_cast<size_t>(*exports[0].bytes),
                                                         QV_FORMAT_PNG));
    }
    EXPECT_TRUE(jobFoldersLeft().empty());
    EXPECT_TRUE(qvtest::zombieChildren().empty());
}

TEST_F(EngineJobsTest, HangingProbeCountsAsUnsupportedAfterItsTimeOutAndIsNotAskedAgain) {
    qvtest::TestEngine engine(dir.path(), "TorvikEngine", {"probe --jpeg-size-ordering hang"});
    Vanto vanto = image("a.png");
    // The request is kept and passed to go by copy, so both batches ask for exactly the same
    // thing.
    BatchRequest r = request({vanto}, {OutputFormat::jpg}, engine);
    r.quality = ExportQuality::extreme;

    auto start = std::chrono::steady_clock::now();
    auto first = go(r);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The margin of a tenth of a second allows for clock and timer differences. A shorter run
    // would mean that the probe was given up early or not run at all.
    EXPECT_GE(seconds, 2.9);  // it was given its 3 seconds
    ASSERT_EQ(1u, first[0].exports.size());
    ASSERT_TRUE(first[0].exports[0].destination);
    EXPECT_EQ(kInProcessJPEG, qvtest::read_file(*first[0].exports[0].destination));
    EXPECT_TRUE(qvtest::zombieChildren().empty());

    // The output name of the first run is taken by now, so the destination is read from the result
    // and not worked out again.
    auto second = go(r);
    ASSERT_TRUE(second[0].exports[0].destination);
    EXPECT_EQ(kInProcessJPEG, qvtest::read_file(*second[0].exports[0].destination));
    // Still one after two batches: the missing answer is remembered for this engine beyond the
    // batch that asked.
    EXPECT_EQ(1u, engine.count("--jpeg-size-ordering"));
    EXPECT_EQ(0u, engine.count("--job"));
}

TEST_F(EngineJobsTest, AnswerOf32768BytesIsReadAndOneOf32769Fails) {
    // Two executables are needed because failure is recorded by path: the refused answer would
    // otherwise mark the engine that the accepted one is checked on. The limit itself, 32768
    // bytes, still counts as fitting.
    qvtest::TestEngine fits(dir.path(), "fits", {"report pad:32768"});
    qvtest::TestEngine over(dir.path(), "over", {"report pad:32769"});
    Vanto vanto = image("a.png");

    auto accepted = go(request({vanto}, {OutputFormat::png, OutputFormat::jpg}, fits));
    ASSERT_EQ(2u, accepted[0].exports.size());
    for (const auto& e : accepted[0].exports) EXPECT_TRUE(e.destination) << e.error.value_or("");
    EXPECT_FALSE(EngineJob::hasFailed(fits.path()));

    auto refused = go(request({vanto}, {OutputFormat::png, OutputFormat::webp}, over));
    ASSERT_EQ(2u, refused[0].exports.size());
    // Even when the whole job fails, there is one export for each requested format, in the
    // requested order, with its quality and eligibility filled in.
    EXPECT_EQ(OutputFormat::png, refused[0].exports[0].format);
    EXPECT_EQ(OutputFormat::webp, refused[0].exports[1].format);
    for (const auto& e : refused[0].exports) {
        EXPECT_EQ(failure_text::kEngineFailed, e.error);
        EXPECT_FALSE(e.destination);
        EXPECT_EQ(ExportQuality::balanced, e.quality);
        // WebP is asked for here instead of JPEG because a JPEG made from a PNG is not eligible,
        // so this check would not hold for both.
        EXPECT_TRUE(e.targetEligible);
    }
    EXPECT_TRUE(EngineJob::hasFailed(over.path()));
    EXPECT_TRUE(jobFoldersLeft().empty());
}

TEST_F(EngineJobsTest, FailedPSDJobIsRedoneInProcess) {
    qvtest::TestEngine engine(dir.path(), "TorvikEngine", {"probe --psd-composite-v1 yes", "job exit:3"});
    std::string psd = dir.file("layers.psd");
    // Six bytes are enough to have the file treated as a PSD, and the fake engine needs no layers
    // to give its byte.
    qvtest::write_file(psd, {'8', 'B', 'P', 'S', 0, 1});
    Vanto vanto(psd, std::nullopt, {}, 6, false);

    auto results = go(request({vanto}, {OutputFormat::png}, engine));
    EXPECT_EQ(1u, engine.count("--psd-composite-v1"));
    EXPECT_EQ(1u, engine.count("--job"));
    ASSERT_EQ(1u, results[0].exports.size());
    const ExportResult& e = results[0].exports[0];
    ASSERT_TRUE(e.destination) << e.error.value_or("");
    // A PNG source whose job exits with an error ends in kEngineFailed instead; here the image
    // still gets its output.
    EXPECT_EQ(kInProcessPNG, qvtest::read_file(*e.destination));
    // The successful second attempt does not clear the mark on the engine.
    EXPECT_TRUE(EngineJob::hasFailed(engine.path()));
}

TEST_F(EngineJobsTest, KilledJobLeavesNoJobFolderNoZombieAndNothingRunning) {
    qvtest::TestEngine engine(dir.path(), "TorvikEngine", {"job hang", "grandchild 1"});
    // Shortens the limit so that the hanging job is cut off after one second; it has to be set
    // before the batch starts.
    services.compression.engineLimits.jobSeconds = 1.0;
    Vanto vanto = image("a.png");

    auto results = go(request({vanto}, {OutputFormat::png}, engine));
    ASSERT_EQ(1u, results[0].exports.size());
    EXPECT_EQ(failure_text::kEngineFailed, results[0].exports[0].error);
    EXPECT_TRUE(EngineJob::hasFailed(engine.path()));
    EXPECT_TRUE(jobFoldersLeft().empty());
    EXPECT_TRUE(qvtest::zombieChildren().empty());
    pid_t grandchild = engine.grandchild();
    // Without a real process id, the next check would prove nothing about a grandchild having been
    // ended.
    ASSERT_GT(grandchild, 0);
    EXPECT_TRUE(qvtest::processEnded(grandchild));
    // The target folder must not even be created when there is nothing to publish.
    EXPECT_FALSE(fs::exists(vanto.targetFolder(std::nullopt, OutputFormat::png)));
}

TEST_F(EngineJobsTest, UnusableRunsAndAnswersFailEveryFormatAndMarkTheEngine) {
    // The first two cases end the process badly; the others leave an answer that cannot be used,
    // including a link and a FIFO, where a plain open for reading could block until someone
    // writes.
    const char* cases[] = {"job exit:2",     "job kill",    "report malformed", "report short",
                           "report missing", "report link", "report fifo"};
    int n = 0;
    for (const char* control : cases) {
        // A new engine name for each case, engine0 then engine1 and so on, keeps the failure mark
        // of one case from satisfying the check of the next. The counter goes up only in the
        // image's line, so both names share a number.
        qvtest::TestEngine engine(dir.path(), "engine" + std::to_string(n), {control});
        Vanto vanto = image("case" + std::to_string(n++) + ".png");
        VantoResult result = compress(vanto, {OutputFormat::png, OutputFormat::webp}, engine);
        ASSERT_EQ(2u, result.exports.size()) << control;
        for (const auto& e : result.exports) EXPECT_EQ(failure_text::kEngineFailed, e.error) << control;
        EXPECT_TRUE(EngineJob::hasFailed(engine.path())) << control;
        EXPECT_FALSE(fs::exists(vanto.outputFolder(std::nullopt))) << control;
    }
    EXPECT_TRUE(jobFoldersLeft().empty());
}

TEST_F(EngineJobsTest, OutputsThatAreNoRegularFileFailThatOutputOnly) {
    const char* cases[] = {"output missing", "output empty", "output link", "output fifo"};
    int n = 0;
    for (const char* control : cases) {
        qvtest::TestEngine engine(dir.path(), "engine" + std::to_string(n), {control});
        Vanto vanto = image("case" + std::to_string(n++) + ".png");
        VantoResult result = compress(vanto, {OutputFormat::png}, engine);
        ASSERT_EQ(1u, result.exports.size()) << control;
        // The error names the output file and not the source path: case0.png here, made of the
        // base name and the extension of the format.
        std::string expected = FileError::corruptFile(baseName(vanto.source) + ".png").description();
        EXPECT_EQ(expected, result.exports[0].error) << control;
        // The run and its answer were in order, so only this output is lost and the engine stays
        // unmarked.
        EXPECT_FALSE(EngineJob::hasFailed(engine.path())) << control;
        // Nothing, and in particular no link, was published.
        EXPECT_TRUE(
            qvtest::entriesWithPrefix(vanto.targetFolder(std::nullopt, OutputFormat::png), "case").empty())
            << control;
    }
}

TEST_F(EngineJobsTest, AnswerEntriesDecideEachOutput) {
    // An error entry fails with the engine's own text.
    qvtest::TestEngine failing(dir.path(), "failing", {"error 磁盘空间不足"});
    // The one text is reported for both formats. An error that the engine states in a proper
    // answer does not mark it as failed, unlike a crash or an unreadable answer.
    VantoResult failed = compress(image("a.png"), {OutputFormat::png, OutputFormat::webp}, failing);
    ASSERT_EQ(2u, failed.exports.size());
    for (const auto& e : failed.exports) EXPECT_EQ("磁盘空间不足", e.error);
    EXPECT_FALSE(EngineJob::hasFailed(failing.path()));

    // Without "inputBytes" the output is measured against the original's size.
    qvtest::TestEngine silent(dir.path(), "silent", {"no-input-bytes 1"});
    Vanto b = image("b.png");
    VantoResult measured = compress(b, {OutputFormat::jpg}, silent);
    ASSERT_TRUE(measured.exports[0].destination);
    EXPECT_EQ(b.bytes, measured.exports[0].inputBytes);

    // The original's bytes, marked as such, are checked as PNG and published.
    qvtest::TestEngine copying(dir.path(), "copying", {"fallback 1"});
    Vanto c = image("c.png");
    VantoResult kept = compress(c, {OutputFormat::png}, copying);
    ASSERT_TRUE(kept.exports[0].destination) << kept.exports[0].error.value_or("");
    EXPECT_TRUE(kept.exports[0].originalSizeFallback);
    EXPECT_EQ(qvtest::read_file(c.source), qvtest::read_file(*kept.exports[0].destination));

    // ... but a PNG output marked as the original that does not decode as PNG
    // (here the bytes of a JPEG original) fails as corrupt.
    std::string jpeg = dir.file("d.jpg");
    // A plain grey JPEG of 32 by 32 pixels, with three bytes a pixel. Copied unchanged, its bytes
    // cannot pass for the PNG that was asked for.
    qvtest::write_file(jpeg, qvtest::jpeg_bytes(std::vector<uint8_t>(32 * 32 * 3, 128), 32, 32, 3));
    Vanto d(jpeg, std::nullopt, {}, static_cast<int64_t>(fs::file_size(jpeg)), true);
    VantoResult refused = compress(d, {OutputFormat::png}, copying);
    EXPECT_EQ(FileError::corruptFile("d.png").description(), refused.exports[0].error);
    EXPECT_FALSE(fs::exists(d.targetFolder(std::nullopt, OutputFormat::png) + "/d.png"));
}

TEST_F(EngineJobsTest, TooLargeForTheEngineIsRedoneInProcessOnlyWithAKnownEstimate) {
    // This text decides the outcome: the disk-space message in the test before stays an error,
    // while this one leads to a second attempt in this process.
    qvtest::TestEngine engine(dir.path(), "TorvikEngine", {"error 图片尺寸超出处理范围"});
    VantoResult redone = compress(image("a.png"), {OutputFormat::png, OutputFormat::webp}, engine);
    ASSERT_EQ(2u, redone.exports.size());
    ASSERT_TRUE(redone.exports[0].destination);
    EXPECT_EQ(kInProcessPNG, qvtest::read_file(*redone.exports[0].destination));
    EXPECT_EQ(kInProcessWebP, qvtest::read_file(*redone.exports[1].destination));

    // With no dimensions there is no memory estimate, so the image is not tried in-process and the
    // size error is reported.
    fake.dimensions.reset();
    VantoResult reported = compress(image("b.png"), {OutputFormat::png}, engine);
    EXPECT_EQ(failure_text::kDecodeTooLarge, reported.exports[0].error);
}

TEST_F(EngineJobsTest, PublishingFindsAFreeNameAndCopiesIntoAChosenFolder) {
    qvtest::TestEngine engine(dir.path(), "TorvikEngine");
    Vanto vanto = image("photo.png");
    std::string folder = vanto.targetFolder(std::nullopt, OutputFormat::png);
    fs::create_directories(folder);
    // Occupies the natural name with two recognisable bytes, which must still be there after the
    // export: an existing file is never overwritten.
    qvtest::write_file(folder + "/photo.png", {9, 9});
    VantoResult numbered = compress(vanto, {OutputFormat::png}, engine);
    ASSERT_EQ(1u, numbered.exports.size());
    ASSERT_TRUE(numbered.exports[0].destination) << "error: " << numbered.exports[0].error.value_or("none");
    EXPECT_EQ(folder + "/photo (2).png", *numbered.exports[0].destination);
    EXPECT_EQ((std::vector<uint8_t>{9, 9}), qvtest::read_file(folder + "/photo.png"));

    std::string root = dir.file("chosen");
    fs::create_directories(root);
    // A chosen root gets a subfolder for the format, and the name in it is free, so no number is
    // added.
    VantoResult copied = compress(vanto, {OutputFormat::jpg}, engine, ExportQuality::balanced, root);
    ASSERT_TRUE(copied.exports[0].destination) << copied.exports[0].error.value_or("none");
    EXPECT_EQ(root + "/JPEG压缩/photo.jpg", *copied.exports[0].destination);
    // No entry starting with ".quorvane-" may stay beside the finished output.
    EXPECT_TRUE(qvtest::entriesWithPrefix(root + "/JPEG压缩", ".quorvane-").empty());
}

TEST_F(EngineJobsTest, JobFolderOnAnotherFileSystemIsCopiedFrom) {
    // A file cannot be renamed from one file system to another, so publishing must copy here. The
    // test needs /dev/shm to be writable and on another device than the output folder; otherwise
    // it would only repeat the ordinary case, so it is skipped.
    struct stat shm, here;
    if (stat("/dev/shm", &shm) != 0 || stat(dir.path().c_str(), &here) != 0 || shm.st_dev == here.st_dev ||
        access("/dev/shm", W_OK) != 0)
        GTEST_SKIP() << "no second file system for the temporary folder";
    qvtest::TempDir owner;  // for its unique name only
    std::string other = "/dev/shm/" + fs::path(owner.path()).filename().string();
    setTemporaryFolder(other);
    qvtest::TestEngine engine(dir.path(), "TorvikEngine");
    Vanto vanto = image("a.png");
    VantoResult result = compress(vanto, {OutputFormat::png}, engine);
    std::error_code ec;
    // Removed before the assertions, because a failed ASSERT leaves the test at once and this
    // folder lies outside the fixture's own.
    fs::remove_all(other, ec);
    ASSERT_TRUE(result.exports[0].destination) << result.exports[0].error.value_or("");
    EXPECT_EQ(defaultOutput(vanto, OutputFormat::png), *result.exports[0].destination);
}

TEST_F(EngineJobsTest, WhereTheEngineIsAskedAndWhereTheImageStaysInProcess) {
    // Only the large-raster question gets a yes; the size ordering and the PSD capability count as
    // unsupported. The counts below add up over the whole test, so the order of its sections
    // matters.
    qvtest::TestEngine engine(dir.path(), "TorvikEngine", {"probe --large-raster-v1 yes"});
    // Extreme JPEG without the size ordering: both formats in-process, asked once.
    for (int i = 0; i < 2; ++i) {
        // WebP does not need the size ordering, but it shares the request with the extreme JPEG
        // and stays in-process with it.
        VantoResult r = compress(image("x" + std::to_string(i) + ".png"),
                                 {OutputFormat::webp, OutputFormat::jpg}, engine, ExportQuality::extreme);
        ASSERT_EQ(2u, r.exports.size());
        EXPECT_EQ(kInProcessWebP, qvtest::read_file(*r.exports[0].destination));
        EXPECT_EQ(kInProcessJPEG, qvtest::read_file(*r.exports[1].destination));
    }
    EXPECT_EQ(1u, engine.count("--jpeg-size-ordering"));
    EXPECT_EQ(0u, engine.count("--job"));

    // A PSD without the capability stays in-process.
    std::string psd = dir.file("layers.psd");
    qvtest::write_file(psd, {'8', 'B', 'P', 'S'});
    VantoResult layered = compress(Vanto(psd, std::nullopt, {}, 4, false), {OutputFormat::png}, engine);
    EXPECT_EQ(kInProcessPNG, qvtest::read_file(*layered.exports[0].destination));
    EXPECT_EQ(1u, engine.count("--psd-composite-v1"));

    // Over the memory budget: in-process, without asking.
    fake.budget = 100;
    VantoResult tight = compress(image("tight.png"), {OutputFormat::png}, engine);
    EXPECT_EQ(failure_text::kOverMemoryBudget, tight.exports[0].error);
    EXPECT_EQ(0u, engine.count("--job"));

    // A large raster goes to an engine that says it can.
    fake.budget = 1ull << 40;
    fake.dimensions = ImageDimensions{6000, 4000};  // 960 MB at 40 bytes a pixel
    VantoResult large = compress(image("large.png"), {OutputFormat::png}, engine);
    EXPECT_EQ(1u, engine.count("--large-raster-v1"));
    EXPECT_EQ(1u, engine.count("--job"));
    ASSERT_TRUE(large.exports[0].destination);
    EXPECT_GT(*large.exports[0].bytes, 1);

    // Several formats with a listener: one job a format, the listener after each.
    std::vector<size_t> heard;
    // Back to a small picture, so the large-raster rule plays no part in how the formats are
    // split.
    fake.dimensions = ImageDimensions{4, 3};
    VantoResult split = compress(
        image("split.png"), {OutputFormat::png, OutputFormat::webp}, engine, ExportQuality::balanced,
        std::nullopt, [&](const std::vector<ExportResult>& exports) { heard.push_back(exports.size()); });
    // One job from the large raster plus two here. Without a listener, both formats would share a
    // single job, as in the first test.
    EXPECT_EQ(3u, engine.count("--job"));
    // Each call carries only the export that has just finished; a running list would have given 1
    // and then 2.
    EXPECT_EQ((std::vector<size_t>{1, 1}), heard);
    ASSERT_EQ(2u, split.exports.size());
    EXPECT_EQ(OutputFormat::webp, split.exports[1].format);
    EXPECT_TRUE(jobFoldersLeft().empty());
}

TEST_F(EngineJobsTest, EagleModeUsesTheCurrentEnginesExecutableAndParameters) {
    qvtest::TestEngine engine(dir.path(), "TorvikEngine");
    Vanto vanto = image("a.png");
    std::string folder = dir.file("eagle");
    fs::create_directories(folder);
    CommandLineEnvironment environment;
    environment.services = services;
    // The lambda refers to the local engine, so it may be called only while this test is running.
    // It starts from the built-in engine and replaces the version, one parameter and the
    // executable.
    environment.currentEngine = [&] {
        CompressionEngine current = CompressionEngine::builtIn();
        current.version = 7;
        current.parameters.webp_budgets[0] = 60;
        current.executable = engine.path();
        return current;
    };
    qvtest::TempDir capture;
    FILE* out = std::fopen(capture.file("out").c_str(), "w+");
    FILE* err = std::fopen(capture.file("err").c_str(), "w+");
    environment.out = out;
    environment.err = err;
    auto status = runCommandLine({"--eagle-compress", vanto.source, folder}, environment);
    std::fclose(out);
    std::fclose(err);
    EXPECT_EQ(0, status);
    auto runs = engine.runs();
    ASSERT_EQ(1u, runs.size());
    EXPECT_EQ("--job", runs[0].arguments[0]);
    QVStrategy expected;
    qv_default_strategy(&expected);
    // A WebP budget is changed although only a PNG is made: the job must receive the complete
    // strategy, not just the part for its format.
    expected.webp_budgets[0] = 60;
    EXPECT_EQ(strategyHex(expected), runs[0].arguments[5]);
    // No format was named on the command line; for this PNG source the job is asked for PNG alone.
    EXPECT_EQ("png", runs[0].arguments.back());
    EXPECT_TRUE(fs::exists(folder + "/PNG压缩/a.png"));

    // Without an engine service: the built-in engine, in-process only.
    CommandLineEnvironment builtIn;
    builtIn.services = services;
    out = std::fopen(capture.file("out2").c_str(), "w+");
    builtIn.out = out;
    builtIn.err = out;
    EXPECT_EQ(0, runCommandLine({"--eagle-compress", vanto.source, folder}, builtIn));
    std::fclose(out);
    // Still the one run from before, so the second command started no process.
    EXPECT_EQ(1u, engine.runs().size());
    // The first command already took a.png in this folder, so this output is numbered, and its
    // single byte shows that it was made in-process.
    EXPECT_EQ(kInProcessPNG, qvtest::read_file(folder + "/PNG压缩/a (2).png"));
}

// After an engine job of a batch has run into its time-out, the later images of
// that batch are compressed in this process instead of waiting on the same
// engine; an engine that fails fast keeps getting jobs and its failures stay.
TEST_F(EngineJobsTest, AfterAHungJobTheBatchCompressesInProcess) {
    // With more cores, later images could already have started their jobs before the first one
    // timed out, and the count of one job would not hold.
    qvtest::FakeSystem oneCore{1, 16 * GiB};  // one image at a time
    services.compression.system = &oneCore;
    struct Case {
        const char* control;
        double jobSeconds;  // the hanging job is cut short; the others run to their end
        size_t jobs;
        bool laterInProcess;
    };
    int n = 0;
    // The hanging engine gets one job: the first image fails and the other two are done
    // in-process. The engine that exits with 2 gets three jobs under the normal limit, and all
    // three images fail.
    for (const Case& c : {Case{"job hang", 1.0, 1, true}, Case{"job exit:2", kEngineJobSeconds, 3, false}}) {
        SCOPED_TRACE(c.control);
        services.compression.engineLimits.jobSeconds = c.jobSeconds;
        // The second case needs an executable of its own, so that neither the job count nor what
        // is remembered about the first one affects it.
        qvtest::TestEngine engine(dir.path(), "TorvikEngine" + std::to_string(n), {c.control});
        std::vector<Vanto> vantos;
        for (int i = 0; i < 3; ++i)
            vantos.push_back(image("c" + std::to_string(n) + "-" + std::to_string(i) + ".png"));
        ++n;
        auto results = go(request(vantos, {OutputFormat::png}, engine));
        ASSERT_EQ(3u, results.size());
        EXPECT_EQ(c.jobs, engine.count("--job"));
        ASSERT_EQ(1u, results[0].exports.size());
        // The image that ran into the time-out is not redone; the switch to in-process work helps
        // only those after it.
        EXPECT_EQ(failure_text::kEngineFailed, results[0].exports[0].error);
        for (size_t i = 1; i < 3; ++i) {
            ASSERT_EQ(1u, results[i].exports.size());
            const ExportResult& e = results[i].exports[0];
            if (c.laterInProcess) {
                ASSERT_TRUE(e.destination) << e.error.value_or("");
                EXPECT_EQ(kInProcessPNG, qvtest::read_file(*e.destination));
            } else {
                EXPECT_EQ(failure_text::kEngineFailed, e.error);
            }
        }
    }
    EXPECT_TRUE(jobFoldersLeft().empty());
}
