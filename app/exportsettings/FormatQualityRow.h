// The export settings' row of the format menu and the quality picker, in a wide
// or a narrow arrangement by the width it is given.
#ifndef QUORVANE_FORMAT_QUALITY_ROW_H
#define QUORVANE_FORMAT_QUALITY_ROW_H

#include <QWidget>

namespace quorvane {

// Wide (when it fits): "格式" and the menu side by side (8 apart), at least 10
// points of space, then "质量" and the picker with its help button (6 apart, the
// help 3 after the picker), all centred on one line. Narrow (otherwise): each
// label above its control (4 apart), the format group leading, the quality group
// trailing-aligned at the trailing edge, both at the top, at least 4 apart. Each
// group keeps its natural width; the children are laid out by hand.
class FormatQualityRow : public QWidget {
    Q_OBJECT
  public:
    enum class Arrangement { Wide, Narrow };

    static constexpr int kWideLabelSpacing = 8;
    static constexpr int kWideGroupGap = 10;
    static constexpr int kWideQualitySpacing = 6;
    static constexpr int kHelpSpacing = 3;
    static constexpr int kNarrowLabelSpacing = 4;
    static constexpr int kNarrowGroupGap = 4;

    FormatQualityRow(QWidget* formatLabel, QWidget* formatMenu, QWidget* qualityLabel, QWidget* qualityPicker,
                     QWidget* qualityHelp, QWidget* parent = nullptr);

    // The arrangement at a width: wide when its natural width fits.
    Arrangement arrangementFor(int width) const;
    Arrangement arrangement() const { return arrangementFor(width()); }
    int wideWidth() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;

  private:
    void place();
    int pickerRowWidth() const;
    int pickerRowHeight() const;

    QWidget* formatLabel_;
    QWidget* formatMenu_;
    QWidget* qualityLabel_;
    QWidget* qualityPicker_;
    QWidget* qualityHelp_;
};

}  // namespace quorvane

#endif
