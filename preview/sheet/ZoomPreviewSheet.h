// The zoom preview sheet: the content of the floating panel in which the main
// window previews one queued file. Top to bottom, 12 points apart and padded 24
// above and below: the header "图像预览" with its maximize and close buttons, the
// toolbar (zoom out, zoom in, "原比例", "适合窗口", the percentage, the "对比"
// switch, the page number), and the canvas row: a 24-point side strip, the canvas
// box (the comparison canvas on the canvas background, clipped to the preview
// shape, with the spinner or "无法读取图像", the compressed-output chip or menu
// and the export error at the top trailing corner, and the page buttons at the
// edges), a second strip. A double click on either strip or on the background
// maximizes or restores the panel.
//
// The state and tasks are its ZoomPreviewSheetModel; what each element shows is
// ZoomPreviewSheetLayout. The tasks start when the sheet is first shown and stop
// when it is hidden or destroyed. Main thread only.
#ifndef QV_PREVIEW_ZOOMPREVIEWSHEET_H
#define QV_PREVIEW_ZOOMPREVIEWSHEET_H

#include <QWidget>
#include <functional>
#include <memory>

#include "PreviewSheetLoader.h"
#include "ZoomPreviewSheetArguments.h"
#include "ZoomPreviewSheetLayout.h"

class QLabel;

namespace quorvane {

class PreviewCanvas;
class PreviewCapsuleLabel;
class PreviewCanvasBox;
class PreviewPageButton;
class WindowDragArea;
class WorkspaceButton;
class WorkspaceIconButton;
class WorkspaceMenu;
class WorkspacePanelHeader;
class WorkspaceSpinner;
class WorkspaceSwitch;
class ZoomPreviewSheetModel;

class ZoomPreviewSheet : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kPadding = 24;
    static constexpr int kSpacing = 12;
    static constexpr int kToolbarSpacing = 6;
    static constexpr int kSideStripWidth = 24;
    static constexpr int kIdealCanvasWidth = 640;
    static constexpr int kIdealCanvasHeight = 500;
    static constexpr int kScaleMinimumWidth = 45;
    static constexpr double kZoomIconSize = 12;

    ZoomPreviewSheet(ZoomPreviewSheetArguments arguments, std::function<void()> close,
                     std::shared_ptr<PreviewSheetLoader> loader = PreviewSheetLoader::disk(),
                     QWidget* parent = nullptr);
    ~ZoomPreviewSheet() override;

    ZoomPreviewSheetModel& model() { return *model_; }
    // New arguments from the queue (QueuedImagePreview).
    void setArguments(ZoomPreviewSheetArguments arguments);

    WorkspacePanelHeader* header() const { return header_; }
    WorkspaceIconButton* zoomOutButton() const { return zoomOut_; }
    WorkspaceIconButton* zoomInButton() const { return zoomIn_; }
    WorkspaceButton* actualSizeButton() const { return actualSize_; }
    WorkspaceButton* fitButton() const { return fit_; }
    QLabel* scaleLabel() const { return scale_; }
    WorkspaceSwitch* compareSwitch() const { return compare_; }
    QLabel* pageLabel() const { return page_; }
    PreviewCanvas* canvas() const { return canvas_; }
    WorkspaceSpinner* spinner() const { return spinner_; }
    QLabel* unreadableLabel() const { return unreadable_; }
    PreviewCapsuleLabel* outputChip() const { return chip_; }
    WorkspaceMenu* outputMenu() const { return menu_; }
    PreviewCapsuleLabel* errorLabel() const { return error_; }
    PreviewPageButton* previousButton() const { return previous_; }
    PreviewPageButton* nextButton() const { return next_; }
    QWidget* leadingStrip() const { return leadingStrip_; }
    QWidget* trailingStrip() const { return trailingStrip_; }

  protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    // Brings every element up to date with the model (ZoomPreviewSheetLayout).
    void refresh();
    void toggleSize();

    std::unique_ptr<ZoomPreviewSheetModel> model_;
    WindowDragArea* background_;
    WorkspacePanelHeader* header_;
    WorkspaceIconButton* zoomOut_;
    WorkspaceIconButton* zoomIn_;
    WorkspaceButton* actualSize_;
    WorkspaceButton* fit_;
    QLabel* scale_;
    WorkspaceSwitch* compare_;
    QLabel* page_;
    QWidget* leadingStrip_;
    QWidget* trailingStrip_;
    PreviewCanvasBox* box_;
    PreviewCanvas* canvas_;
    WorkspaceSpinner* spinner_;
    QLabel* unreadable_;
    QWidget* outputArea_;
    PreviewCapsuleLabel* chip_;
    WorkspaceMenu* menu_;
    PreviewCapsuleLabel* error_;
    PreviewPageButton* previous_;
    PreviewPageButton* next_;
    bool refreshing_ = false;
    std::vector<ZoomPreviewSheetLayout::MenuRow> menuRows_;
};

}  // namespace quorvane

#endif
