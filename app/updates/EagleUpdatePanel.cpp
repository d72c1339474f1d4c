/*
 * Builds the panel's widgets once and then drives them from a phase and a byte count: setPhase()
 * stores the phase and refresh() rewrites title, page, bar and buttons from it. startDownload()
 * ends the earlier worker, raises the task number and starts a new thread, whose progress,
 * verification and result arrive as queued calls. A finished package is remembered and passed to
 * openInEagle(), which ends in ready or failed. Phase, count and package are touched only on the
 * panel's own thread, so they need no lock.
 */
#include "EagleUpdatePanel.h"

#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QMetaObject>
#include <QPainter>
#include <QProgressBar>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>

#include "AppearanceContext.h"
#include "DesignIcon.h"
#include "EagleApplication.h"
#include "KitPainting.h"
#include "TextInk.h"
#include "UpdatePanelParts.h"
#include "UpdateProgressBar.h"
#include "WorkspaceButton.h"
#include "WorkspaceIconButton.h"
#include "QueueRowModel.h"
#include "WorkspaceTheme.h"

namespace quorvane {

namespace {

constexpr int kInset = 24;
constexpr int kSpacing = 12;
constexpr int kVersionSpacing = 24;
// Longer notes scroll inside this height; the panel's height is fixed, so they must not push the
// buttons down.
constexpr int kNotesMaximumHeight = 54;
constexpr double kCloseIconSize = 12;
// The progress bar's resolution: a package of up to 16 MiB in steps of 0.1%.
constexpr int kProgressSteps = 1000;

QString utf8(const char* text) {
    return QString::fromUtf8(text);
}

QString utf8(const std::string& text) {
    return QString::fromStdString(text);
}

using UpdatePanelParts::label;

// A one-point line in the separator colour.
class Divider : public QFrame {
  public:
    Divider() {
        setFixedHeight(1);
        setAutoFillBackground(false);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        // The colour is resolved at each paint and not stored, so a repaint is enough to take on a
        // new look.
        painter.fillRect(rect(), WorkspaceTheme::separator().resolve());
    }
};

}  // namespace

QString EagleUpdatePanel::title(Phase phase) {
    switch (phase) {
        case Phase::offer:
            return utf8("Eagle 插件有新版本");
        case Phase::downloading:
            return utf8("正在下载插件");
        case Phase::verifying:
            return utf8("正在校验安装包");
        case Phase::ready:
            return utf8("请在 Eagle 中确认安装");
        case Phase::failed:
            return utf8("插件下载或安装失败");
    }
    // Reached only with a value outside the enumeration. The switch has no default, which lets a
    // compiler warn when a phase is added without a title.
    return {};
}

QString EagleUpdatePanel::bodyText(Phase phase) {
    switch (phase) {
        case Phase::verifying:
            return utf8("校验通过后将打开 Eagle。");
        case Phase::ready:
            return utf8("安装包已就绪。请在 Eagle 的安装窗口确认。");
        case Phase::failed:
            return utf8("请检查网络连接和 Eagle 安装状态后重试。");
        // The offer and the download have pages of their own, so they need no sentence.
        default:
            return {};
    }
}

QString EagleUpdatePanel::byteText(std::int64_t count, std::int64_t size) {
    return formatByteCount(count) + QStringLiteral(" / ") + formatByteCount(size);
}

QString EagleUpdatePanel::percentText(std::int64_t count, std::int64_t size) {
    // A package of size 0 (only a shipped one can be) shows 0%.
    const std::int64_t percent = size > 0 ? count * 100 / size : 0;
    // Integer division has rounded down: 199 of 200 bytes give 19900 / 200 = 99, so 100% appears
    // only when the count reaches the size. The text is not clamped, unlike the bar's value.
    return QString::number(percent) + QLatin1Char('%');
}

EagleUpdatePanel::EagleUpdatePanel(EagleRelease release, std::function<void()> close,
                                   EagleEnvironment environment, QWidget* parent)
    : QWidget(parent),
      release_(std::move(release)),
      close_(std::move(close)),
      environment_(std::move(environment)) {
    setFixedSize(kWidth, kHeight);
    setAccessibleName(utf8("Eagle 插件更新"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(kInset, kInset, kInset, kInset);
    column->setSpacing(kSpacing);

    auto* header = new QHBoxLayout();
    QLabel* headerLabel = label(16, QFont::DemiBold);
    headerLabel->setText(utf8(headerText));
    header->addWidget(headerLabel);
    header->addStretch(1);
    closeButton_ = new WorkspaceIconButton(QString::fromLatin1(DesignIcon::kPanelClose), kCloseIconSize,
                                           utf8("关闭"), WorkspaceButtonStyle::Kind::Quiet);
    // The header keeps its height while the button is hidden.
    QSizePolicy keep = closeButton_->sizePolicy();
    keep.setRetainSizeWhenHidden(true);
    closeButton_->setSizePolicy(keep);
    // The close action may be empty; calling an empty std::function would throw
    // std::bad_function_call.
    connect(closeButton_, &QAbstractButton::clicked, this, [this] {
        if (close_) close_();
    });
    header->addWidget(closeButton_);
    column->addLayout(header);
    column->addWidget(new Divider());

    title_ = label(22, QFont::Bold);
    column->addWidget(title_);

    // The order in which the pages are added is their index in refresh(): 0 the offer, 1 the
    // download, 2 the sentence. A page put in between has to be matched there.
    bodies_ = new QStackedWidget();
    // The offer: the two versions and the notes.
    auto* offer = new QWidget();
    auto* offerColumn = new QVBoxLayout(offer);
    offerColumn->setContentsMargins(0, 0, 0, 0);
    offerColumn->setSpacing(kSpacing);
    auto* versions = new QHBoxLayout();
    versions->setSpacing(kVersionSpacing);
    current_ = label(13, QFont::Normal);
    newVersion_ = label(13, QFont::DemiBold);
    // Read from the member, because the constructor's parameter has already been moved from.
    newVersion_->setText(utf8("新版本 ") + utf8(release_.version));
    versions->addWidget(current_);
    versions->addWidget(newVersion_);
    versions->addStretch(1);
    offerColumn->addLayout(versions);
    const UpdatePanelParts::Notes notes = UpdatePanelParts::notes(kNotesMaximumHeight);
    notes_ = notes.label;
    notesArea_ = notes.area;
    notes_->setText(utf8(release_.notes));
    offerColumn->addWidget(notesArea_);
    offerColumn->addStretch(1);
    bodies_->addWidget(offer);

    // Downloading: bytes and percent over the bar.
    const UpdatePanelParts::Download download = UpdatePanelParts::download(kSpacing);
    bytes_ = download.bytes;
    percent_ = download.percent;
    progress_ = download.progress;
    bodies_->addWidget(download.widget);

    // Verifying, ready, failed: one sentence.
    body_ = UpdatePanelParts::sentence();
    bodies_->addWidget(body_);
    column->addWidget(bodies_);
    column->addStretch(1);

    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    secondary_ = new WorkspaceButton(QString(), WorkspaceButtonStyle::Kind::Quiet);
    // One button serves both as "稍后" and as cancel. With no download running, cancelTask() only
    // marks a token that the next startDownload() replaces.
    connect(secondary_, &QAbstractButton::clicked, this, [this] {
        cancelTask();
        if (close_) close_();
    });
    primary_ = new WorkspaceButton(QString(), WorkspaceButtonStyle::Kind::UpdateAvailable);
    connect(primary_, &QAbstractButton::clicked, this, [this] { primaryAction(); });
    buttons->addWidget(secondary_);
    buttons->addWidget(primary_);
    column->addLayout(buttons);

    // The installed version is read when the panel is built and when the
    // application comes back to the front, never on a repaint.
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive) refreshInstalledVersion();
    });
    connect(&AppearanceContext::shared(), &AppearanceContext::changed, this, [this] {
        restyleInk(this);
        update();
    });
    // These calls reach into the labels, pages and buttons, so they stay at the end, after all of
    // those exist.
    restyleInk(this);
    refreshInstalledVersion();
    refresh();
}

