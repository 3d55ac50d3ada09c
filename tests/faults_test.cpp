// The program under faults from outside: an output that is its own input, devices and pipes as
// outputs, a file far longer than its picture, a file-size limit, a signal in the middle of a
// write, names that are not UTF-8. The program runs in child processes with no display; a shim
// preloaded into it holds a write, so that a signal lands mid-write every time.

#include "Fixtures.h"
#include "Process.h"
#include "files/FileName.h"
#include "files/OutputFile.h"

#include <QImage>

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <csignal>
#include <cstring>
#include <fstream>
#include <optional>
#include <random>
#include <set>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using fixture::RGB;

namespace {

// ---- Running the program ----

struct TLaunch {
    std::vector<std::string> args; // after the program's name, as bytes
    std::vector<std::string> env;  // NAME=VALUE added to the test's own, less any display
    std::optional<rlim_t> fileSizeLimit;
    bool preloadShim = false;
    bool outputToDevFull = false; // standard output on /dev/full, whose every write fails
    int signalWhenHeld = 0;       // sent once the shim says it holds a write
    bool holdWrite = true;        // with the shim: hold a write at all
    bool allowTmpFile = false;    // with the shim: let O_TMPFILE through
    int holdSkip = 0;             // with the shim: files written whole before the one held
    bool holdDeep = false;        // with the shim: hold in a folder in the folder too
};

struct TRun {
    int exitCode = -1; // -1 when killed by a signal
    int signal = 0;
    std::string out, err;
    std::string held;             // the path the shim held a write on
    bool heldFileExisted = false; // whether that file was there when the signal was sent
    std::size_t besideHeld = 0;   // entries in the held file's folder when the signal was sent
    long maxRssKiB = 0;
};

// Runs the program in folder; its standard output and error are pipes read to their end.
TRun RunProgram(const fs::path& folder, const TLaunch& launch) {
    fixture::TCommand command;
    command.args = {KOBERAN_PROGRAM};
    command.args.insert(command.args.end(), launch.args.begin(), launch.args.end());
    command.folder = folder;
    command.display = fixture::TDisplay::None;
    command.english = true;
    command.env["LD_PRELOAD"] = std::nullopt;
    if (launch.preloadShim) {
        command.preload = KOBERAN_FAULTS_SHIM;
        if (launch.holdWrite) command.env["KOBERAN_SHIM_HOLD_DIR"] = fs::canonical(folder).string();
        command.env["KOBERAN_SHIM_HOLD_SKIP"] = std::to_string(launch.holdSkip);
        if (launch.holdDeep) command.env["KOBERAN_SHIM_HOLD_DEEP"] = "1";
        if (launch.allowTmpFile) command.env["KOBERAN_SHIM_TMPFILE"] = "1";
        command.sideChannelVariable = "KOBERAN_SHIM_READY_FD";
    }
    for (const std::string& entry : launch.env) {
        const std::size_t eq = entry.find('=');
        command.env[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    command.fileSize = launch.fileSizeLimit;
    if (launch.outputToDevFull) command.out = fixture::TStream::Full;
    TRun run;
    bool signalled = false;
    if (launch.signalWhenHeld)
        command.onSide = [&](fixture::TProcess& process, const std::string& side) {
            if (signalled || side.find('\n') == std::string::npos) return;
            signalled = true;
            run.held = side.substr(5, side.find('\n') - 5);
            struct stat status {};
            run.heldFileExisted = stat(run.held.c_str(), &status) == 0;
            std::error_code error;
            for (auto e = fs::directory_iterator(fs::path(run.held).parent_path(), error);
                 !error && e != fs::directory_iterator(); e.increment(error))
                ++run.besideHeld;
            process.Kill(launch.signalWhenHeld);
        };
    const fixture::TResult result = fixture::Run(command);
    run.exitCode = result.exitCode;
    run.signal = result.signal;
    run.out = result.out;
    run.err = result.err;
    if (!signalled) run.held = result.side;
    run.maxRssKiB = result.maxRssKiB;
    return run;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t from = 0;
    for (std::size_t end; (end = text.find('\n', from)) != std::string::npos; from = end + 1)
        lines.push_back(text.substr(from, end - from));
    if (from < text.size()) lines.push_back(text.substr(from));
    return lines;
}

// What the program itself said on stderr, without the toolkit's warnings about its setting.
std::vector<std::string> OurLines(const std::string& err) {
    std::vector<std::string> ours;
    for (const std::string& line : Lines(err))
        if (line.rfind("koberan3d: ", 0) == 0) ours.push_back(line);
    return ours;
}

TLaunch Arguments(std::vector<std::string> args) {
    TLaunch launch;
    launch.args = std::move(args);
    return launch;
}

std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

std::set<std::string> Entries(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.insert(e.path().filename());
    return names;
}

fixture::Bytes Hills() {
    return fixture::Encode(40, 30, {}, [](int x, int y) {
        const auto v = static_cast<std::uint8_t>(128 + 100 * std::sin(x / 5.0) * std::cos(y / 4.0));
        return RGB{v, static_cast<std::uint8_t>(255 - v), static_cast<std::uint8_t>(x * 6)};
    });
}

// A device node made for the test, or why there is none: making one needs root and a file
// system that honours device nodes.
std::optional<std::string> MakeNode(const fs::path& path, mode_t type, dev_t device) {
    struct statvfs fsStatus {};
    if (statvfs(path.parent_path().c_str(), &fsStatus) == 0 && (fsStatus.f_flag & ST_NODEV))
        return "the test folder's file system ignores device nodes";
    if (mknod(path.c_str(), type | 0666, device) != 0)
        return std::string("cannot make a device node: ") + std::strerror(errno);
    return std::nullopt;
}

class FaultsTest : public ::testing::Test {
protected:
    fixture::TempDir dir;
};

} // namespace

// ---- Names as bytes ----

// Every byte string a file can be named by comes back byte for byte; valid UTF-8 reads as
// itself; the bytes that are not UTF-8 show as U+FFFD.
TEST(FileName, EveryNameRoundTripsAndValidUtf8ReadsAsItself) {
    const struct {
        const char* what;
        std::string bytes;
        bool utf8;
    } cases[] = {
        {"ASCII", "land 1.bmp", true},
        {"Cyrillic", "карта высот.bmp", true},
        {"four-byte sequence", "\xf0\x9f\x97\xbb.bmp", true},
        {"two bytes that begin nothing", "\xff\xfe.bmp", false},
        {"a continuation byte alone", "a\x80z", false},
        {"an overlong slash", "\xc0\xaf", false},
        {"a surrogate written as UTF-8", "\xed\xa0\x80", false},
        {"the byte an escape is made of, spelt as UTF-8", "\xed\xb3\xbf", false},
        {"a sequence cut short", "\xe2\x82", false},
        {"past U+10FFFF", "\xf4\x90\x80\x80", false},
        {"Latin-1", "h\xf6he.bmp", false},
    };
    for (const auto& c : cases) {
        const QString name = FileNameFromBytes(QByteArrayView(c.bytes.data(), c.bytes.size()));
        const std::optional<QByteArray> back = FileNameBytes(name);
        ASSERT_TRUE(back) << c.what;
        EXPECT_EQ(back->toStdString(), c.bytes) << c.what;
        EXPECT_EQ(name == QString::fromUtf8(c.bytes), c.utf8) << c.what;
        const QString shown = DisplayFileName(name);
        EXPECT_EQ(shown.contains(QChar::ReplacementCharacter), !c.utf8) << c.what;
        EXPECT_TRUE(std::none_of(shown.begin(), shown.end(), [](QChar u) {
            return u.isSurrogate() && !u.isHighSurrogate() && !u.isLowSurrogate();
        }));
        EXPECT_EQ(shown.toUtf8(), QString::fromUtf8(shown.toUtf8()).toUtf8()) << c.what;
    }
    std::mt19937 random(20240611);
    for (int i = 0; i < 20000; ++i) {
        std::string bytes(1 + random() % 12, '\0');
        for (char& b : bytes) b = static_cast<char>(1 + random() % 255);
        const std::optional<QByteArray> back =
            FileNameBytes(FileNameFromBytes(QByteArrayView(bytes.data(), bytes.size())));
        ASSERT_TRUE(back && back->toStdString() == bytes) << "random name " << i;
    }
}

// Names that no file can have are refused, never turned into another name.
TEST(FileName, NamesNoFileCanHaveHaveNoBytes) {
    const char16_t nul[] = {u'a', 0, u'b'};
    const char16_t loneHigh[] = {u'a', 0xd800, u'b'};
    const char16_t lowBelowTheEscapes[] = {0xdc7f};
    for (const QString& name : {QString(reinterpret_cast<const QChar*>(nul), 3),
                                QString(reinterpret_cast<const QChar*>(loneHigh), 3),
                                QString(reinterpret_cast<const QChar*>(lowBelowTheEscapes), 1)})
        EXPECT_FALSE(FileNameBytes(name)) << name.size();
}

// ---- What an output is ----

TEST_F(FaultsTest, OutputKindsAreToldAfterLinks) {
    fixture::Save(dir / "file", {1, 2, 3});
    fs::create_directory(dir / "folder");
    fs::create_symlink("file", dir / "link");
    fs::create_symlink("folder", dir / "folder link");
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
    const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string socketPath = (dir / "socket").string();
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    std::strcpy(address.sun_path, socketPath.c_str());
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    const struct {
        std::string path;
        TOutputKind kind;
    } cases[] = {
        {(dir / "none").string(), TOutputKind::Absent},
        {(dir / "file").string(), TOutputKind::File},
        {(dir / "link").string(), TOutputKind::File},
        {(dir / "folder").string(), TOutputKind::Directory},
        {(dir / "folder link").string(), TOutputKind::Directory},
        {(dir / "fifo").string(), TOutputKind::Stream},
        {"/dev/null", TOutputKind::Stream},
        {socketPath, TOutputKind::Other},
        {(dir / "file" / "under a file").string(), TOutputKind::Unknown},
    };
    for (const auto& c : cases) EXPECT_EQ(OutputKindOf(c.path), c.kind) << c.path;
    close(listener);
    EXPECT_TRUE(SameExistingFile((dir / "link").string(), (dir / "file").string()));
    EXPECT_FALSE(SameExistingFile((dir / "none").string(), (dir / "none").string()));
}

// A file written over keeps its permissions, and a link to it stays a link.
TEST_F(FaultsTest, AFileWrittenOverKeepsItsModeAndItsLink) {
    fixture::Save(dir / "target.stl", {1, 2, 3});
    fs::permissions(dir / "target.stl",
                    fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    fs::create_symlink("target.stl", dir / "link.stl");
    WriteOutputFile((dir / "link.stl").string(), "new bytes");
    EXPECT_TRUE(fs::is_symlink(dir / "link.stl"));
    EXPECT_EQ(ReadAll(dir / "target.stl"), "new bytes");
    EXPECT_EQ(fs::status(dir / "target.stl").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_EQ(Entries(dir.Path()), (std::set<std::string>{"link.stl", "target.stl"}));
}

// ---- Never over the input ----

struct TSameCase {
    const char* name;
    std::vector<std::string> args;
    const char* map;     // the map's file in the folder
    const char* link;    // a symbolic link to it, or nullptr
    const char* hard;    // a hard link to it, or nullptr
    const char* refused; // the output's name as the refusal shows it
    friend void PrintTo(const TSameCase& c, std::ostream* os) { *os << c.name; }
};

class OutputIsTheMapTest : public FaultsTest, public ::testing::WithParamInterface<TSameCase> {};

// One line, exit 2, and the map and its folder exactly as they were.
TEST_P(OutputIsTheMapTest, IsRefusedAndNothingIsTouched) {
    const TSameCase& c = GetParam();
    const fixture::Bytes map = Hills();
    fixture::Save(dir / c.map, map);
    if (c.link) fs::create_symlink(c.map, dir / c.link);
    if (c.hard) fs::create_hard_link(dir / c.map, dir / c.hard);
    fs::create_directory(dir / "sub");
    const auto before = Entries(dir.Path());
    const TRun run = RunProgram(dir.Path(), Arguments(c.args));
    EXPECT_EQ(run.exitCode, 2) << run.err;
    const auto lines = Lines(run.err);
    ASSERT_EQ(lines.size(), 1u) << run.err;
    EXPECT_NE(lines[0].find("\"" + std::string(c.refused) + "\""), std::string::npos) << lines[0];
    EXPECT_EQ(ReadAll(dir / c.map), std::string(map.begin(), map.end()));
    EXPECT_EQ(Entries(dir.Path()), before);
}

INSTANTIATE_TEST_SUITE_P(Outputs, OutputIsTheMapTest,
                         ::testing::Values(TSameCase{"RenderOverTheDefaultMap",
                                                     {"--render", "land 1.bmp"},
                                                     "land 1.bmp",
                                                     nullptr,
                                                     nullptr,
                                                     "land 1.bmp"},
                                           TSameCase{"ExportOverTheDefaultMap",
                                                     {"--export", "land 1.bmp"},
                                                     "land 1.bmp",
                                                     nullptr,
                                                     nullptr,
                                                     "land 1.bmp"},
                                           TSameCase{"RenderOverTheMapNamed",
                                                     {"--render", "m.bmp", "m.bmp"},
                                                     "m.bmp",
                                                     nullptr,
                                                     nullptr,
                                                     "m.bmp"},
                                           TSameCase{"ExportOverTheMapNamed",
                                                     {"--export", "m.stl", "m.stl"},
                                                     "m.stl",
                                                     nullptr,
                                                     nullptr,
                                                     "m.stl"},
                                           TSameCase{"RenderOverALinkToTheMap",
                                                     {"--render", "link.png", "m.bmp"},
                                                     "m.bmp",
                                                     "link.png",
                                                     nullptr,
                                                     "link.png"},
                                           TSameCase{"ExportOverTheMapByALink",
                                                     {"--export", "m.obj", "link.bmp"},
                                                     "m.obj",
                                                     "link.bmp",
                                                     nullptr,
                                                     "m.obj"},
                                           TSameCase{"ExportOverAHardLinkToTheMap",
                                                     {"--export", "hard.ply", "m.bmp"},
                                                     "m.bmp",
                                                     nullptr,
                                                     "hard.ply",
                                                     "hard.ply"},
                                           TSameCase{"RenderOverTheMapByAnotherPath",
                                                     {"--render", "sub/../m.bmp", "./m.bmp"},
                                                     "m.bmp",
                                                     nullptr,
                                                     nullptr,
                                                     "sub/../m.bmp"}),
                         [](const auto& p) { return std::string(p.param.name); });

// ---- Outputs that are not regular files ----

struct TRefusedCase {
    const char* name;
    const char* mode; // "--render" or "--export"
    const char* output;
    enum { Folder, BlockDevice, Socket } kind;
    friend void PrintTo(const TRefusedCase& c, std::ostream* os) { *os << c.name; }
};

class NotAFileOutputTest : public FaultsTest, public ::testing::WithParamInterface<TRefusedCase> {};

TEST_P(NotAFileOutputTest, IsRefusedInOneLineWithTwo) {
    const TRefusedCase& c = GetParam();
    fixture::Save(dir / "land 1.bmp", Hills());
    const fs::path output = dir / c.output;
    int listener = -1;
    if (c.kind == TRefusedCase::Folder) fs::create_directory(output);
    if (c.kind == TRefusedCase::BlockDevice) {
        if (const auto why = MakeNode(output, S_IFBLK, makedev(7, 200))) GTEST_SKIP() << *why;
    }
    if (c.kind == TRefusedCase::Socket) {
        listener = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strcpy(address.sun_path, output.c_str());
        ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    }
    struct stat before {};
    ASSERT_EQ(lstat(output.c_str(), &before), 0);
    const auto entries = Entries(dir.Path());
    const TRun run = RunProgram(dir.Path(), Arguments({c.mode, c.output}));
    EXPECT_EQ(run.exitCode, 2) << run.err;
    const auto lines = Lines(run.err);
    ASSERT_EQ(lines.size(), 1u) << run.err;
    EXPECT_NE(lines[0].find(c.output), std::string::npos) << lines[0];
    struct stat after {};
    ASSERT_EQ(lstat(output.c_str(), &after), 0);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_rdev, before.st_rdev);
    EXPECT_EQ(Entries(dir.Path()), entries);
    if (c.kind == TRefusedCase::Folder) {
        EXPECT_TRUE(fs::is_empty(output));
    }
    if (listener >= 0) close(listener);
}

INSTANTIATE_TEST_SUITE_P(
    Outputs, NotAFileOutputTest,
    ::testing::Values(
        TRefusedCase{"RenderIntoAFolder", "--render", "sub", TRefusedCase::Folder},
        TRefusedCase{"ExportIntoAFolder", "--export", "sub.stl", TRefusedCase::Folder},
        TRefusedCase{"RenderOverABlockDevice", "--render", "disk", TRefusedCase::BlockDevice},
        TRefusedCase{"ExportOverABlockDevice", "--export", "disk.obj", TRefusedCase::BlockDevice},
        TRefusedCase{"ExportIntoASocket", "--export", "socket.stl", TRefusedCase::Socket}),
    [](const auto& p) { return std::string(p.param.name); });

struct TStreamCase {
    const char* name;
    const char* mode;
    std::vector<std::string> options; // after the mode and its output
    const char* file;                 // the regular file the same bytes go to for comparison
    enum { StandardOutput, Fifo, CharacterDevice } kind;
    friend void PrintTo(const TStreamCase& c, std::ostream* os) { *os << c.name; }
};

class StreamOutputTest : public FaultsTest, public ::testing::WithParamInterface<TStreamCase> {};

// A pipe or a device named as the output is written in place: the bytes a regular file gets,
// the node still what it was, no file made beside it.
TEST_P(StreamOutputTest, IsWrittenInPlaceAsAStream) {
    const TStreamCase& c = GetParam();
    fixture::Save(dir / "land 1.bmp", Hills());
    std::vector<std::string> args = {c.mode, c.file};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const TRun toFile = RunProgram(dir.Path(), Arguments(args));
    ASSERT_EQ(toFile.exitCode, 0) << toFile.err;
    const std::string expected = ReadAll(dir / c.file);
    ASSERT_FALSE(expected.empty());
    fs::remove(dir / c.file);

    // Meshes are written in the format their name's extension says, so only a frame goes to
    // standard output; a pipe or a device node made here is named with the extension.
    const std::string extension = fs::path(c.file).extension();
    std::string output = "/dev/stdout";
    if (c.kind == TStreamCase::Fifo) {
        output = "stream" + extension;
        ASSERT_EQ(mkfifo((dir / output).c_str(), 0600), 0);
    }
    if (c.kind == TStreamCase::CharacterDevice) {
        output = "null" + extension;
        if (const auto why = MakeNode(dir / output, S_IFCHR, makedev(1, 3))) {
            GTEST_SKIP() << *why;
        }
    }
    const auto entries = Entries(dir.Path());
    // The FIFO is held open for writing by the test as well until the program has ended, so
    // that the reader neither sees an end before the program opens it nor waits for ever if
    // the program never does.
    std::string readBack;
    std::thread reader;
    int keepOpen = -1;
    if (c.kind == TStreamCase::Fifo) {
        const int readEnd = open((dir / output).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(readEnd, 0);
        keepOpen = open((dir / output).c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(keepOpen, 0);
        fcntl(readEnd, F_SETFL, fcntl(readEnd, F_GETFL) & ~O_NONBLOCK);
        reader = std::thread([&readBack, readEnd] {
            char buffer[65536];
            for (ssize_t n; (n = read(readEnd, buffer, sizeof buffer)) > 0;)
                readBack.append(buffer, static_cast<std::size_t>(n));
            close(readEnd);
        });
    }
    args[1] = output;
    const TRun run = RunProgram(dir.Path(), Arguments(args));
    if (keepOpen >= 0) close(keepOpen);
    if (reader.joinable()) reader.join();
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(Entries(dir.Path()), entries);
    if (c.kind == TStreamCase::StandardOutput) readBack = run.out;
    if (c.kind == TStreamCase::CharacterDevice) {
        EXPECT_TRUE(fs::is_character_file(dir / output));
        return;
    }
    if (c.kind == TStreamCase::Fifo) {
        EXPECT_TRUE(fs::is_fifo(dir / output));
    }
    EXPECT_EQ(readBack.size(), expected.size());
    EXPECT_TRUE(readBack == expected) << "the stream holds what the file did";
    if (std::string(c.file).ends_with(".png")) {
        QImage image;
        ASSERT_TRUE(image.loadFromData(reinterpret_cast<const uchar*>(readBack.data()),
                                       static_cast<int>(readBack.size()), "PNG"));
        EXPECT_EQ(image.size(), QSize(160, 120));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Outputs, StreamOutputTest,
    ::testing::Values(
        TStreamCase{"RenderToStandardOutput",
                    "--render",
                    {"--size", "160x120", "--filled"},
                    "frame.png",
                    TStreamCase::StandardOutput},
        TStreamCase{"ExportToAFifo", "--export", {"--grid", "17"}, "mesh.stl", TStreamCase::Fifo},
        TStreamCase{
            "RenderToAFifo", "--render", {"--size", "160x120"}, "frame.png", TStreamCase::Fifo},
        TStreamCase{
            "ExportToACharacterDevice", "--export", {}, "mesh.obj", TStreamCase::CharacterDevice}),
    [](const auto& p) { return std::string(p.param.name); });

// ---- Formats by suffix, standard output ----

struct TSuffixCase {
    const char* output;
    std::string magic; // how the file starts; empty where it is refused with 2
    friend void PrintTo(const TSuffixCase& c, std::ostream* os) { *os << c.output; }
};

class SuffixTest : public FaultsTest, public ::testing::WithParamInterface<TSuffixCase> {};

// A frame is written in the format its name's suffix says, in any case; a name with no suffix
// is PNG; any other suffix is refused before anything is drawn.
TEST_P(SuffixTest, NamesTheFormat) {
    const TSuffixCase& c = GetParam();
    fixture::Save(dir / "land 1.bmp", Hills());
    const auto before = Entries(dir.Path());
    const TRun run = RunProgram(dir.Path(), Arguments({"--render", c.output, "--size", "64x48"}));
    if (c.magic.empty()) {
        EXPECT_EQ(run.exitCode, 2) << run.err;
        const auto lines = OurLines(run.err);
        ASSERT_FALSE(lines.empty()) << run.err;
        EXPECT_NE(lines[0].find(c.output), std::string::npos) << lines[0];
        EXPECT_EQ(Entries(dir.Path()), before);
        return;
    }
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::string bytes = ReadAll(dir / c.output);
    EXPECT_EQ(bytes.substr(0, c.magic.size()), c.magic);
}

INSTANTIATE_TEST_SUITE_P(Outputs, SuffixTest,
                         ::testing::Values(TSuffixCase{"frame.png", "\x89PNG\r\n\x1a\n"},
                                           TSuffixCase{"FRAME.PNG", "\x89PNG\r\n\x1a\n"},
                                           TSuffixCase{"frame", "\x89PNG\r\n\x1a\n"},
                                           TSuffixCase{"frame.jpg", "\xff\xd8\xff"},
                                           TSuffixCase{"frame.jpeg", "\xff\xd8\xff"},
                                           TSuffixCase{"frame.bmp", "BM"},
                                           TSuffixCase{"frame.webp", "RIFF"},
                                           TSuffixCase{"frame.tif", ""},
                                           TSuffixCase{"frame.obj", ""}),
                         [](const auto& p) {
                             std::string name;
                             for (const char ch : std::string(p.param.output))
                                 name += std::isalnum(ch) ? ch : '_';
                             return name;
                         });

// "-" writes to standard output: a frame as PNG, a mesh in the format --format names, the same
// bytes a file of that name gets, and no file made.
TEST_F(FaultsTest, DashWritesToStandardOutput) {
    fixture::Save(dir / "land 1.bmp", Hills());
    const struct {
        std::vector<std::string> toFile, toOutput;
        const char* file;
    } cases[] = {
        {{"--render", "f.png", "--size", "64x48"}, {"--render", "-", "--size", "64x48"}, "f.png"},
        {{"--export", "m.stl", "--grid", "9"},
         {"--export", "-", "--format", "stl", "--grid", "9"},
         "m.stl"},
        {{"--export", "m.obj", "--grid", "9"},
         {"--export", "-", "--format", "OBJ", "--grid", "9"},
         "m.obj"},
        {{"--export", "p.3mf", "--solid", "--max-error", "0.05"},
         {"--export", "-", "--format", "3mf", "--solid", "--max-error", "0.05"},
         "p.3mf"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const TRun file = RunProgram(dir.Path(), Arguments(c.toFile));
        ASSERT_EQ(file.exitCode, 0) << file.err;
        const std::string expected = ReadAll(dir / c.file);
        fs::remove(dir / c.file);
        const auto before = Entries(dir.Path());
        const TRun piped = RunProgram(dir.Path(), Arguments(c.toOutput));
        ASSERT_EQ(piped.exitCode, 0) << piped.err;
        EXPECT_TRUE(piped.out == expected) << piped.out.size() << " bytes, not " << expected.size();
        EXPECT_EQ(Entries(dir.Path()), before);
    }
}

// A standard output that takes nothing is an error like any failed write, for the help and the
// version too: one line, exit 1.
TEST_F(FaultsTest, AFullStandardOutputEndsWithOne) {
    fixture::Save(dir / "land 1.bmp", Hills());
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--render", "-", "--size", "32x24"},
          std::vector<std::string>{"--export", "-", "--format", "ply"},
          std::vector<std::string>{"--help"}, std::vector<std::string>{"--version"}}) {
        SCOPED_TRACE(args[0]);
        TLaunch launch = Arguments(args);
        launch.outputToDevFull = true;
        const TRun run = RunProgram(dir.Path(), launch);
        EXPECT_EQ(run.exitCode, 1) << run.err;
        const auto lines = OurLines(run.err);
        ASSERT_EQ(lines.size(), 1u) << run.err;
        EXPECT_NE(lines[0].find("No space left on device"), std::string::npos) << lines[0];
    }
}

// ---- Reading what the header says ----

// A 2 x 2 picture at the start of a 1 GB sparse file: the load reads the picture, not the file.
TEST_F(FaultsTest, APictureInAHugeFileCostsWhatThePictureDoes) {
    const fixture::Bytes picture = fixture::Encode(2, 2, {}, [](int x, int y) {
        return RGB{static_cast<std::uint8_t>(x * 200), static_cast<std::uint8_t>(y * 100), 50};
    });
    fixture::Save(dir / "small.bmp", picture);
    fixture::Save(dir / "huge.bmp", picture);
    fs::resize_file(dir / "huge.bmp", std::uintmax_t(1) << 30);
    const TRun small = RunProgram(dir.Path(), Arguments({"--export", "small.stl", "small.bmp"}));
    ASSERT_EQ(small.exitCode, 0) << small.err;
    const TRun huge = RunProgram(dir.Path(), Arguments({"--export", "huge.stl", "huge.bmp"}));
    ASSERT_EQ(huge.exitCode, 0) << huge.err;
    EXPECT_EQ(ReadAll(dir / "huge.stl"), ReadAll(dir / "small.stl"));
    std::printf("peak RSS: %ld KiB for the 2 x 2 file, %ld KiB for it in a 1 GB file\n",
                small.maxRssKiB, huge.maxRssKiB);
#ifdef KOBERAN_ASAN
    // The sanitizers' own memory is counted too: held to the small file's figure plus the bound.
    EXPECT_LT(huge.maxRssKiB - small.maxRssKiB, 64 * 1024);
#else
    EXPECT_LT(huge.maxRssKiB, 64 * 1024);
#endif
}

// ---- Write errors ----

struct TLimitCase {
    const char* name;
    std::vector<std::string> args;
    const char* output;
    rlim_t limit;
    friend void PrintTo(const TLimitCase& c, std::ostream* os) { *os << c.name; }
};

class FileSizeLimitTest : public FaultsTest, public ::testing::WithParamInterface<TLimitCase> {};

// Under a file-size limit (ulimit -f) the program is not killed: the errno's text, exit 1, no
// file left; an earlier file of the name stays as it was.
TEST_P(FileSizeLimitTest, SaysFileTooLargeAndLeavesNoFile) {
    const TLimitCase& c = GetParam();
    fixture::Save(dir / "land 1.bmp", Hills());
    for (const bool earlier : {false, true}) {
        SCOPED_TRACE(earlier ? "over an earlier file" : "a new file");
        if (earlier) std::ofstream(dir / c.output) << "the earlier file";
        const auto entries = Entries(dir.Path());
        TLaunch launch = Arguments(c.args);
        launch.fileSizeLimit = c.limit;
        const TRun run = RunProgram(dir.Path(), launch);
        EXPECT_EQ(run.signal, 0);
        EXPECT_EQ(run.exitCode, 1) << run.err;
        EXPECT_EQ(OurLines(run.err),
                  std::vector<std::string>{"koberan3d: Cannot write file " + std::string(c.output) +
                                           ": File too large."});
        EXPECT_EQ(Entries(dir.Path()), entries);
        if (earlier) {
            EXPECT_EQ(ReadAll(dir / c.output), "the earlier file");
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Limits, FileSizeLimitTest,
    ::testing::Values(
        TLimitCase{"Export", {"--export", "big.stl", "--grid", "255"}, "big.stl", 100 * 1024},
        TLimitCase{"Render",
                   {"--render", "big.png", "--size", "640x480", "--filled"},
                   "big.png",
                   4 * 1024},
        // written a frame at a time, the limit met past the first frames
        TLimitCase{"Animation",
                   {"--render", "big.webp", "--turntable", "6", "--size", "320x240"},
                   "big.webp",
                   16 * 1024}),
    [](const auto& p) { return std::string(p.param.name); });

// ---- Signals mid-write ----

struct TSignalCase {
    const char* name;
    int signal;
    std::vector<std::string> args;
    friend void PrintTo(const TSignalCase& c, std::ostream* os) { *os << c.name; }
};

class SignalMidWriteTest : public FaultsTest, public ::testing::WithParamInterface<TSignalCase> {};

// With no O_TMPFILE, the temporary file has a name; a signal while it is being written removes
// it before the program dies of that signal.
TEST_P(SignalMidWriteTest, RemovesTheTemporaryFile) {
    const TSignalCase& c = GetParam();
    fixture::Save(dir / "land 1.bmp", Hills());
    const auto entries = Entries(dir.Path());
    TLaunch launch = Arguments(c.args);
    launch.preloadShim = true;
    launch.signalWhenHeld = c.signal;
    const TRun run = RunProgram(dir.Path(), launch);
    ASSERT_FALSE(run.held.empty()) << "the shim held no write; " << run.err;
    EXPECT_TRUE(run.heldFileExisted) << run.held << " was not there mid-write";
    EXPECT_EQ(fs::path(run.held).parent_path(), fs::canonical(dir.Path()));
    EXPECT_EQ(run.signal, c.signal) << "exit " << run.exitCode << ": " << run.err;
    EXPECT_EQ(Entries(dir.Path()), entries);
}

INSTANTIATE_TEST_SUITE_P(
    Signals, SignalMidWriteTest,
    ::testing::Values(TSignalCase{"TermDuringExport", SIGTERM, {"--export", "out.stl"}},
                      TSignalCase{"IntDuringExport", SIGINT, {"--export", "out.obj"}},
                      TSignalCase{"HupDuringExport", SIGHUP, {"--export", "out.ply"}},
                      TSignalCase{"TermDuringRender", SIGTERM, {"--render", "out.png"}},
                      TSignalCase{"IntDuringRender", SIGINT, {"--render", "out.png"}},
                      TSignalCase{"HupDuringRender", SIGHUP, {"--render", "out.png"}}),
    [](const auto& p) { return std::string(p.param.name); });

// Whether the file system under folder makes nameless files.
bool MakesNamelessFiles(const fs::path& folder) {
    const int fd = open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd >= 0) close(fd);
    return fd >= 0;
}

struct TNamelessCase {
    const char* name;
    int signal;
    std::vector<std::string> args;
    const char* earlier; // a file of the output's name there before, or nullptr
    friend void PrintTo(const TNamelessCase& c, std::ostream* os) { *os << c.name; }
};

class NamelessWriteTest : public FaultsTest, public ::testing::WithParamInterface<TNamelessCase> {};

// Where the file system makes nameless files, the file being written has no name: even SIGKILL
// in the middle leaves the folder as it was, an earlier file of the name as it was.
TEST_P(NamelessWriteTest, LeavesNothingWhateverTheSignal) {
    const TNamelessCase& c = GetParam();
    if (!MakesNamelessFiles(dir.Path())) GTEST_SKIP() << "the test folder makes no O_TMPFILE";
    fixture::Save(dir / "land 1.bmp", Hills());
    if (c.earlier) std::ofstream(dir / c.earlier) << "the earlier file";
    const auto entries = Entries(dir.Path());
    TLaunch launch = Arguments(c.args);
    launch.preloadShim = true;
    launch.allowTmpFile = true;
    launch.signalWhenHeld = c.signal;
    const TRun run = RunProgram(dir.Path(), launch);
    ASSERT_FALSE(run.held.empty()) << "the shim held no write; " << run.err;
    EXPECT_TRUE(run.held.ends_with(" (deleted)")) << run.held << " had a name mid-write";
    EXPECT_EQ(fs::path(run.held).parent_path(), fs::canonical(dir.Path()));
    EXPECT_EQ(run.signal, c.signal) << "exit " << run.exitCode << ": " << run.err;
    EXPECT_EQ(Entries(dir.Path()), entries);
    if (c.earlier) {
        EXPECT_EQ(ReadAll(dir / c.earlier), "the earlier file");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Signals, NamelessWriteTest,
    ::testing::Values(
        TNamelessCase{"KillDuringExport", SIGKILL, {"--export", "m.obj"}, nullptr},
        TNamelessCase{"KillDuringExportOverAFile", SIGKILL, {"--export", "m.stl"}, "m.stl"},
        TNamelessCase{"KillDuringRender", SIGKILL, {"--render", "f.png"}, nullptr},
        TNamelessCase{"KillDuringSolidExport", SIGKILL, {"--export", "p.3mf", "--solid"}, nullptr},
        TNamelessCase{"TermDuringExportOverAFile", SIGTERM, {"--export", "m.ply"}, "m.ply"}),
    [](const auto& p) { return std::string(p.param.name); });

// Where the file system refuses O_TMPFILE (the shim's), the named temporary file is the way:
// the same bytes as the nameless way, a file written over keeping its link, nothing else made.
TEST_F(FaultsTest, WithoutNamelessFilesTheNamedWayWritesTheSameBytes) {
    fixture::Save(dir / "land 1.bmp", Hills());
    const struct {
        std::vector<std::string> args;
        std::vector<const char*> outputs;
    } cases[] = {
        {{"--export", "m.stl"}, {"m.stl"}},
        {{"--export", "link.obj", "--grid", "33"}, {"link.obj"}},
        {{"--render", "f.png", "--size", "96x72", "--filled"}, {"f.png"}},
        {{"--render", "t-%d.png", "--turntable", "3", "--size", "64x48"},
         {"t-0.png", "t-1.png", "t-2.png"}},
        {{"--render", "t.webp", "--turntable", "3", "--size", "64x48"}, {"t.webp"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[1]);
        const TRun nameless = RunProgram(dir.Path(), Arguments(c.args));
        ASSERT_EQ(nameless.exitCode, 0) << nameless.err;
        std::vector<std::string> expected;
        for (const char* output : c.outputs) expected.push_back(ReadAll(dir / output));
        for (const char* output : c.outputs) fs::remove(dir / output);
        const bool link = c.args[1] == "link.obj";
        if (link) {
            std::ofstream(dir / "target.obj") << "the earlier file";
            fs::create_symlink("target.obj", dir / "link.obj");
        }
        const auto entries = Entries(dir.Path());
        TLaunch launch = Arguments(c.args);
        launch.preloadShim = true;
        launch.holdWrite = false;
        const TRun named = RunProgram(dir.Path(), launch);
        ASSERT_EQ(named.exitCode, 0) << named.err;
        std::set<std::string> made = entries;
        for (const char* output : c.outputs) made.insert(output);
        EXPECT_EQ(Entries(dir.Path()), made);
        for (std::size_t i = 0; i < c.outputs.size(); ++i)
            EXPECT_TRUE(ReadAll(dir / c.outputs[i]) == expected[i]) << c.outputs[i];
        if (link) {
            EXPECT_TRUE(fs::is_symlink(dir / "link.obj"));
            EXPECT_TRUE(ReadAll(dir / "target.obj") == expected[0]);
        }
        for (const char* output : c.outputs) fs::remove(dir / output);
        fs::remove(dir / "target.obj");
    }
}

// ---- A turntable's staging folder ----

struct TTurntableSignalCase {
    const char* name;
    int signal;
    bool nameless; // O_TMPFILE let through (else the named way)
    friend void PrintTo(const TTurntableSignalCase& c, std::ostream* os) { *os << c.name; }
};

class TurntableSignalTest : public FaultsTest,
                            public ::testing::WithParamInterface<TTurntableSignalCase> {};

// A turntable stopped by a signal while its fourth frame is written, three whole ones in its
// hidden staging folder, leaves no staging folder and no frame, and dies of that signal.
TEST_P(TurntableSignalTest, LeavesNoStagingFolderAndNoFrame) {
    const TTurntableSignalCase& c = GetParam();
    if (c.nameless && !MakesNamelessFiles(dir.Path()))
        GTEST_SKIP() << "the test folder makes no O_TMPFILE";
    fixture::Save(dir / "land 1.bmp", Hills());
    const auto entries = Entries(dir.Path());
    TLaunch launch = Arguments({"--render", "f-%03d.png", "--turntable", "8", "--size", "64x48"});
    launch.preloadShim = true;
    launch.allowTmpFile = c.nameless;
    launch.holdSkip = 3;
    launch.holdDeep = true;
    launch.signalWhenHeld = c.signal;
    const TRun run = RunProgram(dir.Path(), launch);
    ASSERT_FALSE(run.held.empty()) << "the shim held no write; " << run.err;
    const fs::path staging = fs::path(run.held).parent_path();
    EXPECT_EQ(staging.parent_path(), fs::canonical(dir.Path())) << run.held;
    EXPECT_TRUE(staging.filename().string().starts_with(".koberan-")) << run.held;
    EXPECT_GE(run.besideHeld, 3u) << "fewer frames staged than written whole";
    EXPECT_EQ(run.signal, c.signal) << "exit " << run.exitCode << ": " << run.err;
    EXPECT_EQ(Entries(dir.Path()), entries);
}

INSTANTIATE_TEST_SUITE_P(
    Signals, TurntableSignalTest,
    ::testing::Values(TTurntableSignalCase{"Int", SIGINT, true},
                      TTurntableSignalCase{"Term", SIGTERM, true},
                      TTurntableSignalCase{"Hup", SIGHUP, true},
                      TTurntableSignalCase{"IntWithoutNamelessFiles", SIGINT, false},
                      TTurntableSignalCase{"TermWithoutNamelessFiles", SIGTERM, false},
                      TTurntableSignalCase{"HupWithoutNamelessFiles", SIGHUP, false}),
    [](const auto& p) { return std::string(p.param.name); });

// ---- A turntable's frame names ----

struct TFrameNameCase {
    const char* name;
    enum { Symlink, Fifo, DevNull } kind;
    friend void PrintTo(const TFrameNameCase& c, std::ostream* os) { *os << c.name; }
};

class TurntableFrameNameTest : public FaultsTest,
                               public ::testing::WithParamInterface<TFrameNameCase> {};

// Frame 1's name is written as a single --render writes it: through a link (its target
// replaced, the link kept), in place for a FIFO and for /dev/null (named by a link); the other
// frames as files, every one the bytes a plain turntable writes.
TEST_P(TurntableFrameNameTest, IsWrittenAsASingleFrameWouldBe) {
    const TFrameNameCase& c = GetParam();
    fixture::Save(dir / "land 1.bmp", Hills());
    const std::vector<std::string> args = {"--render", "f-%d.png", "--turntable",
                                           "3",        "--size",   "64x48"};
    const TRun plain = RunProgram(dir.Path(), Arguments(args));
    ASSERT_EQ(plain.exitCode, 0) << plain.err;
    std::vector<std::string> expected;
    for (const char* frame : {"f-0.png", "f-1.png", "f-2.png"}) {
        expected.push_back(ReadAll(dir / frame));
        fs::remove(dir / frame);
    }
    if (c.kind == TFrameNameCase::Symlink) {
        std::ofstream(dir / "real.png") << "the earlier file";
        fs::create_symlink("real.png", dir / "f-1.png");
    }
    if (c.kind == TFrameNameCase::DevNull) fs::create_symlink("/dev/null", dir / "f-1.png");
    std::string readBack;
    std::thread reader;
    int keepOpen = -1;
    if (c.kind == TFrameNameCase::Fifo) {
        ASSERT_EQ(mkfifo((dir / "f-1.png").c_str(), 0600), 0);
        // Held open for writing by the test too, so that the reader sees its end only after
        // the program has ended, and the program's open never waits for a reader.
        const int readEnd = open((dir / "f-1.png").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(readEnd, 0);
        keepOpen = open((dir / "f-1.png").c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(keepOpen, 0);
        fcntl(readEnd, F_SETFL, fcntl(readEnd, F_GETFL) & ~O_NONBLOCK);
        reader = std::thread([&readBack, readEnd] {
            char buffer[65536];
            for (ssize_t n; (n = read(readEnd, buffer, sizeof buffer)) > 0;)
                readBack.append(buffer, static_cast<std::size_t>(n));
            close(readEnd);
        });
    }
    const auto before = Entries(dir.Path());
    const TRun run = RunProgram(dir.Path(), Arguments(args));
    if (keepOpen >= 0) close(keepOpen);
    if (reader.joinable()) reader.join();
    ASSERT_EQ(run.exitCode, 0) << run.err;
    std::set<std::string> after = before;
    after.insert({"f-0.png", "f-2.png"});
    EXPECT_EQ(Entries(dir.Path()), after);
    EXPECT_TRUE(ReadAll(dir / "f-0.png") == expected[0]);
    EXPECT_TRUE(ReadAll(dir / "f-2.png") == expected[2]);
    switch (c.kind) {
    case TFrameNameCase::Symlink:
        EXPECT_TRUE(fs::is_symlink(dir / "f-1.png"));
        EXPECT_TRUE(ReadAll(dir / "real.png") == expected[1]) << "the link's target not replaced";
        break;
    case TFrameNameCase::Fifo:
        EXPECT_TRUE(fs::is_fifo(fs::symlink_status(dir / "f-1.png")));
        EXPECT_TRUE(readBack == expected[1]) << readBack.size() << " bytes read";
        break;
    case TFrameNameCase::DevNull:
        EXPECT_TRUE(fs::is_symlink(dir / "f-1.png"));
        EXPECT_EQ(fs::read_symlink(dir / "f-1.png"), "/dev/null");
        EXPECT_TRUE(fs::is_character_file("/dev/null"));
        break;
    }
}

INSTANTIATE_TEST_SUITE_P(Names, TurntableFrameNameTest,
                         ::testing::Values(TFrameNameCase{"Symlink", TFrameNameCase::Symlink},
                                           TFrameNameCase{"Fifo", TFrameNameCase::Fifo},
                                           TFrameNameCase{"DevNull", TFrameNameCase::DevNull}),
                         [](const auto& p) { return std::string(p.param.name); });

// ---- Names that are not UTF-8 ----

struct TNameCase {
    const char* name;
    std::string mode;
    std::string output; // bytes
    friend void PrintTo(const TNameCase& c, std::ostream* os) { *os << c.name; }
};

class NonUtf8NameTest : public FaultsTest, public ::testing::WithParamInterface<TNameCase> {};

// The map is read and the output written under exactly the bytes given: the same file as from
// names that are UTF-8, and no other name made.
TEST_P(NonUtf8NameTest, AreUsedAsTheBytesGiven) {
    const TNameCase& c = GetParam();
    const std::string map = "\xff\xfe.bmp";
    fixture::Save(dir / "plain.bmp", Hills());
    fixture::Save(dir / map, Hills());
    const std::string extension = c.output.substr(c.output.rfind('.'));
    const TRun plain =
        RunProgram(dir.Path(), Arguments({c.mode, "plain" + extension, "plain.bmp"}));
    ASSERT_EQ(plain.exitCode, 0) << plain.err;
    const TRun run = RunProgram(dir.Path(), Arguments({c.mode, c.output, map}));
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(Entries(dir.Path()),
              (std::set<std::string>{"plain.bmp", map, "plain" + extension, c.output}));
    EXPECT_EQ(ReadAll(dir / c.output), ReadAll(dir / ("plain" + extension)));
}

INSTANTIATE_TEST_SUITE_P(Names, NonUtf8NameTest,
                         ::testing::Values(TNameCase{"Export", "--export", "\xfe\xff.stl"},
                                           TNameCase{"ExportLatin1", "--export", "h\xf6he.obj"},
                                           TNameCase{"Render", "--render", "\xfe\xff.png"}),
                         [](const auto& p) { return std::string(p.param.name); });

// A map so named that is not there: the message shows the name readably, each byte that is not
// UTF-8 as U+FFFD.
TEST_F(FaultsTest, AMissingNonUtf8MapIsNamedReadably) {
    const TRun run = RunProgram(dir.Path(), Arguments({"--export", "out.stl", "\xff\xfe.bmp"}));
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "koberan3d: Cannot open file \xef\xbf\xbd\xef\xbf\xbd.bmp.\n");
    EXPECT_TRUE(fs::is_empty(dir.Path()));
}
