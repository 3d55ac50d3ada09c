// The program as a desktop citizen, seen from outside: what it leaves on disk, its class and icon
// on X11, the language of the toolkit's dialog and of --help, and a Wayland session.
//
// Most cases run the real program as a child. Those that drive the file dialog run this binary
// as a child instead, assembled as main() assembles the window (the same set-up calls), since
// only a process of our own can reach into the dialog.

#include "Fixtures.h"
#include "ProcessQt.h"
#include "VirtualDisplay.h"
#include "app/Desktop.h"
#include "app/Program.h"
#include "options/menu.h"
#include "platform/Application.h"
#include "scene/Scene.h"
#include "viewer/frmMain.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QImage>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>

namespace fs = std::filesystem;

namespace {

constexpr char windowChildFlag[] = "--window-child";
constexpr char dialogChildFlag[] = "--dialog-child";

bool HaveDisplay() {
    const char* display = std::getenv("DISPLAY");
    return display && *display;
}

struct Finished {
    int exitCode = -1;
    bool crashed = true;
    QString out, err;
};

std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// A child of this test, waited for while this process's events run.
fixture::TCommand Command(const QString& program, const QStringList& args,
                          const fs::path& folder = {}) {
    fixture::TCommand command;
    command.args = fixture::Args(program, args);
    command.folder = folder;
    command.whileWaiting = [] { QCoreApplication::processEvents(QEventLoop::AllEvents, 10); };
    return command;
}

// Waits for a started process, running events meanwhile; kills it after timeoutMs. A child
// ended by a signal has the signal for its exit code.
Finished Wait(fixture::TProcess& process, int timeoutMs = 90000) {
    const fixture::TResult r = process.Finish(std::chrono::milliseconds(timeoutMs));
    Finished f;
    if (!r.finished) f.err = QStringLiteral("did not finish in time; ");
    f.crashed = !r.finished || r.signal != 0;
    f.exitCode = r.signal ? r.signal : r.exitCode;
    f.out = QString::fromStdString(r.out);
    f.err += QString::fromStdString(r.err);
    return f;
}

Finished Wait(fixture::TCommand command, int timeoutMs = 90000) {
    fixture::TProcess process(std::move(command));
    return Wait(process, timeoutMs);
}

// Runs a tool to its end and returns its standard output, or nothing when it failed.
QString Tool(const QString& program, const QStringList& args) {
    const Finished f = Wait(Command(program, args), 30000);
    return f.crashed || f.exitCode != 0 ? QString() : f.out;
}

// Every path under folder, relative to it.
std::vector<std::string> Tree(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(folder))
        names.push_back(fs::relative(e.path(), folder).string());
    std::sort(names.begin(), names.end());
    return names;
}

// The environment of a new user whose home, XDG folders and temporary folder all lie in an empty
// sandbox; the program's own switches alone keep caches off. Without a display server unless
// `display`; then with a runtime folder of its own outside the sandbox, as a session has.
void Sandbox(fixture::TCommand& command, const fs::path& sandbox, bool display,
             const fs::path& runtime) {
    const std::string s = sandbox.string();
    command.env["HOME"] = s;
    command.env["TMPDIR"] = s;
    for (const std::string name : {"CONFIG", "CACHE", "DATA", "STATE"}) {
        std::string lower = name;
        std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
        command.env["XDG_" + name + "_HOME"] = s + "/" + lower;
    }
    for (const char* name :
         {"MESA_SHADER_CACHE_DISABLE", "MESA_GLSL_CACHE_DISABLE", "QT_DISABLE_SHADER_DISK_CACHE",
          "XDG_RUNTIME_DIR", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "RESOURCE_NAME"})
        command.env[name] = std::nullopt;
    if (display)
        command.env["XDG_RUNTIME_DIR"] = runtime.string();
    else
        command.env["DISPLAY"] = std::nullopt;
}

