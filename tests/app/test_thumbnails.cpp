// Thumbnails: the loader's bounded pool, its order, joining and dropping of
// requests, its cache and the pause of documents, with a decoder that answers
// when the test says so; then VantoImage views over real files.
#include <QApplication>
#include <QElapsedTimer>
#include <QTest>
#include <QThread>
#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <sys/stat.h>
#include <utime.h>
#include <vector>

#include "ThumbnailLoader.h"
#include "VantoImage.h"
#include "test_files.h"
#include "event_loop.h"

using namespace quorvane;

namespace {

// A decoder whose decodes wait until the test opens their file, recording the
// order and the thread of each.
class GateDecoder {
  public:
    // Notes the url before it waits, so order() gives the sequence in which decodes start, not the
    // one in which they end. The wait gives up mutex_ while it blocks, so several decodes can
    // stand at the gate together while the test reads the counters or opens a file.
    QImage decode(const ThumbnailRequest& r) {
        std::unique_lock<std::mutex> lock(mutex_);
        order_.push_back(r.url);
        if (QThread::currentThread() == QApplication::instance()->thread()) ++onMain_;
        // The condition looks at stored state, not at the signal itself, so a file opened before
        // its decode begins passes straight through.
        changed_.wait(lock, [&] { return all_ || open_.count(r.url) > 0; });
        // The answer is twice as wide as high: a pixel limit of 100 gives 100 × 50, whatever the
        // file holds.
        QImage image(r.pixelLimit, r.pixelLimit / 2, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::red);
        return image;
    }
    void open(const std::string& url) {
        std::lock_guard<std::mutex> lock(mutex_);
        open_.insert(url);
        changed_.notify_all();
    }
    void openAll() {
        std::lock_guard<std::mutex> lock(mutex_);
        // The flag is never set back, so decodes that start later pass as well.
        all_ = true;
        changed_.notify_all();
    }
    std::vector<std::string> order() {
        std::lock_guard<std::mutex> lock(mutex_);
        return order_;
    }
    // Takes no lock of its own: order() locks mutex_, and locking a std::mutex twice on one thread
    // is undefined behaviour. The size is that of a copy.
    size_t started() { return order().size(); }
    int onMain() {
        std::lock_guard<std::mutex> lock(mutex_);
        return onMain_;
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::set<std::string> open_;
    bool all_ = false;
    std::vector<std::string> order_;
    int onMain_ = 0;
};

// A client that records its answers.
struct Client : ThumbnailClient {
    // A test sets this to false to play a view that has scrolled away while its request is still
    // waiting.
    bool wants = true;
    int loaded = 0;
    int dropped = 0;
    QImage image;
    bool wantsThumbnail() const override { return wants; }
    void thumbnailLoaded(const ThumbnailRequest&, const QImage& i) override {
        ++loaded;
        image = i;
    }
    void thumbnailDropped(const ThumbnailRequest&) override { ++dropped; }
};

class ThumbnailLoaderTest : public ::testing::Test {
  protected:
    // Opens the gates before the loader goes, so no decode stays blocked when a failed ASSERT has
    // ended a test early.
    void TearDown() override {
        decoder->openAll();
        loader.reset();
    }
    // Each test calls this first, since the loader is null until then. The lambda holds its own
    // shared_ptr to the decoder, which keeps the decoder alive as long as the loader's function
    // exists.
    void make(int threads) {
        loader = std::make_unique<ThumbnailLoader>(
            [d = decoder](const ThumbnailRequest& r) { return d->decode(r); }, threads, 1024 * 1024);
    }
    // A real file (the loader stamps it for its cache).
    std::string file(const std::string& name) {
        const std::string path = dir.file(name);
        // The three bytes are no picture; GateDecoder never reads the file, it only has to exist
        // with a modification time.
        qvtest::write_file(path, {1, 2, 3});
        return path;
    }
    ThumbnailRequest at(const std::string& path, int limit = 100) {
        return ThumbnailRequest{path, limit, 0, false};
    }

