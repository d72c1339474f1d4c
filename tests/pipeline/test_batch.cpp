// Planning, admission and results of a batch, on a machine and an engine the test
// poses as.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <fstream>
#include <stdexcept>

#include "Batch.h"
#include "FailureTexts.h"
#include "BatchPlanning.h"
#include "ImageProcessing.h"
#include "RunLoop.h"
#include "WorkingMemory.h"
#include "fake_engine.h"
#include "test_files.h"

using namespace quorvane;
namespace fs = std::filesystem;

namespace {

// Runs the batch pipeline against a fake engine and a fake machine and checks what it plans,
// admits and reports. The planning tests call the planning functions directly with chosen numbers;
// the BatchTest ones mostly start a Batch, run the loop on the test's own thread until the
// completion callback stops it, and then look at what the callbacks gathered. The services hold
// pointers into the fixture, so a test can replace one engine function or the machine after SetUp
// and the next batch uses it.
constexpr uint64_t GiB = 1ull << 30;
constexpr uint64_t MiB = 1ull << 20;

// What the callbacks of one run saw. Results are keyed by the image's index in the request, while
// order keeps the sequence in which they arrived. A true in mergeProgressEnds stands for the empty
// progress that closes a merge.
struct Observed {
    std::vector<std::string> started;
    std::vector<size_t> order;
    std::map<size_t, VantoResult> results;
    std::vector<bool> mergeProgressEnds;
    bool finished = false;
};

// Engine functions point into fake, and services points at engineFns and machine, so these members
// must live as long as a batch can use them.
class BatchTest : public ::testing::Test {
  protected:
    void SetUp() override {
        engineFns = fake.engine();
        services.compression.engine = &engineFns;
        services.compression.system = &machine;
        // One byte each, shorter than the PNG that image() writes. An entry is needed for each
        // format a test encodes to, because the fake answers a missing one with an empty buffer.
        fake.outputs[QV_FORMAT_PNG] = {1};
        fake.outputs[QV_FORMAT_WEBP] = {2};
    }

    // The file is a real 4 x 4 PNG, but the fake engine reports and decodes 4 x 3 whatever the
    // path, so estimates in these tests come from the fake's numbers.
    Vanto image(const std::string& name) {
        std::string p = dir.file(name);
        qvtest::write_file(p, qvtest::png_bytes(qvtest::gradient_rgba(4, 4), 4, 4));
        return Vanto(p, std::nullopt, {}, static_cast<int64_t>(fs::file_size(p)), false);
    }

    // Runs one batch to its end and returns what it reported. The callbacks write to a local by
    // reference, which holds because loop.run() blocks here until the completion callback has
    // stopped the loop.
    Observed go(BatchRequest request, std::shared_ptr<Batch>* handle = nullptr) {
        Observed run;
        BatchCallbacks callbacks;
        callbacks.onStart = [&](const Vanto& v) { run.started.push_back(v.name()); };
        callbacks.onMergeProgress = [&](const std::optional<PDFMergeProgress>& p) {
            run.mergeProgressEnds.push_back(!p.has_value());
        };
        callbacks.onResult = [&](size_t index, const VantoResult& r) {
            // Results must arrive on the loop's thread; that is why the record needs no lock.
            EXPECT_TRUE(loop.isCurrent());
            run.order.push_back(index);
            run.results[index] = r;
        };
        auto batch = Batch::run(std::move(request), callbacks, loop, services, [&] {
            run.finished = true;
            loop.stop();
        });
        // Filled in before the loop runs, so a caller's pointer is already set when callbacks on
        // the loop fire.
        if (handle) *handle = batch;
        loop.run();
        return run;
    }

    qvtest::TempDir dir;
    qvtest::FakeEngine fake;
    ImageEngine engineFns;
    qvtest::FakeSystem machine{8, 16 * GiB};
    BatchServices services;
    RunLoop loop;
};

}  // namespace

