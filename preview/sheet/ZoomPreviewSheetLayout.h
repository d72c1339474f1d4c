// What the zoom preview sheet shows, as plain values of its state: every text,
// every control's presence and enabled state. ZoomPreviewSheet lays these out.
#ifndef QV_PREVIEW_ZOOMPREVIEWSHEETLAYOUT_H
#define QV_PREVIEW_ZOOMPREVIEWSHEETLAYOUT_H

#include <QString>
#include <optional>
#include <vector>

#include "PreviewComparison.h"

namespace quorvane {

class ZoomPreviewSheetModel;

struct ZoomPreviewSheetLayout {
    static constexpr const char* kTitle = "图像预览";
    static constexpr const char* kZoomOutLabel = "缩小";
    static constexpr const char* kZoomInLabel = "放大";
    static constexpr const char* kActualSize = "原比例";
    static constexpr const char* kFitToWindow = "适合窗口";
    static constexpr const char* kScaleLabel = "预览缩放";
    static constexpr const char* kCompareSwitch = "对比";
    static constexpr const char* kCompareSwitchLabel = "原图和压缩图对比";
    static constexpr const char* kReplacingHelp = "已开启压缩后替换原文件，无法对比";
    static constexpr const char* kCompareHelp = "左右拖动分隔线，对比原图和压缩图";
    static constexpr const char* kNoOriginalHelp = "原文件不可用";
    static constexpr const char* kExportPendingHelp = "当前页导出后可对比";
    static constexpr const char* kUnreadable = "无法读取图像";
    static constexpr const char* kLoadingLabel = "正在载入预览";
    static constexpr const char* kChooserNone = "压缩图";
    static constexpr const char* kChooserMenuLabel = "压缩图格式";
    static constexpr const char* kExportError = "无法读取所选压缩图";
    static constexpr const char* kPreviousPage = "上一页";
    static constexpr const char* kNextPage = "下一页";

    // Toolbar.
    bool zoomEnabled = false;  // the zoom group as a whole
    bool zoomOutEnabled = false;
    bool zoomInEnabled = false;
    std::optional<QString> scaleText;  // present while the canvas has a scale
    bool switchEnabled = false;
    bool switchOn = false;  // the binding's reading
    QString switchHelp;
    std::optional<QString> pageNumber;       // "3 / 12" while there are pages
    std::optional<QString> pageNumberLabel;  // "第 3 页，共 12 页"

    // Canvas and the message over it.
    enum class Message { none, spinner, unreadable };
    Message message = Message::none;
    bool canvasComparing = false;
    bool canvasOpenedExport = false;
    std::optional<QString> canvasComparisonLabel;  // "PNG 压缩图"

    // The compressed-output area at the top trailing corner.
    enum class Chooser { none, chip, menu };
    Chooser chooser = Chooser::none;
    QString chooserText;
    struct MenuRow {
        QString title;
        bool selected = false;
        PreviewComparison comparison;
        bool operator==(const MenuRow&) const = default;
    };
    std::vector<MenuRow> menuRows;  // with the menu only
    bool menuEnabled = false;
    bool showsExportError = false;

    // The page buttons at the leading and trailing edges.
    bool showsPageButtons = false;
    bool previousEnabled = false;
    bool nextEnabled = false;

    // The sheet's whole view for its state now.
    static ZoomPreviewSheetLayout of(const ZoomPreviewSheetModel& model);

    // The percentage of a scale: "0.4%" below 0.01, else rounded to a whole percent
    // (halves away from zero): "1%", "13%", "200%".
    static QString scaleTextOf(double scale);
};

}  // namespace quorvane

#endif
