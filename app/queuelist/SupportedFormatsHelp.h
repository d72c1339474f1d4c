// The content of the queue list's "支持的图片格式" help: what the program reads,
// 290 points wide, padded by 18, lines 10 apart in 12-point text.
#ifndef QUORVANE_SUPPORTED_FORMATS_HELP_H
#define QUORVANE_SUPPORTED_FORMATS_HELP_H

#include <QStringList>
#include <QWidget>

namespace quorvane {

class SupportedFormatsHelp : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kWidth = 290;
    static constexpr int kPadding = 18;

    // The heading, the two plain lines and the line in secondary text.
    static QString title() { return QStringLiteral("支持的图片格式"); }
    static QStringList lines();

    explicit SupportedFormatsHelp(QWidget* parent = nullptr);
};

}  // namespace quorvane

#endif
