// What each pop-up of the main window shows.
#ifndef QUORVANE_SHEET_CONTENT_H
#define QUORVANE_SHEET_CONTENT_H

#include <QString>

#include <functional>

#include "CompressionReport.h"
#include "WorkspaceModels.h"
#include "WorkspaceSheet.h"

class QWidget;

namespace quorvane {

class VantoQueue;

struct SheetContent {
    static constexpr const char* replacementTitle = "开启压缩后替换原文件？";
    static constexpr const char* replacementMessage =
        "开启后将无法使用压缩前后对比。替换成功后会覆盖原文件，Torvik无法撤销。重要文件建议先备份。";
    static constexpr const char* replacementConfirm = "确认开启";

    // The content of a pop-up; `close` is the panel host's close action.
    //   preview              the comparison preview of the image
    //   report               the result sheet (reportSheet)
    //   update               the notice in a message panel, one button "知道了"
    //   eagleUpdate          the Eagle plug-in's update panel
    //   confirmReplacement   "开启压缩后替换原文件？" with "取消" and "确认开启",
    //                        whose action turns the queue's replace setting on
    //   history              the list of past batches
    static QWidget* make(const WorkspaceSheet& sheet, VantoQueue& queue, WorkspaceModels models,
                         std::function<void()> close);

    // The result sheet of a report the queue handed over: the history's entry of
    // the same id when there is one (it holds what happened since), else the
    // report itself.
    static QWidget* reportSheet(const CompressionReport& report, VantoQueue& queue,
                                std::function<void()> close);
    // The report the result sheet shows for `report`.
    static CompressionReport shownReport(const CompressionReport& report, const VantoQueue& queue);
};

}  // namespace quorvane

#endif
