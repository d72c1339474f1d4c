/*
 * Builds all the widgets once, then keeps them current from one place. The controls act on the
 * model or its zoom; when either reports a change, refresh() derives a new ZoomPreviewSheetLayout
 * from the model and writes it to the widgets. The flag refreshing_ keeps those writes from coming
 * back as user input or as a nested refresh. Showing the sheet starts the model's tasks, and
 * hiding or destroying it stops them.
 */
#include "ZoomPreviewSheet.h"

#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QShowEvent>
#include <QVBoxLayout>

#include "AppearanceContext.h"
#include "KitAccessibility.h"
#include "KitPainting.h"
#include "PreviewCanvas.h"
#include "PreviewCanvasBox.h"
#include "PreviewCanvasView.h"
#include "PreviewCapsuleLabel.h"
#include "PreviewPageButton.h"
#include "PreviewSideStrip.h"
#include "WindowDragArea.h"
#include "WorkspaceButton.h"
#include "WorkspaceIconButton.h"
#include "WorkspaceMenu.h"
#include "WorkspacePanelHeader.h"
#include "WorkspacePanelSize.h"
#include "WorkspaceShape.h"
#include "WorkspaceSpinner.h"
#include "WorkspaceSwitch.h"
#include "WorkspaceTheme.h"
#include "ZoomPreviewSheetLayout.h"
#include "ZoomPreviewSheetModel.h"

namespace quorvane {

namespace {

using L = ZoomPreviewSheetLayout;

constexpr double kSwitchFontSize = 12;
constexpr double kMessageFontSize = 13;
constexpr double kChipFontPadding = 8;
constexpr double kChipHeight = 24;
constexpr double kErrorPadding = 6;
constexpr int kOutputSpacing = 6;

QString text(const char* utf8) {
    return QString::fromUtf8(utf8);
}

// The palette stores the resolved colour, which does not follow a change of appearance by itself;
// refresh() therefore sets it again each time.
void setInk(QWidget* widget, const AdaptiveColor& color) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color.resolve());
    widget->setPalette(palette);
}

}  // namespace

