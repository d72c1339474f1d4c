// The WebP encoder wrapper: its configuration, cancelling, the side limit, the
// shared picture under concurrent encodes, the candidate check and the lossless
// mode built on them.
#include <gtest/gtest.h>

#include <webp/decode.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine_internal.h"
#include "engine_test_support.h"
#include "metric.h"
#include "png_writer.h"
#include "test_files.h"
#include "trace.h"
#include "webp_alpha_cache.h"
#include "webp_encoder.h"

namespace {

using qvtest::Owned;
using qvtest::HookScope;
using qvtest::reject_everything;
using qvtest::accept_everything;
using qvtest::grainy_rgba;

// The image borrows px's buffer, so px is declared first and must keep its size for as long as
// image is used. Changing bytes of px in place shows through image, which is how two tests clear
// alpha values. A copied Fixture would still point at the original's buffer.
struct Fixture {
    std::vector<uint8_t> px;
    QVImage image;
    Fixture(uint32_t w, uint32_t h, bool alpha = false)
        : px(qvtest::gradient_rgba(w, h, alpha)), image{px.data(), w, h} {}
};

}  // namespace

// Builds by hand the WebPConfig each case should give and compares it byte for byte with what
// webp_encoder_config() fills in, so a change to a field the table does not name fails here too.
// In the table the method is 6 with a target or the slower flag and 5 otherwise, five passes go
// with a target, and exact follows the shared picture.
TEST(WebpEncoder, ConfigurationChangesOnlyItsFieldsOfTheDefaultPreset) {
    struct Case {
        const char* name;
        bool lossless;
        int target;
        bool slower;
        bool shared;
        float quality;
        int method, pass, exact;
    } cases[] = {
        {"lossy, no target", false, 0, false, false, 75, 5, 1, 0},
        {"lossy, target", false, 54000, false, false, 75, 6, 5, 0},
        {"lossy, target, shared picture", false, 54000, false, true, 75, 6, 5, 1},
        {"lossless 85", true, 0, false, false, 85, 5, 1, 0},
        {"lossless 85, slower", true, 0, true, false, 85, 6, 1, 0},
        {"lossy 94, shared picture", false, 0, false, true, 94, 5, 1, 1},
    };
    for (const Case& c : cases) {
        WebPConfig expected;
        // Both structs are zeroed because the memcmp below also covers any padding bytes, which
        // the preset need not write.
        std::memset(&expected, 0, sizeof expected);
        ASSERT_TRUE(WebPConfigPreset(&expected, WEBP_PRESET_DEFAULT, 75.0f));
        const int default_sns = expected.sns_strength, default_filter = expected.filter_strength,
                  default_sharpness = expected.filter_sharpness;
        expected.lossless = c.lossless;
        expected.quality = c.quality;
        expected.method = c.method;
        expected.target_size = c.target;
        expected.pass = c.pass;
        expected.alpha_quality = 100;
        expected.thread_level = 1;
        // Without exact, libwebp's lossy encode rewrites the pixels under zero alpha in the
        // picture it is given. A shared picture must not change, so its cases expect 1.
        expected.exact = c.exact;
        expected.use_sharp_yuv = 1;
        if (c.target != 0) {
            expected.sns_strength = 0;
            expected.filter_strength = 18;
            expected.filter_sharpness = 3;
        }

        WebPConfig config;
        std::memset(&config, 0, sizeof config);
        ASSERT_TRUE(webp_encoder_config(&config, c.lossless, c.target, c.slower, c.shared, c.quality))
            << c.name;
        EXPECT_EQ(0, std::memcmp(&expected, &config, sizeof config)) << c.name;
        if (c.target == 0) {
            // Without a target the library's own noise shaping and filter stay.
            EXPECT_EQ(default_sns, config.sns_strength) << c.name;
            EXPECT_EQ(default_filter, config.filter_strength) << c.name;
            EXPECT_EQ(default_sharpness, config.filter_sharpness) << c.name;
        }
    }
    // Only the return value counts for these two calls, since the config is not read afterwards.
    // libwebp's quality range is 0 to 100, so 101 is the first whole number outside it.
    WebPConfig config;
    EXPECT_FALSE(webp_encoder_config(&config, false, -1, false, false, 75)) << "a negative target";
    EXPECT_FALSE(webp_encoder_config(&config, false, 0, false, false, 101)) << "quality above 100";
}

