#pragma once

#include <QSize>

class QWidget;

// Moves a top-level window so that its whole frame, the window manager's title bar and border
// included, is centred on the screen's available area.
void CentreFrame(QWidget* window);

// Centres the window's frame now and again once the window manager has framed it, since a
// frame centred before that lands half a title bar low.
void CentreFrameWhenFramed(QWidget* window);

// Centres the window's frame the first time the window, framed and not maximised, has the size
// given: for a window shown maximised, when it is first restored.
void CentreFrameWhenSized(QWidget* window, QSize size);

// Keeps the window at the size given whenever it is not maximised: the window manager still
// maximises and restores it, but dragging its border cannot change that size. While restored the
// window manager is told the size as the base of resize steps too long for any screen, since a
// minimum equal to the maximum would also take maximising away.
void FixRestoredSize(QWidget* window, QSize size);
