/*
 * Builds the bottom bar's items once and afterwards shows, hides and relabels them. Signals from
 * the queue, the update models and the accessibility preferences lead to refresh(), which gathers
 * the state through inputs(), lets FooterRules decide what is shown and enabled, and writes that
 * to the widgets. Clicks go the other way, to the queue, the models or the given actions, and the
 * bar follows through the signals that come back. The update models may be null, so they are
 * tested before they are connected or read.
 */
#include "FooterBar.h"

#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QPainter>
#include <QShortcut>
#include <QTimer>

#include "AccessibilityPreferences.h"
#include "AppearanceContext.h"
#include "ElidedLabel.h"
#include "EngineUpdateCheck.h"
#include "EngineUpdates.h"
#include "FooterButton.h"
#include "KitAccessibility.h"
#include "KitPainting.h"
#include "PanelMaterial.h"
#include "PlatformTexts.h"
#include "TextInk.h"
#include "UpdateController.h"
#include "WorkspaceProgressBar.h"
#include "VantoQueue.h"
#include "WorkspaceButton.h"
#include "WorkspaceLayout.h"
#include "WorkspaceSpinner.h"
#include "WorkspaceTheme.h"

namespace quorvane {

namespace {

// The bar moves in whole steps: a fraction of 0.4567 sets 456.
constexpr int kProgressSteps = 1000;
// The redraw of a single image's creeping estimate.
constexpr int kTickMS = 80;
constexpr int kProgressWidth = WorkspaceProgressBar::kDefaultWidth;
constexpr const char* kEagleTitle = "Eagle 插件有更新";
// The space at the end parts the prefix from the version that refresh() appends.
constexpr const char* kAppUpdatePrefix = "有新版本 ";

using Kind = WorkspaceButtonStyle::Kind;

// At least one export of the results has a destination; whether the file still
// exists is not asked.
bool hasOutputs(const VantoQueue& queue) {
    // Ends at the first destination found; results with no exports count as no output.
    for (const auto& [id, result] : queue.results()) {
        for (const ExportResult& e : result.exports) {
            if (e.destination) return true;
        }
    }
    return false;
}

}  // namespace

// The queue is held by reference and the models by pointer, so they have to outlive the bar.
FooterBar::FooterBar(VantoQueue& queue, WorkspaceModels models, Actions actions, QWidget* parent)
    : QWidget(parent), queue_(queue), models_(models), actions_(std::move(actions)) {
    setFixedHeight(WorkspaceLayout::footerHeight);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(12, 0, 12, 0);
    layout->setSpacing(10);

    history_ = new FooterButton(QStringLiteral("历史记录"), Kind::Quiet, QStringLiteral("history"));
    appUpdate_ = new WorkspaceButton(QString(), Kind::UpdateAvailable);
    engine_ = new FooterButton(QString(), Kind::Quiet);
    eagle_ = new WorkspaceButton(QString::fromUtf8(kEagleTitle), Kind::UpdateAvailable);
    progress_ = new WorkspaceProgressBar;
    progress_->setFixedWidth(kProgressWidth);
    progress_->setRange(0, kProgressSteps);
    count_ = new QLabel;
    count_->setFont(KitPainting::systemFont(11));
    useSecondaryInk(count_);
    updaterSpinner_ = new WorkspaceSpinner;
    KitAccessibility::setDecorative(updaterSpinner_);
    status_ = new ElidedLabel(QString(), Qt::ElideRight);
    status_->setFont(KitPainting::systemFont(12));
    // Its natural width, shrinking (cut with "…") when the row is full.
    status_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    useSecondaryInk(status_);
    reveal_ = new WorkspaceButton(PlatformTexts::revealOutputs(), Kind::Neutral);
    stop_ = new WorkspaceButton(QStringLiteral("停止"), Kind::Neutral);
    start_ = new WorkspaceButton(QStringLiteral("开始压缩"), Kind::Primary);
    start_->setToolTip(QStringLiteral("Ctrl+Return"));

    // The casts give the list a single element type, which the loop needs to deduce it. Fixed
    // policies keep the buttons at their natural size and leave the shrinking to the status text.
    for (WorkspaceButton* button : {static_cast<WorkspaceButton*>(history_), appUpdate_,
                                    static_cast<WorkspaceButton*>(engine_), eagle_, reveal_, stop_, start_}) {
        button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
    layout->addWidget(history_);
    layout->addWidget(appUpdate_);
    layout->addWidget(engine_);
    layout->addWidget(eagle_);
    layout->addWidget(progress_);
    layout->addWidget(count_);
    layout->addWidget(updaterSpinner_);
    layout->addWidget(status_);
    // The stretch takes the spare width and so pushes the three buttons after it to the trailing
    // edge.
    layout->addStretch(1);
    layout->addWidget(reveal_);
    layout->addWidget(stop_);
    layout->addWidget(start_);

    // Created stopped: refresh() starts the timer when it is needed, and each tick calls
    // refresh(), which also stops it.
    ticker_ = new QTimer(this);
    ticker_->setInterval(kTickMS);
    connect(ticker_, &QTimer::timeout, this, &FooterBar::refresh);

    connect(history_, &QAbstractButton::clicked, this, [this] {
        // An action may be left empty; the click then does nothing.
        if (actions_.showHistory) actions_.showHistory();
    });
    connect(appUpdate_, &QAbstractButton::clicked, this, [this] {
        if (models_.updater) models_.updater->checkNow();
    });
    connect(engine_, &QAbstractButton::clicked, this, [this] {
        if (models_.engineCheck) models_.engineCheck->checkNow();
    });
    connect(eagle_, &QAbstractButton::clicked, this, [this] {
        // The offer is looked up at the click and not when the button was shown, since it may have
        // changed or gone in between.
        if (!models_.updater || !models_.updater->eagleRelease() || !actions_.openEagleUpdate) return;
        // The action may withdraw the offer: hand it a copy.
        const EagleRelease shown = *models_.updater->eagleRelease();
        actions_.openEagleUpdate(shown);
    });
    connect(reveal_, &QAbstractButton::clicked, this, [this] { queue_.revealOutputs(); });
    connect(stop_, &QAbstractButton::clicked, this, [this] { queue_.stop(); });
    connect(start_, &QAbstractButton::clicked, this, [this] {
        if (actions_.startCompression) actions_.startCompression();
    });
    // Ctrl+Return and Ctrl with the keypad's Enter anywhere in the window; only
    // while the start button is shown and takes clicks (it does not while a
    // pop-up disables the window's content).
    for (const QKeySequence& keys :
         {QKeySequence(Qt::CTRL | Qt::Key_Return), QKeySequence(Qt::CTRL | Qt::Key_Enter),
          QKeySequence(Qt::CTRL | Qt::KeypadModifier | Qt::Key_Enter)}) {
        auto* shortcut = new QShortcut(keys, this);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, [this] {
            // click() emits clicked, so the keys take the same path as the mouse, including the
            // test for an empty action.
            if (start_->isVisible() && start_->isEnabled()) start_->click();
        });
    }

    // A change in anything refresh() reads from the queue needs a signal here, or the bar shows
    // old state until another one arrives. The listed signals must share one parameter list,
    // because the loop deduces a single pointer type.
    for (auto signal : {&VantoQueue::busyChanged, &VantoQueue::statusChanged, &VantoQueue::completedChanged,
                        &VantoQueue::resultsChanged, &VantoQueue::vantosChanged,
                        &VantoQueue::derivedStateChanged, &VantoQueue::pdfMergeProgressChanged,
                        &VantoQueue::documentExportChanged, &VantoQueue::importingChanged}) {
        connect(&queue_, signal, this, &FooterBar::refresh);
    }
    if (models_.engine) {
        for (auto signal :
             {&EngineUpdates::availableChanged, &EngineUpdates::buttonTitleChanged,
              &EngineUpdates::currentChanged, &EngineUpdates::busyChanged, &EngineUpdates::manualChanged}) {
            connect(models_.engine, signal, this, &FooterBar::refresh);
        }
    }
    if (models_.updater) {
        for (auto signal : {&UpdateController::availableVersionChanged,
                            &UpdateController::eagleReleaseChanged, &UpdateController::statusChanged,
                            &UpdateController::sessionInProgressChanged, &UpdateController::busyChanged}) {
            connect(models_.updater, signal, this, &FooterBar::refresh);
        }
    }
    connect(&AccessibilityPreferences::shared(), &AccessibilityPreferences::changed, this,
            &FooterBar::refresh);
    // A change of appearance asks for a repaint only and reads no state again.
    connect(&AppearanceContext::shared(), &AppearanceContext::changed, this, [this] { update(); });
    // Gives the items their first titles and visibility; until then the update and engine buttons
    // are blank.
    refresh();
}

// Takes one snapshot, so that FooterRules::items() decides from plain values without touching the
// models. The fields of a null model keep the defaults of Inputs.
FooterRules::Inputs FooterBar::inputs() const {
    FooterRules::Inputs in;
    in.busy = queue_.busy();
    in.working = queue_.isWorking();
    in.importing = queue_.importing();
    in.canStart = queue_.canStart();
    in.hasOutputs = hasOutputs(queue_);
    if (models_.engine) {
        in.engineAvailable = models_.engine->available();
        in.engineCheckingManually = models_.engine->isCheckingManually();
    }
    if (models_.updater) {
        in.hasAvailableVersion = models_.updater->hasAvailableVersion();
        in.hasEagleRelease = models_.updater->eagleRelease().has_value();
        in.updaterHasStatus = models_.updater->hasStatus();
        in.sessionInProgress = models_.updater->sessionInProgress();
    }
    return in;
}

void FooterBar::refresh() {
    const bool reduceMotion = AccessibilityPreferences::shared().reduceMotion();
    const FooterRules::Inputs in = inputs();
    const FooterRules::Items items = FooterRules::items(in);

    appUpdate_->setVisible(items.appUpdateShown);
    appUpdate_->setEnabled(items.appUpdateEnabled);
    // FooterRules must show this button only when there is an available version, because the
    // updater pointer is used here without another test.
    if (items.appUpdateShown) {
        const QString title = QString::fromUtf8(kAppUpdatePrefix) + models_.updater->availableVersion();
        // refresh() may run every 80 ms, so an unchanged title is left alone. A new one needs
        // updateGeometry(), since the fixed size follows the text.
        if (appUpdate_->text() != title) {
            appUpdate_->setText(title);
            appUpdate_->setAccessibleName(title);
            appUpdate_->updateGeometry();
        }
    }

    engine_->setVisible(items.engineShown);
    engine_->setEnabled(items.engineEnabled);
    engine_->setKind(items.engineHighlighted ? Kind::UpdateAvailable : Kind::Quiet);
    engine_->setSpinning(items.engineSpinner);
    // The button exists without an engine model too; it then takes the constant idle title and the
    // label of the built-in engine.
    engine_->setLabel(models_.engine ? models_.engine->buttonTitle()
                                     : QString::fromUtf8(EngineUpdates::idleTitle));
    engine_->setToolTip(models_.engine ? models_.engine->currentLabel()
                                       : QString::fromStdString(CompressionEngine::builtIn().label));

    eagle_->setVisible(items.eagleShown);
    eagle_->setEnabled(items.eagleEnabled);

    progress_->setVisible(items.progressShown);
    count_->setVisible(items.progressShown);
    if (items.progressShown) {
        // Reduced motion passes false here and also keeps the timer off below, so the two must
        // follow the same preference.
        progress_->setValue(static_cast<int>(queue_.progressFraction(!reduceMotion) * kProgressSteps));
        progress_->setAccessibleName(queue_.pdfMergeProgress() ? QStringLiteral("合成 PDF 进度")
                                                               : QStringLiteral("压缩进度"));
        count_->setText(queue_.progressCountText());
    }
    updaterSpinner_->setVisible(items.updaterSpinnerShown);

    // The queue's two texts and the updater's status compete for one line, and statusLine() picks
    // what is shown. A null updater adds an empty text, and an empty result hides the label.
    const QString status =
        FooterRules::statusLine(in.working, queue_.statusText(), in.updaterHasStatus,
                                models_.updater ? models_.updater->status() : QString(), queue_.status());
    status_->setVisible(!status.isEmpty());
    if (status_->text() != status) {
        status_->setText(status);
        // The tooltip carries the whole text, because the label may be cut when the row is full.
        status_->setToolTip(status);
    }

    reveal_->setVisible(items.revealShown);
    stop_->setVisible(items.stopShown);
    start_->setVisible(items.startShown);
    // The Ctrl+Return shortcuts test these two properties, so hiding or disabling the button
    // switches the keys off as well.
    start_->setEnabled(items.startEnabled);

    // A single image's estimate moves with time: redraw it while it runs.
    const bool ticks = items.progressShown && queue_.vantos().size() == 1 && !reduceMotion;
    // Started only when idle, because start() on a running QTimer begins its interval anew:
    // signals arriving more often than every 80 ms would keep putting off the tick.
    if (ticks && !ticker_->isActive()) ticker_->start();
    // Leaving the timer on would redraw the bar for nothing once the run ends, a second image
    // joins or reduced motion is turned on.
    if (!ticks && ticker_->isActive()) ticker_->stop();
}

void FooterBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // Fills the whole bar as the background, over which the child widgets then paint themselves.
    // The transparency preference is read at each paint and not stored.
    PanelMaterial::paint(painter, QRectF(rect()), WorkspaceTheme::raisedPanelFill(),
                         AccessibilityPreferences::shared().reduceTransparency());
}

}  // namespace quorvane
