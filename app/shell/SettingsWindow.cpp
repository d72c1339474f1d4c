#include "SettingsWindow.h"

#include <QResizeEvent>
#include <QVBoxLayout>

#include "AppearanceSetting.h"
#include "AppearanceSettings.h"
#include "GlassBackdrop.h"
#include "GlassSettings.h"
#include "WindowPresentation.h"

namespace quorvane {

SettingsWindow::SettingsWindow(SettingsStore& store, std::function<void()> restoreDefaults, QWidget* parent)
    : QWidget(parent,
              Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint) {
    setWindowTitle(title());
    setAccessibleName(title());
    setAttribute(Qt::WA_QuitOnClose, false);
    // The backdrop lies behind the content as its sibling (a parent that takes no
    // mouse events would pass that on to the controls) and follows the window's size.
    backdrop_ = new GlassBackdrop(GlassSettings::shared(), this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    content_ = new AppearanceSettings(AppearanceSetting::shared(), GlassSettings::shared(), store,
                                      std::move(restoreDefaults));
    layout->addWidget(content_);
    backdrop_->lower();
}

void SettingsWindow::present(QWidget* over) {
    presentWindow(*this, over, placed_);
}

void SettingsWindow::resizeEvent(QResizeEvent* event) {
    backdrop_->setGeometry(rect());
    QWidget::resizeEvent(event);
}

}  // namespace quorvane