TEST(BatchPlanning, WorkersAndBudget) {
    // Without full power the workers equal the tier and the budget is the 1 GiB passed in. With
    // full power one core stays free and the budget is a third of memory, but not below the passed
    // value: 12 cores and 32 GiB give 11 workers and 32/3 GiB, while a machine of 1 GiB keeps 1
    // GiB. The tier does not follow full power: 12 cores and 32 GiB are tier 5 both ways.
    struct Case {
        uint32_t cores;
        uint64_t memory;
        bool fullPower;
        int workers;
        uint64_t budget;
        int tier;
    } cases[] = {
        {1, 4 * GiB, false, 1, 1 * GiB, 1},        {8, 8 * GiB, false, 2, 1 * GiB, 2},
        {8, 16 * GiB, false, 3, 1 * GiB, 3},       {12, 32 * GiB, false, 5, 1 * GiB, 5},
        {12, 32 * GiB, true, 11, 32 * GiB / 3, 5}, {2, 4 * GiB, true, 1, 4 * GiB / 3, 1},
        {3, 1 * GiB, true, 2, 1 * GiB, 1},
    };
    for (const auto& c : cases) {
        qvtest::FakeSystem system(c.cores, c.memory);
        WorkerPlan plan = planWorkers(c.fullPower, system, 1 * GiB);
        EXPECT_EQ(plan.workers, c.workers) << c.cores << " cores";
        EXPECT_EQ(plan.budget, c.budget) << c.cores << " cores";
        EXPECT_EQ(plan.tier, c.tier);
    }
}

TEST(BatchPlanning, ReservationsAndThreads) {
    const uint64_t budget = 4 * GiB;
    // An unknown size reserves the whole budget, so nothing else that needs memory fits beside it,
    // whereas a known zero reserves nothing.
    EXPECT_EQ(reservation(std::nullopt, budget, false), budget);
    EXPECT_EQ(reservation(uint64_t{0}, budget, true), 0u);
    EXPECT_EQ(reservation(uint64_t{10 * MiB}, budget, false), 10 * MiB);
    // With the last argument true a small image is raised to a floor of 48 MiB, and the budget
    // still caps that floor, as the 20 MiB case below shows.
    EXPECT_EQ(reservation(uint64_t{10 * MiB}, budget, true), 48 * MiB);
    EXPECT_EQ(reservation(uint64_t{10 * MiB}, 20 * MiB, true), 20 * MiB);
    // From 768 MiB on, an image takes the whole budget; one MiB less reserves its own estimate,
    // cut here to the 100 MiB budget.
    EXPECT_EQ(reservation(uint64_t{768 * MiB}, budget, false), budget);
    EXPECT_EQ(reservation(uint64_t{767 * MiB}, 100 * MiB, false), 100 * MiB);

    qvtest::FakeSystem system(10, 32 * GiB);
    WorkerPlan plan = planWorkers(false, system, budget);
    // WebP is estimated at 40 bytes a pixel: 4000 x 3000 is 12,000,000 pixels, so 480,000,000
    // bytes. JPEG, further down, takes 24: 100 x 100 gives 240,000.
    auto estimate4000x3000 = estimatedWorkingBytes(ImageDimensions{4000, 3000}, {OutputFormat::webp});
    EXPECT_EQ(estimate4000x3000, 480000000u);
    EXPECT_EQ(threadsForImage(1, estimate4000x3000, plan), 3u);
    // 25,000,000 pixels at 40 bytes pass the 768 MiB mark of 805,306,368 bytes, so this image
    // reserves the whole budget and gets a single thread, where the smaller one gets three.
    auto estimate5000 = estimatedWorkingBytes(ImageDimensions{5000, 5000}, {OutputFormat::webp});
    EXPECT_EQ(estimate5000, 1000000000u);
    EXPECT_EQ(threadsForImage(1, estimate5000, plan), 1u);
    EXPECT_EQ(reservation(estimate5000, budget, false), budget);
    EXPECT_EQ(threadsForImage(2, estimate4000x3000, plan), 1u);
    EXPECT_EQ(estimatedWorkingBytes(ImageDimensions{100, 100}, {OutputFormat::jpg}), 240000u);
    // A side of zero or of 100001 gives no estimate at all, and a missing estimate reserves the
    // whole budget.
    EXPECT_FALSE(estimatedWorkingBytes(ImageDimensions{100001, 1}, {OutputFormat::jpg}));
    EXPECT_FALSE(estimatedWorkingBytes(ImageDimensions{0, 10}, {OutputFormat::jpg}));
}

