// A preview-sheet loader for tests: every load waits until the test opens the
// gate of its file, and every call is recorded.
#ifndef QV_TESTS_PREVIEW_SHEET_TEST_LOADER_H
#define QV_TESTS_PREVIEW_SHEET_TEST_LOADER_H

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>

#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "PreviewSheetLoader.h"
#include "event_loop.h"

namespace qvtest {

class GateLoader : public quorvane::PreviewSheetLoader {
  public:
    // The image a file loads as (a null image when absent: the load fails).
    void setImage(const std::string& url, QImage image) {
        std::lock_guard<std::mutex> lock(mutex_);
        images_[url] = std::move(image);
    }
    void setPages(const std::string& url, int pages) {
        std::lock_guard<std::mutex> lock(mutex_);
        pages_[url] = pages;
    }
    // Lets every load of the file (now waiting or later) answer.
    void open(const std::string& url) {
        std::lock_guard<std::mutex> lock(mutex_);
        open_.insert(url);
        changed_.notify_all();
    }
    void openAll() {
        std::lock_guard<std::mutex> lock(mutex_);
        all_ = true;
        changed_.notify_all();
    }
    // The loads started so far, in order.
    std::vector<quorvane::PreviewImageRequest> calls() {
        std::lock_guard<std::mutex> lock(mutex_);
        return calls_;
    }
    std::vector<std::string> urls() {
        std::vector<std::string> out;
        for (const auto& c : calls()) out.push_back(c.url);
        return out;
    }
    int loadsOf(const std::string& url) {
        int n = 0;
        for (const auto& c : calls()) n += c.url == url;
        return n;
    }
    int counts() {
        std::lock_guard<std::mutex> lock(mutex_);
        return counts_;
    }
    // Loads that have answered.
    int answered() {
        std::lock_guard<std::mutex> lock(mutex_);
        return answered_;
    }

    QImage loadImage(const quorvane::PreviewImageRequest& request) override {
        std::unique_lock<std::mutex> lock(mutex_);
        calls_.push_back(request);
        changed_.wait(lock, [&] { return all_ || open_.count(request.url) > 0; });
        ++answered_;
        auto it = images_.find(request.url);
        return it == images_.end() ? QImage() : it->second;
    }
    int countPages(const std::string& url) override {
        std::unique_lock<std::mutex> lock(mutex_);
        ++counts_;
        changed_.wait(lock, [&] { return all_ || open_.count(url) > 0; });
        auto it = pages_.find(url);
        return it == pages_.end() ? 0 : it->second;
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::map<std::string, QImage> images_;
    std::map<std::string, int> pages_;
    std::set<std::string> open_;
    bool all_ = false;
    std::vector<quorvane::PreviewImageRequest> calls_;
    int counts_ = 0;
    int answered_ = 0;
};

}  // namespace qvtest

#endif
