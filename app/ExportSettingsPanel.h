// The export settings: "导出设置", the format menu and the quality picker, the
// notes on extreme quality and opaque sources, the output folder row and path
// line, and the switches "压缩后替换原文件" and "全功率". While the queue works
// the format menu, the quality picker, the output buttons and the full-power
// switch are disabled; the replace switch stays usable. Turning the replace
// switch on only asks for confirmation (replacementConfirmationRequested); the
// owner switches the setting on once the user confirms.
#ifndef QUORVANE_EXPORT_SETTINGS_PANEL_H
#define QUORVANE_EXPORT_SETTINGS_PANEL_H

#include <QWidget>

#include "ExportQuality.h"
#include "WorkspacePicker.h"

class QLabel;

namespace quorvane {

class ExportFormatPicker;
class VantoQueue;
class WorkspaceButton;
class WorkspaceSwitch;

class ExportSettingsPanel : public QWidget {
    Q_OBJECT
  public:
    explicit ExportSettingsPanel(VantoQueue& queue, QWidget* parent = nullptr);

    void refresh();

    ExportFormatPicker* formatPicker() const { return formats_; }
    WorkspacePicker<ExportQuality>* qualityPicker() const { return quality_; }
    WorkspaceSwitch* replaceSwitch() const { return replace_; }
    WorkspaceSwitch* fullPowerSwitch() const { return fullPower_; }
    WorkspaceButton* chooseOutputButton() const { return chooseOutput_; }
    WorkspaceButton* resetOutputButton() const { return resetOutput_; }
    QLabel* pathLabel() const { return path_; }
    QLabel* extremeNote() const { return extremeNote_; }
    QLabel* opaqueNote() const { return opaqueNote_; }

  signals:
    void replacementConfirmationRequested();

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    VantoQueue& queue_;
    ExportFormatPicker* formats_;
    WorkspacePicker<ExportQuality>* quality_;
    QLabel* extremeNote_;
    QLabel* opaqueNote_;
    WorkspaceButton* chooseOutput_;
    WorkspaceButton* resetOutput_;
    QLabel* path_;
    WorkspaceSwitch* replace_;
    WorkspaceSwitch* fullPower_;
};

}  // namespace quorvane

#endif
