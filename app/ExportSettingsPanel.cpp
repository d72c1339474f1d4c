/*
 * Builds the export settings form over a VantoQueue and keeps no setting of its own: pickers,
 * buttons and switches write to the queue, and refresh() reads the queue back into the widgets.
 * The queue's change signals lead to the same refresh(), so a change made elsewhere shows here
 * too. The queue is held by reference and must outlive the panel.
 */
#include "ExportSettingsPanel.h"

#include <QDir>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include "ExportFormatPicker.h"
#include "TextInk.h"
#include "VantoQueue.h"
#include "WorkspaceButton.h"
#include "WorkspaceModel.h"
#include "WorkspaceSwitch.h"
#include "AccessibilityPreferences.h"
#include "PanelMaterial.h"
#include "WorkspaceTheme.h"

namespace quorvane {

namespace {

// The label starts without a parent; the layout it is added to hands it to the panel, which then
// owns it. A label that is never placed would leak.
QLabel* secondaryLabel(const QString& text, int pixelSize = 12) {
    auto* label = new QLabel(text);
    QFont font = label->font();
    font.setPixelSize(pixelSize);
    label->setFont(font);
    useSecondaryInk(label);
    return label;
}

}  // namespace

ExportSettingsPanel::ExportSettingsPanel(VantoQueue& queue, QWidget* parent)
    : QWidget(parent), queue_(queue) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 12, 16, 12);
    layout->setSpacing(10);

    auto* title = new QLabel(QStringLiteral("导出设置"));
    QFont titleFont = title->font();
    titleFont.setPixelSize(15);
    titleFont.setWeight(QFont::DemiBold);
    title->setFont(titleFont);
    layout->addWidget(title);

    // The picker gets functions instead of values, so a read asks the queue at that moment. They
    // capture this, which holds because the picker becomes a child of the panel and dies with it.
    formats_ = new ExportFormatPicker(
        KitBinding<ExportFormatChoice::Selection>{
            [this] { return queue_.selectedFormats(); },
            [this](const ExportFormatChoice::Selection& s) { queue_.setFormats(s); }},
        [this] { return queue_.usesOriginalFormat(); }, [this] { queue_.useOriginalFormat(); });
    quality_ = new WorkspacePicker<ExportQuality>(
        QStringLiteral("质量"),
        KitBinding<ExportQuality>{[this] { return queue_.quality(); },
                                  [this](const ExportQuality& q) { queue_.setQuality(q); }},
        {ExportQuality::lossless, ExportQuality::balanced, ExportQuality::extreme}, 86.0,
        [](const ExportQuality& q) {
            // A string_view need not end in a null character, so its length is passed along with
            // the pointer.
            const std::string_view t = quorvane::title(q);
            return QString::fromUtf8(t.data(), static_cast<qsizetype>(t.size()));
        },
        ExportQuality::balanced);
    auto* pickers = new QHBoxLayout;
    pickers->setSpacing(8);
    pickers->addWidget(secondaryLabel(QStringLiteral("格式")));
    pickers->addWidget(formats_);
    pickers->addSpacing(10);
    pickers->addStretch(1);
    pickers->addWidget(secondaryLabel(QStringLiteral("质量")));
    pickers->addWidget(quality_);
    layout->addLayout(pickers);

    extremeNote_ = secondaryLabel(QStringLiteral("可能缩小像素尺寸"), 11);
    extremeNote_->setAlignment(Qt::AlignRight);
    layout->addWidget(extremeNote_);
    opaqueNote_ = secondaryLabel(QStringLiteral("无透明通道的图片转 PNG 或 WebP，体积不一定会变小。"), 11);
    opaqueNote_->setWordWrap(true);
    layout->addWidget(opaqueNote_);

    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(7);
    auto* outputRow = new QHBoxLayout;
    outputRow->setSpacing(6);
    chooseOutput_ = new WorkspaceButton(QStringLiteral("选择输出位置…"), WorkspaceButtonStyle::Kind::Neutral);
    resetOutput_ = new WorkspaceButton(QStringLiteral("↺"), WorkspaceButtonStyle::Kind::Quiet);
    resetOutput_->setToolTip(QStringLiteral("恢复默认输出位置"));
    resetOutput_->setAccessibleName(QStringLiteral("恢复默认输出位置"));
    outputRow->addWidget(secondaryLabel(QStringLiteral("输出")));
    outputRow->addWidget(chooseOutput_);
    outputRow->addWidget(resetOutput_);
    outputRow->addStretch(1);
    path_ = secondaryLabel(QString());
    path_->setMinimumWidth(40);
    // Ignored lets the layout disregard the width of the text. A long path therefore cannot widen
    // the panel; the label takes what the column gives it, down to the minimum of 40.
    path_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);

    replace_ = new WorkspaceSwitch(QStringLiteral("压缩后替换原文件"), WorkspaceSwitchStyle(false, false));
    fullPower_ = new WorkspaceSwitch(QStringLiteral("全功率"), WorkspaceSwitchStyle(false, false));
    replace_->setToolTip(QStringLiteral("保留图片原格式。只压小了一点时，会先问你。"));
    fullPower_->setToolTip(
        QStringLiteral("开启后可提高批量压缩速度，会占用更多系统资源，可能使其他应用变慢、增加耗电和发热。画"
                       "质和体积目标保持不变。"));
    auto* replaceText = new QLabel(QStringLiteral("压缩后替换原文件"));
    auto* fullPowerText = new QLabel(QStringLiteral("全功率"));
    grid->addLayout(outputRow, 0, 0);
    grid->addWidget(replaceText, 0, 1, Qt::AlignRight);
    grid->addWidget(replace_, 0, 2);
    grid->addWidget(path_, 1, 0);
    grid->addWidget(fullPowerText, 1, 1, Qt::AlignRight);
    grid->addWidget(fullPower_, 1, 2);
    grid->setColumnStretch(0, 1);
    layout->addLayout(grid);
    layout->addStretch(1);

    connect(chooseOutput_, &QAbstractButton::clicked, this, [this] { queue_.presentOutputPanel(); });
    connect(resetOutput_, &QAbstractButton::clicked, this, [this] { queue_.setOutput(std::nullopt); });
    // Uses clicked and not toggled: setChecked() does not emit clicked, so refresh() can write the
    // switch without coming back here and setting the queue again.
    connect(replace_, &QAbstractButton::clicked, this, [this](bool checked) {
        if (!checked) {
            queue_.setReplacesOriginals(false);
        } else if (!queue_.replacesOriginals()) {
            // Only the confirmation turns it on.
            replace_->setChecked(false);
            // The switch is already back to off when this goes out. A handler may turn the setting
            // on at once or after a dialog; in both cases the switch ends up showing what the
            // queue says, here through the refresh() below or later through
            // replacesOriginalsChanged.
            emit replacementConfirmationRequested();
        }
        // The button has flipped itself before clicked arrives, so its state is read from the
        // queue again in case the queue kept its old value.
        refresh();
    });
    connect(fullPower_, &QAbstractButton::clicked, this, [this](bool checked) {
        queue_.setFullPower(checked);
        refresh();
    });

    // The braces form one initializer list, so the signals in it must all have the same signature.
    // One with other parameters needs its own connect().
    for (auto signal :
         {&VantoQueue::selectedFormatsChanged, &VantoQueue::usesOriginalFormatChanged,
          &VantoQueue::qualityChanged, &VantoQueue::outputChanged, &VantoQueue::replacesOriginalsChanged,
          &VantoQueue::fullPowerChanged, &VantoQueue::derivedStateChanged}) {
        connect(&queue_, signal, this, &ExportSettingsPanel::refresh);
    }
    // The notes, the path line and the switches have no proper state until this first call; the
    // signals only report later changes.
    refresh();
}

