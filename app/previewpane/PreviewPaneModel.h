// What the preview pane shows, as plain values of the queue and the format the
// window shows in it.
#ifndef QUORVANE_PREVIEW_PANE_MODEL_H
#define QUORVANE_PREVIEW_PANE_MODEL_H

#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

#include "ExportResult.h"
#include "OutputFormat.h"
#include "ThumbnailRequest.h"
#include "Vanto.h"

namespace quorvane {

class VantoQueue;

struct PreviewPaneModel {
    static constexpr const char* kTitle = "图像预览";
    static constexpr const char* kSubtitle = "点击图片打开更多预览功能";
    static constexpr const char* kPickerLabel = "预览格式";
    static constexpr const char* kOriginal = "原图";
    static constexpr const char* kEmpty = "导入图片后显示预览";
    static constexpr const char* kThumbnailHelp = "点击放大预览";
    static constexpr const char* kThumbnailLabel = "放大图像预览";
    // The pane loads its picture at this size.
    static constexpr int kPixelLimit = 1600;

    // The first queued image that is the queue's focused one; none shows the
    // empty state.
    std::optional<Vanto> focused;
    // The outputs the pane may show: the focused image's preview exports of the
    // whole file or of a document's first page, in order.
    std::vector<ExportResult> candidates;
    // The picker's options: the original (none) first, then each format some
    // candidate has, in png, webp, jpg, pdf order. Shown only with a candidate.
    std::vector<std::optional<OutputFormat>> options;
    bool showsPicker = false;
    // The first candidate of the format shown; none shows the original.
    std::optional<ExportResult> shown;
    // The thumbnail: the shown output's file (else the image's own), at 1600
    // pixels; a merged PDF at the focused image's page in print mode.
    ThumbnailRequest thumbnail;
    // The size of the output written over the original, when there is one: a
    // replaced original reloads although its path is the same.
    std::optional<int64_t> identity;
    // The format the comparison preview opens on (none: the original).
    std::optional<OutputFormat> openFormat;

    static PreviewPaneModel of(const VantoQueue& queue, std::optional<OutputFormat> previewFormat);
    // "原图" for none, else the format's title.
    static QString optionTitle(const std::optional<OutputFormat>& option);
};

}  // namespace quorvane

#endif
