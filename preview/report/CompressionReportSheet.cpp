/*
 * Shows the outcome of a compression run as a panel with a headline, a table of results, notes and
 * a row of buttons. The constructor builds all the fixed widgets once; refresh() then derives a
 * ReportSheetContent from the current values and the replacement state and copies it into them.
 * setValues() and both stages of a replacement end in refresh(), so the widgets are filled from
 * one place. Replacing runs through the event loop: replaceAnyway() marks the sheet as applying
 * and queues the action, and finishReplacement() takes its answer.
 */
#include "CompressionReportSheet.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

#include "InkLabel.h"
#include "KitPainting.h"
#include "ReportButton.h"
#include "ReportTableRow.h"
#include "SheetAccessibility.h"
#include "WorkspacePanelHeader.h"
#include "WorkspaceShape.h"
#include "WorkspaceTheme.h"

namespace quorvane {

namespace {

using Content = ReportSheetContent;

constexpr double kHeaderTitleSize = 19;
constexpr double kHeadlineSize = 25;
constexpr double kTextSize = 13;
// The vertical gaps belong to the padded containers, not to the stack, whose spacing is 0; a
// hidden block therefore takes its gap away with it.
constexpr int kHeadlineTop = 14;
constexpr int kInfoTop = 6;
constexpr int kEmptyHintTop = 25;
constexpr int kTableTop = 26;
constexpr int kNotesTop = 10;
constexpr int kWarningTop = 8;
constexpr int kStatusTop = 10;
constexpr int kMinimumFlexibleSpace = 14;
constexpr int kTableSpacing = 6;
constexpr int kButtonSpacing = 8;
constexpr double kCornerRadius = 16;

AdaptiveColor borderColor() {
    return WorkspaceTheme::adaptiveColor(0xCDD2D8, 0x45464A);
}

// The table's 1-point divider.
class TableDivider : public QWidget {
  public:
    TableDivider() {
        setFixedHeight(1);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), borderColor().resolve());
    }
};

// A wrapped, top-left label. The size policy replaces the label's former one, so height-for-width
// has to be set on it explicitly for the layout to give wrapped text the height its width needs.
InkLabel* textLabel(double size, QFont::Weight weight, const AdaptiveColor& ink) {
    auto* label = new InkLabel(KitPainting::systemFont(size, weight), ink);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    policy.setHeightForWidth(true);
    label->setSizePolicy(policy);
    return label;
}

// `inner` under `top` points of padding; showing or hiding the returned container
// shows or hides both.
QWidget* padded(QWidget* inner, int top) {
    auto* container = new QWidget;
    auto* layout = new QVBoxLayout(container);
    layout->setContentsMargins(0, top, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(inner);
    return container;
}

// Works only on a widget that went through padded(): it toggles the parent, which for a widget
// placed directly in the stack would be the sheet itself.
void showPadded(QWidget* inner, bool shown) {
    inner->parentWidget()->setVisible(shown);
}

// The result points into `content` and is valid only while that object's buttons stay unchanged;
// null when the action is not offered.
const Content::Button* findButton(const Content& content, Content::Action action) {
    for (const Content::Button& b : content.buttons) {
        if (b.action == action) return &b;
    }
    return nullptr;
}

}  // namespace

CompressionReportSheet::CompressionReportSheet(const CompressionReport& report,
                                               const std::optional<QString>& historyWarning,
                                               std::function<void()> openResults, int64_t replacementCount,
                                               ReplaceAction replaceFromResults, std::function<void()> close,
                                               QWidget* parent)
    : CompressionReportSheet(Values{report, historyWarning, std::move(openResults), replacementCount,
                                    std::move(replaceFromResults), std::move(close)},
                             parent) {}

