// The height-map image: error texts, pixel semantics and every BMP variant, on fixtures the
// tests write themselves.

#include "Fixtures.h"
#include "bitmap/Bitmap.h"
#include "bitmap/BmpLayout.h"

#include <gtest/gtest.h>

#include <bit>
#include <filesystem>
#include <fstream>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using fixture::Bytes;
using fixture::Kind;
using fixture::RGB;

namespace {

class BitmapTest : public ::testing::Test {
protected:
    std::string Write(const std::string& name, const Bytes& bytes) {
        const auto path = dir / name;
        fixture::Save(path, bytes);
        return path.string();
    }
    // The text of the error a load raises, or "" when it loads.
    std::string LoadError(TBitmap& b, const std::string& path) {
        try {
            b.LoadFromFile(path);
            return "";
        } catch (const EPlatformError& e) {
            return e.what();
        }
    }

    fixture::TempDir dir;
    TBitmap bitmap;
};

// A picture worth checking pixel by pixel: odd width (row padding), distinct rows and columns.
const std::vector<RGB> Palette16 = {
    {0, 0, 0},     {255, 255, 255}, {255, 0, 0},   {0, 255, 0},    {0, 0, 255},    {255, 255, 0},
    {0, 255, 255}, {255, 0, 255},   {128, 64, 32}, {32, 64, 128},  {200, 100, 50}, {10, 20, 30},
    {90, 80, 70},  {60, 50, 40},    {1, 2, 3},     {250, 240, 230}};

int PatternIndex(int x, int y) {
    return (x * 3 + y * 5) % 16;
}
RGB PatternColour(int x, int y) {
    return RGB{static_cast<std::uint8_t>(x * 36), static_cast<std::uint8_t>(y * 50),
               static_cast<std::uint8_t>(255 - x * 20 - y * 7)};
}

std::uint8_t Scale(std::uint8_t v, int bits) {
    const int raw = v >> (8 - bits), max = (1 << bits) - 1;
    return static_cast<std::uint8_t>((raw * 255 + max / 2) / max);
}

} // namespace

TEST_F(BitmapTest, FilesThatCannotBeLoadedGiveThePlatformTexts) {
    const std::string missing = (dir / "no such map.bmp").string();
    std::filesystem::create_directory(dir / "folder.bmp");
    const std::string pipe = (dir / "pipe.bmp").string();
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    Bytes good = fixture::Solid(6, 4, RGB{1, 2, 3});
    Bytes truncated(good.begin(), good.end() - 10);
    Bytes arrayContainer = good;
    arrayContainer[1] = 'A';
    const struct {
        std::string path;
        std::string error;
    } cases[] = {
        {missing, "Cannot open file " + missing},
        {(dir / "folder.bmp").string(), "Cannot open file " + (dir / "folder.bmp").string()},
        {pipe, "Cannot open file " + pipe},
        {"/dev/zero", "Cannot open file /dev/zero"},
        {Write("text.bmp", Bytes{'h', 'e', 'l', 'l', 'o', '\n'}), "Bitmap image is not valid"},
        {Write("ba.bmp", arrayContainer), "Bitmap image is not valid"},
        {Write("short.bmp", truncated), "Bitmap image is not valid"},
        {Write("one byte.bmp", Bytes{'B'}), "Bitmap image is not valid"},
        {Write("good.bmp", good), ""},
    };
    for (const auto& c : cases) EXPECT_EQ(LoadError(bitmap, c.path), c.error) << c.path;
}

TEST_F(BitmapTest, ZeroLengthFileEmptiesThePicture) {
    bitmap.LoadFromFile(Write("a.bmp", fixture::Solid(3, 3, RGB{9, 9, 9})));
    ASSERT_EQ(bitmap.Width(), 3);
    bitmap.LoadFromFile(Write("empty.bmp", {}));
    EXPECT_EQ(bitmap.Width(), 0);
    EXPECT_EQ(bitmap.Height(), 0);
    EXPECT_EQ(bitmap.Pixel(0, 0), (TRGB{255, 255, 255}));
}

TEST_F(BitmapTest, FailedLoadKeepsThePreviousPicture) {
    bitmap.LoadFromFile(Write("a.bmp", fixture::Encode(7, 5, {}, PatternColour)));
    Bytes bad = fixture::Solid(9, 9, RGB{1, 1, 1});
    bad.resize(bad.size() / 2);
    for (const std::string& path : {Write("bad.bmp", bad), (dir / "missing.bmp").string()}) {
        EXPECT_NE(LoadError(bitmap, path), "");
        ASSERT_EQ(bitmap.Width(), 7);
        ASSERT_EQ(bitmap.Height(), 5);
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 7; ++x) {
                const RGB c = PatternColour(x, y);
                ASSERT_EQ(bitmap.Pixel(x, y), (TRGB{c.r, c.g, c.b}));
            }
    }
}

