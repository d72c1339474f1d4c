// The rules of workspace menus that need no widgets: keyboard focus, the look of
// a row by state, and the face's and the list's metrics.
#ifndef QV_KIT_WORKSPACEMENURULES_H
#define QV_KIT_WORKSPACEMENURULES_H

#include <QString>
#include <optional>
#include <vector>

#include "WorkspaceMenuItem.h"

namespace quorvane {

class WorkspaceMenuRules {
  public:
    WorkspaceMenuRules() = delete;

    enum class Direction { Up, Down, Left, Right };

    // The row that takes focus when the list opens: the first selected and enabled
    // row, else the first enabled row, else none.
    static std::optional<int> initialFocus(const std::vector<WorkspaceMenuItem>& items);
    // The focus after an arrow key: left and right change nothing; without a focus
    // nothing changes; up and down step over disabled rows and stop at the ends
    // (no wrap-around). Returns the new position, or none for "no change".
    static std::optional<int> movedFocus(std::optional<int> from, Direction direction,
                                         const std::vector<WorkspaceMenuItem>& items);

    // How a row looks in one state. `background` is the opacity of primary text
    // filling the row's rounded rectangle (0: no background).
    struct RowLook {
        double background;
        double opacity;
        double hoverStrength;
        bool operator==(const RowLook&) const = default;
    };
    static RowLook rowLook(bool enabled, bool focused, bool selected);

    // The help text of a disabled row; enabled rows have none.
    static QString helpText(bool enabled);

    // Face metrics: a picker (a menu with a label) or a plain menu.
    struct Face {
        double minimumWidth;
        double minimumHeight;
        QString chevron;  // the icon asset
    };
    static Face face(bool isPicker, std::optional<double> minimumWidth);
    // The face's width for a title of `titleWidth`: text, 8 points, the 12-point
    // chevron and the padding (11 leading, 12 trailing), at least the minimum.
    static double faceWidth(double titleWidth, double minimumWidth);
    // The face's fill opacity: 1 enabled, 0.55 disabled.
    static double faceOpacity(bool enabled) { return enabled ? 1.0 : 0.55; }

    // Accessibility of the face: the label names the control when there is one.
    static QString accessibleLabel(const QString& title, const std::optional<QString>& label);
    static QString accessibleValue(const QString& title, const std::optional<QString>& label);

    // The list's width for the widest row's natural width (row padding included):
    // that plus 6 points on each side, between 148 and 300.
    static double listWidth(double widestRow);

    static constexpr double kFaceSpacing = 8.0;
    static constexpr double kChevronSize = 12.0;
    static constexpr double kFaceLeadingPadding = 11.0;
    static constexpr double kFaceTrailingPadding = 12.0;
    static constexpr double kFaceFontSize = 12.0;
    static constexpr double kRowHeight = 32.0;
    static constexpr double kRowPadding = 8.0;
    static constexpr double kRowSpacing = 8.0;
    static constexpr double kRowTitleSpacing = 4.0;
    static constexpr double kRowFontSize = 12.0;
    static constexpr double kListSpacing = 2.0;
    static constexpr double kListPadding = 6.0;
    static constexpr double kListMinimumWidth = 148.0;
    static constexpr double kListMaximumWidth = 300.0;
};

}  // namespace quorvane

#endif