// The widgets must all exist before refresh() at the end, which uses them without null checks.
CompressionReportSheet::CompressionReportSheet(Values values, QWidget* parent)
    : QWidget(parent), values_(std::move(values)) {
    setFixedWidth(static_cast<int>(Content::kWidth));
    setFocusPolicy(Qt::StrongFocus);
    stack_ = new QVBoxLayout(this);
    const int padding = static_cast<int>(Content::kPadding);
    stack_->setContentsMargins(padding, padding, padding, padding);
    stack_->setSpacing(0);

    // The callback is looked up in values_ at click time, so one replaced through setValues()
    // takes effect without reconnecting. The buttons below do the same.
    header_ = new WorkspacePanelHeader(QString(), false, kHeaderTitleSize, [this] {
        if (values_.close) values_.close();
    });
    stack_->addWidget(header_);

    headline_ = textLabel(kHeadlineSize, QFont::Bold, WorkspaceTheme::primaryText());
    SheetAccessibility::markHeading(headline_);
    stack_->addWidget(padded(headline_, kHeadlineTop));
    info_ = textLabel(kTextSize, QFont::Normal, WorkspaceTheme::secondaryText());
    stack_->addWidget(padded(info_, kInfoTop));
    emptyHint_ = textLabel(kTextSize, QFont::Normal, WorkspaceTheme::secondaryText());
    stack_->addWidget(padded(emptyHint_, kEmptyHintTop));

    table_ = new QWidget;
    tableLayout_ = new QVBoxLayout(table_);
    tableLayout_->setContentsMargins(0, 0, 0, 0);
    tableLayout_->setSpacing(kTableSpacing);
    stack_->addWidget(padded(table_, kTableTop));
    notes_ = textLabel(kTextSize, QFont::Normal, WorkspaceTheme::warning());
    stack_->addWidget(padded(notes_, kNotesTop));
    warning_ = textLabel(kTextSize, QFont::Normal, WorkspaceTheme::warning());
    stack_->addWidget(padded(warning_, kWarningTop));
    statusLine_ = textLabel(kTextSize, QFont::Normal, WorkspaceTheme::secondaryText());
    stack_->addWidget(padded(statusLine_, kStatusTop));
    // The expanding spacer takes up spare height, which keeps the buttons at the bottom edge and
    // at least 14 points below the text.
    stack_->addSpacerItem(
        new QSpacerItem(0, kMinimumFlexibleSpace, QSizePolicy::Minimum, QSizePolicy::Expanding));

    buttonRow_ = new QWidget;
    auto* buttons = new QHBoxLayout(buttonRow_);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(kButtonSpacing);
    buttons->addStretch(1);
    reveal_ = new ReportButton(QStringLiteral("在文件管理器中打开"),
                               ReportButtonStyle(Content::kRevealButtonWidth, false));
    replace_ =
        new ReportButton(QStringLiteral("仍然替换"), ReportButtonStyle(Content::kReplaceButtonWidth, false));
    primary_ =
        new ReportButton(QStringLiteral("知道了"), ReportButtonStyle(Content::kCloseButtonWidth, true));
    buttons->addWidget(reveal_, 0, Qt::AlignVCenter);
    buttons->addWidget(replace_, 0, Qt::AlignVCenter);
    buttons->addWidget(primary_, 0, Qt::AlignVCenter);
    stack_->addWidget(buttonRow_);

    connect(reveal_, &QAbstractButton::clicked, this, [this] {
        if (values_.openResults) values_.openResults();
    });
    connect(replace_, &QAbstractButton::clicked, this, &CompressionReportSheet::replaceAnyway);
    connect(primary_, &QAbstractButton::clicked, this, [this] {
        if (values_.close) values_.close();
    });
    refresh();
}

// Leaves applying_ and status_ alone, so new values neither cancel a running replacement nor erase
// its answer.
void CompressionReportSheet::setValues(Values values) {
    values_ = std::move(values);
    refresh();
}

// isVisibleTo() ignores whether the sheet itself is on screen, so the button is found before the
// sheet is first shown; null when refresh() has hidden it.
ReportButton* CompressionReportSheet::revealButton() const {
    return reveal_->isVisibleTo(this) ? reveal_ : nullptr;
}

ReportButton* CompressionReportSheet::replaceButton() const {
    return replace_->isVisibleTo(this) ? replace_ : nullptr;
}

// Starts at most one replacement at a time. An answer, even an empty text, gives status_ a value,
// and later clicks then return at once.
void CompressionReportSheet::replaceAnyway() {
    if (applying_ || status_ || values_.replacementCount <= 0) return;
    applying_ = true;
    refresh();
    // The task belongs to the event loop, not to the sheet: it runs also when the
    // sheet is closed meanwhile, and only a sheet that still exists takes the answer.
    QPointer<CompressionReportSheet> self(this);
    std::function<void(const QString&)> done = [self](const QString& text) {
        if (self) self->finishReplacement(text);
    };
    // The queued call starts after this click has been handled. It holds its own copy of the
    // action, so neither setValues() nor the sheet's destruction can take it away. The action has
    // to call `done`, because finishReplacement() is what ends the applying state.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [action = values_.replaceFromResults, done] {
            if (action) {
                action(done);
            } else {
                // Without an action the empty answer still goes out, so the sheet does not stay in
                // the applying state.
                done(QString());
            }
        },
        Qt::QueuedConnection);
}

