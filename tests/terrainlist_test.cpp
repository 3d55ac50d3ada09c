// The paint's display list on the real GL: the same pixels as drawing directly, compiled again
// exactly when what the mesh sends changes, and rebuilt for a new context.

#include "GuiTest.h"
#include "mesh/Mesh.h"
#include "options/menu.h"
#include "platform/SpinEdit.h"
#include "scene/Scene.h"
#include "viewer/Program.h"
#include "viewer/TerrainList.h"
#include "viewer/frmMain.h"

#include <GL/gl.h>

#include <functional>
#include <memory>
#include <string>

using fixture::RGB;
using gui::GuiTest;

namespace {

// Rough relief in varied colours: every option (normals, colours, lighting) changes pixels.
fixture::Bytes ReliefMap() {
    return fixture::Encode(96, 96, {}, [](int x, int y) {
        const unsigned h = (x * 73856093u) ^ (y * 19349663u);
        const auto v = static_cast<std::uint8_t>(((x / 4 + y / 5) % 2 ? 170 : 50) + (h % 70));
        return RGB{v, static_cast<std::uint8_t>(255 - v), static_cast<std::uint8_t>(x * 2)};
    });
}

class TerrainListTest : public GuiTest {
protected:
    void SetUp() override {
        GuiTest::SetUp();
        if (IsSkipped()) return;
        WriteMap(ReliefMap());
        StartProgram();
    }
    void TearDown() override {
        TerrainList::DrawDirectly = false;
        TerrainList::FailNextCompile = false;
        GuiTest::TearDown();
    }

    // Sets the three menu switches.
    void Show(bool filled, bool smooth, bool lit) {
        filled ? window->N8Click() : window->N9Click();
        smooth ? window->N11Click() : window->N12Click();
        lit ? window->N14Click() : window->N15Click();
    }

    // The picture painted with Draw called directly; the switch is put back afterwards.
    QImage GrabDirect() {
        TerrainList::DrawDirectly = true;
        const QImage image = Grab();
        TerrainList::DrawDirectly = false;
        return image;
    }

