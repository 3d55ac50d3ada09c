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

namespace {

// Gives the window manager the restored size as the base of resize steps while the window is
// neither maximised nor full screen, and no steps otherwise: some window managers keep to the
// steps when they maximise a window.
class RestoredSizeKeeper : public QObject {
public:
    RestoredSizeKeeper(QWidget* window, QSize restoredSize) : QObject(window), target(window) {
        window->setBaseSize(restoredSize);
        Apply();
        window->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == target && event->type() == QEvent::WindowStateChange) Apply();
        return false;
    }

private:
    void Apply() {
        // An X window is at most 32767 pixels on a side, so no step beyond the base is reached.
        constexpr int NoStep = 32767;
        const bool restored =
            !(target->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen));
        const QSize step = restored ? QSize(NoStep, NoStep) : QSize(0, 0);
        if (target->sizeIncrement() != step) target->setSizeIncrement(step);
    }

    QWidget* target;
};

} // namespace

void FixRestoredSize(QWidget* window, QSize size) {
    new RestoredSizeKeeper(window, size);
}
