// The title bars each window asks of the window manager: the Motif hints (_MOTIF_WM_HINTS) as
// the X server holds them, read back bit by bit against what each window offers.

#include "WindowTestFixture.h"
#include "app/Program.h"
#include "options/menu.h"
#include "viewer/frmMain.h"

#include <QGuiApplication>
#include <QTest>

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

using gui::GuiTest;

namespace {

xcb_connection_t* Connection() {
    const auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

// The words of a window's _MOTIF_WM_HINTS as the server has them; none where it has none.
std::vector<std::uint32_t> MotifHints(const QWidget& window) {
    xcb_connection_t* c = Connection();
    static constexpr char name[] = "_MOTIF_WM_HINTS";
    const std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> atom(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, sizeof name - 1, name), nullptr),
        &std::free);
    if (!atom || atom->atom == XCB_ATOM_NONE) return {};
    const std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
        xcb_get_property_reply(c,
                               xcb_get_property(c, 0, static_cast<xcb_window_t>(window.winId()),
                                                atom->atom, XCB_ATOM_ANY, 0, 16),
                               nullptr),
        &std::free);
    if (!reply || reply->format != 32) return {};
    const auto* words = static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
    return {words, words + xcb_get_property_value_length(reply.get()) / 4};
}

// One bit of the hints, as the Motif window manager lays them out, and whether each window sets
// it: the main window can be moved, resized, minimised and maximised, with no close button and
// no window menu; the dialog is a fixed frame that can be moved and closed, and nothing else.
struct THintBit {
    const char* what;
    int word; // 0 which parts are stated, 1 functions, 2 decorations
    std::uint32_t bit;
    bool mainWindow, dialog;
};

constexpr THintBit hintBits[] = {
    {"functions stated", 0, 1u << 0, true, true},
    {"decorations stated", 0, 1u << 1, true, true},
    {"every function", 1, 1u << 0, false, false},
    {"resize", 1, 1u << 1, true, false},
    {"move", 1, 1u << 2, true, true},
    {"minimise", 1, 1u << 3, true, false},
    {"maximise", 1, 1u << 4, true, false},
    {"close", 1, 1u << 5, false, true},
    {"every decoration", 2, 1u << 0, false, false},
    {"border", 2, 1u << 1, true, true},
    {"resize handles", 2, 1u << 2, true, false},
    {"title", 2, 1u << 3, true, true},
    {"window menu", 2, 1u << 4, false, false},
    {"minimise button", 2, 1u << 5, true, false},
    {"maximise button", 2, 1u << 6, true, false},
};

void ExpectHints(const QWidget& window, bool isMain, const char* when) {
    SCOPED_TRACE(when);
    const std::vector<std::uint32_t> words = MotifHints(window);
    ASSERT_EQ(words.size(), 5u) << "no _MOTIF_WM_HINTS of five words";
    for (const THintBit& b : hintBits)
        EXPECT_EQ((words[std::size_t(b.word)] & b.bit) != 0, isMain ? b.mainWindow : b.dialog)
            << b.what;
    EXPECT_EQ(words[3], 0u) << "input mode";
}

} // namespace

TEST_F(GuiTest, TitleBarHintsSayWhatEachWindowOffersAndStaySo) {
    if (QGuiApplication::platformName() != QLatin1String("xcb") || !Connection())
        GTEST_SKIP() << "not on X11";
    WriteMap(gui::Hills());
    StartProgram();
    ExpectHints(*window, true, "the main window shown");
    OpenOptions();
    ExpectHints(*options, false, "the dialog shown");

    options->close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !options->isVisible(); }));
    OpenOptions();
    ExpectHints(*options, false, "the dialog shown again");

    window->showMaximized();
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->isMaximized(); }));
    ExpectHints(*window, true, "maximised");
    window->showNormal();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window->isMaximized(); }));
    ExpectHints(*window, true, "restored");
}
