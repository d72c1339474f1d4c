/*
 * Changes the application's look and hides the jump behind pictures of the old one. The animated
 * path of apply pictures the windows, deletes older covers, shows the new ones, sets the override
 * and queues fade, which lowers the opacity and then queues cleanUp. The order matters: a picture
 * taken after the override changed would already show the new look. The process-wide map holds the
 * current covers, while each fade carries its own list of pairs, so overlapping fades stay apart.
 */
#include "AppearanceTransition.h"

#include <QApplication>
#include <QColorDialog>
#include <QHash>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QVariantAnimation>
#include <QWidget>
#include <utility>
#include <vector>

#include "AccessibilityPreferences.h"
#include "AppearanceContext.h"
#include "AppearanceSetting.h"
#include "AppearanceSnapshotCover.h"
#include "KitEasing.h"

namespace quorvane {
namespace {

using CoverMap = QHash<const QWidget*, QPointer<AppearanceSnapshotCover>>;

// Window -> the cover showing over it; lives for the process.
CoverMap& activeSnapshots() {
    // Allocated once and never deleted, so no static destructor can remove the map while it may
    // still be used.
    static CoverMap* map = new CoverMap();
    return *map;
}

// The key is kept as a raw pointer because the guarded pointers turn null when the window is
// destroyed. It only serves to find the map entry and is not dereferenced.
struct Pair {
    QPointer<QWidget> window;
    const QWidget* key;
    QPointer<AppearanceSnapshotCover> cover;
};

// The window's content as it is drawn now, without a cover over it.
QImage picture(QWidget* window, AppearanceSnapshotCover* existing) {
    // A grab renders child widgets too, so an unsuppressed cover would end up inside the fresh
    // picture and be counted twice once composite draws it again.
    if (existing) existing->setSuppressed(true);
    QImage image = window->grab(window->rect()).toImage();
    if (existing) existing->setSuppressed(false);
    return image;
}

void cleanUp(const std::vector<Pair>& pairs) {
    CoverMap& map = activeSnapshots();
    for (const Pair& pair : pairs) {
        const auto it = map.find(pair.key);
        // If a newer change has put cover B under this key while the list still holds A, the entry
        // for B stays. An entry whose cover is already gone is erased as well.
        if (it != map.end() && (it.value().isNull() || it.value() == pair.cover)) map.erase(it);
        // Detached and gone; no event of the cover's own is running here.
        delete pair.cover.data();
    }
}

void fade(std::vector<Pair> pairs) {
    // Parented to the application because it must outlive this call; it deletes itself when it
    // stops.
    auto* animation = new QVariantAnimation(qApp);
    animation->setStartValue(1.0);
    animation->setEndValue(0.0);
    animation->setDuration(KitEasing::milliseconds(AppearanceTransition::kFadeSeconds));
    animation->setEasingCurve(KitEasing::easeInOut());
    // The lambda owns a copy of the pairs, since this function returns before the first later
    // frame. A cover destroyed during the fade, with its window or by a newer change, reads as
    // null and is skipped.
    QObject::connect(animation, &QVariantAnimation::valueChanged, animation, [pairs](const QVariant& value) {
        for (const Pair& pair : pairs)
            if (pair.cover) pair.cover->setOpacity(value.toDouble());
    });
    QObject::connect(animation, &QVariantAnimation::finished, animation, [pairs] {
        QMetaObject::invokeMethod(
            qApp, [pairs] { cleanUp(pairs); }, Qt::QueuedConnection);
    });
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

}  // namespace

bool AppearanceTransition::isNoChange(std::optional<Appearance> inForce, std::optional<Appearance> target) {
    return inForce == target;
}

bool AppearanceTransition::takesPart(const WindowTraits& t) {
    return t.visible && !t.minimized && t.canBecomeKey && !t.isColourDialog;
}

AppearanceTransition::WindowTraits AppearanceTransition::traits(const QWidget* window) {
    // All traits start as false, so a null window is reported as one that takesPart rejects.
    WindowTraits t;
    if (!window) return t;
    t.visible = window->isVisible();
    t.minimized = window->isMinimized();
    const Qt::WindowType type = window->windowType();
    // The window type is a single value and is compared as such, whereas refusing focus is a
    // separate flag that can accompany any type.
    t.canBecomeKey = window->isWindow() && type != Qt::Popup && type != Qt::ToolTip &&
                     type != Qt::SplashScreen && type != Qt::Desktop &&
                     !window->windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus);
    t.isColourDialog = qobject_cast<const QColorDialog*>(window) != nullptr;
    return t;
}

QImage AppearanceTransition::composite(const QImage& fresh, const QImage& older, double olderOpacity) {
    // Size is in device pixels, while drawing uses device-independent units: an 800 by 600 image
    // at ratio 2 is drawn into a 400 by 300 rectangle.
    QImage out(fresh.size(), QImage::Format_ARGB32_Premultiplied);
    out.setDevicePixelRatio(fresh.devicePixelRatio());
    // A new QImage has uninitialised pixels, which would show through wherever the pictures are
    // translucent.
    out.fill(Qt::transparent);
    QPainter painter(&out);
    const QRectF whole(QPointF(0, 0), fresh.deviceIndependentSize());
    painter.drawImage(whole, fresh);
    painter.setOpacity(olderOpacity);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(whole, older);
    painter.end();
    return out;
}

AppearanceSnapshotCover* AppearanceTransition::activeCover(const QWidget* window) {
    // A lookup with value() gives a null pointer for an unknown window and adds no entry to the
    // map.
    return activeSnapshots().value(window).data();
}

QList<AppearanceSnapshotCover*> AppearanceTransition::activeCovers() {
    QList<AppearanceSnapshotCover*> out;
    for (const auto& cover : std::as_const(activeSnapshots()))
        if (cover) out << cover.data();
    return out;
}

void AppearanceTransition::apply(AppAppearance mode, bool animated) {
    AppearanceContext& context = AppearanceContext::shared();
    const std::optional<Appearance> target = appearanceInForce(mode);
    if (isNoChange(context.overrideAppearance(), target)) return;
    // Covers of a fade already under way are left in place here and go on fading over the new
    // look.
    if (!animated || AccessibilityPreferences::shared().reduceMotion()) {
        context.setOverride(target);
        return;
    }

    // Pictures of the old look, for every window that takes part.
    CoverMap& map = activeSnapshots();
    std::vector<Pair> pairs;
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (!takesPart(traits(window))) continue;
        const QRect bounds = window->rect();
        if (bounds.isEmpty()) continue;
        // The map stays untouched during this loop, because an older cover's image and opacity are
        // still needed. With opaque pictures and an older cover at 0.6, the new picture is 60
        // percent older image and 40 percent fresh content.
        AppearanceSnapshotCover* older = map.value(window).data();
        QImage image = picture(window, older);
        if (image.isNull()) continue;
        // A fade still under way: start from what the window shows right now.
        if (older && older->opacity() > 0.0) image = composite(image, older->image(), older->opacity());
        pairs.push_back({window, window, new AppearanceSnapshotCover(window, std::move(image))});
        pairs.back().cover->hide();
    }

    // Retire the older pictures at once.
    const CoverMap retired = std::exchange(map, CoverMap());
    // Deleting a cover nulls the guarded pointers in the older fade's list, so its remaining steps
    // pass over it.
    for (const auto& cover : retired) delete cover.data();

    // Show the new ones above each window's content.
    for (const Pair& pair : pairs) {
        map.insert(pair.key, pair.cover);
        pair.cover->show();
        pair.cover->raise();
    }

    context.setOverride(target);

    // The fade starts in a later turn, once the windows are drawn in the new look.
    QMetaObject::invokeMethod(
        qApp, [pairs] { fade(pairs); }, Qt::QueuedConnection);
}

void AppearanceTransition::follow(AppearanceSetting& setting) {
    apply(setting.mode(), false);
    // The setting is also the context object, so the connection ends with it.
    QObject::connect(&setting, &AppearanceSetting::modeChanged, &setting,
                     [](AppAppearance mode) { apply(mode, true); });
}

}  // namespace quorvane