// The visible top-level window of a process on our display, found as a taskbar finds it.
QString WindowOf(qint64 pid) {
    QString found;
    (void)QTest::qWaitFor(
        [&] {
            found = Tool("xdotool", {"search", "--onlyvisible", "--pid", QString::number(pid),
                                     "--name", "Koberan"})
                        .trimmed()
                        .section('\n', 0, 0);
            return !found.isEmpty();
        },
        30000);
    return found;
}

// Ends the program as a user does: its window active, Esc pressed.
::testing::AssertionResult PressEscape(const QString& window) {
    if (Finished f = Wait(Command("xdotool", {"windowactivate", "--sync", window}), 30000);
        f.exitCode != 0)
        return ::testing::AssertionFailure()
               << "xdotool could not activate: " << f.err.toStdString();
    if (Finished f = Wait(Command("xdotool", {"key", "Escape"}), 30000); f.exitCode != 0)
        return ::testing::AssertionFailure()
               << "xdotool could not press Esc: " << f.err.toStdString();
    return ::testing::AssertionSuccess();
}

fixture::Bytes Map(std::uint8_t shade) {
    return fixture::Encode(40, 30, {}, [shade](int x, int y) {
        return fixture::RGB{static_cast<std::uint8_t>(x * 6), shade,
                            static_cast<std::uint8_t>(y * 8)};
    });
}

// ---- Nothing written ----

enum class Run {
    Render,
    RenderOnDisplay,
    RenderOnDisplayWithoutRuntimeFolder, // a session that names no XDG_RUNTIME_DIR
    Export,
    WindowAndEsc,
    WindowAndEscWithoutRuntimeFolder,
    WindowDialogLoadRegenerate
};

struct QuietCase {
    const char* name;
    Run run;
    std::vector<std::string> work; // what the working folder holds afterwards
    friend void PrintTo(const QuietCase& c, std::ostream* os) { *os << c.name; }
};

class NothingWrittenTest : public ::testing::TestWithParam<QuietCase> {
protected:
    fixture::TempDir dir;
};

