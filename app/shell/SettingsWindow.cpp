#include "SettingsWindow.h"

#include <QVBoxLayout>

#include "AppearanceSetting.h"
#include "AppearanceSettings.h"
#include "GlassBackdrop.h"
#include "GlassSettings.h"

namespace quorvane {

SettingsWindow::SettingsWindow(SettingsStore& store, std::function<void()> restoreDefaults, QWidget* parent)
    : QWidget(parent,
              Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint) {
    setWindowTitle(title());
    setAccessibleName(title());
    setAttribute(Qt::WA_QuitOnClose, false);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    auto* backdrop = new GlassBackdrop(GlassSettings::shared());
    auto* inner = new QVBoxLayout(backdrop);
    inner->setContentsMargins(0, 0, 0, 0);
    content_ = new AppearanceSettings(AppearanceSetting::shared(), GlassSettings::shared(), store,
                                      std::move(restoreDefaults));
    inner->addWidget(content_);
    layout->addWidget(backdrop);
}

void SettingsWindow::present(QWidget* over) {
    if (!placed_) {
        adjustSize();
        if (over != nullptr) {
            QRect frame = frameGeometry();
            frame.moveCenter(over->frameGeometry().center());
            move(frame.topLeft());
        }
        placed_ = true;
    }
    if (isMinimized()) setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    activateWindow();
}

}  // namespace quorvane
