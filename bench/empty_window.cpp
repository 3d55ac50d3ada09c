// An empty QOpenGLWindow, maximised as the program's window is, that clears itself: the floor
// the program's time to a mapped window is measured against (scripts/bench-start.sh). It ends
// after its first frame is presented, or at once with --version.

#include <QGuiApplication>
#include <QOpenGLFunctions>
#include <QOpenGLWindow>

#include <cstring>

namespace {

class TEmptyWindow : public QOpenGLWindow {
protected:
    void paintGL() override {
        QOpenGLFunctions* gl = context()->functions();
        gl->glClearColor(0, 0, 0, 1);
        gl->glClear(GL_COLOR_BUFFER_BIT);
    }
};

} // namespace

int main(int argc, char** argv) {
    QGuiApplication application(argc, argv);
    TEmptyWindow window;
    QObject::connect(&window, &QOpenGLWindow::frameSwapped, &application, &QCoreApplication::quit,
                     Qt::QueuedConnection);
    window.showMaximized();
    return QGuiApplication::exec();
}
