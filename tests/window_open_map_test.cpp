// Opening a map in the main window: by the file argument (missing, or named by bytes that are not
// UTF-8) and by dropping a file on the window.

#include "WindowTestFixture.h"
#include "app/Desktop.h"
#include "app/Program.h"
#include "files/FileName.h"
#include "mesh/Mesh.h"
#include "platform/SpinEdit.h"
#include "scene/Scene.h"

#include <QApplication>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>

#include <memory>

using fixture::RGB;
using gui::GuiTest;
using gui::Hills;

// ---- Opening a map by argument ----

TEST_F(GuiTest, FileArgumentOpensThatMap) {
    WriteMap(fixture::Solid(32, 32, RGB{255, 0, 0}));
    WriteMap(fixture::Solid(32, 32, RGB{0, 0, 255}), "blue.bmp");
    StartProgram(320, 240, "blue.bmp");
    ASSERT_TRUE(Terrain);
    EXPECT_EQ(Terrain->FaceCount, 8192) << "the start-up grid";
    EXPECT_EQ(Terrain->Vertices[0].Color.B, 1.0f);
    EXPECT_EQ(Terrain->Vertices[0].Color.R, 0.0f);
    const QImage image = Grab();
    EXPECT_GT(gui::LitPixels(image), 1000);
}

TEST_F(GuiTest, MissingFileArgumentIsReportedAndTheWindowOpens) {
    gui::MessageBoxCatcher catcher;
    StartProgram(320, 240, "nowhere/map.bmp");
    ASSERT_EQ(catcher.boxes.size(), 1u);
    EXPECT_EQ(catcher.boxes[0].text, QString("Cannot open file nowhere/map.bmp."));
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(gui::LitPixels(Grab()), 0);
}

// The window's start takes the map's name as the bytes given: one that is not UTF-8 opens, and
// one missing is named readably, each byte that is not UTF-8 as U+FFFD.
TEST_F(GuiTest, NonUtf8FileArgumentOpensThatMap) {
    WriteMap(fixture::Solid(32, 32, RGB{0, 0, 255}), "\xff\xfe.bmp");
    StartProgram(320, 240, FileNameFromBytes("\xff\xfe.bmp"));
    ASSERT_TRUE(Terrain);
    ASSERT_GT(Terrain->VertexCount, 0);
    EXPECT_EQ(Terrain->Vertices[0].Color.B, 1.0f);
    EXPECT_EQ(Terrain->Vertices[0].Color.R, 0.0f);
}

TEST_F(GuiTest, MissingNonUtf8FileArgumentIsNamedReadably) {
    gui::MessageBoxCatcher catcher;
    StartProgram(320, 240, FileNameFromBytes("\xfe\xff.bmp"));
    ASSERT_EQ(catcher.boxes.size(), 1u);
    EXPECT_EQ(catcher.boxes[0].text, QString::fromUtf8("Cannot open file \uFFFD\uFFFD.bmp."));
    EXPECT_TRUE(window->isVisible());
}

// Started without a FILE in a folder without "land 1.bmp", the window opens the copy installed
// with the program, found in the desktop's data folders, and says nothing; with no copy either, it
// fails as a start without its map always has.
TEST_F(GuiTest, WithoutItsMapHereTheInstalledCopyOpens) {
    const fixture::TempDir data, home;
    std::filesystem::create_directories(data / "koberan3d");
    fixture::Save(data / "koberan3d" / "land 1.bmp", Hills());
    const QByteArray dirs = qgetenv("XDG_DATA_DIRS"), own = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", home.Path().c_str());
    qputenv("XDG_DATA_DIRS", data.Path().c_str());
    const QString installed = BundledStartMap();
    qputenv("XDG_DATA_DIRS", home.Path().c_str());
    const QString none = BundledStartMap();
    qputenv("XDG_DATA_DIRS", dirs);
    qputenv("XDG_DATA_HOME", own);
    EXPECT_EQ(installed, QString::fromStdString((data / "koberan3d" / "land 1.bmp").string()));
    EXPECT_EQ(none, QString("land 1.bmp"));
    {
        gui::MessageBoxCatcher catcher;
        StartProgram(320, 240, installed);
        EXPECT_TRUE(catcher.boxes.empty());
        EXPECT_EQ(HeightMap->Width(), 96);
        EXPECT_GT(gui::LitPixels(Grab()), 1000);
    }
    program.reset();
    gui::MessageBoxCatcher catcher;
    StartProgram(320, 240, none);
    ASSERT_EQ(catcher.boxes.size(), 1u);
    EXPECT_EQ(catcher.boxes[0].text, QString("Cannot open file land 1.bmp."));
}

