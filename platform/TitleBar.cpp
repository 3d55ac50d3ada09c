/*
 * Puts a window's Motif hints on its X11 window as a property. KeepTitleBarHints hangs an event
 * filter on the widget; the filter takes its five words from MotifHintsOf once, when made, and
 * sends the same words at each Show. Where Qt runs on another platform, or was built without xcb,
 * the filter stays attached and writes nothing.
 */
#include "platform/TitleBar.h"

#include <QEvent>
#include <QGuiApplication>
#include <QWidget>

#if QT_CONFIG(xcb)
#include <xcb/xcb.h>
#endif

#include <cstdint>
#include <cstdlib>
#include <memory>

namespace {

// The Motif window manager's hint bits, as every X11 window manager that reads them has them.
enum : unsigned {
    // A word counts only if its bit is set in flags.
    HintsFunctions = 1u << 0,
    HintsDecorations = 1u << 1,

    // Bit 0 is left out: in either word it means "all", and the other bits then take away.
    FunctionResize = 1u << 1,
    FunctionMove = 1u << 2,
    FunctionMinimise = 1u << 3,
    FunctionMaximise = 1u << 4,
    FunctionClose = 1u << 5,

    DecorationBorder = 1u << 1,
    DecorationResizeHandle = 1u << 2,
    DecorationTitle = 1u << 3,
    // Bit 4, skipped here, is the window menu.
    DecorationMinimise = 1u << 5,
    DecorationMaximise = 1u << 6,
};

#if QT_CONFIG(xcb)
void WriteHints(xcb_connection_t* connection, xcb_window_t window, const TMotifHints& hints) {
    static constexpr char name[] = "_MOTIF_WM_HINTS";
    const xcb_intern_atom_cookie_t cookie = xcb_intern_atom(connection, 0, sizeof name - 1, name);
    // Waits for the server's answer, which xcb allocates with malloc and the caller frees; null on
    // failure.
    const std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> atom(
        xcb_intern_atom_reply(connection, cookie, nullptr), &std::free);
    if (!atom) return;
    const std::uint32_t words[5] = {hints.flags, hints.functions, hints.decorations,
                                    hints.inputMode, hints.status};
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, atom->atom, atom->atom, 32, 5,
                        words);
    // xcb only queues the change; this sends it.
    xcb_flush(connection);
}
#endif

// Writes the hints on every Show, which the toolkit sends with the native window made and not
// yet mapped: after the toolkit's own hints, before the window manager reads them.
class TitleBarKeeper : public QObject {
public:
    TitleBarKeeper(QWidget* window, TTitleBar bar)
        : QObject(window), target(window), hints(MotifHintsOf(bar)) {
        window->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == target && event->type() == QEvent::Show && target->isWindow()) Write();
        // False lets the widget handle its event as usual.
        return false;
    }

private:
    void Write() const {
#if QT_CONFIG(xcb)
        const auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
        if (!x11 || !x11->connection()) return;
        WriteHints(x11->connection(), static_cast<xcb_window_t>(target->winId()), hints);
#endif
    }

    QWidget* target;
    TMotifHints hints;
};

} // namespace

TMotifHints MotifHintsOf(TTitleBar titleBar) {
    switch (titleBar) {
    case TTitleBar::CloseOnly:
        // Functions 4 + 32 = 36, decorations 2 + 8 = 10.
        return {HintsFunctions | HintsDecorations, FunctionMove | FunctionClose,
                DecorationBorder | DecorationTitle, 0, 0};
    case TTitleBar::MinimiseMaximise:
        break;
    }
    return {HintsFunctions | HintsDecorations,
            FunctionResize | FunctionMove | FunctionMinimise | FunctionMaximise,
            DecorationBorder | DecorationResizeHandle | DecorationTitle | DecorationMinimise |
                DecorationMaximise,
            0, 0};
}

void KeepTitleBarHints(QWidget* window, TTitleBar titleBar) {
    // The window, which must not be null, owns the filter as its parent. Qt runs the latest filter
    // first, so after two calls the earlier one's hints stand.
    new TitleBarKeeper(window, titleBar);
}