    // Members are destroyed from the bottom up: the loader first, then the fixture's hold on the
    // decoder, and the directory with the files last.
    qvtest::TempDir dir;
    std::shared_ptr<GateDecoder> decoder = std::make_shared<GateDecoder>();
    std::unique_ptr<ThumbnailLoader> loader;
};

TEST(ThumbnailRequestTest, TheLoadKeyNamesFilePageAndPrintMode) {
    // The pixel limits 100 and 1600 do not appear in the load key. The job key does tell them
    // apart, as the last check of this test shows.
    EXPECT_EQ("/p/a.png#0#false", (ThumbnailRequest{"/p/a.png", 100, 0, false}).loadKey());
    EXPECT_EQ("/p/d.pdf#2#true", (ThumbnailRequest{"/p/d.pdf", 1600, 2, true}).loadKey());
    // The same file with and without print mode is two pictures.
    EXPECT_NE((ThumbnailRequest{"/p/d.pdf", 1600, 0, true}).jobKey(),
              (ThumbnailRequest{"/p/d.pdf", 1600, 0, false}).jobKey());
    EXPECT_NE((ThumbnailRequest{"/p/a.png", 100, 0, false}).jobKey(),
              (ThumbnailRequest{"/p/a.png", 1600, 0, false}).jobKey());
}

TEST(ThumbnailRequestTest, PicturesFitTheirViewCentred) {
    // The smaller of the two scales wins: min(100/200, 100/100) = 0.5 gives 100 × 50, and the 50
    // left over in height is halved into y = 25.
    EXPECT_EQ(QRectF(0, 25, 100, 50), VantoImage::aspectFit(QSizeF(200, 100), QRectF(0, 0, 100, 100)));
    EXPECT_EQ(QRectF(37.5, 0, 25, 50), VantoImage::aspectFit(QSizeF(50, 100), QRectF(0, 0, 100, 50)));
    EXPECT_EQ(QRectF(0, 0, 28, 34), VantoImage::aspectFit(QSizeF(28, 34), QRectF(0, 0, 28, 34)));
    // A picture without width has no scale to compute; the result is an empty rectangle.
    EXPECT_TRUE(VantoImage::aspectFit(QSizeF(0, 10), QRectF(0, 0, 28, 34)).isEmpty());
}

TEST_F(ThumbnailLoaderTest, NoMoreDecodesRunThanThePoolHasThreadsAndNoneOnTheMainThread) {
    make(2);
    std::vector<std::unique_ptr<Client>> clients;
    for (int i = 0; i < 6; ++i) {
        // The loader is given plain pointers, so each client is allocated on its own: its address
        // stays the same when the vector grows.
        clients.push_back(std::make_unique<Client>());
        loader->request(clients.back().get(), at(file("f" + std::to_string(i) + ".png")));
    }
    // With the gates shut the two started decodes cannot end, so the counts below hold still: 6
    // requests less 2 running leaves 4 pending.
    ASSERT_TRUE(qvtest::runUntil([&] { return decoder->started() == 2; }));
    EXPECT_EQ(4, loader->pending());
    EXPECT_EQ(2, loader->stats().inFlight);
    decoder->openAll();
    ASSERT_TRUE(qvtest::runUntil([&] {
        for (const auto& c : clients)
            if (c->loaded != 1) return false;
        return true;
    }));
    const auto stats = loader->stats();
    EXPECT_EQ(6, stats.decodes);
    // The peak is read after all six are done, so it also covers the moments when one decode ended
    // and the next began.
    EXPECT_EQ(2, stats.maxInFlight);
    EXPECT_EQ(0, stats.decodesOnMainThread);
    EXPECT_EQ(0, decoder->onMain());
    EXPECT_EQ(QSize(100, 50), clients[0]->image.size());
}

TEST_F(ThumbnailLoaderTest, TheNewestRequestStartsFirstAndOneForAPictureUnderWayJoinsIt) {
    make(1);
    const std::string a = file("a.png"), b = file("b.png"), c = file("c.png");
    Client ca, cb, cc, again;
    loader->request(&ca, at(a));
    // The only thread must be held by a before b and c are asked for; otherwise they might start
    // at once and their order would prove nothing.
    ASSERT_TRUE(qvtest::runUntil([&] { return decoder->started() == 1; }));
    loader->request(&cb, at(b));
    loader->request(&cc, at(c));
    loader->request(&again, at(a));  // a is being decoded: it joins
    decoder->openAll();
    ASSERT_TRUE(qvtest::runUntil([&] { return ca.loaded && cb.loaded && cc.loaded && again.loaded; }));
    // c was asked for after b and so starts before it. a is listed once although two clients were
    // answered for it.
    EXPECT_EQ((std::vector<std::string>{a, c, b}), decoder->order());
    EXPECT_EQ(1, loader->stats().decodesByKey[at(a).jobKey()]);
}

TEST_F(ThumbnailLoaderTest, RequestsWhoseViewsAreGoneOrOffScreenAreDroppedBeforeTheyStart) {
    make(1);
    const std::string busy = file("busy.png"), gone = file("gone.png"), away = file("away.png"),
                      seen = file("seen.png");
    Client first, goneClient, awayClient, seenClient;
    loader->request(&first, at(busy));
    ASSERT_TRUE(qvtest::runUntil([&] { return decoder->started() == 1; }));
    loader->request(&goneClient, at(gone));
    loader->request(&awayClient, at(away));
    loader->request(&seenClient, at(seen));
    // A cancelled client hears nothing at all, neither loaded nor dropped. One that merely stops
    // wanting its picture gets thumbnailDropped, and only that case counts in stats().dropped.
    loader->cancel(&goneClient);  // its view was destroyed
    awayClient.wants = false;     // scrolled out of sight
    decoder->openAll();
    ASSERT_TRUE(qvtest::runUntil([&] { return seenClient.loaded == 1 && awayClient.dropped == 1; }));
    ASSERT_TRUE(qvtest::runUntil([&] { return loader->pending() == 0; }));
    // A few turns of the event loop let a late answer arrive before the checks that none came.
    for (int i = 0; i < 10; ++i) QApplication::processEvents();
    EXPECT_EQ((std::vector<std::string>{busy, seen}), decoder->order());
    EXPECT_EQ(0, goneClient.loaded + goneClient.dropped);
    EXPECT_EQ(0, awayClient.loaded);
    EXPECT_EQ(1, loader->stats().dropped);
}

TEST_F(ThumbnailLoaderTest, APictureLoadedOnceIsKeptUntilTheFileChanges) {
    make(2);
    decoder->openAll();
    const std::string path = file("kept.png");
    Client one, two, three;
    loader->request(&one, at(path));
    ASSERT_TRUE(qvtest::runUntil([&] { return one.loaded == 1; }));
    loader->request(&two, at(path));  // a row made again
    ASSERT_TRUE(qvtest::runUntil([&] { return two.loaded == 1; }));
    EXPECT_EQ(1, loader->stats().decodes);
    EXPECT_EQ(1, loader->stats().cacheHits);

    // Rewritten in place: a new modification time.
    struct stat st {};
    // The bytes stay as they are and only the modification time moves. Five seconds forward makes
    // a difference even in whole seconds, the resolution of utime; the access time is kept.
    ASSERT_EQ(0, ::stat(path.c_str(), &st));
    struct utimbuf times {
        st.st_atime, st.st_mtime + 5
    };
    ASSERT_EQ(0, ::utime(path.c_str(), &times));
    loader->request(&three, at(path));
    ASSERT_TRUE(qvtest::runUntil([&] { return three.loaded == 1; }));
    EXPECT_EQ(2, loader->stats().decodes);
}

TEST_F(ThumbnailLoaderTest, DocumentsLoadOneAtATimeAndWaitWhilePaused) {
    make(2);
    const std::string d1 = file("one.pdf"), d2 = file("two.pdf"), image = file("photo.png");
    Client c1, c2, ci;
    // Paused before the first request, so the document cannot slip onto one of the two free
    // threads.
    loader->setDocumentsPaused(true);
    loader->request(&c1, at(d1));
    loader->request(&ci, at(image));
    ASSERT_TRUE(qvtest::runUntil([&] { return decoder->started() == 1; }));
    EXPECT_EQ((std::vector<std::string>{image}), decoder->order());
    // Opens the picture's gate alone; a document that starts later will stop at its own gate and
    // can be observed there.
    decoder->open(image);
    ASSERT_TRUE(qvtest::runUntil([&] { return ci.loaded == 1; }));
    EXPECT_EQ(1, loader->pending());

    // Requested while the pause still holds, so both documents are waiting when it ends. The
    // newest goes first, hence d2 before d1 in the final order.
    loader->request(&c2, at(d2));
    loader->setDocumentsPaused(false);
    ASSERT_TRUE(qvtest::runUntil([&] { return decoder->started() == 2; }));
    // Gives the loader the chance to start the other document, so that the unchanged count below
    // means something.
    for (int i = 0; i < 10; ++i) QApplication::processEvents();
    // A free thread, but the second document waits for the first.
    EXPECT_EQ(2u, decoder->started());
    EXPECT_EQ(1, loader->pending());
    decoder->openAll();
    ASSERT_TRUE(qvtest::runUntil([&] { return c1.loaded == 1 && c2.loaded == 1; }));
    EXPECT_EQ((std::vector<std::string>{image, d2, d1}), decoder->order());
}

// --- The view ---------------------------------------------------------------------

class VantoImageTest : public ::testing::Test {
  protected:
    std::string png(const std::string& name, uint32_t w, uint32_t h) {
        const std::string path = dir.file(name);
        qvtest::write_file(path, qvtest::png_bytes(qvtest::gradient_rgba(w, h), w, h));
        return path;
    }
    qvtest::TempDir dir;
    // Declared after the directory and therefore destroyed before it. The views are locals of the
    // tests and are gone before the loader.
    ThumbnailLoader loader;  // the previews' own decoder
};

TEST_F(VantoImageTest, LoadsWhenDrawnAtItsPixelLimitAndReloadsForANewKeyOrIdentity) {
    const std::string wide = png("wide.png", 400, 200), tall = png("tall.png", 100, 300);
    VantoImage view(loader);
    view.resize(56, 68);
    view.setSource(ThumbnailRequest{wide, 100, 0, false});
    EXPECT_TRUE(view.image().isNull());
    EXPECT_EQ(0, loader.stats().decodes);  // nothing before it is drawn
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    ASSERT_TRUE(qvtest::runUntil([&] { return !view.image().isNull(); }));
    // The limit bounds the longer side: 400 × 200 becomes 100 × 50, and further down 100 × 300
    // becomes 33 × 100, with 33.3 cut to whole pixels.
    EXPECT_EQ(QSize(100, 50), view.image().size());

    view.setSource(ThumbnailRequest{tall, 100, 0, false});
    EXPECT_TRUE(view.image().isNull());  // cleared at once
    ASSERT_TRUE(qvtest::runUntil([&] { return !view.image().isNull(); }));
    EXPECT_EQ(QSize(33, 100), view.image().size());

    // Same request, new identity (the original was replaced): loaded again, here
    // from the cache, since the file is the same.
    const int decodes = loader.stats().decodes;
    view.setSource(ThumbnailRequest{tall, 100, 0, false}, 1234);
    EXPECT_TRUE(view.image().isNull());
    ASSERT_TRUE(qvtest::runUntil([&] { return !view.image().isNull(); }));
    EXPECT_EQ(decodes, loader.stats().decodes);
}

TEST_F(VantoImageTest, AnUnreadableFileKeepsThePlaceholder) {
    const std::string bad = dir.file("broken.png");
    qvtest::write_file(bad, {0x89, 'P', 'N', 'G', 0, 0});
    VantoImage view(loader);
    view.resize(28, 34);
    view.setSource(ThumbnailRequest{bad, 100, 0, false});
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    // Both conditions are needed: isLoading() may also be false before the load has begun, and the
    // decode count may rise before the view has its answer.
    ASSERT_TRUE(qvtest::runUntil([&] { return loader.stats().decodes == 1 && !view.isLoading(); }));
    EXPECT_TRUE(view.image().isNull());
    // The placeholder is drawn: something of the icon's ink in the middle.
    const QImage shot = view.grab().toImage();
    bool inked = false;
    // The corner pixel stands for the background; one visible pixel of another colour anywhere in
    // the shot is enough.
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x)
            inked |= qAlpha(shot.pixel(x, y)) > 0 && shot.pixel(x, y) != shot.pixel(0, 0);
    EXPECT_TRUE(inked);
}

TEST_F(VantoImageTest, AViewDestroyedWhileLoadingIsNotAnswered) {
    // A larger picture takes longer to decode, which leaves time to see the view loading and to
    // destroy it meanwhile.
    const std::string path = png("big.png", 1200, 900);
    {
        VantoImage view(loader);
        view.resize(28, 34);
        view.setSource(ThumbnailRequest{path, 100, 0, false});
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
        ASSERT_TRUE(qvtest::runUntil([&] { return view.isLoading(); }));
    }
    // The decode runs to its end; its answer finds no view.
    ASSERT_TRUE(
        qvtest::runUntil([&] { return loader.stats().decodes == 1 && loader.stats().inFlight == 0; }));
    // Delivers what the finished decode may have posted, now that the view no longer exists.
    for (int i = 0; i < 10; ++i) QApplication::processEvents();
    EXPECT_EQ(0, loader.pending());
}

}  // namespace