ZoomPreviewSheet::ZoomPreviewSheet(ZoomPreviewSheetArguments arguments, std::function<void()> close,
                                   std::shared_ptr<PreviewSheetLoader> loader, QWidget* parent)
    : QWidget(parent),
      model_(std::make_unique<ZoomPreviewSheetModel>(std::move(arguments), std::move(loader))) {
    // This one zoom is shared: the toolbar buttons call it directly, the canvas gets its address
    // and its changed signal drives refresh().
    PreviewZoom& zoom = model_->zoom();

    // Behind everything: the background that moves the panel and, double-clicked,
    // maximizes it.
    background_ = new WindowDragArea(this);
    background_->setOnDoubleClick([this] { toggleSize(); });
    KitAccessibility::setDecorative(background_);

    auto* stack = new QVBoxLayout(this);
    // No side margins here, so that the strips reach the panel's edges. The header and toolbar
    // rows add their own 24 points, which equals the strip width and lines them up with the canvas
    // box.
    stack->setContentsMargins(0, kPadding, 0, kPadding);
    stack->setSpacing(kSpacing);

    header_ = new WorkspacePanelHeader(text(L::kTitle), true, std::nullopt, std::move(close));
    auto* headerRow = new QHBoxLayout;
    headerRow->setContentsMargins(kPadding, 0, kPadding, 0);
    headerRow->addWidget(header_);
    // header_ was made without a parent; adding its row to the installed layout makes it a child
    // of the sheet. The toolbar and canvas rows work the same way.
    stack->addLayout(headerRow);

    auto* toolbar = new QHBoxLayout;
    toolbar->setContentsMargins(kPadding, 0, kPadding, 0);
    toolbar->setSpacing(kToolbarSpacing);
    zoomOut_ = new WorkspaceIconButton(QStringLiteral("zoom-out"), kZoomIconSize, text(L::kZoomOutLabel),
                                       WorkspaceButtonStyle::Kind::Neutral);
    zoomIn_ = new WorkspaceIconButton(QStringLiteral("zoom-in"), kZoomIconSize, text(L::kZoomInLabel),
                                      WorkspaceButtonStyle::Kind::Neutral);
    actualSize_ = new WorkspaceButton(text(L::kActualSize));
    fit_ = new WorkspaceButton(text(L::kFitToWindow));
    for (QWidget* w : std::initializer_list<QWidget*>{zoomOut_, zoomIn_, actualSize_, fit_})
        toolbar->addWidget(w, 0, Qt::AlignVCenter);
    connect(zoomOut_, &QAbstractButton::clicked, &zoom, &PreviewZoom::zoomOut);
    connect(zoomIn_, &QAbstractButton::clicked, &zoom, &PreviewZoom::zoomIn);
    connect(actualSize_, &QAbstractButton::clicked, &zoom, &PreviewZoom::showActualSize);
    connect(fit_, &QAbstractButton::clicked, &zoom, &PreviewZoom::fitToWindow);

    scale_ = new QLabel;
    scale_->setTextFormat(Qt::PlainText);
    scale_->setFont(KitPainting::systemFont(kSwitchFontSize));
    // While the label is shown, percentages narrower than this do not shift the switch beside it.
    scale_->setMinimumWidth(kScaleMinimumWidth);
    scale_->setAccessibleName(text(L::kScaleLabel));
    toolbar->addWidget(scale_, 0, Qt::AlignVCenter);

    compare_ =
        new WorkspaceSwitch(text(L::kCompareSwitch), WorkspaceSwitchStyle(false, true, kSwitchFontSize));
    compare_->setAccessibleName(text(L::kCompareSwitchLabel));
    connect(compare_, &QAbstractButton::toggled, this, [this](bool on) {
        // setChecked() in refresh() emits toggled as well; without this check the displayed state
        // would be written back to the zoom as if the user had chosen it.
        if (refreshing_) return;
        model_->zoom().setComparisonToggle(on);
    });
    toolbar->addWidget(compare_, 0, Qt::AlignVCenter);
    toolbar->addStretch(1);

    page_ = new QLabel;
    page_->setTextFormat(Qt::PlainText);
    page_->setFont(KitPainting::systemFont(kSwitchFontSize));
    toolbar->addWidget(page_, 0, Qt::AlignVCenter);
    stack->addLayout(toolbar);

    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    leadingStrip_ = new PreviewSideStrip(kSideStripWidth, [this] { toggleSize(); });
    trailingStrip_ = new PreviewSideStrip(kSideStripWidth, [this] { toggleSize(); });
    box_ = new PreviewCanvasBox;
    row->addWidget(leadingStrip_);
    row->addWidget(box_, 1);
    row->addWidget(trailingStrip_);
    stack->addLayout(row, 1);

    // Empty values serve only to create the canvas; the refresh() at the end of the constructor
    // supplies the real ones. setFill() gives it its parent.
    canvas_ = PreviewCanvasView{{}, {}, false, false, std::nullopt, &zoom}.makeCanvas(nullptr);
    // The same shape as the background that PreviewCanvasBox paints, computed from the bounds
    // passed in, so the two outlines match at any size.
    canvas_->setClipOutline([](const QRectF& bounds) { return WorkspaceShape::preview().path(bounds); });
    box_->setFill(canvas_);

    spinner_ = new WorkspaceSpinner;
    spinner_->setAccessibleName(text(L::kLoadingLabel));
    unreadable_ = new QLabel(text(L::kUnreadable));
    unreadable_->setTextFormat(Qt::PlainText);
    unreadable_->setFont(KitPainting::systemFont(kMessageFontSize));
    // Both sit at the same spot. The layout's message has a single value, so at most one of them
    // is visible.
    box_->addCentred(spinner_);
    box_->addCentred(unreadable_);

    outputArea_ = new QWidget;
    auto* output = new QVBoxLayout(outputArea_);
    output->setContentsMargins(0, 0, 0, 0);
    output->setSpacing(kOutputSpacing);
    // Keeps the area exactly as large as its visible rows; hidden ones take no room. The box reads
    // this size through the area's size hint.
    output->setSizeConstraint(QLayout::SetFixedSize);
    // The chip gets its height from the minimum of 24, as it has no vertical padding. The error
    // label below does the reverse: minimum 0, so its height is the line height plus 6 above and
    // below.
    chip_ = new PreviewCapsuleLabel(QFont::Medium, kChipFontPadding, 0, kChipHeight);
    menu_ = new WorkspaceMenu(text(L::kChooserNone), text(L::kChooserMenuLabel), {}, 0.0, false);
    error_ = new PreviewCapsuleLabel(QFont::Normal, kErrorPadding, kErrorPadding, 0);
    error_->setText(text(L::kExportError));
    output->addWidget(chip_, 0, Qt::AlignRight);
    output->addWidget(menu_, 0, Qt::AlignRight);
    output->addWidget(error_, 0, Qt::AlignRight);
    box_->setTopTrailing(outputArea_);

    previous_ = new PreviewPageButton(true);
    next_ = new PreviewPageButton(false);
    // The argument has the same sense as the button's constructor: true is the previous page.
    connect(previous_, &QAbstractButton::clicked, this, [this] { model_->turnPage(true); });
    connect(next_, &QAbstractButton::clicked, this, [this] { model_->turnPage(false); });
    box_->setEdges(previous_, next_);

    // Connected only now because refresh() touches nearly every widget made above. The direct call
    // below gives them their first state.
    connect(&zoom, &PreviewZoom::changed, this, &ZoomPreviewSheet::refresh);
    connect(model_.get(), &ZoomPreviewSheetModel::changed, this, &ZoomPreviewSheet::refresh);
    connect(&AppearanceContext::shared(), &AppearanceContext::changed, this, &ZoomPreviewSheet::refresh);
    refresh();
}

// QWidget's own destructor may hide the sheet, but by then the hideEvent() override is no longer
// called and model_ is gone, so the tasks are stopped here. After an ordinary hide this is a
// second stop().
ZoomPreviewSheet::~ZoomPreviewSheet() {
    model_->stop();
}

