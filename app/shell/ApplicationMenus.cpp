/*
 * Builds the window's menu bar and keeps its items in step with the application's state. The
 * constructor creates the actions, connects the state signals to refresh and calls it once for the
 * initial state. refresh reads the current state afresh from the queue, the engine, the update
 * check and the appearance setting, so it doesn't matter which signal came. The engine and the
 * update check may be null; the queue and the appearance setting are held by reference and must
 * outlive this object.
 */
#include "ApplicationMenus.h"

#include <QAction>
#include <QActionGroup>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>

#include "AppUpdateCheck.h"
#include "AppearanceSetting.h"
#include "EngineUpdates.h"
#include "PlatformTexts.h"
#include "Product.h"
#include "VantoQueue.h"

namespace quorvane {

namespace {

// An empty key sequence adds no shortcut, and an empty run makes an item that does nothing when
// chosen.
QAction* command(QMainWindow& window, QMenu* menu, const QString& text, const QKeySequence& keys,
                 std::function<void()> run) {
    QAction* action = menu->addAction(text);
    if (!keys.isEmpty()) {
        action->setShortcut(keys);
        action->setShortcutContext(Qt::WindowShortcut);
        // Also an action of the window itself, so the keys work while the menu
        // bar lives outside the window (a desktop's global menu).
        window.addAction(action);
    }
    QObject::connect(action, &QAction::triggered, &window, [run = std::move(run)] {
        if (run) run();
    });
    return action;
}

}  // namespace

ApplicationMenus::ApplicationMenus(QMainWindow& window, VantoQueue& queue, EngineUpdates* engine,
                                   AppUpdateCheck* updates, AppearanceSetting& appearance, Commands commands)
    : QObject(&window), queue_(queue), engine_(engine), updates_(updates), appearance_(appearance) {
    QMenuBar* bar = window.menuBar();

    file_ = bar->addMenu(QStringLiteral("文件"));
    addFiles_ =
        command(window, file_, QStringLiteral("添加图像文件…"), QKeySequence(Qt::CTRL | Qt::Key_O), [this] {
            // Asked again at the moment of use, so the panel stays closed if work began after the
            // last refresh.
            if (!queue_.isWorking()) queue_.presentAddPanel(false);
        });
    addFolders_ = command(window, file_, QStringLiteral("添加文件夹…"),
                          QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_O), [this] {
                              if (!queue_.isWorking()) queue_.presentAddPanel(true);
                          });
    file_->addSeparator();
    settings_ = command(window, file_, QStringLiteral("设置…"), QKeySequence(Qt::CTRL | Qt::Key_Comma),
                        commands.showSettings);
    file_->addSeparator();
    quit_ = command(window, file_, QStringLiteral("退出"), QKeySequence(Qt::CTRL | Qt::Key_Q), commands.quit);
    quit_->setMenuRole(QAction::QuitRole);

    appearanceMenu_ = bar->addMenu(QStringLiteral("外观"));
    auto* group = new QActionGroup(this);
    group->setExclusive(true);
    // The order must match the array in refresh, which pairs modes_ with it by index.
    for (AppAppearance mode : {AppAppearance::system, AppAppearance::light, AppAppearance::dark}) {
        QAction* action = appearanceMenu_->addAction(title(mode));
        action->setCheckable(true);
        group->addAction(action);
        // triggered fires for the user's choice but not for setChecked, so refresh can set the
        // marks without calling setMode again.
        connect(action, &QAction::triggered, this, [this, mode] { appearance_.setMode(mode); });
        modes_.append(action);
    }

    help_ = bar->addMenu(QStringLiteral("帮助"));
    // checkUpdates_ is read when the item is chosen, by which time the member has been assigned.
    checkUpdates_ = command(window, help_, QStringLiteral("检查更新…"), {}, [this] {
        if (updates_ != nullptr && checkUpdates_->isEnabled()) updates_->checkNow();
    });
    fileManagers_ =
        command(window, help_, PlatformTexts::manageFileManagerMenu(), {}, commands.manageFileManagers);
    help_->addSeparator();
    about_ = command(window, help_, QStringLiteral("关于") + Product::name(), {}, commands.showAbout);
    about_->setMenuRole(QAction::AboutRole);

    // In no menu: the shortcut works because the action belongs to the window.
    paste_ = new QAction(QStringLiteral("粘贴"), &window);
    paste_->setShortcut(QKeySequence::Paste);
    paste_->setShortcutContext(Qt::WindowShortcut);
    window.addAction(paste_);
    connect(paste_, &QAction::triggered, &window, [run = commands.paste] {
        if (run) run();
    });

    connect(&queue_, &VantoQueue::derivedStateChanged, this, &ApplicationMenus::refresh);
    connect(&appearance_, &AppearanceSetting::modeChanged, this, &ApplicationMenus::refresh);
    if (engine_ != nullptr)
        connect(engine_, &EngineUpdates::buttonTitleChanged, this, &ApplicationMenus::refresh);
    if (updates_ != nullptr)
        connect(updates_, &AppUpdateCheck::busyChanged, this, &ApplicationMenus::refresh);
    refresh();
}

void ApplicationMenus::refresh() {
    const bool working = queue_.isWorking();
    addFiles_->setEnabled(!working);
    addFolders_->setEnabled(!working);
    const bool checking = engine_ != nullptr && engine_->isCheckingManually();
    const bool updaterBusy = updates_ != nullptr && updates_->isBusy();
    // Needs an update check, and is disabled while the queue works, a manual engine check runs or
    // the updater is busy.
    checkUpdates_->setEnabled(updates_ != nullptr && !working && !checking && !updaterBusy);
    const AppAppearance current = appearance_.mode();
    const AppAppearance order[] = {AppAppearance::system, AppAppearance::light, AppAppearance::dark};
    // With light as the current mode, index 1 is checked and 0 and 2 are cleared.
    for (qsizetype i = 0; i < modes_.size(); ++i) modes_[i]->setChecked(order[i] == current);
}

}  // namespace quorvane
