#pragma once

// Whether the display servers the environment names can be reached, asked before any toolkit
// object exists: Qt ends the process when its platform cannot start.

#include <QByteArray>
#include <QByteArrayList>
#include <QString>
#include <QStringList>

// An X server accepts a connection to `display` (as DISPLAY spells it; empty: none named).
bool XDisplayReachable(const QByteArray& display);

// A Wayland compositor listens on `display` (as WAYLAND_DISPLAY spells it: a socket name in
// runtimeDir, or an absolute path; empty: none named).
bool WaylandDisplayReachable(const QByteArray& display, const QByteArray& runtimeDir);

// The display servers this process's environment names, each only when it can be reached:
// what the command-line modes take as the display server there is.
struct TReachableDisplays {
    QByteArray x;       // DISPLAY, or empty
    QByteArray wayland; // WAYLAND_DISPLAY, or empty
};
TReachableDisplays ReachableDisplays();

// The Qt platforms the window would be tried on, in order: QT_QPA_PLATFORM's list when set,
// otherwise Wayland first where a Wayland session is named, then X.
QByteArrayList WindowPlatforms(const QByteArray& qpaPlatform, const QByteArray& waylandDisplay,
                               const QByteArray& sessionType);

// Why the window cannot open here, in one line (in the locale's language) naming each display or
// platform it cannot start on; empty when a platform it would be tried on has its display server,
// or is another that Qt has (what that one lacks is found when the window's GL is made).
QString UnreachableWindowDisplay();