// Cancelling comes first so that the join does not wait for the whole download. The join itself is
// required: destroying a std::thread that is still joinable terminates the program. Updates still
// queued for the panel are discarded by Qt together with their receiver.
EagleUpdatePanel::~EagleUpdatePanel() {
    cancelTask();
    joinTask();
}

void EagleUpdatePanel::refreshInstalledVersion() {
    installedVersion_ = EagleRelease::installedVersion(environment_);
    current_->setText(utf8("当前版本 ") +
                      (installedVersion_ ? utf8(*installedVersion_) : utf8(notInstalledText)));
}

// The widgets are refreshed even when the phase stays the same, because every progress report
// comes through here with "downloading" and a new count. The signal goes out only on a real
// change, and after the refresh, so listeners find the panel already up to date.
void EagleUpdatePanel::setPhase(Phase phase) {
    const bool changed = phase_ != phase;
    phase_ = phase;
    refresh();
    if (changed) emit phaseChanged(phase);
}

void EagleUpdatePanel::refresh() {
    title_->setText(title(phase_));
    switch (phase_) {
        case Phase::offer:
            bodies_->setCurrentIndex(0);
            break;
        case Phase::downloading: {
            bodies_->setCurrentIndex(1);
            bytes_->setText(byteText(count_, release_.size));
            percent_->setText(percentText(count_, release_.size));
            if (release_.size > 0) {
                progress_->setRange(0, kProgressSteps);
                // The count is held within 0 and the size, so a surplus byte cannot push the bar
                // past its range. The scaling is done in 64 bits and only the step is narrowed to
                // int: 16384 of 40960 bytes give 16384 × 1000 / 40960 = 400 steps.
                const std::int64_t done = std::clamp<std::int64_t>(count_, 0, release_.size);
                progress_->setValue(static_cast<int>(done * kProgressSteps / release_.size));
            } else {
                progress_->setRange(0, 1);  // a range of 0 would show a busy bar
                progress_->setValue(0);
            }
            break;
        }
        default:
            bodies_->setCurrentIndex(2);
            body_->setText(bodyText(phase_));
            break;
    }
    const bool busy = isBusy();
    closeButton_->setVisible(!busy);
    // The button's text is also its accessible name, so both change together with the phase.
    const QString secondary = utf8(busy ? "取消更新" : "稍后");
    secondary_->setText(secondary);
    secondary_->setAccessibleName(secondary);
    primary_->setVisible(!busy);
    QString primary;
    if (phase_ == Phase::ready) {
        primary = utf8("打开 Eagle");
    } else if (phase_ == Phase::failed) {
        primary = utf8("重试");
    } else {
        primary = utf8(release_.bundledPackage ? "在 Eagle 中安装" : "下载并安装");
    }
    primary_->setText(primary);
    primary_->setAccessibleName(primary);
    secondary_->updateGeometry();
    primary_->updateGeometry();
    if (layout()) layout()->activate();  // the buttons take their new widths at once
}

