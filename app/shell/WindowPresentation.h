// Bringing one of the program's own windows (settings, the file-manager actions,
// the update window) to the front: the first time it opens centred over the main
// window, later where the user left it; a minimised one comes back.
#ifndef QUORVANE_WINDOW_PRESENTATION_H
#define QUORVANE_WINDOW_PRESENTATION_H

class QWidget;

namespace quorvane {

// `placed` belongs to the window and is set once it has been placed.
void presentWindow(QWidget& window, QWidget* over, bool& placed);

}  // namespace quorvane

#endif