// Both fields change before the single refresh(), so the content is never made from an answer that
// still counts as running.
void CompressionReportSheet::finishReplacement(const QString& text) {
    status_ = text;
    applying_ = false;
    refresh();
}

// content_ is assigned first because everything below reads it, and the button pointers point into
// it.
void CompressionReportSheet::refresh() {
    content_ = Content::make(values_.report, values_.historyWarning, static_cast<bool>(values_.openResults),
                             values_.replacementCount, applying_, status_);
    header_->titleLabel()->setText(content_.title);
    header_->setEnabled(content_.headerEnabled);
    headline_->setText(content_.headline);
    info_->setText(content_.infoLine());
    info_->setInk(content_.infoWarns ? WorkspaceTheme::warning() : WorkspaceTheme::secondaryText());

    showPadded(emptyHint_, !content_.showsTable());
    emptyHint_->setText(content_.emptyHint);
    // Equal rows keep their widgets. The check for empty rows_ forces the first build even when
    // the report has no rows and so equals the initial shownRows_; afterwards rows_ holds at least
    // the header.
    if (content_.rows != shownRows_ || rows_.empty()) rebuildTable();
    showPadded(table_, content_.showsTable());
    showPadded(notes_, content_.showsTable() && !content_.notesUnderTable.isEmpty());
    notes_->setText(content_.notesUnderTable);
    showPadded(warning_, content_.historyWarning.has_value());
    warning_->setText(content_.historyWarning.value_or(QString()));
    showPadded(statusLine_, content_.statusLine.has_value());
    statusLine_->setText(content_.statusLine.value_or(QString()));

    const Content::Button* reveal = findButton(content_, Content::Action::Reveal);
    const Content::Button* replace = findButton(content_, Content::Action::Replace);
    const Content::Button* close = findButton(content_, Content::Action::Close);
    reveal_->setVisible(reveal != nullptr);
    replace_->setVisible(replace != nullptr);
    if (replace) replace_->setEnabled(replace->enabled);
    // The primary button is never hidden here; if the content has no Close entry, it keeps its
    // previous title and state.
    if (close) {
        primary_->setLabel(close->title);
        primary_->setEnabled(close->enabled);
    }

    // The content's height excludes the padding, so the top and bottom margins are added.
    setMinimumHeight(static_cast<int>(content_.minimumHeight + 2 * Content::kPadding));
    updateGeometry();
    update();
}

void CompressionReportSheet::rebuildTable() {
    // Deleting a row widget also removes its item from the layout, so the loop below is left with
    // the divider. takeAt() hands over ownership of the item, hence the two deletes there.
    for (ReportTableRow* row : rows_) delete row;
    rows_.clear();
    while (QLayoutItem* item = tableLayout_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    // Remembered for the comparison in refresh(). The header goes into rows_ first and the divider
    // not at all: three result rows make four entries.
    shownRows_ = content_.rows;
    auto* header = new ReportTableRow(Content::tableHeader(), true);
    tableLayout_->addWidget(header);
    rows_.push_back(header);
    tableLayout_->addWidget(new TableDivider);
    for (const Content::Row& texts : content_.rows) {
        auto* row = new ReportTableRow(texts, false);
        tableLayout_->addWidget(row);
        rows_.push_back(row);
    }
}

// The larger value wins on each side: a layout hint 300 high under a minimum of 400 gives 400.
QSize CompressionReportSheet::sizeHint() const {
    return QWidget::sizeHint().expandedTo(minimumSize());
}

// The surface is filled before the border is stroked, so the outline stays on top.
void CompressionReportSheet::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds(rect());
    const RoundedShape& shape = WorkspaceShape::panel();
    painter.fillPath(shape.path(bounds), WorkspaceTheme::solidSurface().resolve());
    KitPainting::strokeInside(painter, shape.insetPath(bounds, 0.5), borderColor().resolve(), 1.0);
}

// The keypad modifier is not in the mask, so Enter on the keypad counts as plain, while
// Shift+Return goes to the base class. A plain key is accepted even when the primary button is
// disabled, which keeps it from reaching the parent.
void CompressionReportSheet::keyPressEvent(QKeyEvent* event) {
    const bool plain = !(event->modifiers() &
                         (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
    if (plain && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        if (primary_->isEnabled()) primary_->click();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void CompressionReportSheet::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The sheet needs the focus to receive Return, but a child that already holds it keeps it.
    if (!focusWidget()) setFocus(Qt::OtherFocusReason);
}

}  // namespace quorvane
