// The two looks every adaptive colour of the kit knows.
#ifndef QV_KIT_APPEARANCE_H
#define QV_KIT_APPEARANCE_H

namespace quorvane {

// The effective look of a window: light (dark text on pale surfaces) or dark.
enum class Appearance { Light, Dark };

}  // namespace quorvane

#endif
