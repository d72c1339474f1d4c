/*
 * Places a window once, then restores, shows and activates it on each call; the caller's flag
 * remembers the placement.
 */
#include "WindowPresentation.h"

#include <QRect>
#include <QWidget>

namespace quorvane {

void presentWindow(QWidget& window, QWidget* over, bool& placed) {
    if (!placed) {
        // Sized before centring, since the top-left corner that centres the frame depends on its
        // size.
        window.adjustSize();
        if (over != nullptr) {
            QRect frame = window.frameGeometry();
            frame.moveCenter(over->frameGeometry().center());
            window.move(frame.topLeft());
        }
        placed = true;
    }
    if (window.isMinimized()) window.setWindowState(window.windowState() & ~Qt::WindowMinimized);
    window.show();
    window.raise();
    window.activateWindow();
}

}  // namespace quorvane
