// The history sheet: every batch report the queue keeps, newest first, as a column
// of collapsible rows.
#ifndef QV_PREVIEW_COMPRESSIONHISTORYSHEET_H
#define QV_PREVIEW_COMPRESSIONHISTORYSHEET_H

#include <QWidget>

#include <functional>

class QLabel;

namespace quorvane {

class FadingScrollView;
class HistoryExpansion;
class HistoryRowColumn;
class InkLabel;
class VantoQueue;
class WorkspacePanelHeader;

// 480 by 420 points with 24 of padding; top to bottom, 16 apart: the panel header
// "历史记录" (default title style, no maximize), the queue's history warning in the
// caption font and the warning colour (only when there is one), and either
// "暂无压缩任务" centred in the space left or a fading scroll view holding the
// rows (HistoryRowColumn). Follows every change of the queue's history and
// warning; the rows' expansion is the sheet's own and starts empty. The sheet only
// reads the queue and calls `close` from its header. Main thread only.
class CompressionHistorySheet : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kWidth = 480;
    static constexpr int kHeight = 420;
    static constexpr double kCaptionSize = 11;

    CompressionHistorySheet(VantoQueue& queue, std::function<void()> close, QWidget* parent = nullptr);

    WorkspacePanelHeader* header() const { return header_; }
    InkLabel* warningLabel() const { return warning_; }
    InkLabel* emptyLabel() const { return empty_; }
    FadingScrollView* scrollView() const { return scroll_; }
    HistoryRowColumn* column() const { return column_; }
    HistoryExpansion& expansion() const { return *expansion_; }

  private:
    void refresh();

    VantoQueue& queue_;
    HistoryExpansion* expansion_;
    WorkspacePanelHeader* header_;
    InkLabel* warning_;
    InkLabel* empty_;
    FadingScrollView* scroll_;
    HistoryRowColumn* column_;
};

}  // namespace quorvane

#endif
