// The thumbnail slot of a queue row, standing in for the loaded picture: the
// "photo" icon at 16 points in secondary text at 60 %, centred. It keeps what a
// thumbnail is made from (the file, and the size of an output written over it),
// so that a picture loader can take its place without the row changing.
#ifndef QUORVANE_THUMBNAIL_PLACEHOLDER_H
#define QUORVANE_THUMBNAIL_PLACEHOLDER_H

#include <QWidget>

#include <cstdint>
#include <optional>
#include <string>

namespace quorvane {

class ThumbnailPlaceholder : public QWidget {
    Q_OBJECT
  public:
    // The row's thumbnail frame and the pixel limit rows load pictures at.
    static constexpr int kWidth = 28;
    static constexpr int kHeight = 34;
    static constexpr int kPixelLimit = 100;
    static constexpr double kIconSize = 16;
    static constexpr double kIconOpacity = 0.6;

    explicit ThumbnailPlaceholder(QWidget* parent = nullptr);

    // The file shown and the identity beside it (see QueueRow::thumbnailBytes).
    void setImage(const std::string& source, std::optional<int64_t> identity);
    const std::string& source() const { return source_; }
    const std::optional<int64_t>& identity() const { return identity_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    std::string source_;
    std::optional<int64_t> identity_;
};

}  // namespace quorvane

#endif
