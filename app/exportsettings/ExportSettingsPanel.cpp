/*
 * Builds the export settings form and keeps it in step with the queue. The constructor creates the
 * controls, lays them out and connects them; user actions call the queue's setters, and the
 * queue's change signals lead to refresh. refresh reads everything again from the queue, so the
 * panel holds no setting of its own and a control can't drift from the model for long. Replacing
 * originals is the exception to the direct path: switching it on only calls the confirmation
 * callback.
 */
#include "ExportSettingsPanel.h"

#include <QDir>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include "AccessibilityPreferences.h"
#include "AppearanceContext.h"
#include "DesignIcon.h"
#include "ElidedLabel.h"
#include "ExportFormatPicker.h"
#include "FormatQualityRow.h"
#include "KitAccessibility.h"
#include "KitPainting.h"
#include "PanelMaterial.h"
#include "PathLine.h"
#include "QualityHelpTable.h"
#include "TextInk.h"
#include "VantoQueue.h"
#include "WorkspaceButton.h"
#include "WorkspaceHelpButton.h"
#include "WorkspaceIconButton.h"
#include "WorkspaceSwitch.h"
#include "WorkspaceTheme.h"

namespace quorvane {

namespace {

QLabel* secondaryLabel(const QString& text, double size = 12) {
    auto* label = new QLabel(text);
    label->setFont(KitPainting::systemFont(size));
    useSecondaryInk(label);
    return label;
}

// A grid label beside its switch: the switch carries the same text for
// accessibility, so the label is passed over.
QLabel* switchText(const QString& text) {
    auto* label = new QLabel(text);
    label->setFont(KitPainting::systemFont(12));
    KitAccessibility::setDecorative(label);
    return label;
}

// The help text of a switch: 12 points, 246 wide, padded by 12, wrapped.
QWidget* switchHelp(const char* text) {
    // Returned without a parent, so whoever calls this has to take the widget over.
    auto* holder = new QWidget;
    auto* layout = new QVBoxLayout(holder);
    layout->setContentsMargins(12, 12, 12, 12);
    auto* label = new QLabel(QString::fromUtf8(text));
    label->setTextFormat(Qt::PlainText);
    label->setFont(KitPainting::systemFont(12));
    label->setWordWrap(true);
    // A wrapped label's height depends on its width; fixing the width gives the help text a
    // definite height.
    label->setFixedWidth(ExportSettingsPanel::kSwitchHelpWidth);
    layout->addWidget(label);
    return holder;
}

}  // namespace

// The queue is kept by reference and used by the lambdas and refresh, so it must outlive the
// panel. An empty confirmReplacement is accepted: the switch then simply goes back to off.
ExportSettingsPanel::ExportSettingsPanel(VantoQueue& queue, std::function<void()> confirmReplacement,
                                         QWidget* parent)
    : QWidget(parent), queue_(queue), confirmReplacement_(std::move(confirmReplacement)) {
    KitAccessibility::setRole(this, QAccessible::Grouping);
    setAccessibleName(QStringLiteral("导出设置"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 12, 16, 12);
    layout->setSpacing(12);

    auto* title = new QLabel(QStringLiteral("导出设置"));
    title->setFont(KitPainting::systemFont(15, QFont::DemiBold));
    layout->addWidget(title);

    // The format and quality row with its notes, 5 apart.
    auto* pickers = new QVBoxLayout;
    pickers->setSpacing(5);
    // The binding and the two callbacks go to the queue each time they are called, so the picker
    // is given access to the current selection rather than a copy taken at construction.
    formats_ = new ExportFormatPicker(
        KitBinding<ExportFormatChoice::Selection>{
            [this] { return queue_.selectedFormats(); },
            [this](const ExportFormatChoice::Selection& s) { queue_.setFormats(s); }},
        [this] { return queue_.usesOriginalFormat(); }, [this] { queue_.useOriginalFormat(); });
    quality_ = new WorkspacePicker<ExportQuality>(
        QStringLiteral("质量"),
        KitBinding<ExportQuality>{[this] { return queue_.quality(); },
                                  [this](const ExportQuality& q) { queue_.setQuality(q); }},
        {allExportQualities.begin(), allExportQualities.end()}, 86.0,
        [](const ExportQuality& q) {
            // The qualifier is needed because the local QLabel named title hides the function. The
            // view carries its own length and need not end in a null character, so the size is
            // passed along.
            const std::string_view t = quorvane::title(q);
            return QString::fromUtf8(t.data(), static_cast<qsizetype>(t.size()));
        },
        ExportQuality::balanced);
    // Takes a function that builds the table, not a finished table, so none is made here.
    qualityHelp_ = new WorkspaceHelpButton(QStringLiteral("压缩质量说明"), [] {
        return new QualityHelpTable({allOutputFormats.begin(), allOutputFormats.end()},
                                    kQualityHelpColumnWidth);
    });
    QLabel* formatLabel = secondaryLabel(QStringLiteral("格式"));
    QLabel* qualityLabel = secondaryLabel(QStringLiteral("质量"));
    // The quality picker is built with the same text as its label, so reading the label as well
    // would repeat it.
    KitAccessibility::setDecorative(formatLabel);
    KitAccessibility::setDecorative(qualityLabel);
    row_ = new FormatQualityRow(formatLabel, formats_, qualityLabel, quality_, qualityHelp_);
    pickers->addWidget(row_);

    // Icon and text share one container, so refresh shows or hides them together with a single
    // call.
    extremeNote_ = new QWidget;
    auto* extreme = new QHBoxLayout(extremeNote_);
    extreme->setContentsMargins(0, 0, 25, 0);
    extreme->setSpacing(4);
    // The stretch comes first and takes the spare width, pushing the note to the right.
    extreme->addStretch(1);
    extreme->addWidget(new DesignIcon(QStringLiteral("warning"), 14, false));
    QLabel* extremeText = secondaryLabel(QStringLiteral("可能缩小像素尺寸"), 11);
    extreme->addWidget(extremeText);
    pickers->addWidget(extremeNote_);
    opaqueNote_ = secondaryLabel(QStringLiteral("无透明通道的图片转 PNG 或 WebP，体积不一定会变小。"), 11);
    opaqueNote_->setWordWrap(true);
    pickers->addWidget(opaqueNote_);
    layout->addLayout(pickers);

    // The grid: output row and path line beside the two switches.
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(7);
    auto* outputRow = new QHBoxLayout;
    outputRow->setSpacing(6);
    chooseOutput_ = new WorkspaceButton(QStringLiteral("选择输出位置…"), WorkspaceButtonStyle::Kind::Neutral);
    chooseOutput_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    resetOutput_ =
        new WorkspaceIconButton(QStringLiteral("reset-output"), 14, QStringLiteral("恢复默认输出位置"),
                                WorkspaceButtonStyle::Kind::Quiet);
    outputRow->addWidget(secondaryLabel(QStringLiteral("输出")));
    outputRow->addWidget(chooseOutput_);
    outputRow->addWidget(resetOutput_);
    outputRow->addStretch(1);

    auto* pathRow = new QHBoxLayout;
    pathRow->setSpacing(6);
    auto* folder = new DesignIcon(QStringLiteral("folder"), 14, true);
    folder->setColor(WorkspaceTheme::secondaryText());
    pathRow->addWidget(folder);
    path_ = new ElidedLabel(QString(), Qt::ElideMiddle);
    path_->setFont(KitPainting::systemFont(12));
    path_->setTextFormat(Qt::PlainText);
    // Ignored keeps a long path from asking for more width: the label takes what the row has left
    // and elides the middle, so both ends of the path stay readable.
    path_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    useSecondaryInk(path_);
    pathRow->addWidget(path_, 1);

    replace_ = new WorkspaceSwitch(QStringLiteral("压缩后替换原文件"), WorkspaceSwitchStyle(false, false));
    fullPower_ = new WorkspaceSwitch(QStringLiteral("全功率"), WorkspaceSwitchStyle(false, false));
    replace_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    fullPower_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    replaceHelp_ = new WorkspaceHelpButton(QStringLiteral("压缩后替换原文件说明"),
                                           [] { return switchHelp(replaceHelpText); });
    fullPowerHelp_ =
        new WorkspaceHelpButton(QStringLiteral("全功率说明"), [] { return switchHelp(fullPowerHelpText); });

    grid->addLayout(outputRow, 0, 0);
    grid->addWidget(switchText(QStringLiteral("压缩后替换原文件")), 0, 1, Qt::AlignRight | Qt::AlignVCenter);
    grid->addWidget(replace_, 0, 2);
    grid->addWidget(replaceHelp_, 0, 3);
    grid->addLayout(pathRow, 1, 0);
    grid->addWidget(switchText(QStringLiteral("全功率")), 1, 1, Qt::AlignRight | Qt::AlignVCenter);
    grid->addWidget(fullPower_, 1, 2);
    grid->addWidget(fullPowerHelp_, 1, 3);
    // The first column takes all the spare width, so the switch texts, switches and help buttons
    // stay together at the right while the path line grows.
    grid->setColumnStretch(0, 1);
    layout->addLayout(grid);

    connect(chooseOutput_, &QAbstractButton::clicked, this, [this] { queue_.presentOutputPanel(); });
    connect(resetOutput_, &QAbstractButton::clicked, this, [this] { queue_.setOutput(std::nullopt); });
    // clicked comes from a click and not from setChecked, so refresh can set the switch without
    // starting this handler again. The button has already flipped when it arrives, so checked is
    // the state being asked for.
    connect(replace_, &QAbstractButton::clicked, this, [this](bool checked) {
        if (!checked) {
            queue_.setReplacesOriginals(false);
        } else if (!queue_.replacesOriginals()) {
            // Only the confirmation turns it on: the switch stays off meanwhile.
            replace_->setChecked(false);
            // The callback may return before the user has answered; the queue's change signal
            // brings the switch up to date later.
            if (confirmReplacement_) confirmReplacement_();
        }
        // Sets the switch to what the queue now holds, including the case where the callback
        // turned the setting on before returning.
        refresh();
    });
    connect(fullPower_, &QAbstractButton::clicked, this, [this](bool checked) {
        queue_.setFullPower(checked);
        // Reads the value back, so the switch shows what the queue holds and not merely what was
        // clicked.
        refresh();
    });

    // A braced list needs elements of one type, so a signal added here must have the same
    // signature as the others. Several signals for one change just run refresh again, which is
    // harmless because it only copies state into the controls.
    for (auto signal :
         {&VantoQueue::selectedFormatsChanged, &VantoQueue::usesOriginalFormatChanged,
          &VantoQueue::qualityChanged, &VantoQueue::outputChanged, &VantoQueue::replacesOriginalsChanged,
          &VantoQueue::fullPowerChanged, &VantoQueue::derivedStateChanged}) {
        connect(&queue_, signal, this, &ExportSettingsPanel::refresh);
    }
    // The panel's fill is read from the theme while painting, so a repaint picks it up; the
    // labels' ink has to be reapplied separately.
    connect(&AppearanceContext::shared(), &AppearanceContext::changed, this, [this] {
        restyleInk(this);
        update();
    });
    // Must come after the layouts are attached. They make the notes and the reset button children
    // of the panel; setVisible(true) on a widget still without a parent would open it as a window
    // of its own.
    refresh();
}

// Safe to call at any time after construction and in any number: it reads the queue and writes to
// the controls, never the other way round.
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
    // With no output chosen there is nothing to reset, so the button is hidden, not just disabled.
    resetOutput_->setVisible(queue_.output().has_value());
    // Also called when no output is set; PathLine then supplies the text for that case, with the
    // home folder passed in for its use.
    const PathLine line = PathLine::of(queue_.output(), QDir::homePath());
    path_->setText(line.text);
    path_->setToolTip(line.tooltip);
    // The replace switch is updated here but left out of the disabling above, so it can still be
    // used while the queue works.
    replace_->setChecked(queue_.replacesOriginals());
    fullPower_->setChecked(queue_.fullPower());
}

void ExportSettingsPanel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // Reads the transparency preference at each paint, so a repaint is enough to apply a change.
    PanelMaterial::paint(painter, QRectF(rect()), WorkspaceTheme::raisedPanelFill(),
                         AccessibilityPreferences::shared().reduceTransparency());
}

}  // namespace quorvane