// ---- Drag and drop ----

namespace {

std::unique_ptr<QMimeData> Urls(const QList<QUrl>& urls) {
    auto data = std::make_unique<QMimeData>();
    data->setUrls(urls);
    return data;
}

QUrl File(const std::filesystem::path& p) {
    return QUrl::fromLocalFile(QString::fromStdString(p.string()));
}

bool DragEnterAccepted(QWidget* w, const QMimeData* data) {
    QDragEnterEvent e(QPoint(50, 50), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
    return e.isAccepted();
}

// As the window system delivers a drop: entering, then the drop itself, which the window
// answers when its handler returns.
void Drop(QWidget* w, const QMimeData* data) {
    ASSERT_TRUE(DragEnterAccepted(w, data));
    QDropEvent e(QPointF(50, 50), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
    EXPECT_TRUE(e.isAccepted());
}

} // namespace

TEST_F(GuiTest, DragEnterTakesOnlyOneLocalMapFile) {
    WriteMap(Hills());
    StartProgram();
    const struct {
        const char* name;
        std::unique_ptr<QMimeData> data;
        bool accepted;
    } cases[] = {
        {"one bmp", Urls({File(dir / "a.bmp")}), true},
        {"upper-case suffix", Urls({File(dir / "A.BMP")}), true},
        {"two files", Urls({File(dir / "a.bmp"), File(dir / "b.bmp")}), false},
        {"a GeoTIFF", Urls({File(dir / "dem.tif")}), true},
        {"an ASCII grid", Urls({File(dir / "dem.ASC")}), true},
        {"not a map", Urls({File(dir / "a.txt")}), false},
        {"no suffix", Urls({File(dir / "bmp")}), false},
        {"remote", Urls({QUrl("https://example.org/a.bmp")}), false},
        {"text",
         [] {
             auto d = std::make_unique<QMimeData>();
             d->setText("/tmp/a.bmp");
             return d;
         }(),
         false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DragEnterAccepted(window, c.data.get()), c.accepted) << c.name;
}

TEST_F(GuiTest, DroppingAMapLoadsItAndRebuildsWithTheDialogsValues) {
    WriteMap(Hills());
    WriteMap(fixture::Solid(40, 40, RGB{250, 250, 0}), "yellow.bmp");
    WriteMap({'n', 'o', 'p', 'e'}, "broken.bmp");
    StartProgram();
    options->SpinEdit3->SetText("33");
    options->SpinEdit5->SetText("3000");
    const QImage before = Grab();

    // A bad file: its message, once the drop is answered (the drag source waits until then),
    // and the map and terrain stay.
    {
        gui::MessageBoxCatcher catcher;
        const auto drop = Urls({File(dir / "broken.bmp")});
        Drop(window, drop.get());
        EXPECT_TRUE(catcher.boxes.empty()) << "the box opened before the drop was answered";
        ASSERT_TRUE(gui::WaitFor([&] { return !catcher.boxes.empty(); }));
        ASSERT_EQ(catcher.boxes.size(), 1u);
        EXPECT_EQ(catcher.boxes[0].text, QString("Bitmap image is not valid."));
    }
    EXPECT_EQ(HeightMap->Width(), 96);
    EXPECT_EQ(Terrain->FaceCount, 8192);
    EXPECT_TRUE(gui::SameImage(Grab(), before, "BadDrop"));

    const int paints = Paints();
    const auto drop = Urls({File(dir / "yellow.bmp")});
    Drop(window, drop.get());
    EXPECT_TRUE(WaitForPaintAfter(paints)) << "a repaint";
    EXPECT_EQ(HeightMap->Width(), 40);
    EXPECT_EQ(Terrain->FaceCount, 2 * 32 * 32) << "the dialog's grid";
    EXPECT_EQ(Terrain->Vertices[0].Color.B, 0.0f);
    const QImage after = Grab();
    EXPECT_NE(after, before);
    for (int y = 0; y < after.height(); ++y)
        for (int x = 0; x < after.width(); ++x) {
            const QRgb p = after.pixel(x, y);
            if ((p & 0xffffff) != 0) {
                ASSERT_EQ(qBlue(p), 0) << "only the yellow map shows";
            }
        }
}
