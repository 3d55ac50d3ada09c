// The options dialog: its form, regeneration, changing the height map and the failures.

#include "WindowTestFixture.h"
#include "app/Program.h"
#include "options/menu.h"
#include "platform/SpinEdit.h"
#include "scene/Scene.h"
#include "viewer/frmMain.h"

#include <QApplication>
#include <QFileDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QStandardPaths>
#include <QTest>
#include <QWindow>

#include <GL/gl.h>

#include <cstring>

using fixture::RGB;
using gui::GuiTest;

namespace {

// Drives the running program through its main window and options dialog, then checks the widgets,
// the loaded height map and the terrain mesh built from it. Tests write a map first and start the
// program after, since the map is read at start-up; the dialog's buttons then change the shared
// HeightMap and Terrain globals that the checks read. Choosing a map and rebuilding the mesh are
// separate steps, so several tests click Button2, check, and then click Button1. Two synthetic
// pictures of different sizes show which map is loaded. The last tests ask the window manager for
// its stacking order and rerun the test binary as a child process to see what it writes.
fixture::Bytes Gradient() {
    return fixture::Encode(100, 80, {}, [](int x, int y) {
        return RGB{static_cast<std::uint8_t>(x * 2), static_cast<std::uint8_t>(y * 3), 100};
    });
}

// The hard edge at x = 20 puts both extremes, 0 and 255, in one picture, so the mesh's height
// spread depends on the relief value alone. The 40 x 40 size also tells it apart from the 100 x 80
// gradient.
fixture::Bytes BlackAndWhite() {
    return fixture::Encode(40, 40, {}, [](int x, int) {
        return x < 20 ? RGB{0, 0, 0} : RGB{255, 255, 255};
    });
}

// The bounds start inverted, so the first vertex replaces both. A mesh with no vertices would give
// about -2e9, which cannot match an expected spread.
float HeightSpread() {
    float lo = 1e9f, hi = -1e9f;
    for (const TMeshVertex& v : Terrain->Vertices)
        lo = std::min(lo, v.Position.Y), hi = std::max(hi, v.Position.Y);
    return hi - lo;
}

// Compares the raw bytes of both arrays, so a difference in the last bit of a float counts. The
// counts are tested first and short-circuit the rest, because the byte lengths come from a alone.
// DrawMode and Smooth are left out, so two meshes drawn differently can still be equal.
bool SameGeometry(const TGLMesh1& a, const TGLMesh1& b) {
    return a.VertexCount == b.VertexCount && a.FaceCount == b.FaceCount &&
           std::memcmp(a.Vertices.data(), b.Vertices.data(),
                       a.Vertices.size() * sizeof(TMeshVertex)) == 0 &&
           std::memcmp(a.Faces.data(), b.Faces.data(), a.Faces.size() * sizeof(TMeshFace)) == 0;
}

} // namespace