// A new user's home, XDG folders and temporary folder stay empty through a run of each mode; the
// working folder gains the output the command names and nothing else.
TEST_P(NothingWrittenTest, LeavesEveryUserFolderEmpty) {
    const QuietCase& c = GetParam();
    const bool display = c.run != Run::Render && c.run != Run::Export;
    if (display && !HaveDisplay()) GTEST_SKIP() << "no display of our own (Xvfb and openbox)";
    const fs::path sandbox = dir / "sandbox", work = dir / "work", runtime = dir / "runtime";
    fs::create_directories(sandbox);
    fs::create_directories(work / "maps");
    fs::create_directories(runtime);
    fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);
    fixture::Save(work / "maps" / "map.bmp", Map(40));
    fixture::Save(work / "maps" / "second.bmp", Map(200));

    const QString map = QStringLiteral("maps/map.bmp");
    fixture::TCommand command;
    switch (c.run) {
    case Run::Render:
    case Run::RenderOnDisplay:
    case Run::RenderOnDisplayWithoutRuntimeFolder:
        command = Command(KOBERAN_PROGRAM, {"--render", "out.png", "--filled", "--lit", map}, work);
        break;
    case Run::Export:
        command = Command(KOBERAN_PROGRAM, {"--export", "out.obj", map}, work);
        break;
    case Run::WindowAndEsc:
    case Run::WindowAndEscWithoutRuntimeFolder:
        command = Command(KOBERAN_PROGRAM, {map}, work);
        break;
    case Run::WindowDialogLoadRegenerate:
        command = Command(QCoreApplication::applicationFilePath(), {windowChildFlag, map}, work);
        break;
    }
    Sandbox(command, sandbox, display, runtime);
    if (c.run == Run::RenderOnDisplayWithoutRuntimeFolder ||
        c.run == Run::WindowAndEscWithoutRuntimeFolder)
        command.env["XDG_RUNTIME_DIR"] = std::nullopt;
    fixture::TProcess p(command);
    ASSERT_TRUE(p.Running()) << p.ErrSoFar();
    if (c.run == Run::WindowAndEsc || c.run == Run::WindowAndEscWithoutRuntimeFolder) {
        const QString window = WindowOf(p.Pid());
        EXPECT_FALSE(window.isEmpty()) << "the window never showed";
        if (!window.isEmpty()) {
            EXPECT_TRUE(PressEscape(window));
        }
    }
    const Finished f = Wait(p);
    EXPECT_FALSE(f.crashed) << f.err.toStdString();
    EXPECT_EQ(f.exitCode, 0) << f.err.toStdString();
    if (c.run == Run::WindowDialogLoadRegenerate) {
        // The dialog opened beside the startup map, and the map chosen there was loaded.
        const QString maps = QString::fromStdString(fs::canonical(work / "maps").string());
        EXPECT_TRUE(f.out.contains("dialog in " + maps + "\n")) << f.out.toStdString();
        EXPECT_TRUE(f.out.contains("loaded " + maps + "/second.bmp\n")) << f.out.toStdString();
    }
    EXPECT_EQ(Tree(sandbox), std::vector<std::string>{});
    std::vector<std::string> expected = c.work;
    for (const char* m : {"maps", "maps/map.bmp", "maps/second.bmp"}) expected.push_back(m);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Tree(work), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, NothingWrittenTest,
    ::testing::Values(QuietCase{"RenderWithoutDisplay", Run::Render, {"out.png"}},
                      QuietCase{"RenderOnTheDisplay", Run::RenderOnDisplay, {"out.png"}},
                      QuietCase{"RenderOnTheDisplayWithoutARuntimeFolder",
                                Run::RenderOnDisplayWithoutRuntimeFolder,
                                {"out.png"}},
                      QuietCase{"ExportWithoutDisplay", Run::Export, {"out.obj"}},
                      QuietCase{"WindowStartAndEsc", Run::WindowAndEsc, {}},
                      QuietCase{"WindowStartAndEscWithoutARuntimeFolder",
                                Run::WindowAndEscWithoutRuntimeFolder,
                                {}},
                      QuietCase{"WindowDialogLoadRegenerate", Run::WindowDialogLoadRegenerate, {}}),
    [](const auto& p) { return std::string(p.param.name); });

// ---- Identity and icon on X11 ----

// The icon an X11 property holds: width, height, then ARGB pixels, as xprop prints cardinals.
QImage FirstIcon(const QString& cardinals) {
    QList<quint32> values;
    for (const QString& n : cardinals.section('=', 1).split(',', Qt::SkipEmptyParts))
        values << n.trimmed().toUInt();
    if (values.size() < 2 || values.size() < 2 + qsizetype(values[0]) * qsizetype(values[1]))
        return {};
    const int width = int(values[0]), height = int(values[1]);
    QImage image(width, height, QImage::Format_ARGB32);
    for (int i = 0; i < width * height; ++i) image.setPixel(i % width, i / width, values[2 + i]);
    return image;
}