TEST(BatchPlanning, OutputNameClashesForceOneAtATime) {
    qvtest::TempDir dir;
    auto at = [&](const std::string& name) { return Vanto(dir.file(name), std::nullopt, {}, 1, false); };
    CancellationToken none;
    std::vector<OutputFormat> png = {OutputFormat::png};
    // Numbered suffixes are stripped repeatedly, \" (3)\" and then \" (2)\", but only when the
    // brackets hold digits; letters or empty brackets stay part of the name.
    EXPECT_EQ(foldedBaseName("photo (2) (3)"), "photo");
    EXPECT_EQ(foldedBaseName("photo (x)"), "photo (x)");
    EXPECT_EQ(foldedBaseName("photo ()"), "photo ()");
    EXPECT_EQ(
        concurrencyLimit({at("a.png"), at("b.png"), at("c.png")}, png, std::nullopt, 2, false, false, none),
        2);
    // Both names fold to \"a\": the case is ignored and the \" (2)\" removed. Two such images
    // could reach for the same output name, so the limit drops from 4 to 1.
    EXPECT_EQ(concurrencyLimit({at("a.png"), at("A (2).PNG")}, png, std::nullopt, 4, false, false, none), 1);
    // "é" precomposed and decomposed fold to one name.
    EXPECT_EQ(concurrencyLimit({at("caf\xC3\xA9.png"), at("cafe\xCC\x81.png")}, png, std::nullopt, 4, false,
                               false, none),
              1);
    // Same base in different formats' folders does not clash; a.jpg and a.png to PNG do.
    EXPECT_EQ(concurrencyLimit({at("a.png"), at("a.jpg")}, {OutputFormat::webp}, std::nullopt, 4, false,
                               false, none),
              1);
    // With this flag set, a.png and a.jpg no longer clash although they share a base name. The
    // answer is 2 rather than 4 because there are only two images.
    EXPECT_EQ(concurrencyLimit({at("a.png"), at("a.jpg")}, png, std::nullopt, 4, true, false, none), 2);
    CancellationToken stopped;
    stopped.cancel();
    // A cancelled check falls back to the careful answer of 1, even for names that are distinct.
    EXPECT_EQ(concurrencyLimit({at("a.png"), at("b.png")}, png, std::nullopt, 4, false, false, stopped), 1);

    // Replace mode: the files themselves must be distinct single-link regular files.
    qvtest::write_file(dir.file("x.png"), {1});
    qvtest::write_file(dir.file("y.png"), {1});
    EXPECT_EQ(concurrencyLimit({at("x.png"), at("y.png")}, png, std::nullopt, 4, true, true, none), 2);
    // The hard link raises y.png's link count to 2. That alone forces one at a time, though z.png
    // is not in the batch, since replacing y.png touches a file with another name.
    ASSERT_EQ(link(dir.file("y.png").c_str(), dir.file("z.png").c_str()), 0);
    EXPECT_EQ(concurrencyLimit({at("x.png"), at("y.png")}, png, std::nullopt, 4, true, true, none), 1);
    // A file that cannot be examined counts as not distinct, so the limit is again 1.
    EXPECT_EQ(concurrencyLimit({at("x.png"), at("missing.png")}, png, std::nullopt, 4, true, true, none), 1);

    // Documents and plain replace mode run one at a time whatever the names.
    qvtest::FakeEngine fake;
    ImageEngine engine = fake.engine();
    EXPECT_EQ(
        preflight(true, false, false, false, {at("a.png"), at("b.png")}, png, std::nullopt, 4, engine, none)
            .limit,
        1);
    EXPECT_EQ(
        preflight(false, true, true, false, {at("a.png"), at("b.png")}, png, std::nullopt, 4, engine, none)
            .limit,
        1);
    Preflight p =
        preflight(false, false, false, true, {at("a.png"), at("b.tif")}, png, std::nullopt, 4, engine, none);
    EXPECT_EQ(p.limit, 2);
    // The PNG is 4 x 3 pixels at 40 bytes, 480 in all. The .tif is estimated at 0 although the
    // fake reports a size for any path, so it reserves nothing.
    EXPECT_EQ(p.estimates, (std::vector<std::optional<uint64_t>>{4 * 3 * 40, 0}));
}

TEST_F(BatchTest, EmptyBatchEndsAtOnce) {
    BatchRequest request;
    // PDF is requested too, so this also shows that no merge is attempted without images;
    // services.mergeImages is not set here.
    request.formats = {OutputFormat::png, OutputFormat::pdf};
    Observed run = go(request);
    EXPECT_TRUE(run.finished);
    EXPECT_TRUE(run.started.empty());
    EXPECT_TRUE(run.results.empty());
    EXPECT_TRUE(run.mergeProgressEnds.empty());
}

