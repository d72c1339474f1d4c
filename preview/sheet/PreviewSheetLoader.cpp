/*
 * Forwards image requests to their own load() and counts pages with a renderer opened for that one
 * call.
 */
#include "PreviewSheetLoader.h"

#include "PDFPageRenderer.h"

namespace quorvane {

namespace {

class DiskPreviewSheetLoader final : public PreviewSheetLoader {
  public:
    QImage loadImage(const PreviewImageRequest& request) override { return request.load(); }
    int countPages(const std::string& url) override {
        // The renderer opens regular files only, without a password.
        auto renderer = PDFPageRenderer::open(url);
        return renderer ? renderer->pageCount() : 0;
    }
};

}  // namespace

std::shared_ptr<PreviewSheetLoader> PreviewSheetLoader::disk() {
    // Created on the first call, safely from several threads, then shared by all callers; it holds
    // no state.
    static const std::shared_ptr<PreviewSheetLoader> loader = std::make_shared<DiskPreviewSheetLoader>();
    return loader;
}

}  // namespace quorvane
