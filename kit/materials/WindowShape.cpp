/*
 * Decides once per window, in prepare, between translucency and a shape mask, and stores the
 * choice as a property on the window. fit reads that property instead of asking the display again,
 * so a compositing manager that starts or stops later does not change how an existing window is
 * treated.
 */
#include "WindowShape.h"

#include <QGuiApplication>
#include <QRegion>
#include <QWidget>
#include <qguiapplication_platform.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <string>

namespace quorvane {
namespace {

constexpr const char* kTranslucentProperty = "quorvaneShapeTranslucent";

// The owner of a selection names the compositing manager of a screen.
bool x11Compositing() {
    auto* x11 = qApp ? qApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    // Without an X connection there is nothing to ask, so compositing is assumed.
    if (!connection) return true;
    int screen = 0;
    if (const char* display = std::getenv("DISPLAY")) {
        const std::string name(display);
        const size_t dot = name.rfind('.');
        // The screen number follows a dot after the last colon: ":0.1" gives screen 1, while in
        // "a.b:0" the dot belongs to the host and screen 0 stays.
        if (dot != std::string::npos && dot > name.rfind(':')) screen = std::atoi(name.c_str() + dot + 1);
    }
    const std::string atomName = "_NET_WM_CM_S" + std::to_string(screen);
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, static_cast<uint16_t>(atomName.size()), atomName.c_str()),
        nullptr);
    if (!atom) return false;
    xcb_get_selection_owner_reply_t* owner =
        xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, atom->atom), nullptr);
    const bool owned = owner && owner->owner != XCB_NONE;
    // xcb replies are allocated with malloc and belong to the caller; free accepts a null owner.
    std::free(owner);
    std::free(atom);
    return owned;
}

}  // namespace

bool WindowShape::isCompositing() {
    if (QGuiApplication::platformName() != QLatin1String("xcb")) return true;
    return x11Compositing();
}

bool WindowShape::prepare(QWidget* window) {
    const bool translucent = isCompositing();
    window->setAttribute(Qt::WA_TranslucentBackground, translucent);
    window->setProperty(kTranslucentProperty, translucent);
    return translucent;
}

void WindowShape::fit(QWidget* window, const QPainterPath& surface) {
    // A window that never went through prepare reads as false here and gets a mask.
    if (window->property(kTranslucentProperty).toBool()) {
        if (!window->mask().isEmpty()) window->clearMask();
        return;
    }
    window->setMask(QRegion(surface.toFillPolygon().toPolygon()));
}

bool WindowShape::isMasked(const QWidget* window) {
    return !window->mask().isEmpty();
}

}  // namespace quorvane
