// The About window "关于Torvik-图片压缩": the application's icon, name and version,
// the credit line and three rows on tools, frameworks and supported systems. A
// titled, closable window of fixed size; Product::showAbout makes and keeps the
// one instance (closing it only hides it).
#ifndef QUORVANE_ABOUT_WINDOW_H
#define QUORVANE_ABOUT_WINDOW_H

#include <QString>
#include <QWidget>

#include <utility>
#include <vector>

class QLabel;

namespace quorvane {

class AboutWindow : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kWidth = 342;

    struct Row {
        QString heading;
        QString text;
    };
    // The three rows, in order.
    static const std::vector<Row>& rows();
    static QString title();

    explicit AboutWindow(const QString& versionLine, QWidget* parent = nullptr);

    QLabel* versionLabel() const { return version_; }

  protected:
    void changeEvent(QEvent* event) override;

  private:
    void restyle();
    QLabel* version_;
};

}  // namespace quorvane

#endif
