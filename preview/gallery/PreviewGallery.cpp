/*
 * Draws sample result and history sheets in a light and a dark look and saves each as a PNG. Fixed
 * sample reports feed the sheets, onPanel puts a sheet on the panel surface, and save lays it out
 * and grabs it. renderAll changes process-wide preferences, appearance and locale while it runs
 * and resets them before it returns, so a running QApplication is needed and nothing else should
 * depend on those settings meanwhile.
 */
#include "PreviewGallery.h"

#include <QApplication>
#include <QDir>
#include <QLocale>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <functional>
#include <memory>

#include "AccessibilityPreferences.h"
#include "AppearanceContext.h"
#include "CompressionHistorySheet.h"
#include "CompressionReportSheet.h"
#include "FloatingPanelMaterial.h"
#include "HistoryExpansion.h"
#include "HistoryRowColumn.h"
#include "HistoryStore.h"
#include "SettingsStore.h"
#include "VantoQueue.h"
#include "WorkspaceTheme.h"
#include "GalleryFont.h"

namespace quorvane {

namespace {

using Summary = CompressionReport::FormatSummary;

// 2024-03-05 14:03 in China, as seconds since 2001-01-01 00:00:00 UTC.
constexpr double kSampleTime = 731311380.0;

// Fixed IDs that differ only in their first field. Reports in one history need different n,
// because rows are expanded by ID.
QUuid sampleID(int n) {
    return QUuid(0x3f2504e0u + static_cast<uint>(n), 0x4f89, 0x41d3, 0x9a, 0x0c, 0x03, 0x05, 0xe8, 0x2c, 0x33,
                 0x01);
}

CompressionReport report(int n, int64_t total, int64_t processed, std::vector<Summary> formats) {
    CompressionReport r;
    r.id = sampleID(n);
    // Each step of n is one day further back: n = 2 finishes on 2024-03-03 at 14:03 in China.
    r.finishedAt = kSampleTime - 86400.0 * n;
    r.total = total;
    r.processed = processed;
    r.formats = std::move(formats);
    r.quality = ExportQuality::balanced;
    return r;
}

const Summary kPNG{OutputFormat::png, 12, 0, 1, 18'400'000, 5'230'000};
const Summary kWebP{OutputFormat::webp, 12, 0, 0, 18'400'000, 2'950'000};
const Summary kJPEG{OutputFormat::jpg, 12, 0, 0, 18'400'000, 3'880'000};

// One result sheet to draw, with the arguments its constructor receives. The name becomes part of
// the file name, so it must be unique or a later case overwrites an earlier picture.
struct ReportCase {
    const char* name;
    CompressionReport report;
    std::optional<QString> warning;
    bool reveal;
    int64_t replacements;
    // Run the replacement (answering with this text) before drawing.
    std::optional<QString> replacedWith;
};

std::vector<ReportCase> reportCases() {
    CompressionReport empty = report(1, 3, 3, {});
    empty.quality.reset();
    CompressionReport failed = report(2, 4, 4, {{OutputFormat::png, 0, 4, 0, 0, 0}});
    failed.failedImages = 4;
    CompressionReport two = report(3, 12, 12, {kPNG, kWebP});
    CompressionReport twoNoted = report(4, 14, 12, {kPNG, kWebP});
    twoNoted.unchangedOriginals = 2;
    twoNoted.interrupted = true;
    CompressionReport three = report(5, 12, 12, {kPNG, kWebP, kJPEG});
    // Shared by the offer and the after-replacing case. The report records a count of 5, while
    // both cases pass the sheet 3 as its own replacement argument.
    CompressionReport offer = report(6, 8, 8, {{OutputFormat::png, 8, 0, 0, 9'600'000, 8'900'000}});
    offer.replacingOriginals = true;
    offer.replacementCount = 5;
    return {
        {"report-empty", empty, std::nullopt, false, 0, std::nullopt},
        {"report-all-failed", failed, std::nullopt, false, 0, std::nullopt},
        {"report-two-formats", two, std::nullopt, true, 0, std::nullopt},
        {"report-two-formats-note", twoNoted, std::nullopt, true, 0, std::nullopt},
        {"report-three-formats", three, std::nullopt, true, 0, std::nullopt},
        {"report-replace-offer", offer, std::nullopt, true, 3, std::nullopt},
        {"report-after-replacing", offer, std::nullopt, true, 3, QStringLiteral("已替换 3 张原图")},
        {"report-history-warning", two, QString::fromUtf8(kHistoryNotSaved), true, 0, std::nullopt},
    };
}

std::vector<CompressionReport> historyReports() {
    CompressionReport stopped = report(1, 14, 12, {kPNG, kWebP, {OutputFormat::pdf, 0, 2, 0, 0, 0}});
    stopped.interrupted = true;
    stopped.unsupported = 1;
    CompressionReport replaced = report(2, 8, 8, {{OutputFormat::png, 8, 0, 0, 9'600'000, 8'900'000}});
    replaced.replacingOriginals = true;
    replaced.replacementCount = 5;
    replaced.replacedFromResults = 3;
    CompressionReport plain = report(3, 6, 6, {kJPEG});
    plain.quality = ExportQuality::extreme;
    std::vector<CompressionReport> list{stopped, replaced, plain};
    // Six plain reports follow the three special ones, nine in all, with n rising so that the list
    // runs from newest to oldest.
    for (int n = 4; n <= 9; ++n)
        list.push_back(report(n, 3, 3, {{OutputFormat::webp, 3, 0, 0, 4'000'000, 1'100'000}}));
    return list;
}

// The floating panel's surface with `content` on it, as the panel host shows it.
QWidget* onPanel(QWidget* content) {
    auto* material = new FloatingPanelMaterial;
    auto* layout = new QVBoxLayout(material);
    layout->setContentsMargins(0, 0, 0, 0);
    // The layout makes `content` a child of the material, so deleting the returned panel deletes
    // the sheet too.
    layout->addWidget(content);
    QPalette palette = material->palette();
    // The colour is resolved once, here, so the appearance override must be set before the panel
    // is built.
    palette.setColor(QPalette::WindowText, WorkspaceTheme::primaryText().resolve());
    material->setPalette(palette);
    return material;
}

bool save(QWidget* widget, const QString& file, QString* error) {
    // Set before show(), so that the widget is laid out as a visible one without appearing on
    // screen.
    widget->setAttribute(Qt::WA_DontShowOnScreen);
    widget->show();
    widget->adjustSize();
    QApplication::processEvents();
    // Handling the pending events can change the size the layout asks for, so the size is adjusted
    // again before the grab.
    widget->adjustSize();
    QApplication::processEvents();
    if (widget->grab().save(file, "PNG")) return true;
    if (error) *error = QStringLiteral("cannot write %1").arg(file);
    return false;
}

}  // namespace

QStringList PreviewGallery::caseNames() {
    QStringList names;
    for (const ReportCase& c : reportCases()) names << QString::fromLatin1(c.name);
    // These names are repeated in renderAll's second loop; a new history case has to be added in
    // both places.
    names << QStringLiteral("history-empty") << QStringLiteral("history-collapsed")
          << QStringLiteral("history-expanded");
    return names;
}

QStringList PreviewGallery::renderAll(const QString& outDir, QString* error) {
    // Returning early is fine here because no global setting has been changed yet; later failures
    // go through `ok` instead.
    if (!QDir().mkpath(outDir)) {
        if (error) *error = QStringLiteral("cannot create folder %1").arg(outDir);
        return {};
    }
    useGalleryCJKFont();
    QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
    // States are drawn at rest: rows open at once.
    AccessibilityPreferences& prefs = AccessibilityPreferences::shared();
    // A copy, so the setValues below does not alter what is restored at the end.
    const AccessibilityPreferences::Values saved = prefs.values();
    prefs.setValues({true, false});

    // Two history folders for the queue: an empty one and one with the samples.
    QTemporaryDir folders;
    const QString emptyHistory = folders.filePath(QStringLiteral("empty"));
    const QString sampleHistory = folders.filePath(QStringLiteral("samples"));
    // Only the sample folder is written to; the queue given the other path finds no reports.
    for (const CompressionReport& r : historyReports()) writeHistoryFile(sampleHistory, r);
    MemorySettingsStore store;

    QStringList written;
    const struct {
        Appearance appearance;
        const char* name;
    } looks[] = {{Appearance::Light, "light"}, {Appearance::Dark, "dark"}};
    // Failures from here on clear `ok` and break out of the loops rather than return, so the
    // restoring calls after them still run.
    bool ok = folders.isValid();
    if (!ok && error) *error = QStringLiteral("cannot make a temporary folder");
    for (const auto& look : looks) {
        if (!ok) break;
        // Comes before any sheet of this look is made, since onPanel takes its text colour at that
        // moment.
        AppearanceContext::shared().setOverride(look.appearance);
        auto fileFor = [&](const QString& name) {
            return QDir(outDir).filePath(
                QStringLiteral("%1-%2.png").arg(name, QString::fromLatin1(look.name)));
        };
        for (const ReportCase& c : reportCases()) {
            auto* sheet = new CompressionReportSheet(
                c.report, c.warning, c.reveal ? std::function<void()>([] {}) : std::function<void()>(),
                c.replacements,
                [answer = c.replacedWith.value_or(QString())](std::function<void(const QString&)> done) {
                    done(answer);
                },
                [] {});
            std::unique_ptr<QWidget> panel(onPanel(sheet));
            if (c.replacedWith) {
                sheet->replaceAnyway();
                QApplication::processEvents();
            }
            const QString file = fileFor(QString::fromLatin1(c.name));
            // The assignment is intended: `ok` carries the failure to the history loop and to the
            // next look, which both stop on it.
            if (!(ok = save(panel.get(), file, error))) break;
            written << file;
        }
        for (const char* name : {"history-empty", "history-collapsed", "history-expanded"}) {
            if (!ok) break;
            const bool empty = QLatin1String(name) == QLatin1String("history-empty");
            // Declared before the panel so that it is destroyed after it; the sheet keeps a
            // reference to the queue.
            VantoQueue queue(empty ? emptyHistory : sampleHistory, store);
            auto* sheet = new CompressionHistorySheet(queue, [] {});
            std::unique_ptr<QWidget> panel(onPanel(sheet));
            if (QLatin1String(name) == QLatin1String("history-expanded")) {
                // Opens the first two rows only; the size check keeps the index valid should the
                // queue hold fewer reports.
                for (size_t i : {size_t{0}, size_t{1}}) {
                    if (i < queue.history().size()) sheet->expansion().toggle(queue.history()[i].id, true);
                }
            }
            const QString file = fileFor(QString::fromLatin1(name));
            if (!(ok = save(panel.get(), file, error))) break;
            written << file;
        }
    }
    // The preferences return to their saved values, whereas the override is cleared and the locale
    // set to the system's, whatever they were before.
    prefs.setValues(saved);
    AppearanceContext::shared().setOverride(std::nullopt);
    QLocale::setDefault(QLocale::system());
    // Pictures written before a failure stay on disk, but the caller gets an empty list.
    if (!ok) return {};
    return written;
}

}  // namespace quorvane