TEST_F(BatchTest, EveryImageGetsItsResult) {
    BatchRequest request;
    for (const char* name : {"a.png", "b.png", "c.png", "d.png", "e.png"})
        request.vantos.push_back(image(name));
    request.formats = {OutputFormat::png, OutputFormat::webp};
    // The request is passed by copy, so its images can still be compared with the results below.
    // Those are looked up by index, as three workers may finish in any order.
    Observed run = go(request);
    EXPECT_TRUE(run.finished);
    EXPECT_EQ(run.started.size(), 5u);
    ASSERT_EQ(run.results.size(), 5u);
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(run.results[i].vantoID, request.vantos[i].source);
        ASSERT_EQ(run.results[i].exports.size(), 2u);
        EXPECT_TRUE(run.results[i].exports[0].destination);
        // Durations are recorded only on request, and this batch leaves recordsDurations alone.
        EXPECT_FALSE(run.results[i].durationMS);
    }
}

TEST_F(BatchTest, StopAdmitsNothingNewButRunningImagesReport) {
    // One core means one worker, so b.png and c.png are still waiting when the first image encodes
    // and cancels the batch.
    qvtest::FakeSystem oneCore(1, 4 * GiB);
    services.compression.system = &oneCore;
    std::shared_ptr<Batch> handle;
    std::atomic<Batch*> current{nullptr};
    // The lambda keeps its own copy of the old function; calling through engineFns.encode would
    // make it call itself.
    auto encode = engineFns.encode;
    engineFns.encode = [&, encode](auto... args) {
        // Encoding happens off the test's control, so the batch is reached through an atomic that
        // stays null until the handle has been stored.
        if (Batch* b = current.load()) b->cancel();  // stop while the first image runs
        return encode(args...);
    };
    BatchRequest request;
    for (const char* name : {"a.png", "b.png", "c.png"}) request.vantos.push_back(image(name));
    request.formats = {OutputFormat::png};
    request.recordsDurations = true;
    BatchCallbacks callbacks;
    std::vector<size_t> results;
    callbacks.onResult = [&](size_t index, const VantoResult& r) {
        results.push_back(index);
        EXPECT_TRUE(r.durationMS);
    };
    handle = Batch::run(request, callbacks, loop, services, [&] { loop.stop(); });
    current = handle.get();
    loop.run();
    // The running image still delivers its result, and the two that were never admitted get none,
    // not even a failed one.
    EXPECT_EQ(results, (std::vector<size_t>{0}));
    EXPECT_TRUE(handle->isCancelled());
}

TEST_F(BatchTest, MergedPDFComesWithTheFirstImage) {
    std::vector<std::string> mergedNames;
    services.mergeImages = [&](bool, const std::vector<Vanto>& images, const std::vector<OutputFormat>&,
                               const std::optional<std::string>&, ExportQuality, const QVStrategy&,
                               const std::function<void(const PDFMergeProgress&)>& progress,
                               const CancellationToken&) -> std::optional<ExportResult> {
        for (const auto& v : images) mergedNames.push_back(v.name());
        // One progress report is made here; the batch itself adds the empty one that ends the
        // sequence, giving {false, true} below.
        progress(PDFMergeProgress{1, 3, std::nullopt});
        ExportResult merged;
        merged.format = OutputFormat::pdf;
        merged.destination = dir.file("合成图片.pdf");
        merged.bytes = 100;
        return merged;
    };
    BatchRequest request;
    for (const char* name : {"a.png", "b.png", "c.png"}) request.vantos.push_back(image(name));
    // Needs no file on disk: the test only asks that the document is kept out of the merge and
    // still gets a result of its own.
    request.vantos.push_back(Vanto(dir.file("doc.pdf"), std::nullopt, {}, 0, false));
    request.formats = {OutputFormat::pdf};
    Observed run = go(request);
    EXPECT_EQ(mergedNames, (std::vector<std::string>{"a.png", "b.png", "c.png"}));
    EXPECT_EQ(run.started.front(), "a.png");  // before the merge, and again when admitted
    // Four admissions plus the early start of a.png that announces the merge.
    EXPECT_EQ(run.started.size(), 5u);
    EXPECT_EQ(run.mergeProgressEnds, (std::vector<bool>{false, true}));
    ASSERT_EQ(run.results.size(), 4u);
    ASSERT_EQ(run.results[0].exports.size(), 1u);
    EXPECT_EQ(run.results[0].exports[0].format, OutputFormat::pdf);
    EXPECT_FALSE(run.results[0].preservedOriginal);
    // The later images carry a note that they were added to the merged PDF, while the first one
    // carries the merged export itself and so has no note.
    EXPECT_EQ(run.results[1].preservedOriginal, "已加入合成 PDF");
    EXPECT_EQ(run.results[2].preservedOriginal, "已加入合成 PDF");
    EXPECT_FALSE(run.results[3].preservedOriginal);  // the document is compressed, not merged
}

