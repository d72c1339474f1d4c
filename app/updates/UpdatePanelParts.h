// The pieces the two update panels (the Eagle plug-in's and the application's)
// are built of alike: their labels, the scrolling release notes, the download
// body with bytes, percent and bar, and the one-sentence body of the other states.
#ifndef QUORVANE_UPDATE_PANEL_PARTS_H
#define QUORVANE_UPDATE_PANEL_PARTS_H

#include <QFont>

class QLabel;
class QScrollArea;
class QWidget;

namespace quorvane {

class UpdateProgressBar;

namespace UpdatePanelParts {

// A plain-text label in the system font.
QLabel* label(double size, QFont::Weight weight, QWidget* parent = nullptr);

// The release notes: a selectable, wrapping label in the secondary ink, in a
// frameless transparent area that scrolls vertically once it is `maximumHeight` tall.
struct Notes {
    QLabel* label;
    QScrollArea* area;
};
Notes notes(int maximumHeight);

// The download: bytes on the left and the percentage on the right, over the bar.
struct Download {
    QWidget* widget;
    QLabel* bytes;
    QLabel* percent;
    UpdateProgressBar* progress;
};
Download download(int spacing);

// One wrapping sentence in the secondary ink, aligned to the top left.
QLabel* sentence();

}  // namespace UpdatePanelParts

}  // namespace quorvane

#endif