TEST_F(GuiTest, OptionsDialogHasItsFormAndComponents) {
    WriteMap(Gradient());
    StartProgram();
    window->N2->trigger();
    ASSERT_TRUE(gui::Exposed(options));
    TForm1& f = *options;
    ASSERT_TRUE(f.isVisible());
    EXPECT_EQ(f.windowTitle(), QString("Опты Koberan..."));
    EXPECT_EQ(f.size(), QSize(290, 152)) << "client area";
    EXPECT_EQ(f.minimumSize(), f.maximumSize()) << "fixed size";
    EXPECT_FALSE(f.isModal());
    const Qt::WindowFlags flags = f.windowFlags();
    EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(flags & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
    // Stops here if there is no native window, since the next check dereferences the handle.
    ASSERT_TRUE(f.windowHandle());
    EXPECT_EQ(f.windowHandle()->transientParent(), window->windowHandle())
        << "stays above the main window";
    EXPECT_EQ(f.palette().color(QPalette::Window), f.palette().color(QPalette::Button));

    // Every component where the form places it, at its size.
    const struct {
        const QWidget* component;
        QRect geometry;
    } placed[] = {
        {f.Bevel2, {8, 8, 273, 57}},       {f.SpinEdit3, {16, 32, 121, 22}},
        {f.SpinEdit5, {152, 32, 121, 22}}, {f.Bevel1, {8, 72, 273, 73}},
        {f.Button2, {16, 80, 121, 25}},    {f.Button3, {152, 80, 121, 25}},
        {f.Button1, {16, 112, 257, 25}},
    };
    for (const auto& p : placed) {
        EXPECT_EQ(p.component->parentWidget(), &f) << p.component->objectName().toStdString();
        EXPECT_EQ(p.component->geometry(), p.geometry) << p.component->objectName().toStdString();
    }

    // Every caption fits its button, at the buttons' fixed sizes.
    for (const QPushButton* b : {f.Button1, f.Button2, f.Button3})
        EXPECT_LT(QFontMetrics(b->font()).horizontalAdvance(b->text()), b->width())
            << b->objectName().toStdString() << "'s caption fits";

    // Tab order: Button1, SpinEdit5, SpinEdit3, Button2, Button3; Button1 has the focus first.
    EXPECT_EQ(f.focusWidget(), f.Button1);
    // Walks Qt's circular focus chain from Button1 and collects five stops. The chain also holds
    // widgets that Tab does not stop at, so the inner loop passes over those with no focus policy
    // and those that hand their focus to a proxy.
    QWidget* w = f.Button1;
    std::vector<QWidget*> order;
    for (int i = 0; i < 5; ++i, w = w->nextInFocusChain()) {
        while (w->focusPolicy() == Qt::NoFocus || w->focusProxy()) w = w->nextInFocusChain();
        order.push_back(w);
    }
    EXPECT_EQ(order,
              (std::vector<QWidget*>{f.Button1, f.SpinEdit5, f.SpinEdit3, f.Button2, f.Button3}));
    // The pictures' filter first (the default), then the elevation rasters'.
    const QStringList filters = TOpenDialog::NameFilters(f.OpenDialog1.Filter);
    // An assertion rather than an expectation, because both entries are indexed below.
    ASSERT_EQ(filters.size(), 2);
    EXPECT_EQ(filters[0], QString("Точечные рисунки BMP (*.bmp)"));
    EXPECT_TRUE(filters[1].startsWith(QString("Растры высот (*.tif *.tiff *.png *.hgt *.asc")))
        << filters[1].toStdString();
    EXPECT_EQ(f.OpenDialog1.DefaultExt, QString("bmp"));
}

TEST_F(GuiTest, OptionsDialogIgnoresEscAndKeepsItsPlace) {
    WriteMap(Gradient());
    StartProgram();
    OpenOptions();
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // Centred the first time, its whole frame, once the window manager has framed it.
    const auto centred = [&] {
        // Until the window manager has added its frame, the frame geometry equals the client
        // geometry; requiring the sizes to differ keeps an unframed position from passing. The
        // one-pixel tolerance covers the integer rounding of QRect::center for even and odd sizes.
        const QRect frame = options->frameGeometry();
        return frame.size() != options->size() &&
               std::abs(frame.center().x() - screen.center().x()) <= 1 &&
               std::abs(frame.center().y() - screen.center().y()) <= 1;
    };
    EXPECT_TRUE(gui::WaitFor(centred, 10000))
        << "frame " << options->frameGeometry().x() << "," << options->frameGeometry().y() << " "
        << options->frameGeometry().width() << "x" << options->frameGeometry().height();
    QTest::keyClick(options, Qt::Key_Escape);
    EXPECT_TRUE(options->isVisible()) << "Esc does nothing in the dialog";
    EXPECT_TRUE(window->isVisible());

    options->move(50, 60);
    // A move is carried out by the window manager some time after the call, so the position is
    // polled before it is taken as the reference.
    ASSERT_TRUE(gui::WaitFor([&] { return options->pos() == QPoint(50, 60); }));
    const QPoint placed = options->pos();
    options->Button3->click();
    EXPECT_FALSE(options->isVisible());
    // Set while the dialog is hidden, so finding 321 after it is shown again proves that showing
    // it does not reset the fields.
    options->SpinEdit5->SetText("321");
    window->N2Click();
    window->N2Click(); // again while open: brought to the front, still one dialog
    ASSERT_TRUE(gui::Exposed(options));
    // The result is dropped on purpose: on a timeout the next expectation fails and prints both
    // positions.
    gui::WaitFor([&] { return options->pos() == placed; }, 2000);
    EXPECT_EQ(options->pos(), placed) << "shown again where it was";
    EXPECT_EQ(options->SpinEdit5->Text(), "321") << "closing keeps the values";

    // The main window stays usable while the dialog is open.
    window->N8->trigger();
    EXPECT_EQ(Terrain->DrawMode, static_cast<unsigned>(GL_TRIANGLES));
}

// The dialog is not opened here, so Button1 works with the values its fields hold from the start.
// Rebuilding from those must give the start-up mesh again, while the drawing options and the
// rotation set in between survive.
TEST_F(GuiTest, RegenerateRightAfterStartRebuildsTheStartupTerrain) {
    WriteMap(Gradient());
    StartProgram();
    // Taken before any command runs, as the reference for the comparison after regeneration.
    TGLMesh1 startup = *Terrain;
    window->N8->trigger();
    window->N11->trigger();
    window->N14->trigger();
    RotY = 33;
    // Lets repaints caused by the menu commands finish before the paint count is read; otherwise
    // one of them could be taken for the repaint that Button1 must cause.
    gui::Drain();
    const auto paints = Paints();
    QTest::mouseClick(options->Button1, Qt::LeftButton);
    EXPECT_TRUE(WaitForPaintAfter(paints)) << "the main window repaints";
    EXPECT_TRUE(SameGeometry(*Terrain, startup)) << "vertex for vertex";
    EXPECT_EQ(Terrain->DrawMode, static_cast<unsigned>(GL_TRIANGLES)) << "drawing options are kept";
    EXPECT_EQ(Terrain->Smooth, 1);
    EXPECT_EQ(RotY, 33.0f);
    // glIsEnabled answers for the current context only, so the view's context has to be current
    // around the query.
    window->View->makeCurrent();
    EXPECT_TRUE(glIsEnabled(GL_LIGHTING));
    window->View->doneCurrent();
}

// One row of field texts and the mesh they must give. A grid of n points a side has 2 * (n - 1) *
// (n - 1) faces, so 255 points give 2 * 254 * 254 = 129032. The spread over black and white is 255
// divided by the relief, so 80 gives 3.1875.
struct RegenerateCase {
    // Also used as the test's name suffix, so it must be unique in the list and hold only
    // characters GoogleTest accepts in a name.
    const char* name;
    const char* points;
    const char* relief;
    int faces;
    float spread; // over a black and white map
    friend void PrintTo(const RegenerateCase& c, std::ostream* os) { *os << c.name; }
};

class RegenerateTest : public GuiTest, public ::testing::WithParamInterface<RegenerateCase> {};

// Typed values are brought within range when the button is pressed, then used.
TEST_P(RegenerateTest, UsesTheFieldsValues) {
    const RegenerateCase& c = GetParam();
    WriteMap(BlackAndWhite());
    StartProgram();
    OpenOptions();
    options->SpinEdit3->SetText(c.points);
    options->SpinEdit5->SetText(c.relief);
    // Leaves the focus in SpinEdit3 and not in SpinEdit5, so the out-of-range rows cover a field
    // being edited as well as one that is not.
    options->SpinEdit3->setFocus();
    QTest::mouseClick(options->Button1, Qt::LeftButton);
    gui::Drain();
    EXPECT_EQ(Terrain->FaceCount, c.faces);
    EXPECT_NEAR(HeightSpread(), c.spread, 1e-5);
    EXPECT_GT(gui::LitPixels(Grab()), 0);
}

// The rows pin the limits: 300 points fall to 255, text that is no number gives the minimum of 5
// (2 * 4 * 4 = 32 faces), and a relief of 1 rises to 20 (255 / 20 = 12.75). An even count such as
// 64 is kept as typed, giving 7938 faces.
INSTANTIATE_TEST_SUITE_P(
    Fields, RegenerateTest,
    ::testing::Values(RegenerateCase{"Largest", "255", "80", 129032, 255.0f / 80},
                      RegenerateCase{"Smallest", "5", "80", 32, 255.0f / 80},
                      RegenerateCase{"TypedOverTheTop", "300", "80", 129032, 255.0f / 80},
                      RegenerateCase{"EvenAsTyped", "64", "80", 2 * 63 * 63, 255.0f / 80},
                      RegenerateCase{"NotANumber", "abc", "80", 32, 255.0f / 80},
                      RegenerateCase{"SteepestRelief", "65", "20", 8192, 12.75f},
                      RegenerateCase{"FlattestRelief", "65", "5000", 8192, 0.051f},
                      RegenerateCase{"ReliefUnderTheBottom", "65", "1", 8192, 12.75f}),
    [](const auto& p) { return std::string(p.param.name); });

// Button3 closes the dialog without regenerating, so this shows that the range is applied on
// leaving the field by another button too, not just by Button1.
TEST_F(GuiTest, TypingThreeHundredThenPressingAButtonLeavesTheTop) {
    WriteMap(Gradient());
    StartProgram();
    OpenOptions();
    options->SpinEdit3->SetText("300");
    QTest::mouseClick(options->Button3, Qt::LeftButton);
    EXPECT_EQ(options->SpinEdit3->Text(), "255");
}

// What the map is after the dialog: the one loaded at start, the one chosen, or an empty one.
enum class MapAfter { Kept, Chosen, Empty };

// One answer to the file dialog with its expected result. An empty string in file, writeAs or
// message switches that step off, which the test checks by looking at the first character.
struct ChangeMapCase {
    const char* name;
    const char* file;       // what the user names in the file dialog; "" cancels
    const char* writeAs;    // the file written beforehand, "" for none
    fixture::Bytes content; // its content
    const char* message;    // the message box, "" for none; %1 is the full path
    MapAfter after;
    friend void PrintTo(const ChangeMapCase& c, std::ostream* os) { *os << c.name; }
};

class ChangeMapTest : public GuiTest, public ::testing::WithParamInterface<ChangeMapCase> {};

// Runs in two stages: Button2 may replace HeightMap but must leave Terrain alone, then Button1
// must rebuild Terrain from whichever map is now held.
TEST_P(ChangeMapTest, LoadsOrKeepsTheMap) {
    const ChangeMapCase& c = GetParam();
    WriteMap(Gradient());
    if (*c.writeAs) WriteMap(c.content, c.writeAs);
    StartProgram();
    TGLMesh1 before = *Terrain;
    OpenOptions();
    gui::MessageBoxCatcher catcher;
    const QString path = QString::fromStdString((dir / c.file).string());
    // Arranged before the click, because the file dialog opens and has to be answered while the
    // click is being handled. A null string stands for cancelling.
    gui::AnswerFileDialog(*c.file ? path : QString());
    QTest::mouseClick(options->Button2, Qt::LeftButton);
    gui::Drain();
    if (*c.message) {
        ASSERT_EQ(catcher.boxes.size(), 1u);
        QString full = path;
        if (!full.endsWith(".bmp")) full += ".bmp";
        // For a message without %1, arg leaves the text unchanged, so one expression serves both
        // kinds of message.
        EXPECT_EQ(catcher.boxes[0].text, QString(c.message).arg(full));
        EXPECT_EQ(catcher.boxes[0].icon, QMessageBox::Critical);
    } else {
        EXPECT_TRUE(catcher.boxes.empty());
    }
    // The start's map is the 100 x 80 gradient, the chosen one the 40 x 40 black and white.
    switch (c.after) {
    case MapAfter::Kept:
        EXPECT_EQ(HeightMap->Width(), 100);
        // The far corner of the gradient: 99 * 2 = 198 and 79 * 3 = 237. Checking the last pixel
        // as well as the width shows that the contents survived, not just the size.
        EXPECT_EQ(HeightMap->Pixel(99, 79), (TRGB{198, 237, 100}));
        break;
    case MapAfter::Chosen:
        EXPECT_EQ(HeightMap->Width(), 40);
        EXPECT_EQ(HeightMap->Pixel(39, 0), (TRGB{255, 255, 255}));
        break;
    case MapAfter::Empty:
        EXPECT_EQ(HeightMap->Width(), 0);
        break;
    }
    EXPECT_EQ(QApplication::overrideCursor(), nullptr) << "the busy pointer is gone, on every path";
    EXPECT_TRUE(options->isVisible()) << "the dialog stays open";
    // Holds even where the map was replaced, since loading does not touch the mesh.
    EXPECT_TRUE(SameGeometry(*Terrain, before)) << "the terrain waits for the next regeneration";

    // Regenerating builds from whichever map that is.
    QTest::mouseClick(options->Button1, Qt::LeftButton);
    gui::Drain();
    TBitmap chosen;
    chosen.LoadFromBytes(BlackAndWhite());
    TGLMesh1 expected;
    switch (c.after) {
    case MapAfter::Kept:
        EXPECT_TRUE(SameGeometry(*Terrain, before));
        break;
    case MapAfter::Chosen:
        // Builds the reference mesh directly from the same picture. The dialog's fields were not
        // edited, so these arguments have to agree with what the program uses by default; 65
        // points a side is the 8192-face grid.
        expected.BuildFromHeightMap(65, 65, 7, 7, 80, chosen);
        EXPECT_TRUE(SameGeometry(*Terrain, expected)) << "built from the chosen map";
        break;
    case MapAfter::Empty:
        for (const TMeshVertex& v : Terrain->Vertices) {
            ASSERT_EQ(v.Color.R, 1.0f) << "an empty map regenerates an all-white flat grid";
            ASSERT_EQ(v.Position.Y, 0.0f);
        }
        break;
    }
}

// The name without a suffix only finds its file if .bmp is added. A two-byte file is refused and
// the old map stays, whereas a zero-length file is accepted without a message and replaces the map
// with an empty one.
INSTANTIATE_TEST_SUITE_P(
    Files, ChangeMapTest,
    ::testing::Values(
        ChangeMapCase{"Accepted", "other.bmp", "other.bmp", BlackAndWhite(), "", MapAfter::Chosen},
        ChangeMapCase{"DefaultSuffix", "other", "other.bmp", BlackAndWhite(), "", MapAfter::Chosen},
        ChangeMapCase{"Cancelled", "", "other.bmp", BlackAndWhite(), "", MapAfter::Kept},
        ChangeMapCase{
            "Missing", "нет такой карты.bmp", "", {}, "Cannot open file %1.", MapAfter::Kept},
        ChangeMapCase{"NotABitmap",
                      "notes.bmp",
                      "notes.bmp",
                      {'h', 'i'},
                      "Bitmap image is not valid.",
                      MapAfter::Kept},
        ChangeMapCase{"ZeroLength", "empty.bmp", "empty.bmp", {}, "", MapAfter::Empty}),
    [](const auto& p) { return std::string(p.param.name); });

// After a failed start-up load the dialog is the way back to a landscape.
TEST_F(GuiTest, AfterAFailedStartTheDialogLoadsAMapAndRegenerates) {
    // Created before the start, because no map has been written and the failure is reported while
    // the program starts.
    gui::MessageBoxCatcher catcher;
    StartProgram();
    ASSERT_EQ(catcher.boxes.size(), 1u);
    EXPECT_EQ(gui::LitPixels(Grab()), 0);
    WriteMap(Gradient(), "found.bmp");
    OpenOptions();
    gui::AnswerFileDialog(QString::fromStdString((dir / "found.bmp").string()));
    QTest::mouseClick(options->Button2, Qt::LeftButton);
    gui::Drain();
    QTest::mouseClick(options->Button1, Qt::LeftButton);
    gui::Drain();
    EXPECT_EQ(Terrain->FaceCount, 8192);
    const QImage image = Grab();
    EXPECT_GT(gui::LitPixels(image), 1000);
    // Outlines leave most of the view dark; filled triangles could light more than half of it.
    // Together with the lower bound this tells a wireframe from both an empty view and a solid
    // one.
    EXPECT_LT(gui::LitPixels(image), image.width() * image.height() / 2) << "as outlines";
}

// Broken files from the conformance corpus, through the dialog as a user would pick them.
TEST_F(GuiTest, BrokenCorpusFilesAreReportedAndTheMapStays) {
    const std::filesystem::path corpus = KOBERAN_BMPSUITE_DIR;
    if (!std::filesystem::is_directory(corpus))
        GTEST_SKIP() << "the BMP conformance corpus is not at " << corpus;
    // Two files are named outright; the loop adds each file in the b folder whose name begins with
    // badrle, as rfind with position 0 matches only at the start.
    std::vector<std::filesystem::path> files = {corpus / "b" / "shortfile.bmp",
                                                corpus / "x" / "ba-bm.bmp"};
    for (const auto& entry : std::filesystem::directory_iterator(corpus / "b"))
        if (entry.path().filename().string().rfind("badrle", 0) == 0) files.push_back(entry.path());
    WriteMap(Gradient());
    StartProgram();
    OpenOptions();
    for (const auto& file : files) {
        // A new catcher for each file, so the count of one box refers to this file alone.
        gui::MessageBoxCatcher catcher;
        gui::AnswerFileDialog(QString::fromStdString(file.string()));
        QTest::mouseClick(options->Button2, Qt::LeftButton);
        gui::Drain();
        ASSERT_EQ(catcher.boxes.size(), 1u) << file;
        EXPECT_EQ(catcher.boxes[0].text, QString("Bitmap image is not valid.")) << file;
        EXPECT_EQ(HeightMap->Width(), 100) << file << ": the map loaded before stays";
        EXPECT_EQ(HeightMap->Pixel(99, 79), (TRGB{198, 237, 100}));
    }
    // Two files are always listed, so this demands at least six badrle matches and fails if the
    // search finds too few to mean anything.
    EXPECT_GE(files.size(), 8u);
}

namespace {

// The window manager's stacking order, bottom to top, of the windows it manages.
std::vector<WId> Stacking() {
    const QString out = QString::fromStdString(
        fixture::RunTool({"xprop", "-root", "_NET_CLIENT_LIST_STACKING"}, std::chrono::seconds(10))
            .out);
    std::vector<WId> ids;
    const qsizetype hash = out.indexOf('#');
    if (hash < 0) return ids;
    for (const QString& id : out.mid(hash + 1).split(',', Qt::SkipEmptyParts))
        ids.push_back(id.trimmed().toULong(nullptr, 16));
    return ids;
}

// An empty list counts as not on top, which also keeps back() from being called on it. The callers
// poll this, so a list that is briefly unavailable just leads to another try.
bool OnTop(QWidget* w) {
    const std::vector<WId> ids = Stacking();
    if (ids.empty()) return false;
    // The window manager stacks its frame; the client's id is what it lists.
    return ids.back() == w->winId();
}

} // namespace

// Minimised through the window manager, the dialog comes back with the menu command: restored,
// active and above the main window, where it was.
TEST_F(GuiTest, ShowingTheOptionsAgainRestoresAMinimisedDialog) {
    if (QStandardPaths::findExecutable("xprop").isEmpty()) GTEST_SKIP() << "no xprop";
    WriteMap(Gradient());
    StartProgram();
    OpenOptions();
    // The position includes the window frame, so it is recorded only after the frame has been
    // added.
    ASSERT_TRUE(gui::WaitFor([&] { return options->frameGeometry().size() != options->size(); }));
    const QPoint placed = options->pos();
    // Gives the main window the focus first, so that finding the dialog active later must be the
    // menu command's doing.
    ASSERT_TRUE(gui::ActivateAsUser(window));
    options->showMinimized();
    ASSERT_TRUE(gui::WaitFor([&] { return options->isMinimized(); }));

    window->N2->trigger();
    EXPECT_TRUE(gui::WaitFor([&] { return !options->isMinimized() && options->isVisible(); }));
    EXPECT_TRUE(gui::WaitFor([&] { return options->isActiveWindow(); })) << "active";
    EXPECT_TRUE(gui::WaitFor([&] { return OnTop(options); })) << "on top";
    EXPECT_EQ(options->pos(), placed);

    // Shown again while open and behind the main window: brought to the front.
    window->raise();
    ASSERT_TRUE(gui::ActivateAsUser(window));
    window->N2->trigger();
    EXPECT_TRUE(gui::WaitFor([&] { return options->isActiveWindow(); })) << "active";
    EXPECT_TRUE(gui::WaitFor([&] { return OnTop(options); })) << "on top";
}

// The program writes no setting and no file: with every folder a desktop program may write to
// pointing into an empty one, a start, a map change, a cancelled one, a regeneration and Esc
// leave nothing there but the GL driver's and the toolkit's shader caches.
TEST_F(GuiTest, NothingIsWrittenAnywhere) {
    // The test plays two parts. Without the variable it starts this same binary with the variable
    // set and inspects the folders afterwards; with it, it runs the scenario and returns, which
    // also stops the child from starting another.
    if (qEnvironmentVariableIsSet("KOBERAN_SCENARIO")) {
        WriteMap(Gradient());
        WriteMap(BlackAndWhite(), "other.bmp");
        StartProgram();
        OpenOptions();
        gui::AnswerFileDialog(QString::fromStdString((dir / "other.bmp").string()));
        QTest::mouseClick(options->Button2, Qt::LeftButton);
        gui::AnswerFileDialog(QString());
        QTest::mouseClick(options->Button2, Qt::LeftButton);
        QTest::mouseClick(options->Button1, Qt::LeftButton);
        // The second, cancelled dialog must leave the map chosen by the first, which is 40 wide.
        EXPECT_EQ(HeightMap->Width(), 40);
        ASSERT_TRUE(gui::ActivateAsUser(window));
        QTest::keyClick(window, Qt::Key_Escape);
        EXPECT_FALSE(window->isVisible());
        return;
    }
    fixture::TempDir home;
    fixture::TCommand command;
    command.args = fixture::Args(QCoreApplication::applicationFilePath(),
                                 {"--gtest_filter=GuiTest.NothingIsWrittenAnywhere"});
    command.env["KOBERAN_SCENARIO"] = "1";
    command.env["HOME"] = home.Path().string();
    // Each folder lies under the temporary home and is named after its variable, so one walk
    // covers them all and relative paths begin with names such as XDG_CACHE_HOME.
    for (const char* v : {"XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME"})
        command.env[v] = (home / v).string();
    const fixture::TResult run = fixture::Run(command);
    ASSERT_TRUE(run.finished) << run.Describe();
    // Failed expectations in the child reach this process only through its exit code, so its
    // output is printed with it.
    ASSERT_EQ(run.exitCode, 0) << run.out;
    std::vector<std::string> written;
    for (auto it = std::filesystem::recursive_directory_iterator(home.Path());
         it != std::filesystem::recursive_directory_iterator(); ++it) {
        const std::string relative = std::filesystem::relative(it->path(), home.Path()).string();
        // The caches of the GL driver and the toolkit, and the log of this test's own window
        // manager, which is not the program.
        const bool allowed = relative.find("mesa_shader_cache") != std::string::npos ||
                             relative.find("qtshadercache") != std::string::npos ||
                             relative == "XDG_CACHE_HOME/openbox";
        if (allowed) {
            // Keeps the walk out of an allowed folder; with continue alone, files inside openbox
            // would be listed, since only the folder's own path matches exactly.
            it.disable_recursion_pending();
            continue;
        }
        // Folders alone are not counted, so creating an empty one does not fail the test.
        if (!it->is_directory()) written.push_back(relative);
    }
    EXPECT_TRUE(written.empty()) << "written: " << ::testing::PrintToString(written);
}
