#include "platform/Placement.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QWidget>

#include <functional>
#include <utility>

void CentreFrame(QWidget* window) {
    const QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (!screen) return;
    QRect frame(QPoint(), window->frameGeometry().size());
    frame.moveCenter(screen->availableGeometry().center());
    window->move(frame.topLeft());
}

namespace {

// Waits for the first move or resize after which the frame is larger than the window and the
// window is as `ready` wants it, centres the frame, and goes.
class CentreWhenFramed : public QObject {
public:
    CentreWhenFramed(QWidget* window, std::function<bool()> readyTest)
        : QObject(window), target(window), ready(std::move(readyTest)) {
        window->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == target &&
            (event->type() == QEvent::Move || event->type() == QEvent::Resize ||
             event->type() == QEvent::Show)) {
            if (target->frameGeometry().size() != target->geometry().size() && ready()) {
                CentreFrame(target);
                deleteLater();
                target->removeEventFilter(this);
            }
        }
        return false;
    }

private:
    QPointer<QWidget> target;
    std::function<bool()> ready;
};

} // namespace

void CentreFrameWhenFramed(QWidget* window) {
    CentreFrame(window);
    if (window->frameGeometry().size() == window->geometry().size())
        new CentreWhenFramed(window, [] { return true; });
}

void CentreFrameWhenSized(QWidget* window, QSize size) {
    new CentreWhenFramed(window, [window, size] {
        return window->size() == size && !(window->windowState() & Qt::WindowMaximized);
    });
}

void FixRestoredSize(QWidget* window, QSize size) {
    // An X window is at most 32767 pixels on a side, so no step beyond the base is ever reached.
    constexpr int NoStep = 32767;
    window->setBaseSize(size);
    window->setSizeIncrement(NoStep, NoStep);
}
