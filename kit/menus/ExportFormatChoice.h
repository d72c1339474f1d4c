// The rules of the output-format picker: its face text, its rows and what
// choosing a row does to the selection.
#ifndef QV_KIT_EXPORTFORMATCHOICE_H
#define QV_KIT_EXPORTFORMATCHOICE_H

#include <QString>
#include <set>
#include <vector>

#include "OutputFormat.h"

namespace quorvane {

class ExportFormatChoice {
  public:
    ExportFormatChoice() = delete;

    using Selection = std::set<OutputFormat>;

    // "原图格式" in original-format mode; "选择格式" for nothing chosen; the one
    // title; for two or more the first two titles in png, webp, jpg, pdf order
    // joined by "、" and followed by "…多种格式".
    static QString faceTitle(const Selection& selection, bool usesOriginalFormat);

    // One row of the picker: "原图格式" first, then each format in the fixed order.
    struct Row {
        QString title;
        bool isSelected;
        bool isOriginalFormat;  // the first row
        OutputFormat format;    // meaningless for the first row
    };
    static std::vector<Row> rows(const Selection& selection, bool usesOriginalFormat);

    // The selection after choosing a format's row: only that format in
    // original-format mode; otherwise the format removed when chosen, added when
    // not. The result may be empty; leaving original-format mode is the owner's.
    static Selection toggled(const Selection& selection, OutputFormat format, bool usesOriginalFormat);

    static constexpr const char* kOriginalFormatTitle = "原图格式";
    static constexpr const char* kLabel = "格式";
    static constexpr double kMinimumWidth = 164.0;
};

}  // namespace quorvane

#endif
