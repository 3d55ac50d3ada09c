// Elevation rasters in the main window: opened by the file argument, the options dialog and a
// drop, built as the command line builds them (the cells without a height a hole), at the
// ground's scale with the relief field as the exaggeration, and a failure keeping the map.

#include "ConeFixture.h"
#include "RasterFiles.h"
#include "WindowTestFixture.h"
#include "app/ModeTerrain.h"
#include "app/Program.h"
#include "mesh/Mesh.h"
#include "options/menu.h"
#include "platform/SpinEdit.h"
#include "scene/Scene.h"
#include "viewer/frmMain.h"

#include <QApplication>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>

#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

using gui::GuiTest;

namespace {

// As the window system delivers a drop of one local file: entering, then the drop.
void DropFile(QWidget* w, const std::filesystem::path& file) {
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QString::fromStdString(file.string()))});
    QDragEnterEvent enter(QPoint(50, 50), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &enter);
    ASSERT_TRUE(enter.isAccepted()) << file;
    QDropEvent drop(QPointF(50, 50), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &drop);
    EXPECT_TRUE(drop.isAccepted());
}

bool SameGeometry(const TGLMesh1& a, const TGLMesh1& b) {
    return a.VertexCount == b.VertexCount && a.FaceCount == b.FaceCount &&
           std::memcmp(a.Vertices.data(), b.Vertices.data(),
                       a.Vertices.size() * sizeof(TMeshVertex)) == 0 &&
           std::memcmp(a.Faces.data(), b.Faces.data(), a.Faces.size() * sizeof(TMeshFace)) == 0;
}

// The grid the command line builds of the map with the grid and relief given.
std::unique_ptr<TGLMesh1> CommandLineGrid(const std::filesystem::path& map, int grid,
                                          float relief) {
    TCommandLine options;
    options.mode = TCommandLine::Mode::Render;
    options.scene.map = QString::fromStdString(map.string());
    options.scene.grid = grid;
    options.scene.relief = relief;
    return BuildModeTerrain(options);
}

// 24 x 24 cells of 10 m, a dome with a round lake of missing cells 5 cells across its middle.
fixture::TRaster Lake() {
    fixture::TRaster r = fixture::Holed();
    r.width = r.height = 24;
    r.value = [](int x, int y) {
        const double d2 = (x - 12) * (x - 12) + (y - 12) * (y - 12);
        return d2 < 25 ? -9999.0 : 500 - d2;
    };
    return r;
}

enum class Way { Argument, Dialog, Drop };

struct WayCase {
    const char* name;
    Way way;
    friend void PrintTo(const WayCase& c, std::ostream* os) { *os << c.name; }
};

class RasterWindowTest : public GuiTest, public ::testing::WithParamInterface<WayCase> {};

} // namespace

// Whichever way it comes, the dome with its lake is the map, its grid the command line's for the
// same grid and relief (the start's by argument, the dialog's fields otherwise), with a hole where
// the cell without a height is.
TEST_P(RasterWindowTest, ARasterOpensAsTheCommandLineDrawsIt) {
    Write(Lake(), dir / "holed.tif");
    WriteMap(gui::Hills());
    const Way way = GetParam().way;
    StartProgram(320, 240, way == Way::Argument ? QString("holed.tif") : QString("land 1.bmp"));
    int grid = 65;
    float relief = 80;
    if (way != Way::Argument) {
        grid = 9;
        relief = 40;
        options->SpinEdit3->SetText("9");
        options->SpinEdit5->SetText("40");
    }
    const int paints = Paints();
    if (way == Way::Dialog) {
        gui::AnswerFileDialog("holed.tif");
        options->Button2Click();
        options->Button1Click();
    } else if (way == Way::Drop) {
        DropFile(window, dir / "holed.tif");
    }
    if (way != Way::Argument) {
        EXPECT_TRUE(WaitForPaintAfter(paints)) << "a repaint";
    }
    ASSERT_TRUE(ElevationMap);
    EXPECT_EQ(ElevationMap->field.width, 24);
    EXPECT_EQ(HeightMap->Width(), 0) << "the picture before is no longer the map";
    EXPECT_EQ(LastLoadedMap(), QString::fromStdString((dir / "holed.tif").string()));
    const std::unique_ptr<TGLMesh1> expected = CommandLineGrid(dir / "holed.tif", grid, relief);
    EXPECT_TRUE(SameGeometry(*Terrain, *expected));
    EXPECT_LT(Terrain->FaceCount, 2 * (grid - 1) * (grid - 1)) << "the missing cell's hole";
    EXPECT_GT(gui::LitPixels(Grab()), 500);
}