void EagleUpdatePanel::primaryAction() {
    // The phase is tested as well as the package: package_ still holds the last finished file
    // after a failed hand-over, and in that phase the button has to download anew.
    if (phase_ == Phase::ready && package_) {
        openInEagle(*package_);
        return;
    }
    startDownload();
}

// Called on the worker thread. The queued call moves the closure to the thread that owns the
// widgets and does not wait for it. The checks run on delivery, not on posting, so a report that
// was already in the queue when the user cancelled is dropped too.
void EagleUpdatePanel::post(std::uint64_t id, std::function<void()> update) {
    QMetaObject::invokeMethod(
        this,
        [this, id, update = std::move(update)] {
            // Both tests are needed. Cancelling leaves taskId_ as it was, so only the token tells;
            // a new download brings a fresh token, so only the number tells. When download 2 has
            // replaced download 1, a late report of the first fails on 1 == 2.
            if (id == taskId_ && !taskCancel_.isCancelled()) update();
        },
        Qt::QueuedConnection);
}

void EagleUpdatePanel::startDownload() {
    // Assigning to a std::thread that is still joinable terminates the program, so the old worker
    // is joined before task_ is reused, and cancelled before that to keep the wait from lasting a
    // whole download. The join blocks the panel's thread; the worker cannot be waiting for the
    // panel meanwhile, as its posts are queued.
    cancelTask();
    joinTask();
    count_ = 0;
    setPhase(Phase::downloading);
    const std::uint64_t id = ++taskId_;
    // The previous token has just been cancelled, and post() would drop every report under it.
    // Number and token are both set before the thread starts, since it captures copies of them.
    taskCancel_ = CancelToken();
    // The thread works on copies; it reaches the panel only through post(), and
    // the destructor joins it before the panel is gone.
    task_ = std::thread([this, id, release = release_, environment = environment_, cancel = taskCancel_] {
        try {
            const std::filesystem::path file = release.download(
                environment,
                [this, id](std::int64_t received) {
                    post(id, [this, received] {
                        count_ = received;
                        setPhase(Phase::downloading);
                    });
                },
                [this, id] { post(id, [this] { setPhase(Phase::verifying); }); }, cancel);
            // The package is stored before the hand-over, so that the primary button can offer the
            // same file again once the phase is ready.
            post(id, [this, file] {
                package_ = file;
                openInEagle(file);
            });
        } catch (...) {
            // An exception that left the thread's function would terminate the program, so a
            // failure of whatever kind becomes the failed phase. If a cancelled download ends by
            // throwing, this report is dropped in post() and no failure is shown.
            post(id, [this] { setPhase(Phase::failed); });
        }
    });
}

// Eagle is looked up at each hand-over, including a repeated one from the ready phase. The phase
// becomes ready before the opening is tried, so coming from verifying, a start that fails emits
// phaseChanged twice: ready, then failed.
void EagleUpdatePanel::openInEagle(const std::filesystem::path& package) {
    const auto eagle = EagleApplication::locate(environment_);
    if (!eagle) {
        setPhase(Phase::failed);
        return;
    }
    setPhase(Phase::ready);
    if (!eagle->open(package)) setPhase(Phase::failed);
}

void EagleUpdatePanel::cancelTask() {
    taskCancel_.cancel();
}

void EagleUpdatePanel::joinTask() {
    // A thread that was never started or was already joined is not joinable, so calling this
    // before the first download does nothing.
    if (task_.joinable()) task_.join();
}

void EagleUpdatePanel::hideEvent(QHideEvent* event) {
    // Gone from the screen by the program's doing (not minimised): the download ends.
    if (!event->spontaneous()) cancelTask();
    QWidget::hideEvent(event);
}

}  // namespace quorvane
