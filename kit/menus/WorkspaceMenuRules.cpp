/*
 * Pure functions that decide focus movement, row appearance, sizes and accessibility texts for
 * workspace menus. They keep no state and touch no widget: callers pass in the current items or
 * flags and apply the result themselves.
 */
#include "WorkspaceMenuRules.h"

#include <algorithm>

namespace quorvane {

// Two passes, so a selected row further down wins over an earlier enabled one. If the selected row
// is disabled, the second pass falls back to the first enabled row.
std::optional<int> WorkspaceMenuRules::initialFocus(const std::vector<WorkspaceMenuItem>& items) {
    for (size_t i = 0; i < items.size(); ++i)
        if (items[i].isSelected && items[i].isEnabled) return static_cast<int>(i);
    for (size_t i = 0; i < items.size(); ++i)
        if (items[i].isEnabled) return static_cast<int>(i);
    return std::nullopt;
}

std::optional<int> WorkspaceMenuRules::movedFocus(std::optional<int> from, Direction direction,
                                                  const std::vector<WorkspaceMenuItem>& items) {
    if (direction == Direction::Left || direction == Direction::Right) return std::nullopt;
    if (!from) return std::nullopt;
    const int step = direction == Direction::Down ? 1 : -1;
    const int count = static_cast<int>(items.size());
    // With row 1 disabled, Down from 0 tries 1 and lands on 2. If the remaining rows are all
    // disabled, the candidate runs past the end and the result is none, so the focus stays put.
    int candidate = *from + step;
    while (candidate >= 0 && candidate < count && !items[candidate].isEnabled) candidate += step;
    if (candidate < 0 || candidate >= count) return std::nullopt;
    return candidate;
}

// The order of the checks is the priority: disabled, then focused, then selected. For enabled rows
// background and hover strength add up to 0.12, so a focused row, already at 0.12, gets no hover.
WorkspaceMenuRules::RowLook WorkspaceMenuRules::rowLook(bool enabled, bool focused, bool selected) {
    if (!enabled) return {0.0, 0.42, selected ? 0.06 : 0.12};
    if (focused) return {0.12, 1.0, 0.0};
    if (selected) return {0.06, 1.0, 0.06};
    return {0.0, 1.0, 0.12};
}

QString WorkspaceMenuRules::helpText(bool enabled) {
    return enabled ? QString() : QStringLiteral("请选择至少一张原图对应的压缩格式。");
}

WorkspaceMenuRules::Face WorkspaceMenuRules::face(bool isPicker, std::optional<double> minimumWidth) {
    if (isPicker) return {minimumWidth.value_or(100.0), 26.0, QStringLiteral("chevron-picker")};
    return {minimumWidth.value_or(68.0), 24.0, QStringLiteral("chevron-down")};
}

// A 40-point title needs 11 + 40 + 8 + 12 + 12 = 83 points: a minimum of 68 gives 83, a minimum of
// 100 gives 100.
double WorkspaceMenuRules::faceWidth(double titleWidth, double minimumWidth) {
    const double content =
        kFaceLeadingPadding + titleWidth + kFaceSpacing + kChevronSize + kFaceTrailingPadding;
    return std::max(minimumWidth, content);
}

QString WorkspaceMenuRules::accessibleLabel(const QString& title, const std::optional<QString>& label) {
    return label ? *label : title;
}

QString WorkspaceMenuRules::accessibleValue(const QString& title, const std::optional<QString>& label) {
    return label ? title : QString();
}

// A widest row of 200 gives 212; 100 gives 148 and 400 gives 300.
double WorkspaceMenuRules::listWidth(double widestRow) {
    return std::clamp(widestRow + 2 * kListPadding, kListMinimumWidth, kListMaximumWidth);
}

}  // namespace quorvane
