// The preview pane: the upper panel of the main window's side column. Its header
// holds the title "图像预览", the subtitle and, with a focused image that has an
// output, the picker "预览格式" of the original and each output format; below, the
// empty state "导入图片后显示预览" without a focused image, or the large thumbnail
// of the focused image or of the output chosen, as a button that opens the
// comparison preview on what it shows.
//
// It keeps no state: it reads the queue and the shown format through a binding,
// and rebuilds on every change of either (the owner calls refresh() when the
// format changes elsewhere). Main thread only.
#ifndef QUORVANE_PREVIEW_PANE_H
#define QUORVANE_PREVIEW_PANE_H

#include <QWidget>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "KitBinding.h"
#include "OutputFormat.h"
#include "PreviewPaneModel.h"

class QAbstractButton;
class QLabel;
class QStackedLayout;
class QHBoxLayout;

namespace quorvane {

class ThumbnailLoader;
class VantoImage;
class VantoQueue;
class WorkspaceMenu;
template <typename T>
class WorkspacePicker;

class PreviewPane : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kSpacing = 7;
    static constexpr int kInset = 16;
    static constexpr int kTopInset = 10;
    static constexpr int kHeaderHeight = 30;
    static constexpr int kHeaderSpacing = 6;
    static constexpr int kThumbnailPadding = 16;

    // Opens the comparison preview of an image (its source) on a format (none:
    // the original).
    using OpenPreview = std::function<void(const std::string& source, std::optional<OutputFormat> format)>;

    PreviewPane(VantoQueue& queue, KitBinding<std::optional<OutputFormat>> previewFormat,
                OpenPreview openPreview, ThumbnailLoader* loader = nullptr, QWidget* parent = nullptr);

    // Reads the queue and the format again.
    void refresh();

    const PreviewPaneModel& model() const { return model_; }
    WorkspaceMenu* picker() const;
    QAbstractButton* thumbnailButton() const { return button_; }
    VantoImage* thumbnail() const { return image_; }
    QWidget* emptyState() const { return emptyState_; }

  private:
    void rebuildPicker();
    // The empty state or the thumbnail of the model.
    void showBody();

    VantoQueue& queue_;
    KitBinding<std::optional<OutputFormat>> previewFormat_;
    OpenPreview openPreview_;
    PreviewPaneModel model_;
    QHBoxLayout* header_;
    WorkspacePicker<std::optional<OutputFormat>>* picker_ = nullptr;
    std::vector<std::optional<OutputFormat>> pickerOptions_;
    QStackedLayout* body_;
    QWidget* emptyState_;
    QAbstractButton* button_;
    VantoImage* image_;
};

}  // namespace quorvane

#endif