TEST(WebpEncoder, EncodesDecodableFilesAndALosslessOneExactly) {
    Fixture f(64, 48);
    Owned lossless(encode_webp(&f.image, true, 0, nullptr, false, nullptr, 85));
    int w = 0, h = 0;
    ASSERT_GT(lossless.size(), 0u);
    EXPECT_EQ(f.px, qvtest::webp_rgba(lossless.buf, &w, &h));

    Owned lossy(encode_webp(&f.image, false, 0, nullptr, false, nullptr, 75));
    ASSERT_GT(lossy.size(), 0u);
    EXPECT_EQ(f.px.size(), qvtest::webp_rgba(lossy.buf, &w, &h).size());
    EXPECT_EQ(64, w);
    EXPECT_EQ(48, h);

    // A target-size encode lands near its target.
    const std::vector<uint8_t> grain = grainy_rgba(256, 256);
    const QVImage photo{const_cast<uint8_t*>(grain.data()), 256, 256};
    Owned big(encode_webp(&photo, false, 0, nullptr, false, nullptr, 90));
    Owned targeted(encode_webp(&photo, false, 4000, nullptr, false, nullptr, 75));
    ASSERT_GT(targeted.size(), 0u);
    EXPECT_LT(targeted.size(), big.size());
    // The search for a target size only comes close, so the bound leaves half as much again: 6000
    // for a target of 4000. The quality-90 file above shows that the target really cut the size.
    EXPECT_LT(targeted.size(), 6000u);
}

// Each mode is encoded three times, with the byte set, with it clear and with no byte. The last
// two must give a file, which shows that the empty result comes from the byte's value and not from
// the mode or from passing a pointer.
TEST(WebpEncoder, APresetCancelByteGivesTheEmptyResult) {
    Fixture f(64, 64, true);
    WebPPicture shared;
    ASSERT_TRUE(prepare_shared_picture(&f.image, &shared));
    QVCancelByte set{1};
    QVCancelByte clear{0};
    struct Case {
        bool lossless;
        int target;
        const WebPPicture* picture;
    } cases[] = {{false, 0, nullptr},
                 {true, 0, nullptr},
                 {false, 3000, nullptr},
                 {false, 0, &shared},
                 {false, 3000, &shared}};
    for (const Case& c : cases) {
        Owned aborted(encode_webp(&f.image, c.lossless, c.target, &set, false, c.picture, 75));
        EXPECT_EQ(0u, aborted.size()) << c.lossless << " " << c.target;
        Owned go_on(encode_webp(&f.image, c.lossless, c.target, &clear, false, c.picture, 75));
        EXPECT_GT(go_on.size(), 0u) << c.lossless << " " << c.target;
        Owned no_byte(encode_webp(&f.image, c.lossless, c.target, nullptr, false, c.picture, 75));
        EXPECT_GT(no_byte.size(), 0u) << c.lossless << " " << c.target;
    }
    // The second-thread job sees its own byte the same way.
    QVWebpJob job;
    // The worker takes its input from the job and leaves its output in job.result. It is called
    // directly here, after the cancel byte is stored, so the outcome does not depend on thread
    // timing.
    job.image = &f.image;
    job.picture = &shared;
    job.target_size = 3000;
    job.cancel.store(1);
    webp_q75_worker(&job);
    EXPECT_EQ(0u, job.result.size);
    qv_free(job.result.data);
    WebPPictureFree(&shared);
}

