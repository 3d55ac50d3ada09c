#include "app/Desktop.h"

#include "render/Frame.h"
#include "render/Terrain.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QIcon>
#include <QLibraryInfo>
#include <QLocale>
#include <QOpenGLWidget>
#include <QStandardPaths>
#include <QTranslator>
#include <QWidget>

#include <chrono>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <system_error>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Sets an environment variable for this process unless the user set it.
void Default(const char* name, const char* value) {
    if (!qEnvironmentVariableIsSet(name)) qputenv(name, value);
}

} // namespace

void PrepareProcess() {
    // Qt's program binaries and Mesa's compiled shaders would go under the cache folder.
    QCoreApplication::setAttribute(Qt::AA_DisableShaderDiskCache);
    // Mesa before 21 knows only the older name; later ones read it only when the newer is unset,
    // so a user's setting of either is left alone.
    if (!qEnvironmentVariableIsSet("MESA_SHADER_CACHE_DISABLE") &&
        !qEnvironmentVariableIsSet("MESA_GLSL_CACHE_DISABLE")) {
        Default("MESA_SHADER_CACHE_DISABLE", "true");
        Default("MESA_GLSL_CACHE_DISABLE", "true");
    }
}

void PrepareDesktop() {
    // Set before a translation is installed: a right-to-left language would otherwise mirror
    // the window's menu and dialogs.
    QGuiApplication::setLayoutDirection(Qt::LeftToRight);
    auto* translator = new QTranslator(QCoreApplication::instance());
    if (translator->load(QLocale(), QStringLiteral("qtbase"), QStringLiteral("_"),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(translator);

    // The theme's icon where the program is installed; the built-in copy where it is not.
    QIcon builtIn;
    for (const char* size : {"48x48", "256x256"})
        builtIn.addFile(QStringLiteral(":/icons/%1/apps/%2.png")
                            .arg(QLatin1String(size), QLatin1String(DesktopId)));
    QGuiApplication::setWindowIcon(QIcon::fromTheme(QLatin1String(DesktopId), builtIn));
}

void CreateWithIdentity(QWidget& window) {
    // Qt's X11 platform names WM_CLASS when it makes its first native window: the instance from
    // RESOURCE_NAME (a -name argument overrides it), the class from the application's name.
    const QString name = QCoreApplication::applicationName();
    const bool ownInstance = !qEnvironmentVariableIsSet("RESOURCE_NAME");
    if (ownInstance) qputenv("RESOURCE_NAME", DesktopId);
    QCoreApplication::setApplicationName(QLatin1String(DesktopId));
    window.winId();
    QCoreApplication::setApplicationName(name);
    if (ownInstance) qunsetenv("RESOURCE_NAME");
}

namespace {

// The probe's two questions in order; the first answer is given as soon as it is known, and a
// failure before it is given reaches its waiter too.
bool ProbeContext(std::promise<bool>& surfaceMade) {
    bool surfaceAnswered = false;
    try {
        return SceneContextAvailable([&](bool made) {
            surfaceMade.set_value(made);
            surfaceAnswered = true;
        });
    } catch (...) {
        if (!surfaceAnswered) surfaceMade.set_exception(std::current_exception());
        throw;
    }
}

} // namespace

TContextProbe::TContextProbe() {
    // The toolkit makes its platform's GL integration (GLX or EGL, on X11) on first use, without a
    // lock: the probe's surface and the window's view, made meanwhile on this thread, would each
    // make one, and the one overwritten is lost. A GL view asks for it as it is constructed, before
    // any GL is loaded; asked here first, the probe's thread only ever finds it made.
    { const QOpenGLWidget first; }
    try {
        answer = std::async(std::launch::async, ProbeContext, std::ref(surfaceMade));
    } catch (const std::system_error&) {
        // No thread for it: the probe runs on the caller's at the first question.
        answer = std::async(std::launch::deferred, ProbeContext, std::ref(surfaceMade));
    }
}

bool TContextProbe::SurfaceAvailable() {
    if (!whole && answer.wait_for(std::chrono::seconds(0)) == std::future_status::deferred)
        answer.wait();
    return surface.get();
}

bool TContextProbe::Available() {
    if (!whole) whole = answer.get();
    return *whole;
}

namespace {

// A folder that only this user can enter, as the toolkit wants its runtime folder.
bool PrivateFolder(const std::string& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode) &&
           status.st_uid == ::geteuid() && (status.st_mode & 0777) == 0700;
}

} // namespace

TRuntimeFolder::TRuntimeFolder() {
    if (!qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) return;
    const std::string session = "/run/user/" + std::to_string(::geteuid());
    if (PrivateFolder(session)) {
        ::setenv("XDG_RUNTIME_DIR", session.c_str(), 1);
        return;
    }
    const QByteArray tmp = qgetenv("TMPDIR");
    std::string pattern =
        (tmp.isEmpty() ? std::string("/tmp") : tmp.toStdString()) + "/koberan3d-runtime-XXXXXX";
    // mkdtemp makes it 0700.
    if (::mkdtemp(pattern.data())) {
        made = pattern;
        ::setenv("XDG_RUNTIME_DIR", made.c_str(), 1);
    }
}

TRuntimeFolder::~TRuntimeFolder() {
    if (made.empty()) return;
    // The toolkit only looks in it; whatever it left there goes with it.
    std::error_code ignored;
    std::filesystem::remove_all(made, ignored);
    ::unsetenv("XDG_RUNTIME_DIR");
}

QString BundledStartMap() {
    const QString name = QString::fromUtf8(startup::Map);
    if (QFileInfo::exists(name)) return name;
    const QString beside = QDir(QCoreApplication::applicationDirPath())
                               .filePath(QStringLiteral("../share/koberan3d/") + name);
    if (QFileInfo(beside).isFile()) return QDir::cleanPath(beside);
    const QString installed = QStandardPaths::locate(QStandardPaths::GenericDataLocation,
                                                     QStringLiteral("koberan3d/") + name);
    return installed.isEmpty() ? name : installed;
}