TEST_F(BitmapTest, OutsideThePictureReadsWhite) {
    bitmap.LoadFromFile(Write("black.bmp", fixture::Solid(4, 3, RGB{0, 0, 0})));
    const TRGB white{255, 255, 255}, black{0, 0, 0};
    EXPECT_EQ(bitmap.Pixel(0, 0), black);
    EXPECT_EQ(bitmap.Pixel(3, 2), black);
    for (auto [x, y] : {std::pair{4, 0}, {0, 3}, {-1, 0}, {0, -1}, {100000, 5}, {-7, -7}})
        EXPECT_EQ(bitmap.Pixel(x, y), white) << x << "," << y;
}

struct VariantCase {
    const char* name;
    fixture::Options options;
    friend void PrintTo(const VariantCase& c, std::ostream* os) { *os << c.name; }
};

class BitmapVariantTest : public BitmapTest, public ::testing::WithParamInterface<VariantCase> {};

// Every variant decodes to the picture it was written from, (0, 0) the top-left pixel.
TEST_P(BitmapVariantTest, DecodesEveryPixel) {
    const fixture::Options& o = GetParam().options;
    const int w = 7, h = 5;
    const bool paletted = o.kind == Kind::Pal1 || o.kind == Kind::Pal4 || o.kind == Kind::Pal8 ||
                          o.kind == Kind::Rle4 || o.kind == Kind::Rle8;
    std::vector<RGB> palette = Palette16;
    if (o.kind == Kind::Pal1) palette = {{20, 30, 40}, {220, 210, 200}};
    if (o.kind == Kind::Pal8 || o.kind == Kind::Rle8)
        for (int i = 16; i < 256; ++i)
            palette.push_back(
                RGB{static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(255 - i), 7});
    const auto index = [&](int x, int y) {
        if (o.kind == Kind::Pal1) return (x + y) % 2;
        if (o.kind == Kind::Pal8 || o.kind == Kind::Rle8) return (x * 40 + y * 7) % 256;
        return PatternIndex(x, y);
    };
    bitmap.LoadFromFile(Write("v.bmp", fixture::Encode(w, h, o, PatternColour, index, palette)));
    ASSERT_EQ(bitmap.Width(), w);
    ASSERT_EQ(bitmap.Height(), h);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            RGB c = paletted ? palette[index(x, y)] : PatternColour(x, y);
            if (o.kind == Kind::Rgb555) c = {Scale(c.r, 5), Scale(c.g, 5), Scale(c.b, 5)};
            if (o.kind == Kind::Rgb565) c = {Scale(c.r, 5), Scale(c.g, 6), Scale(c.b, 5)};
            ASSERT_EQ(bitmap.Pixel(x, y), (TRGB{c.r, c.g, c.b})) << "at " << x << "," << y;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Formats, BitmapVariantTest,
    ::testing::Values(VariantCase{"Pal1", {Kind::Pal1}}, VariantCase{"Pal4", {Kind::Pal4}},
                      VariantCase{"Pal8", {Kind::Pal8}}, VariantCase{"Rle4", {Kind::Rle4}},
                      VariantCase{"Rle8", {Kind::Rle8}}, VariantCase{"Rgb555", {Kind::Rgb555}},
                      VariantCase{"Rgb565", {Kind::Rgb565}}, VariantCase{"Rgb24", {Kind::Rgb24}},
                      VariantCase{"Rgb32", {Kind::Rgb32}},
                      VariantCase{"Rgb32Bitfields", {Kind::Rgb32Bitfields}},
                      VariantCase{"Pal8TopDown", {Kind::Pal8, true}},
                      VariantCase{"Rgb24TopDown", {Kind::Rgb24, true}},
                      VariantCase{"Rgb555TopDown", {Kind::Rgb555, true}},
                      VariantCase{"Pal4CoreHeader", {Kind::Pal4, false, true}},
                      VariantCase{"Rgb24CoreHeader", {Kind::Rgb24, false, true}}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(BitmapTest, SixteenBitWhiteReadsFullWhite) {
    for (Kind k : {Kind::Rgb555, Kind::Rgb565}) {
        bitmap.LoadFromFile(Write("w.bmp", fixture::Encode(3, 2, {k}, [](int, int) {
                                      return RGB{255, 255, 255};
                                  })));
        EXPECT_EQ(bitmap.Pixel(1, 1), (TRGB{255, 255, 255}));
    }
}

// Every cut of a file short of its pixel data is refused; the sanitizer sees each read.
TEST_F(BitmapTest, EveryTruncationIsRefused) {
    for (Kind k : {Kind::Rgb24, Kind::Rgb32, Kind::Pal8, Kind::Pal4, Kind::Rle8, Kind::Rle4}) {
        const Bytes full = fixture::Encode(5, 4, {k}, PatternColour, PatternIndex, Palette16);
        // An RLE stream may lose its end-of-bitmap code once its last row is complete.
        const bool rle = k == Kind::Rle8 || k == Kind::Rle4;
        const std::size_t shortest = rle ? full.size() - 2 : full.size();
        for (std::size_t n = 1; n < shortest; ++n) {
            const Bytes cut(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(n));
            ASSERT_EQ(LoadError(bitmap, Write("cut.bmp", cut)), "Bitmap image is not valid")
                << "kind " << int(k) << " cut to " << n << " of " << full.size();
        }
        EXPECT_EQ(LoadError(bitmap, Write("full.bmp", full)), "");
    }
}

namespace {

// An 8-bit RLE file of w x h with the given stream and a 16-colour palette.
Bytes Rle8File(int w, int h, const Bytes& stream, const std::vector<RGB>& palette = Palette16) {
    Bytes b = fixture::Header(w, h, {Kind::Rle8}, palette, stream.size());
    b.insert(b.end(), stream.begin(), stream.end());
    return b;
}

} // namespace

// Pixels the stream skips read palette entry 0, whatever memory held; the same file decodes
// to the same pixels every time. The heap is first left full of blocks of the picture's size
// holding 0xa5, so a destination that were not filled would read them (index 0xa5 reads black,
// entry 0 does not).
TEST_F(BitmapTest, RleSkipsAndEarlyEndsReadTheFirstPaletteEntry) {
    std::vector<RGB> palette = Palette16;
    palette[0] = RGB{9, 99, 199};
    const int w = 64, h = 16;
    // Bottom row: two pixels of 5, a delta of one pixel right and one row up, one pixel of 6
    // (row 1 from the bottom); then end of bitmap, leaving the rest undefined.
    const Bytes stream = {2, 5, 0, 2, 1, 1, 1, 6, 0, 1};
    const Bytes file = Rle8File(w, h, stream, palette);
    const auto pal = [&](int i) { return TRGB{palette[i].r, palette[i].g, palette[i].b}; };
    for (int pass = 0; pass < 3; ++pass) {
        {
            std::vector<std::vector<std::uint8_t>> dirty;
            for (int i = 0; i < 64; ++i) dirty.emplace_back(std::size_t(w) * h, 0xa5);
        }
        TBitmap fresh;
        fresh.LoadFromBytes(file);
        EXPECT_EQ(fresh.Pixel(0, h - 1), pal(5));
        EXPECT_EQ(fresh.Pixel(1, h - 1), pal(5));
        EXPECT_EQ(fresh.Pixel(2, h - 1), pal(0)) << "skipped by the delta";
        EXPECT_EQ(fresh.Pixel(3, h - 2), pal(6));
        int undefinedRead = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                if (!(y == h - 1 && x < 2) && !(y == h - 2 && x == 3))
                    undefinedRead += fresh.Pixel(x, y) == pal(0) ? 0 : 1;
        EXPECT_EQ(undefinedRead, 0) << "pixels the stream leaves undefined read entry 0";
    }
}

TEST_F(BitmapTest, RleStreamsThatOverrunOrBreakOffAreRefused) {
    const struct {
        const char* what;
        Bytes stream;
    } cases[] = {
        {"run past the row", {9, 1, 0, 1}},
        {"absolute run past the row", {0, 5, 1, 2, 3, 4, 5, 0, 0, 1}},
        {"delta past the picture", {0, 2, 0, 5, 0, 1}},
        {"rows past the last", {4, 1, 0, 0, 4, 1, 0, 0, 4, 1, 0, 0, 0, 1}},
        {"stream breaks off", {4, 1, 0, 0, 2}},
        {"absolute run cut short", {4, 1, 0, 0, 0, 4, 1, 2}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LoadError(bitmap, Write("rle.bmp", Rle8File(4, 2, c.stream))),
                  "Bitmap image is not valid")
            << c.what;
}

TEST_F(BitmapTest, LargeMapsLoad) {
    const int side = 8192;
    // The rows are written straight into the file: through the fixture writer's callbacks a
    // picture this size would take long under the sanitizers.
    Bytes b = fixture::Header(side, side, {}, {}, std::size_t(side) * side * 3);
    const std::size_t offset = b.size();
    b.resize(offset + std::size_t(side) * side * 3);
    for (int row = 0; row < side; ++row) {
        std::uint8_t* p = b.data() + offset + std::size_t(row) * side * 3;
        const int y = side - 1 - row; // bottom-up
        for (int x = 0; x < side; ++x, p += 3) {
            p[0] = static_cast<std::uint8_t>(x ^ y);
            p[1] = static_cast<std::uint8_t>(y);
            p[2] = static_cast<std::uint8_t>(x);
        }
    }
    bitmap.LoadFromFile(Write("big.bmp", b));
    b = Bytes();
    ASSERT_EQ(bitmap.Width(), side);
    ASSERT_EQ(bitmap.Height(), side);
    EXPECT_EQ(bitmap.Pixel(8191, 8191), (TRGB{255, 255, 0}));
    EXPECT_EQ(bitmap.Pixel(300, 7), (TRGB{44, 7, static_cast<std::uint8_t>(300 ^ 7)}));
    EXPECT_EQ(bitmap.Pixel(0, 0), (TRGB{0, 0, 0}));
}

TEST_F(BitmapTest, EightBitPicturesStayOneBytePerPixel) {
    bitmap.LoadFromFile(Write(
        "p.bmp", fixture::Encode(1000, 100, {Kind::Pal8}, PatternColour, PatternIndex, Palette16)));
    EXPECT_LE(bitmap.ByteCount(), 1000u * 100u + 1024u);
}

TEST_F(BitmapTest, PathsUsersReallyHave) {
    const Bytes good = fixture::Solid(3, 2, RGB{10, 20, 30});
    for (const char* name : {"land 1.bmp", "карта высот.bmp", "  spaced  name .bmp", "#%&'$.bmp"}) {
        const std::string path = Write(name, good);
        TBitmap b;
        EXPECT_EQ(LoadError(b, path), "") << name;
        EXPECT_EQ(b.Pixel(2, 1), (TRGB{10, 20, 30})) << name;
        const std::string missing = (dir / ("нет " + std::string(name))).string();
        EXPECT_EQ(LoadError(b, missing), "Cannot open file " + missing);
    }
}

// A file the user may not read. As root every file is readable, so the load runs in a child
// process that has given up root.
TEST_F(BitmapTest, FileWithoutReadPermissionCannotBeOpened) {
    const std::string locked = Write("locked.bmp", fixture::Solid(3, 3, RGB{1, 2, 3}));
    const std::string open = Write("open.bmp", fixture::Solid(3, 3, RGB{1, 2, 3}));
    std::filesystem::permissions(locked, std::filesystem::perms::none);
    std::filesystem::permissions(dir.Path(), std::filesystem::perms::all);
    auto check = [&] {
        TBitmap b;
        const bool lockedRefused = LoadError(b, locked) == "Cannot open file " + locked;
        const bool openLoads = LoadError(b, open).empty() && b.Width() == 3;
        return lockedRefused && openLoads;
    };
    if (geteuid() != 0) {
        EXPECT_TRUE(check());
        return;
    }
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const bool dropped = setgid(65534) == 0 && setuid(65534) == 0 && geteuid() == 65534;
        _exit(!dropped ? 2 : check() ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 2) GTEST_SKIP() << "could not give up root to test read permission";
    EXPECT_EQ(WEXITSTATUS(status), 0)
        << "as an ordinary user: the unreadable file's message, the readable file loads";
}

TEST_F(BitmapTest, FileReplacedBetweenLoads) {
    const std::string path = (dir / "map.bmp").string();
    fixture::Save(path, fixture::Solid(4, 4, RGB{10, 10, 10}));
    bitmap.LoadFromFile(path);
    fixture::Save(path, fixture::Solid(6, 2, RGB{20, 30, 40}));
    bitmap.LoadFromFile(path);
    EXPECT_EQ(bitmap.Width(), 6);
    EXPECT_EQ(bitmap.Pixel(5, 1), (TRGB{20, 30, 40}));
    fixture::Save(path, Bytes{'B', 'M', 0, 0});
    EXPECT_EQ(LoadError(bitmap, path), "Bitmap image is not valid");
    EXPECT_EQ(bitmap.Pixel(5, 1), (TRGB{20, 30, 40})) << "the picture before stays";
    std::filesystem::remove(path);
    EXPECT_EQ(LoadError(bitmap, path), "Cannot open file " + path);
    EXPECT_EQ(bitmap.Width(), 6);
}

TEST_F(BitmapTest, SixteenThousandSquareMapLoads) {
    const int side = 16384;
    std::vector<RGB> grey(256);
    for (int i = 0; i < 256; ++i)
        grey[i] = RGB{static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i),
                      static_cast<std::uint8_t>(i)};
    // Written straight into the file's rows: a picture of this size through the fixture
    // writer's callbacks would take long under the sanitizers.
    Bytes b = fixture::Header(side, side, {Kind::Pal8}, grey, std::size_t(side) * side);
    const std::size_t offset = b.size();
    b.resize(offset + std::size_t(side) * side);
    for (int row = 0; row < side; ++row) b[offset + std::size_t(row) * side + row % side] = 200;
    bitmap.LoadFromFile(Write("huge.bmp", b));
    b = Bytes();
    ASSERT_EQ(bitmap.Width(), side);
    ASSERT_EQ(bitmap.Height(), side);
    EXPECT_LE(bitmap.ByteCount(), std::size_t(side) * side + 4096) << "one byte a pixel";
    // Stored bottom-up: file row r is picture row side - 1 - r.
    EXPECT_EQ(bitmap.Pixel(0, side - 1), (TRGB{200, 200, 200}));
    EXPECT_EQ(bitmap.Pixel(1, side - 1), (TRGB{0, 0, 0}));
    EXPECT_EQ(bitmap.Pixel(side - 1, 0), (TRGB{200, 200, 200}));
}

// ---- The decoder's limit and the cap, before anything large is allocated ----

namespace {

// An RLE file of w x h whose stream ends at once: a few dozen bytes for any size.
Bytes EmptyRle8(int w, int h) {
    return Rle8File(w, h, {0, 1}, {{1, 2, 3}, {4, 5, 6}});
}

// The peak resident memory a load of the file adds, in MiB, measured in a child process so
// that nothing the test process held before counts.
long LoadGrowthMiB(const Bytes& file, std::string* error) {
    int pipeFds[2];
    if (pipe(pipeFds) != 0) return -1;
    const pid_t child = fork();
    if (child == 0) {
        rusage before{}, after{};
        getrusage(RUSAGE_SELF, &before);
        TBitmap b;
        std::string text = "loaded";
        try {
            b.LoadFromBytes(file);
        } catch (const EPlatformError& e) {
            text = e.what();
        }
        getrusage(RUSAGE_SELF, &after);
        const long growth = (after.ru_maxrss - before.ru_maxrss) / 1024;
        const std::string report = std::to_string(growth) + " " + text;
        const ssize_t written = write(pipeFds[1], report.data(), report.size());
        _exit(written == static_cast<ssize_t>(report.size()) ? 0 : 1);
    }
    close(pipeFds[1]);
    std::string report;
    char buffer[256];
    for (ssize_t n; (n = read(pipeFds[0], buffer, sizeof buffer)) > 0;) report.append(buffer, n);
    close(pipeFds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    const std::size_t space = report.find(' ');
    if (space == std::string::npos) return -1;
    *error = report.substr(space + 1);
    return std::stol(report.substr(0, space));
}

} // namespace

// Pictures Qt's reader refuses (over 16384 x 16384 pixels) and pictures over the cap as the
// image would hold them (an 8-bit row is padded to four bytes) are refused from their header:
// the load costs next to nothing, and the picture before stays.
TEST_F(BitmapTest, PicturesTooLargeAreRefusedBeforeAnythingLargeIsAllocated) {
    const struct {
        const char* what;
        Bytes file;
    } cases[] = {
        {"23170 x 23170 at 24 bits (2 GiB decoded)", fixture::Header(23170, 23170, {})},
        {"one pixel over the decoder's limit", EmptyRle8(16385, 16384)},
        {"one row over the decoder's limit, one pixel wide", EmptyRle8(1, 268435457)},
    };
    bitmap.LoadFromBytes(fixture::Solid(3, 2, RGB{7, 8, 9}));
    for (const auto& c : cases) {
        std::string error;
        const long growth = LoadGrowthMiB(c.file, &error);
        EXPECT_EQ(error, "Bitmap image is not valid") << c.what;
        EXPECT_GE(growth, 0) << c.what;
        EXPECT_LE(growth, 4) << c.what << ": a refused header costs next to nothing";
        std::printf("%-50s refused, peak memory +%ld MiB\n", c.what, growth);
        EXPECT_THROW(bitmap.LoadFromBytes(c.file), EInvalidGraphic) << c.what;
        EXPECT_EQ(bitmap.Pixel(2, 1), (TRGB{7, 8, 9}));
    }
}

// Headers of absurd sides: 40000 x 40000, sides whose product at four bytes a pixel overflows
// 64 bits (found by the fuzzer), the largest sides a header can hold. Each is refused from its
// first bytes alone, before the file is read, and the load costs next to nothing.
TEST_F(BitmapTest, HugeHeadersAreRefusedAtOnce) {
    const std::pair<std::uint32_t, std::int32_t> sizes[] = {{40000, 40000},
                                                            {1348599809, 2132208128},
                                                            {0x7fffffff, 0x7fffffff},
                                                            {0x7fffffff, -0x7fffffff}};
    for (const auto& [w, h] : sizes) {
        SCOPED_TRACE(::testing::Message() << w << " x " << h);
        // The headers of the size, then the pixels of a 2 x 2 picture.
        Bytes b = fixture::Header(static_cast<int>(w), 1, {});
        for (int i = 0; i < 4; ++i) b[22 + i] = (static_cast<std::uint32_t>(h) >> (8 * i)) & 0xff;
        b.resize(b.size() + 16);
        EXPECT_TRUE(bmp::HeaderRefused(b, TBitmap::AllocationLimitBytes));
        std::string error;
        const long growth = LoadGrowthMiB(b, &error);
        EXPECT_EQ(error, "Bitmap image is not valid");
        EXPECT_GE(growth, 0);
        EXPECT_LE(growth, 4) << "a refused header costs next to nothing";
        EXPECT_EQ(LoadError(bitmap, Write("huge.bmp", b)), "Bitmap image is not valid");
    }
}

// The other side of the edge: exactly 16384 x 16384 pixels, and a picture held at four bytes
// a row however narrow it is.
TEST_F(BitmapTest, PicturesAtTheDecodersLimitLoad) {
    bitmap.LoadFromBytes(EmptyRle8(16384, 16384));
    EXPECT_EQ(bitmap.Width(), 16384);
    EXPECT_EQ(bitmap.Height(), 16384);
    EXPECT_EQ(bitmap.Pixel(16383, 0), (TRGB{1, 2, 3})) << "undefined pixels read entry 0";
    bitmap.LoadFromBytes(EmptyRle8(2, 134217728)); // 4 bytes a row: 512 MiB
    EXPECT_EQ(bitmap.Height(), 134217728);
    EXPECT_EQ(bitmap.ByteCount(), std::size_t(512) << 20);
}

// What the cap is held against: the bytes the image takes, rows padded to four bytes, a 1-bit
// file as its 8-bit copy. Each file passes at exactly its size and is refused one byte below.
TEST(BmpLayout, PictureBytesAreCountedAsTheImageHoldsThem) {
    const struct {
        const char* what;
        Bytes file;
        std::int64_t bytes;
    } cases[] = {
        {"1-bit 5 x 3, kept as 8-bit: rows of 8",
         fixture::Encode(5, 3, {Kind::Pal1}, {}, PatternIndex, Palette16), 24},
        {"4-bit 9 x 2: rows of 12",
         fixture::Encode(9, 2, {Kind::Pal4}, {}, PatternIndex, Palette16), 24},
        {"8-bit RLE 1 x 7: rows of 4", EmptyRle8(1, 7), 28},
        {"8-bit 4 x 3: rows of 4", fixture::Encode(4, 3, {Kind::Pal8}, {}, PatternIndex, Palette16),
         12},
        {"16-bit 3 x 2: rows of 12", fixture::Encode(3, 2, {Kind::Rgb555}, PatternColour), 24},
        {"24-bit 5 x 3: rows of 20", fixture::Encode(5, 3, {}, PatternColour), 60},
    };
    for (const auto& c : cases) {
        const auto layout = bmp::Inspect(c.file, c.bytes);
        ASSERT_TRUE(layout) << c.what;
        EXPECT_EQ(layout->pictureBytes, c.bytes) << c.what;
        EXPECT_FALSE(bmp::Inspect(c.file, c.bytes - 1)) << c.what;
        EXPECT_FALSE(bmp::HeaderRefused(c.file, c.bytes)) << c.what;
        EXPECT_TRUE(bmp::HeaderRefused(c.file, c.bytes - 1)) << c.what;
    }
}

// The header checks refuse these themselves, whatever Qt's reader would make of them: each file
// is a good one with one field changed. Refused by the full check and from the header alone.
TEST(BmpLayout, HeadersOfOtherFormatsAreRefused) {
    const Bytes info = fixture::Encode(6, 4, {}, PatternColour);
    const Bytes core = fixture::Encode(6, 4, {Kind::Rgb24, false, true}, PatternColour);
    const std::int64_t limit = TBitmap::AllocationLimitBytes;
    ASSERT_TRUE(bmp::Inspect(info, limit));
    ASSERT_TRUE(bmp::Inspect(core, limit));
    const struct {
        const char* what;
        const Bytes& file;
        std::size_t at;
        std::uint8_t value;
    } cases[] = {
        {"an OS/2 bitmap array (\"BA\")", info, 1, 'A'},
        {"another signature (\"IM\")", info, 0, 'I'},
        {"a lower-case signature (\"bM\")", info, 0, 'b'},
        {"two planes", info, 26, 2},
        {"no planes", info, 26, 0},
        {"two planes in the 12-byte header", core, 22, 2},
    };
    for (const auto& c : cases) {
        Bytes file = c.file;
        file[c.at] = c.value;
        EXPECT_FALSE(bmp::Inspect(file, limit)) << c.what;
        EXPECT_TRUE(bmp::HeaderRefused(file, limit)) << c.what;
    }
}

// ---- Wide bit-field channels ----

namespace {

std::uint8_t Full(std::uint64_t value, int bits) {
    const std::uint64_t max = (std::uint64_t(1) << bits) - 1;
    return static_cast<std::uint8_t>((value * 255 + max / 2) / max);
}

} // namespace

struct MaskCase {
    const char* name;
    Kind kind;
    std::array<std::uint32_t, 3> masks;
    friend void PrintTo(const MaskCase& c, std::ostream* os) { *os << c.name; }
};

class WideChannelTest : public BitmapTest, public ::testing::WithParamInterface<MaskCase> {};

// Channels written as c * max / 255 rounded: one of 8 bits or more reads back as exactly c, a
// narrower one as its stored value brought to the full range.
TEST_P(WideChannelTest, EveryChannelReadsItsFullRange) {
    const MaskCase& c = GetParam();
    bitmap.LoadFromBytes(fixture::Encode(7, 5, {c.kind, false, false, c.masks}, PatternColour));
    ASSERT_EQ(bitmap.Width(), 7);
    const auto expect = [&](std::uint8_t v, int channel) {
        const int bits = std::popcount(c.masks[channel]);
        if (bits == 0 || bits >= 8) return v;
        const std::uint64_t max = (std::uint64_t(1) << bits) - 1;
        return Full((v * max + 127) / 255, bits);
    };
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x) {
            const RGB p = PatternColour(x, y);
            ASSERT_EQ(bitmap.Pixel(x, y), (TRGB{expect(p.r, 0), expect(p.g, 1), expect(p.b, 2)}))
                << x << "," << y;
        }
}

INSTANTIATE_TEST_SUITE_P(
    Masks, WideChannelTest,
    ::testing::Values(MaskCase{"R11G11B10", Kind::Rgb32Bitfields, {0xffe00000, 0x001ffc00, 0x3ff}},
                      MaskCase{"R10G10B10", Kind::Rgb32Bitfields, {0x3ff00000, 0xffc00, 0x3ff}},
                      MaskCase{"R7G18B7", Kind::Rgb32Bitfields, {0xfe000000, 0x1ffff80, 0x7f}},
                      MaskCase{"B8G8R16", Kind::Rgb32Bitfields, {0xffff0000, 0xff00, 0xff}},
                      MaskCase{"R3G10B3", Kind::Rgb565, {0xe000, 0x1ff8, 0x7}},
                      MaskCase{"Usual888", Kind::Rgb32Bitfields, {0, 0, 0}}),
    [](const auto& p) { return std::string(p.param.name); });

// The rounding itself, on raw values of a 10-bit green and a 3-bit red beside it.
TEST_F(BitmapTest, WideChannelValuesScaleByTheNarrowRule) {
    const std::uint32_t values[] = {0, 1, 2, 3, 512, 1022, 1023};
    Bytes b = fixture::Header(7, 1, {Kind::Rgb565, false, false, {0xe000, 0x1ff8, 0x7}}, {}, 16);
    for (int x = 0; x < 7; ++x) {
        const std::uint32_t v = (values[x] << 3) | (std::uint32_t(x) << 13) | 5;
        b.push_back(v & 0xff);
        b.push_back(v >> 8);
    }
    b.resize(b.size() + 2); // row padding
    bitmap.LoadFromBytes(b);
    for (int x = 0; x < 7; ++x)
        EXPECT_EQ(bitmap.Pixel(x, 0), (TRGB{Full(x, 3), Full(values[x], 10), Full(5, 3)}))
            << values[x];
    // 1 * 255 / 1023 and 2 * 255 / 1023 round to 0, 3 * 255 / 1023 to 1, 512 to 128.
    EXPECT_EQ(bitmap.Pixel(3, 0).G, 1);
    EXPECT_EQ(bitmap.Pixel(4, 0).G, 128);
}

// Masks with no right reading are refused, never decoded some way.
TEST_F(BitmapTest, BrokenMasksAreRefused) {
    const struct {
        const char* what;
        Kind kind;
        std::array<std::uint32_t, 3> masks;
    } cases[] = {
        {"a zero mask", Kind::Rgb32Bitfields, {0xff0000, 0, 0xff}},
        {"overlapping masks", Kind::Rgb32Bitfields, {0xfff000, 0xfff0, 0xff}},
        {"a mask with a gap", Kind::Rgb32Bitfields, {0xf0f00000, 0xff00, 0xff}},
        {"a 16-bit file's mask beyond 16 bits", Kind::Rgb565, {0x1f0000, 0x7e0, 0x1f}},
    };
    bitmap.LoadFromBytes(fixture::Solid(2, 2, RGB{4, 5, 6}));
    for (const auto& c : cases) {
        const Bytes file = fixture::Encode(3, 2, {c.kind, false, false, c.masks}, PatternColour);
        EXPECT_THROW(bitmap.LoadFromBytes(file), EInvalidGraphic) << c.what;
        EXPECT_EQ(bitmap.Pixel(1, 1), (TRGB{4, 5, 6}));
    }
}

// ---- Loading from memory; running out of it ----

struct DirectCase {
    const char* name;
    fixture::Options options;
    int paletteColours = 256; // fewer: the indices beyond the table read black
    std::size_t gap = 0;      // bytes between the colour table and the pixels
    friend void PrintTo(const DirectCase& c, std::ostream* os) { *os << c.name; }
};

class DirectReadTest : public BitmapTest, public ::testing::WithParamInterface<DirectCase> {};

// Uncompressed 8-, 24- and 32-bit files are read from the file straight into the picture;
// LoadFromBytes still decodes through Qt's reader, so the two must agree pixel for pixel, at
// every row padding (widths 1 to 9), either row order, and past a gap before the pixels.
TEST_P(DirectReadTest, AgreesWithQtsReaderOnEveryPixel) {
    const DirectCase& c = GetParam();
    std::vector<RGB> palette;
    for (int i = 0; i < c.paletteColours; ++i)
        palette.push_back(RGB{static_cast<std::uint8_t>(i * 7), static_cast<std::uint8_t>(255 - i),
                              static_cast<std::uint8_t>(i / 3)});
    for (int w = 1; w <= 9; ++w) {
        const int h = 4;
        Bytes file = fixture::Encode(
            w, h, c.options,
            [](int x, int y) {
                return RGB{std::uint8_t(x * 29), std::uint8_t(y * 61), std::uint8_t(x ^ y)};
            },
            [](int x, int y) { return (x * 37 + y * 11) % 256; }, palette);
        if (c.gap > 0) {
            const std::uint32_t offBits =
                file[10] | file[11] << 8 | file[12] << 16 | std::uint32_t(file[13]) << 24;
            file.insert(file.begin() + offBits, c.gap, 0x5a);
            const std::uint32_t moved = offBits + std::uint32_t(c.gap);
            const std::uint32_t size = std::uint32_t(file.size());
            for (int k = 0; k < 4; ++k) {
                file[10 + k] = static_cast<std::uint8_t>(moved >> (8 * k));
                file[2 + k] = static_cast<std::uint8_t>(size >> (8 * k));
            }
        }
        TBitmap qt;
        qt.LoadFromBytes(file);
        bitmap.LoadFromFile(Write("direct.bmp", file));
        ASSERT_EQ(bitmap.Width(), w);
        ASSERT_EQ(bitmap.Height(), h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                ASSERT_EQ(bitmap.Pixel(x, y), qt.Pixel(x, y)) << w << " wide, at " << x << "," << y;
        if (c.paletteColours < 256) {
            bool beyond = false;
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    if ((x * 37 + y * 11) % 256 >= c.paletteColours) {
                        beyond = true;
                        EXPECT_EQ(bitmap.Pixel(x, y), (TRGB{0, 0, 0}));
                    }
            if (w == 9) {
                EXPECT_TRUE(beyond) << "no index beyond the table was tried";
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, DirectReadTest,
                         ::testing::Values(DirectCase{"Pal8", {Kind::Pal8}},
                                           DirectCase{"Pal8TopDown", {Kind::Pal8, true}},
                                           DirectCase{"Pal8SmallPalette", {Kind::Pal8}, 40},
                                           DirectCase{"Pal8CoreHeader", {Kind::Pal8, false, true}},
                                           DirectCase{"Pal8Gap", {Kind::Pal8}, 256, 13},
                                           DirectCase{"Rgb24", {Kind::Rgb24}},
                                           DirectCase{"Rgb24TopDown", {Kind::Rgb24, true}},
                                           DirectCase{"Rgb24CoreHeader",
                                                      {Kind::Rgb24, false, true}},
                                           DirectCase{"Rgb24Gap", {Kind::Rgb24}, 256, 7},
                                           DirectCase{"Rgb32", {Kind::Rgb32}},
                                           DirectCase{"Rgb32TopDown", {Kind::Rgb32, true}}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(BitmapTest, BytesLoadAsTheFileDoes) {
    const Bytes file = fixture::Encode(7, 5, {Kind::Rle4}, PatternColour, PatternIndex, Palette16);
    TBitmap fromFile;
    fromFile.LoadFromFile(Write("f.bmp", file));
    bitmap.LoadFromBytes(file);
    ASSERT_EQ(bitmap.Width(), fromFile.Width());
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x) ASSERT_EQ(bitmap.Pixel(x, y), fromFile.Pixel(x, y));
    EXPECT_THROW(bitmap.LoadFromBytes(Bytes(file.begin(), file.end() - 20)), EInvalidGraphic);
    EXPECT_EQ(bitmap.Pixel(6, 4), fromFile.Pixel(6, 4));
    bitmap.LoadFromBytes({});
    EXPECT_EQ(bitmap.Width(), 0);
}

TEST(BitmapFromPixels, HoldsThePixelsGiven) {
    const TBitmap b = TBitmap::FromPixels(3, 2, [](int x, int y) {
        return TRGB{static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y), 200};
    });
    EXPECT_EQ(b.Width(), 3);
    EXPECT_EQ(b.Height(), 2);
    EXPECT_EQ(b.Pixel(2, 1), (TRGB{2, 1, 200}));
    EXPECT_EQ(b.Pixel(3, 0), (TRGB{255, 255, 255}));
    EXPECT_EQ(TBitmap::FromPixels(0, 5, [](int, int) { return TRGB{}; }).Width(), 0);
}

// Memory runs out, for real, at each step of loading a 1-bit map of 8192 x 8192: its file (8
// MiB), its 1-bit picture (8 MiB), its 8-bit copy (64 MiB). In a child process whose address
// space is held to what it uses plus a headroom, the load throws std::bad_alloc and the
// picture before stays; with room enough it loads.
TEST_F(BitmapTest, LoadThatRunsOutOfMemoryKeepsThePreviousPicture) {
#ifdef KOBERAN_ASAN
    GTEST_SKIP() << "AddressSanitizer's shadow memory makes an address-space limit meaningless";
#else
    const std::string path =
        Write("mono.bmp", fixture::Encode(8192, 8192, {Kind::Pal1}, {},
                                          [](int x, int y) { return (x ^ y) & 1; },
                                          {{0, 0, 0}, {255, 255, 255}}));
    bitmap.LoadFromFile(Write("before.bmp", fixture::Solid(3, 2, RGB{7, 8, 9})));
    const struct {
        const char* step;
        long headroomMiB;
        bool loads;
    } cases[] = {
        {"reading the file", 4, false},
        {"the 1-bit picture", 12, false},
        {"the 8-bit copy", 40, false},
        {"none", 400, true},
    };
    for (const auto& c : cases) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            std::ifstream statm("/proc/self/statm");
            long pages = 0;
            statm >> pages;
            const rlim_t limit = rlim_t(pages) * sysconf(_SC_PAGESIZE) + (c.headroomMiB << 20);
            const rlimit r{limit, limit};
            if (setrlimit(RLIMIT_AS, &r) != 0) _exit(3);
            int result = 0;
            try {
                bitmap.LoadFromFile(path);
                result = bitmap.Width() == 8192 ? 10 : 4;
            } catch (const std::bad_alloc&) {
                result = bitmap.Width() == 3 && bitmap.Pixel(2, 1) == TRGB{7, 8, 9} ? 11 : 5;
            } catch (...) {
                result = 6;
            }
            _exit(result);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status)) << c.step;
        EXPECT_EQ(WEXITSTATUS(status), c.loads ? 10 : 11)
            << "memory running out at " << c.step
            << " (10 loaded, 11 std::bad_alloc with the picture kept, 5 picture lost, 6 another"
               " error)";
    }
#endif
}