TEST(WebpEncoder, ASideAbove16383GivesTheEmptyResult) {
    // One buffer of 16384 * 2 * 4 = 131072 bytes backs all four images: 16384x2 and 2x16384 use
    // all of it, 16383x2 and 16384x1 use less.
    std::vector<uint8_t> wide(16384u * 2 * 4, 200);
    for (size_t i = 3; i < wide.size(); i += 4) wide[i] = 255;
    const QVImage too_wide{wide.data(), 16384, 2};
    const QVImage too_tall{wide.data(), 2, 16384};
    // 16383 is the largest side a WebP file can have, so this width must still encode while one
    // pixel more must not.
    const QVImage widest{wide.data(), 16383, 2};
    for (bool lossless : {false, true}) {
        for (int target : {0, 2000}) {
            Owned w(encode_webp(&too_wide, lossless, target, nullptr, false, nullptr, 75));
            Owned t(encode_webp(&too_tall, lossless, target, nullptr, false, nullptr, 75));
            EXPECT_EQ(0u, w.size()) << lossless << " " << target;
            EXPECT_EQ(0u, t.size()) << lossless << " " << target;
        }
        Owned ok(encode_webp(&widest, lossless, 0, nullptr, false, nullptr, 75));
        EXPECT_GT(ok.size(), 0u) << lossless;
    }
    // The lossless mode runs several encodes of its own, so it is checked separately, down to a
    // single row: the limit applies to a side and not to the pixel count.
    Owned w(encode_webp_lossless(&too_wide));
    EXPECT_EQ(0u, w.size());
    const QVImage wide_short{wide.data(), 16384, 1};
    Owned ws(encode_webp_lossless(&wide_short));
    EXPECT_EQ(0u, ws.size());
}

TEST(WebpEncoder, SharedPictureIsUnchangedByTwoConcurrentEncodes) {
    // Half transparent with a semi-transparent ramp, so that the alpha plane and
    // the flattened transparent areas are both in play.
    Fixture f(300, 200, true);
    // Rows 0 to 99 of 200 become fully transparent. This has to come before
    // prepare_shared_picture(), which builds the planes from these pixels.
    for (uint32_t y = 0; y < 100; ++y)
        for (uint32_t x = 0; x < 300; ++x) f.px[(y * 300 + x) * 4 + 3] = 0;
    WebPPicture shared;
    ASSERT_TRUE(prepare_shared_picture(&f.image, &shared));
    // use_argb at 0 means the picture holds YUV planes, which the lossy encoder reads as they are,
    // and the alpha plane exists because the pixels are not opaque.
    ASSERT_EQ(0, shared.use_argb);
    ASSERT_NE(nullptr, shared.a);
    // Chroma is stored at half size, rounded up: 300x200 gives 150x100, and an odd width of 301
    // would give 151.
    const int w = shared.width, h = shared.height, cw = (w + 1) / 2, ch = (h + 1) / 2;
    // Copies a plane row by row, pw bytes from each stride, so that padding at the end of a row,
    // which is no part of the picture, cannot affect the comparison.
    auto plane = [](const uint8_t* p, int stride, int pw, int ph) {
        std::vector<uint8_t> v;
        for (int y = 0; y < ph; ++y) v.insert(v.end(), p + y * stride, p + y * stride + pw);
        return v;
    };
    const auto y0 = plane(shared.y, shared.y_stride, w, h), u0 = plane(shared.u, shared.uv_stride, cw, ch),
               v0 = plane(shared.v, shared.uv_stride, cw, ch), a0 = plane(shared.a, shared.a_stride, w, h);

    // The threads hold pointers into these arrays, so the arrays must stay in place until both
    // joins below.
    QVWebpJob jobs[2];
    QVThreadCall calls[2];
    pthread_t threads[2];
    bool started[2];
    for (int i = 0; i < 2; ++i) {
        jobs[i].image = &f.image;
        jobs[i].picture = &shared;
        jobs[i].target_size = 3000 + 2000 * i;
        calls[i] = QVThreadCall{webp_q75_worker, &jobs[i]};
        started[i] = start_engine_thread(&threads[i], &calls[i]);
        ASSERT_TRUE(started[i]);
    }
    // A third encode of the same picture on this thread meanwhile.
    Owned here(encode_webp(&f.image, false, 0, nullptr, false, &shared, 80));
    for (int i = 0; i < 2; ++i) pthread_join(threads[i], nullptr);

    EXPECT_GT(here.size(), 0u);
    for (QVWebpJob& job : jobs) {
        Owned result(job.result);
        ASSERT_GT(result.size(), 0u);
        int dw = 0, dh = 0;
        EXPECT_EQ(f.px.size(), qvtest::webp_rgba(result.buf, &dw, &dh).size());
    }
    // Compared with the copies taken before the threads started, so a byte that an encoder left
    // changed in a shared plane shows up here.
    EXPECT_EQ(y0, plane(shared.y, shared.y_stride, w, h));
    EXPECT_EQ(u0, plane(shared.u, shared.uv_stride, cw, ch));
    EXPECT_EQ(v0, plane(shared.v, shared.uv_stride, cw, ch));
    EXPECT_EQ(a0, plane(shared.a, shared.a_stride, w, h));
    WebPPictureFree(&shared);
}