TEST_F(BatchTest, StopDuringTheMergeStillDeliversTheMergedPDF) {
    std::shared_ptr<Batch> handle;
    std::atomic<Batch*> current{nullptr};
    services.mergeImages = [&](bool, const std::vector<Vanto>&, const std::vector<OutputFormat>&,
                               const std::optional<std::string>&, ExportQuality, const QVStrategy&,
                               const std::function<void(const PDFMergeProgress&)>&,
                               const CancellationToken& stop) -> std::optional<ExportResult> {
        while (!current.load()) std::this_thread::yield();
        // The wait above is needed because the merge can begin before Batch::run has returned its
        // handle. The token handed to the merge must then show the cancel at once.
        current.load()->cancel();
        EXPECT_TRUE(stop.isCancelled());
        ExportResult merged;
        merged.format = OutputFormat::pdf;
        merged.destination = dir.file("合成图片.pdf");
        merged.bytes = 100;
        return merged;
    };
    BatchRequest request;
    for (const char* name : {"a.png", "b.png"}) request.vantos.push_back(image(name));
    request.formats = {OutputFormat::pdf};
    std::vector<std::pair<size_t, size_t>> results;  // index, export count
    BatchCallbacks callbacks;
    callbacks.onResult = [&](size_t index, const VantoResult& r) {
        results.push_back({index, r.exports.size()});
    };
    handle = Batch::run(request, callbacks, loop, services, [&] { loop.stop(); });
    current = handle.get();
    loop.run();
    // Only the first image reports, with the merged PDF as its one export. The second gets no
    // result, and the zero decodes below show that no image work was started after the stop.
    EXPECT_EQ(results, (std::vector<std::pair<size_t, size_t>>{{0, 1}}));
    EXPECT_EQ(fake.decodes, 0);
}

TEST_F(BatchTest, OriginalFormatModeWithoutAFamily) {
    BatchRequest request;
    // The file is never written: the format is judged unsupported from the name, before any
    // content is needed.
    Vanto tiff(dir.file("scan.tif"), std::nullopt, {}, 3, false);
    request.vantos = {tiff};
    request.formats = {OutputFormat::png, OutputFormat::webp};
    request.usesOriginalFormat = true;
    request.recordsDurations = true;
    BatchCallbacks none;
    // processFile is called directly, so neither a batch nor the loop takes part, and its return
    // value is the whole result.
    VantoResult r = processFile(0, tiff, request, 1, {}, none, 1, services.compression);
    EXPECT_TRUE(r.exports.empty());
    EXPECT_EQ(r.preservedOriginal, "暂未支持原图压缩");
    EXPECT_TRUE(r.unsupported);
    // Even with recordsDurations set, an image that was left as it is reports no duration.
    EXPECT_FALSE(r.durationMS);

    // A PNG asked only for PDF gets no exports of its own (the merge covers it).
    Vanto png = image("p.png");
    request.usesOriginalFormat = false;
    request.formats = {OutputFormat::pdf};
    EXPECT_TRUE(processFile(0, png, request, 1, {}, none, 1, services.compression).exports.empty());
}