    // Paints through the list and returns the compilations that paint made.
    std::uint64_t CompilationsOfAPaint(QImage* picture = nullptr) {
        const std::uint64_t before = TerrainList::Compilations();
        const QImage image = Grab();
        if (picture) *picture = image;
        return TerrainList::Compilations() - before;
    }
};

struct ModeCase {
    const char* name;
    bool filled, smooth, lit;
    bool listed; // replay pays for filled triangles only (measured; see TerrainList.cpp)
    friend void PrintTo(const ModeCase& c, std::ostream* os) { *os << c.name; }
};

class TerrainListModeTest : public TerrainListTest,
                            public ::testing::WithParamInterface<ModeCase> {};

TEST_P(TerrainListModeTest, ReplayDrawsTheSamePixelsAsDrawingDirectly) {
    const ModeCase& c = GetParam();
    Show(c.filled, c.smooth, c.lit);
    QImage listed;
    EXPECT_EQ(CompilationsOfAPaint(&listed), c.listed ? 1u : 0u);
    EXPECT_EQ(CompilationsOfAPaint(), 0u) << "a second paint replays";
    const QImage direct = GrabDirect();
    EXPECT_GT(gui::LitPixels(direct), direct.width() * direct.height() / 20)
        << "the terrain is in the picture";
    EXPECT_TRUE(gui::SameImage(listed, direct, std::string("TerrainList") + c.name));
}

INSTANTIATE_TEST_SUITE_P(EveryMode, TerrainListModeTest,
                         ::testing::Values(ModeCase{"OutlinesUnlit", false, false, false, false},
                                           ModeCase{"OutlinesLit", false, true, true, false},
                                           ModeCase{"FlatUnlit", true, false, false, true},
                                           ModeCase{"FlatLit", true, false, true, true},
                                           ModeCase{"SmoothUnlit", true, true, false, true},
                                           ModeCase{"SmoothLit", true, true, true, true}),
                         [](const auto& c) { return std::string(c.param.name); });

struct ChangeCase {
    const char* name;
    std::function<void(TfrmGL&, TForm1&)> change;
    std::uint64_t compilations; // by the change and the paints up to the next grab
    bool showsChange = true;    // the picture after differs from the one before
    friend void PrintTo(const ChangeCase& c, std::ostream* os) { *os << c.name; }
};

class TerrainListChangeTest : public TerrainListTest,
                              public ::testing::WithParamInterface<ChangeCase> {};

// From a filled, smooth, lit terrain whose list is compiled: the change and its paints compile as
// many lists as the case says, a further paint none, and the picture is what drawing directly
// shows, so a list kept past a change it missed shows as a wrong picture.
TEST_P(TerrainListChangeTest, CompilesOnlyWhenWhatDrawSendsChanges) {
    const ChangeCase& c = GetParam();
    Show(true, true, true);
    const QImage before = Grab();
    ASSERT_EQ(CompilationsOfAPaint(), 0u);
    // The change's own repaint may come first; it counts as the first paint.
    const std::uint64_t start = TerrainList::Compilations();
    c.change(*window, *options);
    gui::Drain();
    const QImage after = Grab();
    EXPECT_EQ(TerrainList::Compilations() - start, c.compilations);
    EXPECT_EQ(CompilationsOfAPaint(), 0u) << "the list is kept for the next paint";
    EXPECT_GT(gui::LitPixels(after), 0);
    if (c.showsChange)
        EXPECT_NE(after, before) << "the change shows in the picture";
    else
        EXPECT_TRUE(gui::SameImage(after, before, std::string("Unchanged") + c.name));
    EXPECT_TRUE(gui::SameImage(after, GrabDirect(), std::string("AfterChange") + c.name));
}

INSTANTIATE_TEST_SUITE_P(
    EveryChange, TerrainListChangeTest,
    ::testing::Values(
        ChangeCase{"Regenerate",
                   [](TfrmGL&, TForm1& o) {
                       o.SpinEdit3->SetValue(40);
                       o.Button1Click();
                   },
                   1},
        ChangeCase{"DrawModeOutlines", [](TfrmGL& w, TForm1&) { w.N9Click(); }, 0},
        // Any mode but outlines is replayed: the mode alone must tell the lists apart.
        ChangeCase{"DrawModePoints", [](TfrmGL&, TForm1&) { Terrain->DrawMode = GL_POINTS; }, 1},
        ChangeCase{"DrawModeOutlinesAndBack",
                   [](TfrmGL& w, TForm1&) {
                       w.N9Click();
                       w.View->grabFramebuffer();
                       w.N8Click();
                   },
                   1, false},
        ChangeCase{"Smooth", [](TfrmGL& w, TForm1&) { w.N12Click(); }, 1},
        ChangeCase{"UseColors", [](TfrmGL&, TForm1&) { Terrain->UseColors = 0; }, 1},
        // Same options and revision, other colours: only the object tells them apart.
        ChangeCase{"AnotherMeshObject",
                   [](TfrmGL&, TForm1&) {
                       auto copy = std::make_unique<TGLMesh1>(*Terrain);
                       for (TMeshVertex& v : copy->Vertices) v.Color = {v.Color.B, v.Color.R, 1};
                       Terrain = std::move(copy);
                   },
                   1},
        ChangeCase{"Drag",
                   [](TfrmGL& w, TForm1&) {
                       w.FormMouseDown(Qt::LeftButton, {}, 100, 100);
                       w.FormMouseMove({}, 140, 120);
                       w.FormMouseUp(Qt::LeftButton, {}, 140, 120);
                   },
                   0},
        ChangeCase{"LightingOff", [](TfrmGL& w, TForm1&) { w.N15Click(); }, 0},
        ChangeCase{"WheelZoom", [](TfrmGL& w, TForm1&) { w.FormMouseWheel(240); }, 0},
        ChangeCase{"Resize",
                   [](TfrmGL& w, TForm1&) {
                       w.View->setFixedSize(400, 300);
                       w.adjustSize();
                   },
                   0}),
    [](const auto& c) { return std::string(c.param.name); });

// The texture coordinates change no pixel while texturing is off, yet what Draw sends differs.
TEST_F(TerrainListTest, TexCoordsAloneRecompile) {
    Show(true, false, true);
    const QImage before = Grab();
    Terrain->UseTexCoords = 0;
    QImage after;
    EXPECT_EQ(CompilationsOfAPaint(&after), 1u);
    EXPECT_TRUE(gui::SameImage(after, before, "TexCoordsAlone"));
}

// A cleared mesh compiles nothing and draws nothing: no list outlives its geometry.
TEST_F(TerrainListTest, EmptyMeshCompilesAndDrawsNothing) {
    Show(true, true, true);
    ASSERT_GT(gui::LitPixels(Grab()), 0);
    Terrain->Clear();
    QImage empty;
    EXPECT_EQ(CompilationsOfAPaint(&empty), 0u);
    EXPECT_EQ(gui::LitPixels(empty), 0);
    options->Button1Click();
    QImage rebuilt;
    EXPECT_EQ(CompilationsOfAPaint(&rebuilt), 1u);
    EXPECT_TRUE(gui::SameImage(rebuilt, GrabDirect(), "Rebuilt"));
}

// A compilation the GL reports out of memory is not replayed: the terrain is drawn directly, not
// compiled again each paint, and a later change compiles afresh.
TEST_F(TerrainListTest, OutOfMemoryWhileCompilingDrawsDirectly) {
    Show(true, true, true);
    Grab();
    TerrainList::FailNextCompile = true;
    window->N12Click();
    QImage failed;
    EXPECT_EQ(CompilationsOfAPaint(&failed), 1u);
    EXPECT_FALSE(TerrainList::FailNextCompile);
    const QImage direct = GrabDirect();
    EXPECT_TRUE(gui::SameImage(failed, direct, "OutOfMemory"));
    EXPECT_EQ(CompilationsOfAPaint(), 0u) << "the failed key is not retried every paint";
    window->N11Click();
    QImage recovered;
    EXPECT_EQ(CompilationsOfAPaint(&recovered), 1u);
    EXPECT_TRUE(gui::SameImage(recovered, GrabDirect(), "AfterOutOfMemory"));
    EXPECT_NE(recovered, direct);
}

// A recreated context has no lists: the list is compiled again in it and the terrain drawn.
TEST_F(TerrainListTest, ANewContextDrawsTheTerrain) {
    Show(true, true, true);
    const QImage before = Grab();
    const std::uint64_t compiled = TerrainList::Compilations();
    // Reparenting a GL widget into another top-level window makes the toolkit recreate its context.
    QWidget other;
    window->View->setParent(&other);
    window->View->show();
    other.show();
    ASSERT_TRUE(gui::Exposed(&other));
    gui::Drain();
    // Another top-level window's context shares nothing with the first one's.
    const QImage inOther = window->View->grabFramebuffer().convertToFormat(QImage::Format_RGB32);
    EXPECT_TRUE(gui::SameImage(inOther, before, "TerrainListOtherWindow"));
    window->View->setParent(window);
    window->setCentralWidget(window->View);
    window->View->setFixedSize(480, 360);
    window->View->show();
    ASSERT_TRUE(gui::WaitFor([&] { return window->View->isValid(); }));
    gui::Drain();
    const QImage after = Grab();
    EXPECT_GT(TerrainList::Compilations(), compiled);
    EXPECT_TRUE(gui::SameImage(after, before, "TerrainListNewContext"));
}

} // namespace