TEST(WebpEncoder, KeptAlphaChunksGiveTheFilesOfFullEncodes) {
    // Soft alpha over a gradient: every later encode at a method reuses the alpha
    // chunk of the first one, and each file must be the one a full encode writes,
    // whatever the quality, target or method, and in any order.
    Fixture f(200, 150, true);
    for (uint32_t y = 0; y < 50; ++y)
        for (uint32_t x = 0; x < 200; ++x) f.px[(y * 200 + x) * 4 + 3] = 0;
    WebPPicture shared;
    ASSERT_TRUE(prepare_shared_picture(&f.image, &shared));
    // The order mixes both methods: 3000 fills the cache for method 6 and the first {0, 68} for
    // method 5, then the others reuse those chunks with other targets and qualities. {0, 68} comes
    // again at the end, after four different encodes have used the cache.
    struct Case {
        int target;
        float quality;
    } cases[] = {{3000, 75}, {0, 68}, {0, 32}, {5000, 75}, {0, 96}, {1200, 75}, {0, 68}};
    QVWebpAlphaCache cache(&shared);
    ASSERT_TRUE(cache.has_alpha());
    for (const Case& c : cases) {
        Owned full(encode_webp(&f.image, false, c.target, nullptr, false, &shared, c.quality));
        Owned kept(encode_webp(&f.image, false, c.target, nullptr, false, &shared, c.quality, &cache));
        ASSERT_GT(full.size(), 0u);
        EXPECT_EQ(std::vector<uint8_t>(full.buf.data, full.buf.data + full.size()),
                  std::vector<uint8_t>(kept.buf.data, kept.buf.data + kept.size()))
            << "target " << c.target << " quality " << c.quality;
    }
    EXPECT_NE(nullptr, cache.find(5)) << "the method of encodes without a target";
    EXPECT_NE(nullptr, cache.find(6)) << "the method of target-size encodes";

    // An opaque picture writes no alpha chunk: nothing is kept, the files stay.
    Fixture opaque(120, 90);
    WebPPicture plain;
    ASSERT_TRUE(prepare_shared_picture(&opaque.image, &plain));
    QVWebpAlphaCache none(&plain);
    EXPECT_FALSE(none.has_alpha());
    Owned a(encode_webp(&opaque.image, false, 0, nullptr, false, &plain, 70));
    Owned b(encode_webp(&opaque.image, false, 0, nullptr, false, &plain, 70, &none));
    EXPECT_EQ(a.bytes(), b.bytes());
    EXPECT_EQ(nullptr, none.find(5));
    WebPPictureFree(&plain);
    WebPPictureFree(&shared);
}

