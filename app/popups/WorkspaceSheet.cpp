/*
 * Wraps the payload of one pop-up in a variant and derives the id shown to the panel host from it.
 * Each factory moves its argument into the matching alternative, and kind() is that alternative's
 * index, so Kind and the variant must list their cases in the same order. The accessors return
 * pointers into the sheet itself, which hold only while that sheet lives unchanged.
 */
#include "WorkspaceSheet.h"

#include <QUrl>

namespace quorvane {

WorkspaceSheet WorkspaceSheet::preview(std::string source, std::optional<OutputFormat> initial) {
    return WorkspaceSheet(Preview{std::move(source), initial});
}

WorkspaceSheet WorkspaceSheet::report(CompressionReport report) {
    return WorkspaceSheet(std::move(report));
}

WorkspaceSheet WorkspaceSheet::update(UpdateNotice notice) {
    return WorkspaceSheet(std::move(notice));
}

WorkspaceSheet WorkspaceSheet::eagleUpdate(EagleRelease release) {
    return WorkspaceSheet(std::move(release));
}

WorkspaceSheet WorkspaceSheet::confirmReplacement() {
    return WorkspaceSheet(ConfirmReplacement{});
}

WorkspaceSheet WorkspaceSheet::history() {
    return WorkspaceSheet(History{});
}

QString WorkspaceSheet::id() const {
    switch (kind()) {
        case Kind::preview:
            return QUrl::fromLocalFile(QString::fromStdString(std::get<Preview>(payload_).source))
                .toString(QUrl::FullyEncoded);
        case Kind::report:
            // QUuid writes its hex digits in lower case, hence the toUpper().
            return std::get<CompressionReport>(payload_).id.toString(QUuid::WithoutBraces).toUpper();
        case Kind::update:
            return std::get<UpdateNotice>(payload_).id.toString(QUuid::WithoutBraces).toUpper();
        case Kind::eagleUpdate:
            return QString::fromUtf8(eagleIdPrefix) +
                   QString::fromStdString(std::get<EagleRelease>(payload_).version);
        case Kind::confirmReplacement:
            return QString::fromUtf8(confirmReplacementId);
        case Kind::history:
            return QString::fromUtf8(historyId);
    }
    return {};
}

const std::string* WorkspaceSheet::previewSource() const {
    const auto* p = std::get_if<Preview>(&payload_);
    return p ? &p->source : nullptr;
}

std::optional<OutputFormat> WorkspaceSheet::previewInitialFormat() const {
    const auto* p = std::get_if<Preview>(&payload_);
    // None has two meanings, a preview that starts on the original or another kind of sheet;
    // previewSource() tells them apart.
    return p ? p->initial : std::nullopt;
}

const CompressionReport* WorkspaceSheet::reportValue() const {
    return std::get_if<CompressionReport>(&payload_);
}

const UpdateNotice* WorkspaceSheet::notice() const {
    return std::get_if<UpdateNotice>(&payload_);
}

const EagleRelease* WorkspaceSheet::eagleRelease() const {
    return std::get_if<EagleRelease>(&payload_);
}

}  // namespace quorvane