INSTANTIATE_TEST_SUITE_P(Ways, RasterWindowTest,
                         ::testing::Values(WayCase{"ByArgument", Way::Argument},
                                           WayCase{"ByTheDialog", Way::Dialog},
                                           WayCase{"ByADrop", Way::Drop}),
                         [](const auto& p) { return std::string(p.param.name); });

// The georeferenced cone stands a tenth as high as it is wide at the start's relief of 80, true
// scale; the relief field divides the exaggeration (40 doubles it, 160 halves it).
TEST_F(GuiTest, TheReliefFieldExaggeratesARasterFromItsTrueScale) {
    Write(fixture::Cone(true), dir / "cone.tif");
    StartProgram(320, 240, "cone.tif");
    ASSERT_TRUE(ElevationMap);
    EXPECT_NEAR(fixture::HeightToWidth(*Terrain), 0.1, 0.001);
    const struct {
        const char* relief;
        double ratio;
    } cases[] = {{"40", 0.2}, {"160", 0.05}, {"80", 0.1}};
    for (const auto& c : cases) {
        options->SpinEdit3->SetText("255");
        options->SpinEdit5->SetText(c.relief);
        options->Button1Click();
        EXPECT_EQ(Terrain->FaceCount, 2 * 254 * 254);
        EXPECT_NEAR(fixture::HeightToWidth(*Terrain), c.ratio, c.ratio * 0.01) << c.relief;
    }
}

// A file that fails says what failed, naming it, and the map and terrain from before stay: a
// raster cut short, one whose every cell lacks a height, and a file that is neither a BMP nor a
// raster (the BMP loader's words, as for any picture that is not one).
TEST_F(GuiTest, ARasterThatFailsKeepsTheMapBefore) {
    Write(fixture::Holed(), dir / "holed.tif");
    Write(fixture::Cone(true), dir / "whole.tif");
    {
        std::ifstream in(dir / "whole.tif", std::ios::binary);
        const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
        std::ofstream(dir / "cut.tif", std::ios::binary)
            .write(bytes.data(), std::streamsize(bytes.size() * 6 / 10));
    }
    fixture::TRaster none = fixture::Holed();
    none.value = [](int, int) { return -9999.0; };
    Write(none, dir / "none.tif");
    std::ofstream(dir / "notes.asc") << "nothing here\n";
    StartProgram(320, 240, "holed.tif");
    ASSERT_TRUE(ElevationMap);
    const HeightSource* before = ElevationMap.get();
    const TGLMesh1 terrain = *Terrain;
    const QImage shown = Grab();
    const struct {
        const char* file;
        QString text;
    } cases[] = {
        {"cut.tif", QString::fromUtf8(": растр не удалось дочитать.")},
        {"none.tif", QString::fromUtf8(": ни у одной клетки нет высоты.")},
        {"notes.asc", QString("Bitmap image is not valid.")},
    };
    for (const auto& c : cases) {
        gui::MessageBoxCatcher catcher;
        DropFile(window, dir / c.file);
        ASSERT_TRUE(gui::WaitFor([&] { return !catcher.boxes.empty(); })) << c.file;
        ASSERT_EQ(catcher.boxes.size(), 1u);
        const QString named = c.text.startsWith(':')
                                  ? QString::fromStdString((dir / c.file).string()) + c.text
                                  : c.text;
        EXPECT_EQ(catcher.boxes[0].text, named);
        EXPECT_EQ(ElevationMap.get(), before) << c.file;
        EXPECT_TRUE(SameGeometry(*Terrain, terrain)) << c.file;
        EXPECT_TRUE(gui::SameImage(Grab(), shown, c.file));
    }
}
