// The thumbnail of a file, or of a page of a PDF or AI document: its picture,
// scaled to fit and centred, or a placeholder icon until the picture is there.
#ifndef QUORVANE_VANTO_IMAGE_H
#define QUORVANE_VANTO_IMAGE_H

#include <QImage>
#include <QWidget>
#include <cstdint>
#include <optional>

#include "ThumbnailLoader.h"
#include "ThumbnailRequest.h"

namespace quorvane {

// Takes all the space it is given. The picture is loaded through a
// ThumbnailLoader when the view is first drawn (so a row scrolled out of sight
// costs nothing), drawn with smooth scaling, fitted into the view keeping its
// aspect ratio; without it the template icon "photo" at 16 points in secondary
// text at 60 % opacity. A new load key (file, page or print mode) or a new
// identity clears the picture at once and loads again. Hidden from accessibility:
// its callers name the control around it. Main thread only.
class VantoImage : public QWidget, public ThumbnailClient {
    Q_OBJECT
  public:
    static constexpr double kPlaceholderSize = 16;
    static constexpr double kPlaceholderOpacity = 0.6;

    explicit VantoImage(ThumbnailLoader& loader = ThumbnailLoader::shared(), QWidget* parent = nullptr);
    ~VantoImage() override;

    // What to show. `identity` is the caller's own part of the view's identity
    // (the size of an output written over the original): a change reloads the
    // picture although the request is the same.
    void setSource(const ThumbnailRequest& request, std::optional<int64_t> identity = std::nullopt);
    const ThumbnailRequest& source() const { return request_; }
    bool hasSource() const { return hasSource_; }

    // Clips the picture to a rounded frame of this radius (0: none).
    void setCornerRadius(double radius) {
        cornerRadius_ = radius;
        update();
    }

    // The loaded picture; null while loading, after a failed load and at first.
    const QImage& image() const { return image_; }
    bool isLoading() const { return requested_; }

    // The rectangle of an image of `imageSize` fitted into `bounds` keeping its
    // aspect ratio, centred.
    static QRectF aspectFit(const QSizeF& imageSize, const QRectF& bounds);

    // ThumbnailClient
    bool wantsThumbnail() const override;
    void thumbnailLoaded(const ThumbnailRequest& request, const QImage& image) override;
    void thumbnailDropped(const ThumbnailRequest& request) override;

  signals:
    void imageChanged();

  protected:
    void paintEvent(QPaintEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    ThumbnailLoader& loader_;
    ThumbnailRequest request_;
    std::optional<int64_t> identity_;
    bool hasSource_ = false;
    bool requested_ = false;
    // The picture was loaded (or failed) for the current source.
    bool done_ = false;
    double cornerRadius_ = 0;
    QImage image_;
};

}  // namespace quorvane

#endif