TEST(IdentityTest, WindowCarriesTheDesktopIdAndTheProgramsIconMaximised) {
    if (!HaveDisplay()) GTEST_SKIP() << "no display of our own (Xvfb and openbox)";
    fixture::TempDir dir;
    fixture::Save(dir / "land 1.bmp", Map(90));
    fixture::TProcess p(Command(KOBERAN_PROGRAM, {}, dir.Path()));
    ASSERT_TRUE(p.Running()) << p.ErrSoFar();
    const QString window = WindowOf(p.Pid());
    ASSERT_FALSE(window.isEmpty()) << "the window never showed";

    const QString props = Tool("xprop", {"-id", window, "WM_CLASS", "_NET_WM_STATE"});
    std::printf("%s", qPrintable(props));
    EXPECT_TRUE(props.contains(
        QStringLiteral("WM_CLASS(STRING) = \"%1\", \"%1\"").arg(QLatin1String(DesktopId))))
        << props.toStdString();
    EXPECT_TRUE(props.contains("_NET_WM_STATE_MAXIMIZED_VERT") &&
                props.contains("_NET_WM_STATE_MAXIMIZED_HORZ"))
        << props.toStdString();

    // The first icon is the program's own picture at that size, pixel for pixel.
    const QImage icon = FirstIcon(
        Tool("xprop", {"-id", window, "-notype", "-f", "_NET_WM_ICON", "32c", "_NET_WM_ICON"}));
    ASSERT_FALSE(icon.isNull()) << "no _NET_WM_ICON";
    std::printf("_NET_WM_ICON: first icon %dx%d\n", icon.width(), icon.height());
    const QImage own(QStringLiteral("%1/data/icons/%2x%2/apps/%3.png")
                         .arg(KOBERAN_SOURCE_DIR)
                         .arg(icon.width())
                         .arg(QLatin1String(DesktopId)));
    ASSERT_FALSE(own.isNull()) << "the program has no icon of " << icon.width() << " px";
    EXPECT_EQ(icon, own.convertToFormat(QImage::Format_ARGB32));

    EXPECT_TRUE(PressEscape(window));
    const Finished f = Wait(p);
    EXPECT_EQ(f.exitCode, 0) << f.err.toStdString();
}

// ---- Language ----

struct LanguageCase {
    const char* name;
    QStringList environment; // NAME=VALUE, over the system's with every locale variable removed
    bool russian;            // --help in Russian, else in English
    const char* open;        // the file dialog's buttons, as Qt translates them
    const char* cancel;
    friend void PrintTo(const LanguageCase& c, std::ostream* os) { *os << c.name; }
};

fixture::TCommand WithLocale(fixture::TCommand command, const QStringList& settings) {
    for (const char* name : {"LANG", "LANGUAGE", "LC_ALL", "LC_MESSAGES"})
        command.env[name] = std::nullopt;
    for (const QString& s : settings)
        command.env[s.section('=', 0, 0).toStdString()] = s.section('=', 1).toStdString();
    return command;
}

const auto languageCases =
    ::testing::Values(LanguageCase{"RussianLang", {"LANG=ru_RU.UTF-8"}, true, "Открыть", "Отмена"},
                      LanguageCase{"RussianLcAllOverEnglishLang",
                                   {"LANG=en_GB.UTF-8", "LC_ALL=ru_RU.UTF-8"},
                                   true,
                                   "Открыть",
                                   "Отмена"},
                      LanguageCase{"RussianLcMessages",
                                   {"LANG=C.UTF-8", "LC_MESSAGES=ru_RU.UTF-8"},
                                   true,
                                   "Открыть",
                                   "Отмена"},
                      LanguageCase{"EnglishLang", {"LANG=en_US.UTF-8"}, false, "Open", "Cancel"},
                      LanguageCase{"CLocale", {"LANG=C.UTF-8"}, false, "Open", "Cancel"},
                      // Qt's dialog has German; --help has Russian and English only.
                      LanguageCase{"German", {"LANG=de_DE.UTF-8"}, false, "Öffnen", "Abbrechen"});

class LanguageTest : public ::testing::TestWithParam<LanguageCase> {};

bool HasCyrillic(const QString& text) {
    static const QRegularExpression cyrillic(QStringLiteral("\\p{Cyrillic}"));
    return text.contains(cyrillic);
}

