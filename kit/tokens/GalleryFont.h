// The galleries render offscreen on whatever machine runs them: they make a CJK
// face the application's font where the system has one, so that the Chinese
// labels render alike everywhere.
#ifndef QUORVANE_GALLERY_FONT_H
#define QUORVANE_GALLERY_FONT_H

namespace quorvane {

// Sets the application's font family to "Noto Sans CJK SC" or "Noto Sans SC",
// the first that is installed; false when neither is.
bool useGalleryCJKFont();

}  // namespace quorvane

#endif
