#include "Faces.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <mutex>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>

namespace quorvane {

namespace {

// The detector works on a copy no larger than this on its long side; its boxes
// are normalised, so the rectangles come back in the full image's pixels.
constexpr int kDetectionLongSide = 1600;

const char* const kCascadeCandidates[] = {
    "/usr/share/opencv4/haarcascades/haarcascade_frontalface_default.xml",
    "/usr/share/opencv/haarcascades/haarcascade_frontalface_default.xml",
};

// Loaded cascades, each lent to one detection at a time (detectMultiScale
// mutates the classifier). A batch starts a thread for every image, so one
// cascade per thread would parse the cascade file again for every image; the
// pool keeps as many as have run at once and parses only when none is free.
class CascadePool {
  public:
    using Cascade = std::unique_ptr<cv::CascadeClassifier>;

    Cascade borrow() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (!free_.empty()) {
                Cascade c = std::move(free_.back());
                free_.pop_back();
                return c;
            }
        }
        std::string path = Faces::cascadePath();
        if (path.empty()) return nullptr;
        auto loaded = std::make_unique<cv::CascadeClassifier>();
        if (!loaded->load(path) || loaded->empty()) return nullptr;
        return loaded;
    }

    void giveBack(Cascade c) {
        if (!c) return;
        std::lock_guard<std::mutex> lock(mutex_);
        free_.push_back(std::move(c));
    }

  private:
    std::mutex mutex_;
    std::vector<Cascade> free_;
};

CascadePool& cascadePool() {
    static CascadePool pool;
    return pool;
}

// A borrowed cascade, given back on every way out.
class BorrowedCascade {
  public:
    BorrowedCascade() : cascade_(cascadePool().borrow()) {}
    ~BorrowedCascade() { cascadePool().giveBack(std::move(cascade_)); }
    BorrowedCascade(const BorrowedCascade&) = delete;
    BorrowedCascade& operator=(const BorrowedCascade&) = delete;
    cv::CascadeClassifier* get() const { return cascade_.get(); }

  private:
    CascadePool::Cascade cascade_;
};

}  // namespace

std::string Faces::cascadePath() {
    for (const char* candidate : kCascadeCandidates) {
        std::error_code ec;
        if (std::filesystem::is_regular_file(candidate, ec)) return candidate;
    }
    return {};
}

std::optional<QVFaceRegion> Faces::regionFromNormalizedBox(double minX, double minY, double width,
                                                           double height, uint32_t imageWidth,
                                                           uint32_t imageHeight) {
    if (!(width > 0) || !(height > 0)) return std::nullopt;
    double x0 = std::max(minX, 0.0), y0 = std::max(minY, 0.0);
    double x1 = std::min(minX + width, 1.0), y1 = std::min(minY + height, 1.0);
    if (!(x1 > x0) || !(y1 > y0)) return std::nullopt;
    const double W = imageWidth, H = imageHeight;
    QVFaceRegion r;
    r.left = static_cast<uint32_t>(std::floor(x0 * W));
    r.top = static_cast<uint32_t>(std::floor((1.0 - y1) * H));
    r.right = static_cast<uint32_t>(std::ceil(x1 * W));
    r.bottom = static_cast<uint32_t>(std::ceil((1.0 - y0) * H));
    return r;
}

std::vector<QVFaceRegion> Faces::detect(const QVImage& image) {
    std::vector<QVFaceRegion> faces;
    if (image.rgba == nullptr || image.width < kMinimumSide || image.height < kMinimumSide) return faces;
    if (image.width > static_cast<uint32_t>(INT32_MAX / 4) || image.height > static_cast<uint32_t>(INT32_MAX))
        return faces;
    try {
        BorrowedCascade borrowed;
        cv::CascadeClassifier* cascade = borrowed.get();
        if (cascade == nullptr) return faces;
        const int W = static_cast<int>(image.width), H = static_cast<int>(image.height);
        // The caller's pixels, wrapped without a copy.
        cv::Mat rgba(H, W, CV_8UC4, image.rgba, static_cast<size_t>(W) * 4);
        cv::Mat gray;
        const int longSide = std::max(W, H);
        if (longSide > kDetectionLongSide) {
            double scale = static_cast<double>(kDetectionLongSide) / longSide;
            cv::Mat small;
            cv::resize(rgba, small, cv::Size(), scale, scale, cv::INTER_AREA);
            cv::cvtColor(small, gray, cv::COLOR_RGBA2GRAY);
        } else {
            cv::cvtColor(rgba, gray, cv::COLOR_RGBA2GRAY);
        }
        cv::equalizeHist(gray, gray);
        std::vector<cv::Rect> found;
        cascade->detectMultiScale(gray, found, 1.1, 5, 0, cv::Size(24, 24));
        const double gw = gray.cols, gh = gray.rows;
        for (const cv::Rect& f : found) {
            // To the detector-neutral normalised box: origin at the lower left.
            double minX = f.x / gw;
            double minY = 1.0 - (f.y + f.height) / gh;
            auto region =
                regionFromNormalizedBox(minX, minY, f.width / gw, f.height / gh, image.width, image.height);
            if (region) faces.push_back(*region);
        }
    } catch (...) {
        faces.clear();
    }
    return faces;
}

}  // namespace quorvane