// --help in the locale's language, every line of it; the usage line names the program, not the
// path it was started by.
TEST_P(LanguageTest, HelpSpeaksTheLocalesLanguage) {
    const LanguageCase& c = GetParam();
    const Finished f = Wait(WithLocale(Command(KOBERAN_PROGRAM, {"--help"}), c.environment));
    ASSERT_EQ(f.exitCode, 0) << f.err.toStdString();
    const QStringList lines = f.out.split('\n');
    EXPECT_EQ(lines[0], c.russian ? QStringLiteral("Использование: koberan3d [параметры] [ФАЙЛ]")
                                  : QStringLiteral("Usage: koberan3d [options] [FILE]"));
    EXPECT_TRUE(
        lines.contains(c.russian ? QStringLiteral("Параметры:") : QStringLiteral("Options:")));
    for (const QString& line : lines)
        if (line.trimmed().startsWith("--") || line.trimmed().startsWith("-h")) {
            EXPECT_EQ(HasCyrillic(line), c.russian) << line.toStdString();
        }
    if (!c.russian) {
        EXPECT_FALSE(HasCyrillic(f.out)) << f.out.toStdString();
    }

    // A usage error speaks the same language.
    const Finished e = Wait(WithLocale(Command(KOBERAN_PROGRAM, {"--frobnicate"}), c.environment));
    EXPECT_EQ(e.exitCode, 2);
    EXPECT_EQ(HasCyrillic(e.err), c.russian) << e.err.toStdString();
}

// The toolkit's file dialog speaks the locale's language where Qt has it translated; the window's
// own captions are the same in every locale.
TEST_P(LanguageTest, FileDialogSpeaksTheLocalesLanguageTheWindowItsOwn) {
    if (!HaveDisplay()) GTEST_SKIP() << "no display of our own (Xvfb and openbox)";
    const LanguageCase& c = GetParam();
    auto run = [](const QStringList& environment) {
        fixture::TempDir dir;
        fixture::Save(dir / "land 1.bmp", Map(60));
        return Wait(WithLocale(
            Command(QCoreApplication::applicationFilePath(), {dialogChildFlag}, dir.Path()),
            environment));
    };
    const Finished f = run(c.environment);
    ASSERT_EQ(f.exitCode, 0) << f.err.toStdString();
    const QStringList lines = f.out.split('\n');
    ASSERT_GE(lines.size(), 3) << f.out.toStdString();
    EXPECT_EQ(lines[0], "accept " + QString::fromUtf8(c.open));
    EXPECT_EQ(lines[1], "cancel " + QString::fromUtf8(c.cancel));
    const Finished inC = run({"LANG=C.UTF-8"});
    EXPECT_EQ(f.out.section('\n', 2), inC.out.section('\n', 2));
    EXPECT_TRUE(HasCyrillic(f.out.section('\n', 2))) << f.out.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Locales, LanguageTest, languageCases,
                         [](const auto& p) { return std::string(p.param.name); });

// ---- Wayland ----

// A weston compositor on its headless backend, with a runtime folder and socket of its own.
class Weston {
public:
    explicit Weston(const fs::path& runtimeDir) : runtime(runtimeDir) {}
    ~Weston() {
        if (process) {
            process->Kill(SIGTERM);
            process->Finish(std::chrono::seconds(10));
        }
    }

    bool Start(std::string& error) {
        fs::create_directories(runtime);
        fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);
        fixture::TCommand command =
            Command("weston", {"--backend=headless-backend.so", "--socket=" + socket,
                               "--width=1024", "--height=768", "--idle-time=0", "--debug"});
        command.env["XDG_RUNTIME_DIR"] = runtime.string();
        command.env["DISPLAY"] = std::nullopt;
        command.env["WAYLAND_DISPLAY"] = std::nullopt;
        // Its log may grow past a pipe's buffer while no one waits on it.
        command.err = fixture::TStream::File;
        command.errFile = runtime.string() + ".log";
        process = std::make_unique<fixture::TProcess>(command);
        if (!process->Running()) return error = "weston is not installed", false;
        if (!QTest::qWaitFor(
                [&] {
                    return fs::exists(runtime / socket.toStdString()) && !SceneGraph().isEmpty();
                },
                30000)) {
            error = "weston did not come up: " + ReadAll(runtime.string() + ".log");
            return false;
        }
        return true;
    }

    // weston's own account of its outputs and views.
    QString SceneGraph() {
        return Wait(Client(Command("weston-debug", {"scene-graph"})), 10000).out;
    }

    // The command as a client of this compositor.
    fixture::TCommand Client(fixture::TCommand command) const {
        command.env["XDG_RUNTIME_DIR"] = runtime.string();
        command.env["WAYLAND_DISPLAY"] = socket.toStdString();
        command.env["QT_QPA_PLATFORM"] = "wayland";
        command.env["DISPLAY"] = std::nullopt;
        return command;
    }