TEST(BatchPlanning, AdmissionGates) {
    qvtest::FakeSystem cool(8, 16 * GiB);
    cool.free_ = 2 * GiB;
    const uint64_t budget = 1 * GiB;
    // The budget binds always.
    EXPECT_TRUE(admissionAllows(600 * MiB, 400 * MiB, 1, budget, false, cool));
    // 600 MiB wanted plus 500 already reserved is 1100, over the 1024 MiB budget; with 400
    // reserved the sum of 1000 fits.
    EXPECT_FALSE(admissionAllows(600 * MiB, 500 * MiB, 1, budget, false, cool));
    // Free memory: 2 GiB - 512 MiB headroom = 1.5 GiB available.
    EXPECT_TRUE(admissionAllows(500 * MiB, 500 * MiB, 1, 4 * GiB, true, cool));
    // 600 + 1000 = 1600 MiB exceeds the 1536 available, though the 4 GiB budget would allow it.
    EXPECT_FALSE(admissionAllows(600 * MiB, 1000 * MiB, 1, 4 * GiB, true, cool));
    EXPECT_TRUE(
        admissionAllows(600 * MiB, 1000 * MiB, 1, 4 * GiB, false, cool));  // no gate without full power
    cool.free_ = 100 * MiB;  // below the headroom: nothing available
    EXPECT_FALSE(admissionAllows(48 * MiB, 0, 1, 4 * GiB, true, cool));
    // An idle batch must admit its next image whatever the gates say, or it would wait for a
    // result that can never come.
    EXPECT_TRUE(admissionAllows(48 * MiB, 0, 0, 4 * GiB, true, cool));  // nothing running: no gates
    EXPECT_TRUE(admissionAllows(0, 0, 1, 4 * GiB, true, cool));         // reserves nothing
    cool.free_.reset();
    // Missing statistics count as no free memory, so the image waits instead of being let through
    // on a guess.
    EXPECT_FALSE(admissionAllows(48 * MiB, 0, 1, 4 * GiB, true, cool));  // unreadable statistics
    qvtest::FakeSystem hot(8, 16 * GiB);
    // Free memory is at the fake's default of 16 GiB here, so the thermal state alone decides.
    for (auto [state, allowed] :
         {std::pair{ThermalState::fair, true}, std::pair{ThermalState::serious, false},
          std::pair{ThermalState::critical, false}}) {
        hot.thermal_ = state;
        EXPECT_EQ(admissionAllows(48 * MiB, 0, 1, 4 * GiB, true, hot), allowed);
    }
}

TEST(SystemFacts, ThermalZonesAndMemoryStatistics) {
    qvtest::TempDir root;
    // A machine without a thermal folder, or with an empty one, counts as cool, so it is not held
    // back for lack of sensors.
    EXPECT_EQ(thermalStateFrom(root.file("none")), ThermalState::nominal);
    EXPECT_EQ(thermalStateFrom(root.path()), ThermalState::nominal);
    // Writes a zone in the layout of Linux's thermal sysfs, with temperatures in thousandths of a
    // degree. Zones stay in the folder from one call to the next, so each later check sees all the
    // earlier ones too and the hottest state wins.
    auto zone = [&](const std::string& name, int temp, std::vector<std::pair<std::string, int>> trips) {
        fs::create_directories(root.file(name));
        std::ofstream(root.file(name + "/temp")) << temp << "\n";
        for (size_t i = 0; i < trips.size(); ++i) {
            std::ofstream(root.file(name + "/trip_point_" + std::to_string(i) + "_type"))
                << trips[i].first << "\n";
            std::ofstream(root.file(name + "/trip_point_" + std::to_string(i) + "_temp"))
                << trips[i].second << "\n";
        }
    };
    zone("thermal_zone0", 50000, {{"passive", 80000}, {"hot", 95000}, {"critical", 105000}});
    EXPECT_EQ(thermalStateFrom(root.path()), ThermalState::nominal);
    // 85000 has passed the passive trip point at 80000 but not the critical one, which gives fair.
    // Passing a hot point gives serious and a critical one critical.
    zone("thermal_zone1", 85000, {{"passive", 80000}, {"critical", 105000}});
    EXPECT_EQ(thermalStateFrom(root.path()), ThermalState::fair);
    zone("thermal_zone2", 96000, {{"hot", 95000}});
    EXPECT_EQ(thermalStateFrom(root.path()), ThermalState::serious);
    zone("thermal_zone3", 110000, {{"active", 60000}, {"critical", 105000}});
    EXPECT_EQ(thermalStateFrom(root.path()), ThermalState::critical);

    // Free memory plus half of the inactive: 1,024,000 + 154,112 bytes. Halving after the
    // conversion to bytes keeps the odd half kilobyte of 301 kB; active memory is not counted.
    EXPECT_EQ(reclaimableFromMeminfo("MemTotal: 100 kB\nMemFree:  1000 kB\nActive: 5 kB\nInactive: 301 kB\n"),
              1000u * 1024u + 301u * 1024u / 2);
    EXPECT_FALSE(reclaimableFromMeminfo("MemTotal: 100 kB\n"));
    // These read the real machine, so only bounds that hold on any working host can be checked.
    const SystemFacts& host = SystemFacts::host();
    EXPECT_GE(host.activeProcessorCount(), 1u);
    EXPECT_GT(host.physicalMemory(), 0u);
    EXPECT_TRUE(host.reclaimableMemory());
}

