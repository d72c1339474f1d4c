// The multiple choice of output formats, with the extra "原图格式" row.
#ifndef QV_KIT_EXPORTFORMATPICKER_H
#define QV_KIT_EXPORTFORMATPICKER_H

#include <functional>

#include "ExportFormatChoice.h"
#include "KitBinding.h"
#include "WorkspaceMenu.h"

namespace quorvane {

// A WorkspaceMenu labelled "格式", at least 164 points wide, that stays open while
// rows are chosen. Rows and face text follow ExportFormatChoice: "原图格式" runs
// `selectOriginalFormat`; a format row writes ExportFormatChoice::toggled through
// the binding (keeping the set from becoming empty and leaving original-format
// mode are the owner's). The rows are redrawn after every choice; the owner calls
// refresh() when the selection or the mode changes elsewhere.
class ExportFormatPicker : public WorkspaceMenu {
    Q_OBJECT
  public:
    ExportFormatPicker(KitBinding<ExportFormatChoice::Selection> selection,
                       std::function<bool()> usesOriginalFormat, std::function<void()> selectOriginalFormat,
                       QWidget* parent = nullptr);

    void refresh();

  private:
    KitBinding<ExportFormatChoice::Selection> selection_;
    std::function<bool()> usesOriginalFormat_;
    std::function<void()> selectOriginalFormat_;
};

}  // namespace quorvane

#endif