private:
    fs::path runtime;
    QString socket = QStringLiteral("koberan-test-%1").arg(QCoreApplication::applicationPid());
    std::unique_ptr<fixture::TProcess> process;
};

// Started under a Wayland compositor, the program shows its window there, named by its desktop
// id and maximised (the output's area below the shell's panel). The headless compositor has no
// keyboard to press Esc on, so the program is ended by SIGTERM, which must end it, not abort it.
TEST(WaylandTest, StartsMaximisedUnderWestonAndEndsOnSigterm) {
    fixture::TempDir dir;
    Weston weston(dir / "runtime");
    if (std::string error; !weston.Start(error)) GTEST_SKIP() << error;
    fixture::Save(dir / "land 1.bmp", Map(120));
    fixture::TProcess p(weston.Client(Command(KOBERAN_PROGRAM, {}, dir.Path())));
    ASSERT_TRUE(p.Running()) << p.ErrSoFar();

    // "View 0 (role xdg_toplevel, PID n, ... of org.koberan.Landscape3D, ...):" then its position.
    const QRegularExpression view(
        QStringLiteral("role xdg_toplevel, PID %1,[^\\n]* of %2,[^\\n]*\\n\\s*position: "
                       "\\((\\d+), (\\d+)\\) -> \\((\\d+), (\\d+)\\)")
            .arg(p.Pid())
            .arg(QRegularExpression::escape(QLatin1String(DesktopId))));
    const QRegularExpression output(
        QStringLiteral("Output 0[^\\n]*\\n\\s*position: \\(0, 0\\) -> \\((\\d+), (\\d+)\\)"));
    const QRegularExpression panel(QStringLiteral(
        "panel for output[^\\n]*\\n\\s*position: \\(0, 0\\) -> \\((\\d+), (\\d+)\\)"));
    // Maximised, it fills the output below the panel; it may show restored first.
    QString graph, area;
    QRegularExpressionMatch shown;
    const bool maximised = QTest::qWaitFor(
        [&] {
            graph = weston.SceneGraph();
            shown = view.match(graph);
            const auto screen = output.match(graph);
            const auto bar = panel.match(graph);
            if (!shown.hasMatch() || !screen.hasMatch() || !bar.hasMatch()) return !p.Running();
            area = QStringLiteral("(0, %1) -> (%2, %3)")
                       .arg(bar.captured(2), screen.captured(1), screen.captured(2));
            return QStringLiteral("(%1, %2) -> (%3, %4)")
                       .arg(shown.captured(1), shown.captured(2), shown.captured(3),
                            shown.captured(4)) == area;
        },
        60000);
    ASSERT_TRUE(shown.hasMatch()) << "no window of the program in weston's scene graph:\n"
                                  << graph.toStdString() << "\nprogram said: " << p.ErrSoFar();
    std::printf("%s\n", qPrintable(shown.captured(0)));
    EXPECT_TRUE(maximised) << "the window is not at " << area.toStdString() << ":\n"
                           << graph.toStdString();

    p.Kill(SIGTERM);
    const Finished f = Wait(p, 30000);
    EXPECT_TRUE(f.crashed && f.exitCode == SIGTERM)
        << "exit " << f.exitCode << ": " << f.err.toStdString();
}

// ---- The children ----

