/*
 * Derives the picker's texts, rows and next selection purely from its arguments, holding no state.
 * Original-format mode overrides the selection throughout: it fixes the face text, unmarks the
 * format rows and makes a toggle start afresh.
 */
#include "ExportFormatChoice.h"

#include <QStringList>

namespace quorvane {
namespace {

QString formatTitle(OutputFormat format) {
    const std::string_view t = title(format);
    // A string_view need not end in a null character, so its length is passed along.
    return QString::fromUtf8(t.data(), static_cast<qsizetype>(t.size()));
}

}  // namespace

QString ExportFormatChoice::faceTitle(const Selection& selection, bool usesOriginalFormat) {
    if (usesOriginalFormat) return QString::fromUtf8(kOriginalFormatTitle);
    if (selection.empty()) return QStringLiteral("选择格式");
    QStringList titles;
    for (OutputFormat format : allOutputFormats)
        if (selection.count(format)) titles << formatTitle(format);
    if (titles.size() == 1) return titles.front();
    // At least two titles are needed here, which holds as long as allOutputFormats lists each
    // selected format. With png, jpg and pdf chosen, png and jpg are named.
    return titles[0] + QStringLiteral("、") + titles[1] + QStringLiteral("…多种格式");
}

std::vector<ExportFormatChoice::Row> ExportFormatChoice::rows(const Selection& selection,
                                                              bool usesOriginalFormat) {
    std::vector<Row> out;
    out.push_back({QString::fromUtf8(kOriginalFormatTitle), usesOriginalFormat, true, OutputFormat::png});
    for (OutputFormat format : allOutputFormats)
        out.push_back(
            {formatTitle(format), !usesOriginalFormat && selection.count(format) > 0, false, format});
    return out;
}

ExportFormatChoice::Selection ExportFormatChoice::toggled(const Selection& selection, OutputFormat format,
                                                          bool usesOriginalFormat) {
    if (usesOriginalFormat) return {format};
    Selection next = selection;
    // erase returns the number removed, so 0 means the format was not chosen and is added.
    if (!next.erase(format)) next.insert(format);
    return next;
}

}  // namespace quorvane
