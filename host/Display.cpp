/*
 * Tests displays by really connecting to them and hanging up again, without creating a toolkit
 * object. UnreachableWindowDisplay reads the environment, has WindowPlatforms turn it into an
 * ordered list of platform names, and walks that list with the X, Wayland, plugin and DRM checks.
 * The first platform that may start ends the walk with an empty answer; otherwise the collected
 * reasons become one message. ReachableDisplays uses the same two connection tests on their own.
 */
#include "host/Display.h"

#include "app/Bilingual.h"

#include <QDir>
#include <QFileInfo>
#include <QLibraryInfo>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

bool XDisplayReachable(const QByteArray& display) {
    // xcb reads DISPLAY itself when given an empty name, so without this test an empty argument
    // would probe a different display from the one asked about.
    if (display.isEmpty()) return false;
    xcb_connection_t* connection = xcb_connect(display.constData(), nullptr);
    // xcb reports a failed connection through an error state on the object it returns, so a
    // non-null pointer proves nothing. The object is disconnected after a failure too, which frees
    // it.
    const bool reached = connection && xcb_connection_has_error(connection) == 0;
    xcb_disconnect(connection);
    return reached;
}

bool WaylandDisplayReachable(const QByteArray& display, const QByteArray& runtimeDir) {
    if (display.isEmpty()) return false;
    const QByteArray path = display.startsWith('/') ? display : runtimeDir + '/' + display;
    // A relative name means nothing without its folder: "wayland-0" would become "/wayland-0", a
    // socket in the root.
    if (!display.startsWith('/') && runtimeDir.isEmpty()) return false;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The comparison is >= because one byte must remain for the terminating zero, which the zeroed
    // address already supplies. A longer path is unreachable, not cut short.
    if (path.size() >= static_cast<qsizetype>(sizeof address.sun_path)) return false;
    std::memcpy(address.sun_path, path.constData(), static_cast<std::size_t>(path.size()));
    const int socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (socket < 0) return false;
    // A socket file can outlive its compositor, so only an accepted connection counts, not the
    // file's existence.
    const bool reached =
        ::connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(socket);
    return reached;
}

TReachableDisplays ReachableDisplays() {
    TReachableDisplays displays;
    const QByteArray x = qgetenv("DISPLAY");
    const QByteArray wayland = qgetenv("WAYLAND_DISPLAY");
    if (XDisplayReachable(x)) displays.x = x;
    if (WaylandDisplayReachable(wayland, qgetenv("XDG_RUNTIME_DIR"))) displays.wayland = wayland;
    return displays;
}

QByteArrayList WindowPlatforms(const QByteArray& qpaPlatform, const QByteArray& waylandDisplay,
                               const QByteArray& sessionType) {
    QByteArrayList names;
    // A value of blanks alone counts as unset and falls through to the session's defaults.
    if (!qpaPlatform.trimmed().isEmpty()) {
        for (const QByteArray& entry : qpaPlatform.split(';')) {
            // A platform's options follow its name after a colon.
            const QByteArray name = entry.split(':').first().trimmed();
            if (!name.isEmpty()) names.append(name);
        }
        return names;
    }
    // Either sign of a Wayland session is enough, since WAYLAND_DISPLAY may be unset while a
    // default socket exists. xcb follows as the fallback.
    if (!waylandDisplay.isEmpty() || sessionType == "wayland") names.append("wayland");
    names.append("xcb");
    return names;
}

namespace {

// Whether a platform plugin of that name is installed where Qt looks for one.
bool PlatformPluginInstalled(const QByteArray& name) {
    QStringList folders = qEnvironmentVariable("QT_PLUGIN_PATH").split(u':', Qt::SkipEmptyParts);
    folders.append(QLibraryInfo::path(QLibraryInfo::PluginsPath));
    // For example, "eglfs" is looked for as platforms/libqeglfs.so.
    const QString file = QStringLiteral("platforms/libq%1.so").arg(QString::fromLocal8Bit(name));
    return std::any_of(folders.begin(), folders.end(), [&](const QString& folder) {
        return QFileInfo::exists(folder + u'/' + file);
    });
}

bool HasDrmDevice() {
    // QDir::System is needed because device nodes are not listed as ordinary files.
    return !QDir(QStringLiteral("/dev/dri"))
                .entryList({QStringLiteral("card*")}, QDir::System)
                .isEmpty();
}

} // namespace

QString UnreachableWindowDisplay() {
    const QByteArray x = qgetenv("DISPLAY");
    const QByteArray wayland = qgetenv("WAYLAND_DISPLAY");
    const QByteArray runtimeDir = qgetenv("XDG_RUNTIME_DIR");
    QStringList reasons;
    // Qt goes on to the next platform where one has no plugin or no server, and ends the
    // process where eglfs or linuxfb cannot start.
    for (const QByteArray& name :
         WindowPlatforms(qgetenv("QT_QPA_PLATFORM"), wayland, qgetenv("XDG_SESSION_TYPE"))) {
        const QString shown = QString::fromLocal8Bit(name);
        if (name == "xcb") {
            if (XDisplayReachable(x)) return {};
            reasons.append(
                x.isEmpty() ? Say("не задан дисплей X (DISPLAY)", "no X display is set (DISPLAY)")
                            : Say("дисплей X %1 недоступен", "the X display %1 cannot be reached")
                                  .arg(QString::fromLocal8Bit(x)));
        } else if (name.startsWith("wayland")) {
            // Qt, like libwayland, takes "wayland-0" when WAYLAND_DISPLAY is not set.
            const QByteArray socket = wayland.isEmpty() ? QByteArray("wayland-0") : wayland;
            if (WaylandDisplayReachable(socket, runtimeDir)) return {};
            reasons.append(
                Say("дисплей Wayland %1 недоступен", "the Wayland display %1 cannot be reached")
                    .arg(QString::fromLocal8Bit(socket)));
        } else if (!PlatformPluginInstalled(name)) {
            reasons.append(Say("в Qt нет платформы «%1»", "Qt has no platform \"%1\"").arg(shown));
        } else if (name == "eglfs" && !HasDrmDevice()) {
            reasons.append(Say("платформа Qt eglfs не находит устройства DRM",
                               "Qt's platform eglfs finds no DRM device"));
            // Later names in the list are not examined, because Qt would never get to them.
            break;
        } else if (name == "linuxfb") {
            reasons.append(
                Say("у платформы Qt linuxfb нет OpenGL", "Qt's platform linuxfb has no OpenGL"));
            break;
        } else {
            // Any other installed platform, or eglfs with a DRM device, is presumed able to start.
            return {};
        }
    }
    // Two names can fail for the same reason: "wayland" and "wayland-egl" both report the same
    // socket.
    reasons.removeDuplicates();
    // With no display server named at all, the likely case is a session without a desktop.
    const QString none =
        x.isEmpty() && wayland.isEmpty() ? Say("нет дисплея: ", "no display: ") : QString();
    // Both values go into one arg call, so a percent sign inside a display name is not taken for a
    // placeholder.
    return Say("Не удаётся открыть окно: %1%2. Для --render и --export дисплей не нужен.",
               "Cannot open the window: %1%2. --render and --export need no display.")
        .arg(none, reasons.join(QStringLiteral("; ")));
}