// Polls until the file dialog is up, then lets fn drive it.
void WhenFileDialog(const std::function<void(QFileDialog&)>& fn) {
    auto* timer = new QTimer;
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, [timer, fn] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible()) return;
        timer->stop();
        timer->deleteLater();
        fn(*dialog);
    });
    timer->start();
}

QString Plain(QString caption) {
    return caption.remove(u'&');
}

// The window as main() makes it, the dialog of «Сменить карту высот», a load, a regeneration,
// Esc: says where the dialog opened and what was loaded.
int WindowChild(int argc, char** argv, const QString& map) {
    PrepareProcess();
    TApplication application(argc, argv);
    PrepareDesktop();
    TProgram program(map);
    CreateWithIdentity(program.Window());
    program.Window().showMaximized();
    if (!QTest::qWaitForWindowExposed(&program.Window(), 30000)) return 3;
    program.Window().N2Click();
    WhenFileDialog([](QFileDialog& dialog) {
        std::printf("dialog in %s\n", qPrintable(dialog.directory().canonicalPath()));
        // Typed once the folder is listed, as a user would: the name completes against it.
        auto* list = dialog.findChild<QAbstractItemView*>("listView");
        (void)QTest::qWaitFor(
            [list] { return list && list->model()->rowCount(list->rootIndex()) >= 2; }, 30000);
        auto* edit = dialog.findChild<QLineEdit*>("fileNameEdit");
        edit->selectAll();
        QTest::keyClicks(edit, "second.bmp");
        QTest::keyClick(edit, Qt::Key_Return);
    });
    program.Options().Button2Click();
    std::printf("loaded %s\n", qPrintable(LastLoadedMap()));
    program.Options().Button1Click();
    QTimer::singleShot(0, [&] { QTest::keyClick(&program.Window(), Qt::Key_Escape); });
    const int code = application.exec();
    std::fflush(stdout);
    return code;
}

// The file dialog's two buttons, then the window's and the options dialog's captions.
int DialogChild(int argc, char** argv) {
    PrepareProcess();
    TApplication application(argc, argv);
    PrepareDesktop();
    TProgram program;
    program.Window().N2Click();
    WhenFileDialog([](QFileDialog& dialog) {
        auto* box = dialog.findChild<QDialogButtonBox*>();
        const auto text = [box](QDialogButtonBox::StandardButton b) {
            return box && box->button(b) ? Plain(box->button(b)->text()) : QStringLiteral("(none)");
        };
        std::printf("accept %s\ncancel %s\n", qPrintable(text(QDialogButtonBox::Open)),
                    qPrintable(text(QDialogButtonBox::Cancel)));
        dialog.reject();
    });
    program.Options().Button2Click();
    std::printf("%s\n", qPrintable(program.Window().windowTitle()));
    for (QAction* a : program.Window().menuBar()->actions()) {
        std::printf("%s\n", qPrintable(Plain(a->text())));
        if (a->menu())
            for (QAction* item : a->menu()->actions())
                std::printf("  %s\n", qPrintable(Plain(item->text())));
    }
    std::printf("%s\n", qPrintable(program.Options().windowTitle()));
    for (QPushButton* b : program.Options().findChildren<QPushButton*>(Qt::FindDirectChildrenOnly))
        std::printf("%s\n", qPrintable(Plain(b->text())));
    std::fflush(stdout);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], windowChildFlag) == 0)
        return WindowChild(1, argv, QString::fromLocal8Bit(argv[2]));
    if (argc == 2 && std::strcmp(argv[1], dialogChildFlag) == 0) return DialogChild(1, argv);
    ::testing::InitGoogleTest(&argc, argv);
    if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();
    QCoreApplication application(argc, argv);
    gui::VirtualDisplay display;
    if (std::string error; !display.Start(error)) {
        unsetenv("DISPLAY");
        std::printf("No display of our own (%s): the window cases are skipped.\n", error.c_str());
    }
    return RUN_ALL_TESTS();
}