TEST_F(BatchTest, ExportsSoFarOnlyForMultiFormatImages) {
    std::mutex m;
    std::map<std::string, int> calls;
    BatchRequest request;
    request.vantos = {image("multi.png")};
    request.formats = {OutputFormat::png, OutputFormat::webp};
    BatchCallbacks callbacks;
    callbacks.onExports = [&](const std::string& source, const std::vector<ExportResult>& exports) {
        EXPECT_EQ(exports.size(), 1u);
        // Locked because, unlike onResult, this callback is not assumed to run on the loop's
        // thread.
        std::lock_guard<std::mutex> lock(m);
        ++calls[fs::path(source).filename().string()];
    };
    auto batch = Batch::run(request, callbacks, loop, services, [&] { loop.stop(); });
    loop.run();
    // With a single format no interim report is made, so only multi.png appears, once for each of
    // its two formats. The same loop is run again for this second batch.
    request.vantos = {image("single.png")};
    request.formats = {OutputFormat::png};
    batch = Batch::run(request, callbacks, loop, services, [&] { loop.stop(); });
    loop.run();
    EXPECT_EQ(calls, (std::map<std::string, int>{{"multi.png", 2}}));
}

// An error that escapes the merge, or an image's work, is reported as what it
// is: the merged PDF names it instead of a placeholder, and the image fails only
// the formats it produces (no second pdf entry beside the merged one).
TEST_F(BatchTest, ErrorsThatEscapeTheMergeOrAnImageSayWhatWentWrong) {
    services.mergeImages = [](bool, const std::vector<Vanto>&, const std::vector<OutputFormat>&,
                              const std::optional<std::string>&, ExportQuality, const QVStrategy&,
                              const std::function<void(const PDFMergeProgress&)>&,
                              const CancellationToken&) -> std::optional<ExportResult> {
        throw std::runtime_error("the spool broke");
    };
    // The preflight asks for each image's size once; the image's work asks again
    // before anything else, and then it throws.
    auto asked = std::make_shared<std::atomic<int>>(0);
    // Two images use up calls one and two in the preflight, so the third and later calls, made by
    // the images' own work, throw. The counter is atomic as those calls can overlap.
    engineFns.imageDimensions = [asked](const std::string&) -> std::optional<ImageDimensions> {
        if (++*asked > 2) throw std::runtime_error("the size reader broke");
        return ImageDimensions{4, 3};
    };
    BatchRequest request;
    request.vantos = {image("a.png"), image("b.png")};
    request.formats = {OutputFormat::png, OutputFormat::pdf};
    request.quality = ExportQuality::extreme;
    // Nothing exists at this path; the errors expected below come from the size reader, before an
    // engine would be needed.
    request.engine = dir.file("no-engine-is-run");
    Observed run = go(request);
    ASSERT_EQ(2u, run.results.size());

    const auto& first = run.results[0].exports;
    ASSERT_EQ(2u, first.size());
    // The merged PDF's entry comes ahead of the image's own formats, and even as a failure it
    // keeps the requested quality.
    EXPECT_EQ(OutputFormat::pdf, first[0].format);
    EXPECT_EQ(std::string(failure_text::kMergeUnexpectedError) + "the spool broke", first[0].error);
    EXPECT_EQ(ExportQuality::extreme, first[0].quality);
    EXPECT_EQ(OutputFormat::png, first[1].format);
    EXPECT_EQ(std::string(failure_text::kUnexpectedError) + "the size reader broke", first[1].error);

    const auto& second = run.results[1].exports;
    // The merge failure is told once, with the first image, so this one lists only its PNG.
    ASSERT_EQ(1u, second.size());
    EXPECT_EQ(OutputFormat::png, second[0].format);
    EXPECT_EQ(std::string(failure_text::kUnexpectedError) + "the size reader broke", second[0].error);
}

