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
