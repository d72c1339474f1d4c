/*
 * Builds the whole help table once, in the constructor: a column stacking a headline, a grid and a
 * notes block, with texts from QualityHelpText. The grid has one column for the quality titles and
 * one for each format. Each text cell is also kept in cells_, by format and then by quality, which
 * is how cell finds it later. Nothing is rebuilt afterwards, so another set of formats or another
 * column width needs a new table.
 */
#include "QualityHelpTable.h"

#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include "ExportQuality.h"
#include "KitAccessibility.h"
#include "KitPainting.h"
#include "QualityHelpText.h"
#include "RecommendationBadge.h"
#include "TextInk.h"
#include "WorkspaceTheme.h"

namespace quorvane {

namespace {

QString utf8(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// A width of 0 leaves the label free to take the width its layout gives it; a positive width fixes
// it, and the text wraps inside. The label has no parent yet: the layout it is added to supplies
// one.
QLabel* textLabel(const QString& text, double size, QFont::Weight weight, int width) {
    auto* label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    label->setFont(KitPainting::systemFont(size, weight));
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setWordWrap(true);
    if (width > 0) label->setFixedWidth(width);
    return label;
}

// The text with word joiners inside its phrases, so that a cell wraps only after
// a comma or at a space: "保留尺寸，" over "兼顾体积", "体积减少" over "70%–80%",
// never one character or half a range on a line of its own.
QString wrappedAtPhrases(const QString& text) {
    // U+2060 has no width and forbids a line break where it stands.
    constexpr QChar kWordJoiner(0x2060);
    const auto breaksAfter = [](QChar c) { return c == u' ' || c == u'\n' || c == u'，'; };
    QString out;
    // At most one joiner follows each character, so twice the length is enough.
    out.reserve(text.size() * 2);
    for (qsizetype i = 0; i < text.size(); ++i) {
        out += text[i];
        // No joiner goes after the last character, after a space, newline or full-width comma, or
        // before a space or newline. In "减少 70%" the characters on both sides of the space stay
        // free of joiners, so the line may break there, while "7", "0" and "%" are tied together.
        if (i + 1 < text.size() && !breaksAfter(text[i]) && text[i + 1] != u' ' && text[i + 1] != u'\n')
            out += kWordJoiner;
    }
    return out;
}

void markHeading(QLabel* label) {
    KitAccessibility::setRole(label, QAccessible::Heading);
    label->setAccessibleName(label->text());
}

// The divider line between quality rows; it only draws.
class Divider : public QWidget {
  public:
    Divider() {
        setFixedHeight(1);
        // Ignored drops the width hint, so the line takes the width of the columns it spans
        // without widening them.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        KitAccessibility::setDecorative(this);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter(this).fillRect(rect(), WorkspaceTheme::separator().resolve());
    }
};

}  // namespace

QualityHelpTable::QualityHelpTable(std::vector<OutputFormat> formats, int columnWidth, QWidget* parent)
    : QWidget(parent), formats_(std::move(formats)), columnWidth_(columnWidth) {
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    stack->setSpacing(12);

    QLabel* headline = textLabel(QualityHelpText::title(), 13, QFont::DemiBold, 0);
    markHeading(headline);
    stack->addWidget(headline);

    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(kColumnSpacing);
    grid->setVerticalSpacing(kRowSpacing);
    grid->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    QLabel* header = textLabel(QualityHelpText::qualityHeader(), 12, QFont::DemiBold, kQualityColumnWidth);
    useSecondaryInk(header);
    markHeading(header);
    grid->addWidget(header, 0, 0, Qt::AlignTop | Qt::AlignLeft);
    for (size_t f = 0; f < formats_.size(); ++f) {
        QLabel* name = textLabel(utf8(title(formats_[f])), 12, QFont::DemiBold, columnWidth_);
        useSecondaryInk(name);
        markHeading(name);
        grid->addWidget(name, 0, static_cast<int>(f) + 1, Qt::AlignTop | Qt::AlignLeft);
    }
    // One empty list for each format; the loop below appends to each in the order of
    // allExportQualities, which makes the position in a list the quality index.
    cells_.assign(formats_.size(), {});
    int row = 1;
    for (size_t q = 0; q < allExportQualities.size(); ++q) {
        const ExportQuality quality = allExportQualities[q];
        // Each quality uses two grid rows below the header in row 0: the first has its divider in
        // row 1 and its cells in row 2, the second in rows 3 and 4. The divider spans the title
        // column as well, hence the + 1.
        grid->addWidget(new Divider, row++, 0, 1, static_cast<int>(formats_.size()) + 1);
        auto* qualityCell = new QWidget;
        qualityCell->setFixedWidth(kQualityColumnWidth);
        auto* qualityStack = new QVBoxLayout(qualityCell);
        qualityStack->setContentsMargins(0, 0, 0, 0);
        qualityStack->setSpacing(4);
        qualityStack->addWidget(textLabel(utf8(title(quality)), 12, QFont::DemiBold, 0));
        // Only this row creates the badge, so badge_ stays null unless allExportQualities contains
        // balanced.
        if (quality == ExportQuality::balanced) {
            badge_ = new RecommendationBadge;
            qualityStack->addWidget(badge_, 0, Qt::AlignLeft);
        }
        qualityStack->addStretch(1);
        grid->addWidget(qualityCell, row, 0, Qt::AlignTop | Qt::AlignLeft);
        for (size_t f = 0; f < formats_.size(); ++f) {
            // Assistive tools read the plain text.
            const QString text = QualityHelpText::cell(formats_[f], quality);
            QLabel* cell = textLabel(wrappedAtPhrases(text), 12, QFont::Normal, columnWidth_);
            // Without this the accessible name would come from the label's text, word joiners
            // included.
            cell->setAccessibleName(text);
            grid->addWidget(cell, row, static_cast<int>(f) + 1, Qt::AlignTop | Qt::AlignLeft);
            cells_[f].push_back(cell);
        }
        ++row;
    }
    // The grid had no parent widget until now; joining the stack makes its labels and dividers
    // children of this table, which then owns them.
    stack->addLayout(grid);

    notes_ = new QWidget;
    notes_->setFixedWidth(notesWidth());
    auto* notesStack = new QVBoxLayout(notes_);
    notesStack->setContentsMargins(0, 0, 0, 0);
    notesStack->setSpacing(4);
    for (const QString& note : QualityHelpText::notes()) {
        QLabel* line = textLabel(note, 11, QFont::Normal, notesWidth());
        useSecondaryInk(line);
        notesStack->addWidget(line);
    }
    stack->addWidget(notes_);
    // The table is held at the size its layout asks for and cannot be resized by hand.
    stack->setSizeConstraint(QLayout::SetFixedSize);
}

int QualityHelpTable::notesWidth() const {
    // Each format adds its column and the gap before it. With two formats and a column width of
    // 150 this is (150 + 12) × 2 + 70 = 394.
    return (columnWidth_ + kColumnSpacing) * static_cast<int>(formats_.size()) + kQualityColumnWidth;
}

QLabel* QualityHelpTable::cell(size_t formatIndex, int qualityIndex) const {
    // The negative check comes before the cast to size_t, which would turn -1 into a huge index.
    if (formatIndex >= cells_.size() || qualityIndex < 0 ||
        qualityIndex >= static_cast<int>(cells_[formatIndex].size()))
        return nullptr;
    return cells_[formatIndex][static_cast<size_t>(qualityIndex)];
}

}  // namespace quorvane