// A preflight that fails plans the batch as knowing nothing: one image at a
// time, and every image still gets its result.
TEST_F(BatchTest, FailingPreflightRunsOneImageAtATime) {
    auto asked = std::make_shared<std::atomic<int>>(0);
    engineFns.imageDimensions = [asked](const std::string&) -> std::optional<ImageDimensions> {
        // Only the first call, made by the preflight, fails; the images' own calls then succeed,
        // so the lost plan is the only effect.
        if (++*asked == 1) throw std::runtime_error("the size reader broke once");
        return ImageDimensions{4, 3};
    };
    BatchRequest request;
    request.vantos = {image("a.png"), image("b.png"), image("c.png")};
    request.formats = {OutputFormat::png};
    Observed run = go(request);
    ASSERT_EQ(3u, run.results.size());
    for (auto& [index, result] : run.results) {
        ASSERT_EQ(1u, result.exports.size());
        EXPECT_TRUE(result.exports[0].destination) << index;
    }
    // Three workers would be available and the names do not clash, so an order equal to the
    // request's is the sign of running singly.
    EXPECT_EQ((std::vector<size_t>{0, 1, 2}), run.order);
}

// The threads a batch lends its running images' engine calls: the planned workers
// they leave idle once admission waits only for results, none while a gate holds
// an image back, and nothing when the batch ends; in order, on one machine of 8
// cores (7 full-power workers, 3 otherwise).
TEST_F(BatchTest, IdleWorkersAreLentOnceNothingMoreCanBeAdmitted) {
    // With 7 workers, three images running leave 4, and each one that ends frees another: 4, 5, 6,
    // then 0 at the end. With 3 workers and two images it is 1, 2, 0. In the last two cases
    // nothing is lent while images still wait, so the first report is 7 - 1 = 6, for the final
    // image running alone.
    struct Case {
        const char* what;
        std::vector<const char*> names;
        bool fullPower;
        bool unknownSizes;  // every image reserves the whole budget: one at a time
        std::vector<uint32_t> lent;
    } cases[] = {
        {"all admitted at once", {"a.png", "b.png", "c.png"}, true, false, {4, 5, 6, 0}},
        {"without full power", {"a.png", "b.png"}, false, false, {1, 2, 0}},
        {"held by the memory budget", {"a.png", "b.png", "c.png"}, true, true, {6, 0}},
        {"names that clash: one at a time", {"a.png", "A (2).PNG", "b.png"}, true, false, {6, 0}},
    };
    for (const auto& c : cases) {
        std::vector<uint32_t> lent;
        // The fake engine leaves this function unset, so the other tests run without it. Called on
        // the loop's thread, it can append without a lock.
        engineFns.setLentThreads = [&](uint32_t n) {
            EXPECT_TRUE(loop.isCurrent());
            lent.push_back(n);
        };
        fake.dimensions =
            c.unknownSizes ? std::nullopt : std::optional<ImageDimensions>(ImageDimensions{4, 3});
        // A new folder for each case, since the cases reuse names and outputs left by an earlier
        // one would otherwise lie beside the sources.
        qvtest::TempDir folder;
        BatchRequest request;
        for (const char* name : c.names) {
            std::string p = folder.file(name);
            qvtest::write_file(p, qvtest::png_bytes(qvtest::gradient_rgba(4, 4), 4, 4));
            request.vantos.push_back(
                Vanto(p, std::nullopt, {}, static_cast<int64_t>(fs::file_size(p)), false));
        }
        request.formats = {OutputFormat::png};
        request.fullPower = c.fullPower;
        Observed run = go(request);
        EXPECT_EQ(run.results.size(), c.names.size()) << c.what;
        EXPECT_EQ(lent, c.lent) << c.what;
    }
}

TEST(BatchPlanning, LentThreads) {
    qvtest::FakeSystem cool(16, 32 * GiB), hot(16, 32 * GiB);
    hot.thermal_ = ThermalState::serious;
    const WorkerPlan plan = planWorkers(true, cool, 1 * GiB);  // 15 workers
    // Lent threads are the workers minus the threads in use, so 15 - 1 here, and 15 - 3 when one
    // image uses three.
    EXPECT_EQ(lentThreads(plan, 1, false, cool), 14u);
    EXPECT_EQ(lentThreads(plan, 3, false, cool), 12u);  // one image of three threads
    EXPECT_EQ(lentThreads(plan, 15, false, cool), 0u);
    // The same call with the flag set lends nothing: an image is being held back, and lent threads
    // would add load just when a gate wants less.
    EXPECT_EQ(lentThreads(plan, 1, true, cool), 0u);
    // With nothing running there is no engine call to lend to, so the answer is 0 and not all 15.
    EXPECT_EQ(lentThreads(plan, 0, false, cool), 0u);
    EXPECT_EQ(lentThreads(plan, 1, false, hot), 0u);
}