TEST(WebpEncoder, ThreadTrampolineRunsTheCallOnItsThread) {
    struct Seen {
        // Starts null, so the check of hook alone would also pass if the call had not run; runs
        // tells the two apart.
        QVMetricHook hook = nullptr;
        int runs = 0;
    } seen;
    // A hook on this thread gives the test its point: if the slot were shared between threads, the
    // new thread would find accept_everything.
    HookScope scope(accept_everything);
    QVThreadCall call{[](void* p) {
                          auto* s = static_cast<Seen*>(p);
                          // set_metric_override() returns the hook it replaces, so setting null
                          // reads the slot as the thread found it.
                          s->hook = set_metric_override(nullptr);
                          ++s->runs;
                      },
                      &seen};
    pthread_t thread;
    ASSERT_TRUE(start_engine_thread(&thread, &call));
    pthread_join(thread, nullptr);
    EXPECT_EQ(1, seen.runs);
    EXPECT_EQ(nullptr, seen.hook) << "a started thread begins with an empty hook slot";
}

TEST(WebpEncoder, MemoryWriterAppendsInOrder) {
    WebPPicture picture;
    ASSERT_TRUE(WebPPictureInit(&picture));
    QVBuffer out{nullptr, 0};
    picture.custom_ptr = &out;
    const uint8_t a[] = {1, 2, 3}, b[] = {4, 5};
    EXPECT_EQ(1, webp_memory_writer(a, sizeof a, &picture));
    // A write of no bytes must still return 1, because libwebp takes 0 as a failed write and stops
    // the encode. It adds nothing: 3 + 0 + 2 = 5 bytes in all.
    EXPECT_EQ(1, webp_memory_writer(b, 0, &picture));
    EXPECT_EQ(1, webp_memory_writer(b, sizeof b, &picture));
    ASSERT_EQ(5u, out.size);
    EXPECT_EQ(0, std::memcmp(out.data, "\x01\x02\x03\x04\x05", 5));
    qv_free(out.data);
}

TEST(WebpEncoder, CandidateCheckDecodesAndJudges) {
    Fixture f(64, 64);
    Fixture other(64, 32);
    Owned exact(encode_webp(&f.image, true, 0, nullptr, false, nullptr, 85));
    ASSERT_GT(exact.size(), 0u);
    const QVAcceptLimits strict = kWebpLosslessLimits;

    EXPECT_TRUE(accept_webp_candidate(&f.image, exact.buf.data, exact.size(), false, strict));
    EXPECT_FALSE(accept_webp_candidate(&f.image, exact.buf.data, 0, false, strict)) << "empty";
    EXPECT_FALSE(accept_webp_candidate(&f.image, exact.buf.data, exact.size() / 2, false, strict))
        << "truncated";
    {
        // Another size is rejected without a comparison, whatever the hook says.
        HookScope scope(accept_everything);
        EXPECT_FALSE(accept_webp_candidate(&other.image, exact.buf.data, exact.size(), false, strict));
        const uint8_t junk[] = {'R', 'I', 'F', 'F', 0, 0, 0, 0};
        EXPECT_FALSE(accept_webp_candidate(&f.image, junk, sizeof junk, false, strict));
    }
    {
        // The calling thread's hook decides.
        HookScope scope(reject_everything);
        // The same file passed without a hook above, so this refusal comes from the hook.
        EXPECT_FALSE(accept_webp_candidate(&f.image, exact.buf.data, exact.size(), false, strict));
    }
    // A coarse lossy file of a grainy picture fails the strict limits but passes
    // loose ones.
    const std::vector<uint8_t> grain = grainy_rgba(128, 128);
    const QVImage photo{const_cast<uint8_t*>(grain.data()), 128, 128};
    Owned coarse(encode_webp(&photo, false, 0, nullptr, false, nullptr, 20));
    EXPECT_FALSE(accept_webp_candidate(&photo, coarse.buf.data, coarse.size(), false, strict));
    const QVAcceptLimits loose = {60, 60.0, 100};
    EXPECT_TRUE(accept_webp_candidate(&photo, coarse.buf.data, coarse.size(), false, loose));
}

