// The export settings: "导出设置", the format menu and the quality picker (wide
// or narrow by the width), the quality help, the notes on extreme quality and on
// opaque sources, and a grid of the output row with the path line beside the
// switches "压缩后替换原文件" and "全功率", each with its help button.
//
// Every value lives in the queue model; the panel binds to it and calls its
// operations. While the queue works, the format menu, the quality picker, the
// output buttons and the full-power switch are disabled; the replace switch and
// the help buttons stay usable. Turning the replace switch on does not change the
// setting: it asks the window for the confirmation (`confirmReplacement`), whose
// confirm action turns it on; turning it off needs no question.
#ifndef QUORVANE_EXPORT_SETTINGS_PANEL_H
#define QUORVANE_EXPORT_SETTINGS_PANEL_H

#include <QWidget>

#include <functional>

#include "ExportQuality.h"
#include "WorkspacePicker.h"

class QLabel;

namespace quorvane {

class ElidedLabel;
class ExportFormatPicker;
class FormatQualityRow;
class VantoQueue;
class WorkspaceButton;
class WorkspaceHelpButton;
class WorkspaceIconButton;
class WorkspaceSwitch;

class ExportSettingsPanel : public QWidget {
    Q_OBJECT
  public:
    static constexpr const char* replaceHelpText = "保留图片原格式。只压小了一点时，会先问你。";
    static constexpr const char* fullPowerHelpText =
        "开启后可提高批量压缩速度，会占用更多系统资源，可能使其他应用变慢、增加耗电和发热。画质和体积目标保持"
        "不变。";
    // The width of the two switches' help texts.
    static constexpr int kSwitchHelpWidth = 246;
    // The quality help's format columns.
    static constexpr int kQualityHelpColumnWidth = 100;

    // `confirmReplacement` shows the replacement confirmation.
    ExportSettingsPanel(VantoQueue& queue, std::function<void()> confirmReplacement,
                        QWidget* parent = nullptr);

    void refresh();

    FormatQualityRow* formatQualityRow() const { return row_; }
    ExportFormatPicker* formatPicker() const { return formats_; }
    WorkspacePicker<ExportQuality>* qualityPicker() const { return quality_; }
    WorkspaceHelpButton* qualityHelp() const { return qualityHelp_; }
    WorkspaceSwitch* replaceSwitch() const { return replace_; }
    WorkspaceHelpButton* replaceHelp() const { return replaceHelp_; }
    WorkspaceSwitch* fullPowerSwitch() const { return fullPower_; }
    WorkspaceHelpButton* fullPowerHelp() const { return fullPowerHelp_; }
    WorkspaceButton* chooseOutputButton() const { return chooseOutput_; }
    WorkspaceIconButton* resetOutputButton() const { return resetOutput_; }
    ElidedLabel* pathLabel() const { return path_; }
    QWidget* extremeNote() const { return extremeNote_; }
    QLabel* opaqueNote() const { return opaqueNote_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    VantoQueue& queue_;
    std::function<void()> confirmReplacement_;
    FormatQualityRow* row_;
    ExportFormatPicker* formats_;
    WorkspacePicker<ExportQuality>* quality_;
    WorkspaceHelpButton* qualityHelp_;
    QWidget* extremeNote_;
    QLabel* opaqueNote_;
    WorkspaceButton* chooseOutput_;
    WorkspaceIconButton* resetOutput_;
    ElidedLabel* path_;
    WorkspaceSwitch* replace_;
    WorkspaceHelpButton* replaceHelp_;
    WorkspaceSwitch* fullPower_;
    WorkspaceHelpButton* fullPowerHelp_;
};

}  // namespace quorvane

#endif