// Nothing is redrawn here; the widgets follow when the model emits changed.
void ZoomPreviewSheet::setArguments(ZoomPreviewSheetArguments arguments) {
    model_->setArguments(std::move(arguments));
}

void ZoomPreviewSheet::refresh() {
    // Setters below can emit signals that lead back here. Such calls return at once, so the whole
    // pass works from the one layout value taken below.
    if (refreshing_) return;
    refreshing_ = true;
    PreviewZoom& zoom = model_->zoom();
    const L l = L::of(*model_);

    zoomOut_->setEnabled(l.zoomOutEnabled);
    zoomIn_->setEnabled(l.zoomInEnabled);
    actualSize_->setEnabled(l.zoomEnabled);
    fit_->setEnabled(l.zoomEnabled);
    scale_->setVisible(l.scaleText.has_value());
    // Set even while the label is hidden, so that no old percentage remains in it.
    scale_->setText(l.scaleText.value_or(QString()));
    // Its name says what it is ("预览缩放"); the description carries the value.
    scale_->setAccessibleDescription(l.scaleText.value_or(QString()));
    compare_->setEnabled(l.switchEnabled);
    compare_->setChecked(l.switchOn);
    compare_->setToolTip(l.switchHelp);
    compare_->setAccessibleDescription(l.switchHelp);
    page_->setVisible(l.pageNumber.has_value());
    page_->setText(l.pageNumber.value_or(QString()));
    page_->setAccessibleName(l.pageNumberLabel.value_or(QString()));
    page_->setAccessibleDescription(l.pageNumber.value_or(QString()));
    setInk(page_, WorkspaceTheme::primaryText());
    setInk(scale_, WorkspaceTheme::primaryText());
    setInk(unreadable_, WorkspaceTheme::secondaryText());

    // The images come straight from the zoom, while the comparison state and its label come from
    // the layout value.
    PreviewCanvasView{zoom.image(),         zoom.compressed(),       l.canvasComparing,
                      l.canvasOpenedExport, l.canvasComparisonLabel, &zoom}
        .updateCanvas(*canvas_);
    spinner_->setVisible(l.message == L::Message::spinner);
    unreadable_->setVisible(l.message == L::Message::unreadable);

    chip_->setVisible(l.chooser == L::Chooser::chip);
    chip_->setText(l.chooserText);
    menu_->setVisible(l.chooser == L::Chooser::menu);
    if (l.chooser == L::Chooser::menu) {
        // Rows made anew only when they change: the sheet refreshes on every change
        // of its model, also while the list is open.
        if (!(l.menuRows == menuRows_)) {
            menuRows_ = l.menuRows;
            std::vector<WorkspaceMenuItem> items;
            for (const auto& r : l.menuRows) {
                // The row's action runs long after this loop, when l no longer exists, so it
                // captures its own copy of the comparison.
                const PreviewComparison comparison = r.comparison;
                items.push_back(WorkspaceMenuItem{r.title, r.selected, false, true, [this, comparison] {
                                                      model_->selectComparison(comparison);
                                                  }});
            }
            menu_->setItems(std::move(items));
        }
        if (menu_->title() != l.chooserText) menu_->setTitle(l.chooserText);
        menu_->setEnabled(l.menuEnabled);
    }
    error_->setVisible(l.showsExportError);
    // The chip or menu and the error can show together, stacked in this order. With neither, the
    // empty area is hidden too.
    outputArea_->setVisible(l.chooser != L::Chooser::none || l.showsExportError);
    // Follows the visibility changes above, so that the area fits the rows now shown before
    // box_->place() moves it to the corner.
    outputArea_->adjustSize();

    previous_->setVisible(l.showsPageButtons);
    next_->setVisible(l.showsPageButtons);
    previous_->setEnabled(l.previousEnabled);
    next_->setEnabled(l.nextEnabled);
    // Places the overlays within this pass, without waiting for a layout request: a longer chip
    // text, for example, extends to the left and keeps its 8-point distance from the right edge.
    box_->place();
    // An early return added above would have to reset this too, or every later refresh and every
    // use of the switch would be ignored.
    refreshing_ = false;
}

void ZoomPreviewSheet::toggleSize() {
    // Where no panel size is found for the sheet, a double click does nothing.
    if (WorkspacePanelSize* size = WorkspacePanelSize::forWidget(this)) size->toggle();
}

void ZoomPreviewSheet::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Also runs when a minimized window returns. Its tasks were not stopped then, so start() can
    // be called without a stop() before it.
    model_->start();
}

void ZoomPreviewSheet::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // Minimizing the window hides it by the window system's hand: the tasks go on.
    if (!event->spontaneous()) model_->stop();
}

void ZoomPreviewSheet::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The background is in no layout, so it gets its size only here. It must stay lowest, or it
    // would take the presses meant for the controls.
    background_->setGeometry(rect());
    background_->lower();
}

}  // namespace quorvane