TEST(WebpLossless, LosslessFileUnlessASmallerLossyOnePasses) {
    const std::vector<uint8_t> grain = grainy_rgba(160, 120);
    const QVImage photo{const_cast<uint8_t*>(grain.data()), 160, 120};
    {
        // No lossy file passes: the lossless file, which decodes exactly.
        HookScope scope(reject_everything);
        // Records the candidates from here to the end of the block, in the order they were tried:
        // the lossless file first, then the lossy ones by rising quality.
        qvtrace::Recording rec;
        Owned out(encode_webp_lossless(&photo));
        ASSERT_GT(out.size(), 0u);
        int w = 0, h = 0;
        EXPECT_EQ(grain, qvtest::webp_rgba(out.buf, &w, &h));
        auto c = rec.candidates();
        ASSERT_EQ(4u, c.size());
        EXPECT_EQ("webp_lossless", c[0].encoder);
        EXPECT_EQ(100, c[0].setting);
        const int qualities[] = {94, 97, 100};
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ("webp_lossy", c[1 + i].encoder);
            EXPECT_EQ(qualities[i], c[1 + i].setting);
        }
        EXPECT_EQ(c[0].size, out.size());
    }
    {
        // Every file passes: the quality-94 file, smaller than the lossless one,
        // ends the loop.
        HookScope scope(accept_everything);
        qvtrace::Recording rec;
        Owned out(encode_webp_lossless(&photo));
        auto c = rec.candidates();
        ASSERT_EQ(2u, c.size());
        EXPECT_EQ(94, c[1].setting);
        // A lossy file wins only if it passes and is smaller, so the early end after two
        // candidates depends on this.
        ASSERT_LT(c[1].size, c[0].size);
        EXPECT_EQ(c[1].size, out.size());
    }
    {
        // A flat picture: the lossless file is smaller than every lossy one, so
        // even accepted lossy files do not replace it.
        std::vector<uint8_t> flat(64 * 64 * 4, 90);
        for (size_t i = 3; i < flat.size(); i += 4) flat[i] = 255;
        const QVImage plain{flat.data(), 64, 64};
        HookScope scope(accept_everything);
        qvtrace::Recording rec;
        Owned out(encode_webp_lossless(&plain));
        auto c = rec.candidates();
        ASSERT_EQ(4u, c.size());
        for (int i = 1; i < 4; ++i) EXPECT_GE(c[i].size, c[0].size) << c[i].setting;
        EXPECT_EQ(c[0].size, out.size());
        int w = 0, h = 0;
        EXPECT_EQ(flat, qvtest::webp_rgba(out.buf, &w, &h));
    }
    // Without a hook the real limits decide; the result always decodes to the size.
    Owned out(encode_webp_lossless(&photo));
    int w = 0, h = 0;
    EXPECT_EQ(grain.size(), qvtest::webp_rgba(out.buf, &w, &h).size());
}

TEST(WebpLossless, SelfTestImageGivesAWebpTheSelfTestAccepts) {
    std::vector<uint8_t> px(32 * 32 * 4);
    // Red repeats every 256 pixels, which is eight rows of 32, green climbs one step every four
    // pixels and reaches 255 at the end, and blue mirrors red. Pixel 1000 becomes 232, 250, 23.
    for (uint32_t i = 0; i < 32 * 32; ++i) {
        px[i * 4] = uint8_t(i % 256);
        px[i * 4 + 1] = uint8_t(i / 4);
        px[i * 4 + 2] = uint8_t(255 - i % 256);
        px[i * 4 + 3] = 255;
    }
    const QVImage image{px.data(), 32, 32};
    Owned png(encode_png_auto(&image));
    Owned webp(encode_webp_lossless(&image));
    // Four bytes hold no picture, yet the check must accept them, so the JPEG argument need not be
    // decodable. The QVBuffer below only points at this stack array, which must not be freed.
    uint8_t jpeg[] = {0xFF, 0xD8, 0xFF, 0xE0};
    EXPECT_TRUE(self_test_outputs_valid(png.buf, webp.buf, QVBuffer{jpeg, sizeof jpeg}));
    // With the JPEG encoder in place the whole self-test passes.
    EXPECT_TRUE(engine_self_test());
}
