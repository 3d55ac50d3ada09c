#pragma once

#include <QKeyEvent>

// Virtual key codes of the keys the program reacts to.
constexpr int VK_ESCAPE = 27;

// The virtual key code of a key event, or 0 for a key the program has no use for.
inline int VirtualKey(const QKeyEvent& event) {
    switch (event.key()) {
    case Qt::Key_Escape:
        return VK_ESCAPE;
    default:
        return 0;
    }
}
