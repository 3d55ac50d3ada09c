#pragma once

class QWidget;

// What a window's title bar offers, told to the window manager in the Motif hints
// (_MOTIF_WM_HINTS) that X11 window managers read: which functions it may offer and which
// decorations it draws. The toolkit writes these hints from the window flags too, but always
// with a resizing border and, beside any button, a window menu; these replace them, each time
// the window is shown, before it is mapped. Elsewhere than X11 nothing is done: the flags stand.
enum class TTitleBar {
    // A fixed frame (no resizing border, not resized) that can be moved and closed, and nothing
    // else: no window menu, no minimise or maximise button.
    CloseOnly,
    // A resizable frame that can be minimised and maximised, with no close button and no
    // window menu. The window manager's own close (WM_DELETE_WINDOW, which the window keeps
    // taking) still reaches the window where the window manager sends it.
    MinimiseMaximise,
};

// The Motif hints' five words for a title bar: flags, functions, decorations, input mode,
// status.
struct TMotifHints {
    unsigned flags, functions, decorations, inputMode, status;
    friend bool operator==(const TMotifHints&, const TMotifHints&) = default;
};
TMotifHints MotifHintsOf(TTitleBar titleBar);

// Writes the hints for titleBar whenever the window is shown.
void KeepTitleBarHints(QWidget* window, TTitleBar titleBar);