// Safe to repeat at any time, since it only copies queue state into widgets. A new setting needs a
// line here and, if it can change elsewhere, its signal in the constructor's list.
void ExportSettingsPanel::refresh() {
    const bool working = queue_.isWorking();
    formats_->refresh();
    quality_->refresh();
    formats_->setEnabled(!working);
    quality_->setEnabled(!working);
    chooseOutput_->setEnabled(!working);
    resetOutput_->setEnabled(!working);
    fullPower_->setEnabled(!working);
    extremeNote_->setVisible(queue_.quality() == ExportQuality::extreme);
    opaqueNote_->setVisible(queue_.showsOpaqueSourceWarning());
    // The reset button exists only while a folder has been chosen. Clicking it stores nullopt, and
    // the next refresh hides it again.
    resetOutput_->setVisible(queue_.output().has_value());
    const PathLine line = pathLine(queue_.output(), QDir::homePath());
    path_->setText(line.text);
    path_->setToolTip(line.tooltip);
    replace_->setChecked(queue_.replacesOriginals());
    fullPower_->setChecked(queue_.fullPower());
}

void ExportSettingsPanel::paintEvent(QPaintEvent*) {
    // The kit's panel look: continuous corners, panel fill and hairline border.
    QPainter painter(this);
    PanelMaterial::paint(painter, QRectF(rect()), WorkspaceTheme::panelFill(),
                         AccessibilityPreferences::shared().reduceTransparency());
}

}  // namespace quorvane
