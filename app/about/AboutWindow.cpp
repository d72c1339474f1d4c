/*
 * Builds the About window once, in its constructor, as one column: a header with the icon, name
 * and version, then the credits made from rows(). The helpers text() and stack() give labels and
 * layouts a common form. Colours are kept apart from this: restyle() sets them at the end of
 * construction and again on each change signalled by the shared AppearanceContext.
 */
#include "AboutWindow.h"

#include <QApplication>
#include <QEvent>
#include <QIcon>
#include <QLabel>
#include <QVBoxLayout>

#include "AppearanceContext.h"
#include "PlatformTexts.h"
#include "Product.h"
#include "TextInk.h"
#include "WorkspaceTheme.h"

namespace quorvane {

namespace {

constexpr int kSideInset = 24;
constexpr int kTopInset = 24;
constexpr int kBottomInset = 26;
constexpr int kIconSize = 64;

// The label comes back without a parent, so the caller has to put it in a layout, which hands it
// to the widget that owns the layout.
QLabel* text(const QString& content, int pixels, QFont::Weight weight) {
    auto* label = new QLabel(content);
    QFont font = label->font();
    font.setPixelSize(pixels);
    font.setWeight(weight);
    label->setFont(font);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

// Margins are zeroed because a row's holder widget would otherwise take the style's default
// margins on top of the window's own insets.
QVBoxLayout* stack(int spacing) {
    auto* layout = new QVBoxLayout;
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    layout->setAlignment(Qt::AlignHCenter);
    return layout;
}

}  // namespace

const std::vector<AboutWindow::Row>& AboutWindow::rows() {
    // Built on the first call and kept, so the returned reference stays valid.
    static const std::vector<Row> list{
        {QStringLiteral("开发与发布工具"), QStringLiteral("GCC · CMake · Ninja · GoogleTest · Git")},
        {QStringLiteral("应用框架与依赖"), QStringLiteral("Qt 6 Widgets / Qt PDF · libcurl · OpenSSL\n"
                                                          "libpng · libwebp · libjpeg-turbo\n"
                                                          "ExoQuant · zlib · PDFium · qpdf")},
        {QStringLiteral("支持平台"), PlatformTexts::supportedPlatforms()},
    };
    return list;
}

QString AboutWindow::title() {
    return QStringLiteral("关于") + Product::name();
}

AboutWindow::AboutWindow(const QString& versionLine, QWidget* parent)
    : QWidget(parent,
              Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint) {
    setWindowTitle(title());
    setAccessibleName(title());
    // Product keeps a plain pointer to the window and shows it again, so deletion on close would
    // leave that pointer dangling.
    setAttribute(Qt::WA_DeleteOnClose, false);

    auto* outer = new QVBoxLayout(this);
    // Of the 342 width, 24 on each side go to the insets, which leaves 294 for the content.
    outer->setContentsMargins(kSideInset, kTopInset, kSideInset, kBottomInset);
    outer->setSpacing(18);

    auto* header = stack(8);
    auto* icon = new QLabel;
    // The application's icon, drawn for the screen's pixel density.
    const QIcon appIcon(Product::iconResource());
    icon->setPixmap(appIcon.pixmap(QSize(kIconSize, kIconSize), devicePixelRatio()));
    icon->setFixedSize(kIconSize, kIconSize);
    // QIcon may return a smaller pixmap than asked for; scaling still fills the 64 by 64 label.
    icon->setScaledContents(true);
    icon->setAlignment(Qt::AlignCenter);
    header->addWidget(icon, 0, Qt::AlignHCenter);
    header->addWidget(text(Product::name(), 15, QFont::Bold));
    version_ = text(versionLine, 11, QFont::Medium);
    version_->setAccessibleName(versionLine);
    header->addWidget(version_);
    outer->addLayout(header);

    auto* credits = stack(12);
    credits->addWidget(text(QStringLiteral("Powered by Velmo"), 14, QFont::DemiBold));
    for (const Row& row : rows()) {
        auto* holder = new QWidget;
        holder->setObjectName(row.heading);
        holder->setAccessibleName(row.heading);
        auto* rowLayout = stack(3);
        holder->setLayout(rowLayout);
        rowLayout->addWidget(text(row.heading, 11, QFont::DemiBold));
        QLabel* body = text(row.text, 11, QFont::Normal);
        useSecondaryInk(body);
        rowLayout->addWidget(body);
        credits->addWidget(holder);
    }
    outer->addLayout(credits);

    // The content is kWidth wide, the insets included; the height is what the
    // wrapped texts need at that width. The window cannot be resized.
    setFixedWidth(kWidth);
    // Measured once all rows are in the layout, because the height is fixed from here on. When no
    // item's height depends on its width, the size hint is used.
    setFixedHeight(outer->hasHeightForWidth() ? outer->heightForWidth(kWidth) : outer->sizeHint().height());
    connect(&AppearanceContext::shared(), &AppearanceContext::changed, this, &AboutWindow::restyle);
    // The signal reports later changes only, so the first colours are set by hand.
    restyle();
}

void AboutWindow::restyle() {
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, WorkspaceTheme::solidSurface().resolve());
    setPalette(palette);
    setAutoFillBackground(true);
    restyleInk(this);
}

void AboutWindow::changeEvent(QEvent* event) {
    // Only a repaint is requested: restyle() itself causes a PaletteChange through setPalette(),
    // so calling it here would re-enter it.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) update();
    QWidget::changeEvent(event);
}

}  // namespace quorvane
