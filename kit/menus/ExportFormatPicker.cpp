/*
 * Rebuilds the menu's face text and rows from the owner's selection and mode. Each row's action
 * writes to the owner first and then calls refresh, which reads the state back, so the menu shows
 * what the owner kept rather than what was asked for.
 */
#include "ExportFormatPicker.h"

namespace quorvane {

ExportFormatPicker::ExportFormatPicker(KitBinding<ExportFormatChoice::Selection> selection,
                                       std::function<bool()> usesOriginalFormat,
                                       std::function<void()> selectOriginalFormat, QWidget* parent)
    : WorkspaceMenu(QString(), QString::fromUtf8(ExportFormatChoice::kLabel), {},
                    ExportFormatChoice::kMinimumWidth, true, parent),
      selection_(std::move(selection)),
      usesOriginalFormat_(std::move(usesOriginalFormat)),
      selectOriginalFormat_(std::move(selectOriginalFormat)) {
    // The base was given an empty title and no rows; this fills in both.
    refresh();
}

void ExportFormatPicker::refresh() {
    const ExportFormatChoice::Selection current = selection_.get();
    // An empty callback counts as not being in original-format mode.
    const bool original = usesOriginalFormat_ && usesOriginalFormat_();
    std::vector<WorkspaceMenuItem> items;
    for (const ExportFormatChoice::Row& row : ExportFormatChoice::rows(current, original)) {
        WorkspaceMenuItem item;
        item.title = row.title;
        item.isSelected = row.isSelected;
        if (row.isOriginalFormat) {
            item.action = [this] {
                if (selectOriginalFormat_) selectOriginalFormat_();
                refresh();
            };
        } else {
            // The action outlives the loop's temporary rows, so it captures the format by value.
            const OutputFormat format = row.format;
            item.action = [this, format] {
                // Mode and selection are read when the row is chosen, as they may have changed
                // since the rows were built.
                const bool inOriginal = usesOriginalFormat_ && usesOriginalFormat_();
                selection_.set(ExportFormatChoice::toggled(selection_.get(), format, inOriginal));
                // This replaces the items that hold the running action; WorkspaceMenu::choose runs
                // a copy, so that does no harm.
                refresh();
            };
        }
        items.push_back(std::move(item));
    }
    setTitle(ExportFormatChoice::faceTitle(current, original));
    setItems(std::move(items));
}

}  // namespace quorvane
