/*
 * Shows the queue's focused image, or an empty state, under a header with an optional format
 * picker. Queue signals and the owner's calls lead to refresh(), which computes a new model, then
 * brings the picker and the body in line with it. A choice in the picker takes a shorter path: it
 * writes the binding, recomputes the model and updates the body alone. Clicking the thumbnail
 * hands the model's image and format to the callback.
 */
#include "PreviewPane.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QStackedLayout>
#include <QVBoxLayout>

#include "AppearanceContext.h"
#include "KitPainting.h"
#include "PanelBackground.h"
#include "PreviewEmptyTile.h"
#include "PreviewThumbnailButton.h"
#include "TextInk.h"
#include "ThumbnailLoader.h"
#include "VantoImage.h"
#include "VantoQueue.h"
#include "WorkspacePicker.h"

namespace quorvane {

namespace {

constexpr double kTitleSize = 15;
constexpr double kSubtitleSize = 11;
constexpr double kEmptyTextSize = 13;
constexpr int kEmptySpacing = 10;

QString text(const char* utf8) {
    return QString::fromUtf8(utf8);
}

}  // namespace

PreviewPane::PreviewPane(VantoQueue& queue, KitBinding<std::optional<OutputFormat>> previewFormat,
                         OpenPreview openPreview, ThumbnailLoader* loader, QWidget* parent)
    : QWidget(parent),
      queue_(queue),
      previewFormat_(std::move(previewFormat)),
      openPreview_(std::move(openPreview)) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* panel = new PanelBackground;
    outer->addWidget(panel);

    auto* stack = new QVBoxLayout(panel);
    stack->setContentsMargins(kInset, kTopInset, kInset, kInset);
    stack->setSpacing(kSpacing);

    auto* headerRow = new QWidget;
    // The fixed height keeps the body in place when the picker comes and goes.
    headerRow->setFixedHeight(kHeaderHeight);
    header_ = new QHBoxLayout(headerRow);
    header_->setContentsMargins(0, 0, 0, 0);
    header_->setSpacing(kHeaderSpacing);
    auto* title = new QLabel(text(PreviewPaneModel::kTitle));
    title->setTextFormat(Qt::PlainText);
    title->setFont(KitPainting::systemFont(kTitleSize, QFont::DemiBold));
    auto* subtitle = new QLabel(text(PreviewPaneModel::kSubtitle));
    subtitle->setTextFormat(Qt::PlainText);
    subtitle->setFont(KitPainting::systemFont(kSubtitleSize));
    // Ignored drops the text's own width from the layout, so in a narrow column the subtitle gives
    // way before the title and the picker do. Its stretch of 1 takes up the spare width and pushes
    // the picker to the right end.
    subtitle->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    subtitle->setMinimumWidth(0);
    useSecondaryInk(subtitle);
    header_->addWidget(title);
    header_->addWidget(subtitle, 1);
    stack->addWidget(headerRow);

    auto* body = new QWidget;
    body_ = new QStackedLayout(body);
    emptyState_ = new QWidget;
    auto* empty = new QVBoxLayout(emptyState_);
    empty->setSpacing(kEmptySpacing);
    // This stretch and the equal one after the text centre the pair vertically.
    empty->addStretch(1);
    empty->addWidget(new PreviewEmptyTile, 0, Qt::AlignHCenter);
    auto* emptyText = new QLabel(text(PreviewPaneModel::kEmpty));
    emptyText->setTextFormat(Qt::PlainText);
    emptyText->setFont(KitPainting::systemFont(kEmptyTextSize));
    emptyText->setAlignment(Qt::AlignCenter);
    useSecondaryInk(emptyText);
    empty->addWidget(emptyText, 0, Qt::AlignHCenter);
    empty->addStretch(1);
    body_->addWidget(emptyState_);

    // A null loader falls back to ThumbnailLoader::shared().
    auto* button = new PreviewThumbnailButton(loader ? *loader : ThumbnailLoader::shared());
    button->setToolTip(text(PreviewPaneModel::kThumbnailHelp));
    button->setAccessibleName(text(PreviewPaneModel::kThumbnailLabel));
    button_ = button;
    image_ = button->image();
    // The handler reads model_ at the time of the click, so it opens what the pane shows then, not
    // what it showed when connected.
    connect(button_, &QAbstractButton::clicked, this, [this] {
        // No further checks: it works while the queue works too; an open panel keeps
        // clicks away from the window.
        if (model_.focused && openPreview_) openPreview_(model_.focused->source, model_.openFormat);
    });
    body_->addWidget(button_);
    stack->addWidget(body, 1);

    // The braced list needs one common type, so a signal with other parameters has to be connected
    // separately. One queue change may raise several of these; refresh() starts from the current
    // state each time, so repeats do no harm.
    for (auto signal :
         {&VantoQueue::vantosChanged, &VantoQueue::selectionChanged, &VantoQueue::resultsChanged,
          &VantoQueue::combinedPDFChanged, &VantoQueue::documentExportChanged})
        connect(&queue_, signal, this, &PreviewPane::refresh);
    connect(&AppearanceContext::shared(), &AppearanceContext::changed, this, [this] { restyleInk(this); });
    restyleInk(this);
    // Comes last because refresh() uses header_, body_, the button, the image and the empty state,
    // which have no value before the code above sets them.
    refresh();
}

WorkspaceMenu* PreviewPane::picker() const {
    return picker_;
}

void PreviewPane::refresh() {
    // The bound format is read but not corrected. With webp bound and only a png output, the model
    // falls back to the original; once a webp output arrives, the next refresh shows it.
    model_ = PreviewPaneModel::of(queue_, previewFormat_.get());
    rebuildPicker();
    showBody();
}

void PreviewPane::showBody() {
    if (model_.focused) {
        // The identity goes along with the request because a replaced original keeps its path. The
        // other branch only switches the page and leaves the image's last source as it was.
        image_->setSource(model_.thumbnail, model_.identity);
        body_->setCurrentWidget(button_);
    } else {
        body_->setCurrentWidget(emptyState_);
    }
}

void PreviewPane::rebuildPicker() {
    // No picker is expressed as an empty list, so one comparison covers appearing, disappearing
    // and changed options. Going from original and png to original, png and webp replaces the
    // picker; an equal list keeps the widget and only refreshes it.
    const std::vector<std::optional<OutputFormat>> options =
        model_.showsPicker ? model_.options : std::vector<std::optional<OutputFormat>>{};
    if (options != pickerOptions_) {
        pickerOptions_ = options;
        // Deleting the widget also takes it out of the header layout. The pointer is cleared at
        // once because the new list may be empty.
        delete picker_;
        picker_ = nullptr;
        if (!options.empty()) {
            picker_ = new WorkspacePicker<std::optional<OutputFormat>>(
                text(PreviewPaneModel::kPickerLabel),
                // A format no output has reads as the original, which is what shows.
                KitBinding<std::optional<OutputFormat>>{[this] { return model_.openFormat; },
                                                        [this](const std::optional<OutputFormat>& f) {
                                                            // The picker shows its own choice.
                                                            previewFormat_.set(f);
                                                            // Computed from f itself, without reading the
                                                            // binding back. rebuildPicker() is left out here, as
                                                            // it could delete the picker whose callback is still
                                                            // running.
                                                            model_ = PreviewPaneModel::of(queue_, f);
                                                            showBody();
                                                        }},
                options, std::nullopt, PreviewPaneModel::optionTitle);
            header_->addWidget(picker_);
        }
    } else if (picker_) {
        picker_->refresh();
    }
}

}  // namespace quorvane
