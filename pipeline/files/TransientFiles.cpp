#include "TransientFiles.h"

#include <cerrno>
#include <mutex>
#include <set>

#include "WorkFolder.h"

namespace quorvane {

namespace {

struct Registry {
    std::mutex lock;
    std::set<std::string> paths;
    bool closed = false;
};

// Created on first use and kept for the life of the process (a worker may still
// be finishing when the process exits).
Registry& registry() {
    static Registry* shared = new Registry;
    return *shared;
}

}  // namespace

int TransientFiles::create(const std::string& path, const std::function<int()>& make) {
    Registry& r = registry();
    std::lock_guard<std::mutex> guard(r.lock);
    if (r.closed) return ECANCELED;
    const int error = make();
    if (error == 0) r.paths.insert(path);
    return error;
}

void TransientFiles::forget(const std::string& path) {
    Registry& r = registry();
    std::lock_guard<std::mutex> guard(r.lock);
    r.paths.erase(path);
}

void TransientFiles::removeAll(bool holdForExit) noexcept {
    Registry& r = registry();
    std::unique_lock<std::mutex> guard(r.lock);
    if (holdForExit) guard.release();
    r.closed = true;
    for (const auto& path : r.paths) removeItemQuietly(path);
    r.paths.clear();
}

}  // namespace quorvane
