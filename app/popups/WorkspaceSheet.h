// The pop-up panel the main window shows: one case per kind of pop-up, each with
// its payload and an id that names it to the panel host (a new id means new
// content) and to the pop-up routing's observers.
#ifndef QUORVANE_WORKSPACE_SHEET_H
#define QUORVANE_WORKSPACE_SHEET_H

#include <QString>

#include <optional>
#include <string>
#include <variant>

#include "CompressionReport.h"
#include "EagleRelease.h"
#include "OutputFormat.h"
#include "UpdateNotice.h"

namespace quorvane {

class WorkspaceSheet {
  public:
    // In this order; the ids are:
    //   preview             the image's file URL, fully encoded ("file:///…")
    //   report              the report's id as upper-case UUID text
    //   update              the notice's id as upper-case UUID text
    //   eagleUpdate         "eagle-" followed by the release's version
    //   confirmReplacement  "confirm-original-replacement"
    //   history             "history"
    enum class Kind { preview, report, update, eagleUpdate, confirmReplacement, history };

    static constexpr const char* confirmReplacementId = "confirm-original-replacement";
    static constexpr const char* historyId = "history";
    static constexpr const char* eagleIdPrefix = "eagle-";

    // The comparison preview of a queued image (its source path), showing
    // `initial` first (none: the original).
    static WorkspaceSheet preview(std::string source, std::optional<OutputFormat> initial);
    static WorkspaceSheet report(CompressionReport report);
    static WorkspaceSheet update(UpdateNotice notice);
    static WorkspaceSheet eagleUpdate(EagleRelease release);
    static WorkspaceSheet confirmReplacement();
    static WorkspaceSheet history();

    Kind kind() const { return static_cast<Kind>(payload_.index()); }
    QString id() const;

    // The payload of each case; none (null) for another case.
    const std::string* previewSource() const;
    std::optional<OutputFormat> previewInitialFormat() const;
    const CompressionReport* reportValue() const;
    const UpdateNotice* notice() const;
    const EagleRelease* eagleRelease() const;

  private:
    struct Preview {
        std::string source;
        std::optional<OutputFormat> initial;
    };
    struct ConfirmReplacement {};
    struct History {};
    using Payload =
        std::variant<Preview, CompressionReport, UpdateNotice, EagleRelease, ConfirmReplacement, History>;

    explicit WorkspaceSheet(Payload payload) : payload_(std::move(payload)) {}
    Payload payload_;
};

}  // namespace quorvane

#endif
