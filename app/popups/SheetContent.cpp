#include "SheetContent.h"

#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>

#include "EagleUpdatePanel.h"
#include "KitPainting.h"
#include "TextInk.h"
#include "VantoQueue.h"
#include "WorkspaceMessagePanel.h"
#include "WorkspacePanelHeader.h"

namespace quorvane {

namespace {

// The comparison preview's place until the preview sheet is built: its header
// with the image's name.
QWidget* previewSheet(const WorkspaceSheet& sheet, std::function<void()> close) {
    auto* content = new QWidget;
    content->setFixedWidth(560);
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(24, 16, 24, 24);
    layout->setSpacing(16);
    layout->addWidget(
        new WorkspacePanelHeader(QStringLiteral("图像预览"), true, std::nullopt, std::move(close)));
    const std::string& source = *sheet.previewSource();
    auto* name = new QLabel(QString::fromStdString(source.substr(source.find_last_of('/') + 1)));
    name->setFont(KitPainting::systemFont(13));
    useSecondaryInk(name);
    layout->addWidget(name);
    return content;
}

// The history's place until the history sheet is built: its header and the
// titles of the past batches, newest first.
QWidget* historySheet(VantoQueue& queue, std::function<void()> close) {
    auto* content = new QWidget;
    content->setFixedWidth(480);
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(24, 16, 24, 24);
    layout->setSpacing(16);
    layout->addWidget(
        new WorkspacePanelHeader(QStringLiteral("历史记录"), false, std::nullopt, std::move(close)));
    if (queue.history().empty()) {
        auto* empty = new QLabel(QStringLiteral("暂无压缩任务"));
        empty->setFont(KitPainting::systemFont(13));
        useSecondaryInk(empty);
        layout->addWidget(empty, 0, Qt::AlignCenter);
    }
    for (const CompressionReport& report : queue.history()) {
        auto* line = new QLabel(report.title() + QStringLiteral(" · ") + report.summaryText());
        line->setFont(KitPainting::systemFont(13));
        line->setWordWrap(true);
        layout->addWidget(line);
    }
    return content;
}

}  // namespace

CompressionReport SheetContent::shownReport(const CompressionReport& report, const VantoQueue& queue) {
    const std::vector<CompressionReport>& history = queue.history();
    const auto stored = std::find_if(history.begin(), history.end(),
                                     [&](const CompressionReport& r) { return r.id == report.id; });
    return stored != history.end() ? *stored : report;
}

QWidget* SheetContent::reportSheet(const CompressionReport& report, VantoQueue& queue,
                                   std::function<void()> close) {
    const CompressionReport shown = shownReport(report, queue);
    return new WorkspaceMessagePanel(UpdateNotice(shown.title(), shown.summaryText()), std::move(close));
}

QWidget* SheetContent::make(const WorkspaceSheet& sheet, VantoQueue& queue, WorkspaceModels,
                            std::function<void()> close) {
    switch (sheet.kind()) {
        case WorkspaceSheet::Kind::preview:
            return previewSheet(sheet, std::move(close));
        case WorkspaceSheet::Kind::report:
            return reportSheet(*sheet.reportValue(), queue, std::move(close));
        case WorkspaceSheet::Kind::update:
            return new WorkspaceMessagePanel(*sheet.notice(), std::move(close));
        case WorkspaceSheet::Kind::eagleUpdate:
            return new EagleUpdatePanel(*sheet.eagleRelease(), std::move(close));
        case WorkspaceSheet::Kind::confirmReplacement:
            return new WorkspaceMessagePanel(
                UpdateNotice(QString::fromUtf8(replacementTitle), QString::fromUtf8(replacementMessage)),
                std::move(close), QString::fromUtf8(replacementConfirm),
                [target = &queue] { target->setReplacesOriginals(true); });
        case WorkspaceSheet::Kind::history:
            return historySheet(queue, std::move(close));
    }
    return nullptr;
}

}  // namespace quorvane
