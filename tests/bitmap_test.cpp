// The height-map image: error texts, pixel semantics and every BMP variant, on fixtures the
// tests write themselves.

#include "platform/Bitmap.h"
#include "BmpWriter.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>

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
    for (Kind k : {Kind::Rgb24, Kind::Pal4, Kind::Rle8, Kind::Rle4}) {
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
Bytes Rle8File(int w, int h, const Bytes& stream) {
    Bytes b = fixture::Encode(
        w, h, {Kind::Rle8}, PatternColour, [](int, int) { return 1; }, Palette16);
    const std::size_t dataStart = b[10] | (b[11] << 8);
    b.resize(dataStart);
    b.insert(b.end(), stream.begin(), stream.end());
    return b;
}

} // namespace

// Pixels the stream skips read palette entry 0, whatever memory held; the same file decodes
// to the same pixels every time.
TEST_F(BitmapTest, RleSkipsAndEarlyEndsReadTheFirstPaletteEntry) {
    // Bottom row: two pixels of 5, skip one, one pixel of 6; then end of bitmap.
    const Bytes stream = {2, 5, 0, 2, 1, 0, 1, 6, 0, 0, 0, 1};
    const std::string path = Write("skips.bmp", Rle8File(4, 2, stream));
    for (int pass = 0; pass < 3; ++pass) {
        TBitmap fresh;
        fresh.LoadFromFile(path);
        const auto pal = [](int i) { return TRGB{Palette16[i].r, Palette16[i].g, Palette16[i].b}; };
        EXPECT_EQ(fresh.Pixel(0, 1), pal(5));
        EXPECT_EQ(fresh.Pixel(1, 1), pal(5));
        EXPECT_EQ(fresh.Pixel(2, 1), pal(0));
        EXPECT_EQ(fresh.Pixel(3, 1), pal(6));
        for (int x = 0; x < 4; ++x) EXPECT_EQ(fresh.Pixel(x, 0), pal(0));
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

TEST_F(BitmapTest, HugeHeadersAreRefusedAtOnce) {
    // 40000 x 40000; sides whose product at four bytes a pixel overflows 64 bits (found by the
    // fuzzer); the largest sides a header can hold.
    const std::pair<std::uint32_t, std::int32_t> sizes[] = {{40000, 40000},
                                                            {1348599809, 2132208128},
                                                            {0x7fffffff, 0x7fffffff},
                                                            {0x7fffffff, -0x7fffffff}};
    for (const auto& [w, h] : sizes) {
        Bytes b = fixture::Solid(2, 2, RGB{});
        for (int i = 0; i < 4; ++i) {
            b[18 + i] = (w >> (8 * i)) & 0xff;
            b[22 + i] = (static_cast<std::uint32_t>(h) >> (8 * i)) & 0xff;
        }
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(LoadError(bitmap, Write("huge.bmp", b)), "Bitmap image is not valid")
            << w << " x " << h;
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::printf("%u x %d header refused in %.6f s\n", w, h, seconds);
    }
}

TEST_F(BitmapTest, LargeMapsLoad) {
    const int side = 8192;
    // The rows are written straight into the file: through the fixture writer's callbacks a
    // picture this size would take long under the sanitizers.
    Bytes b = fixture::Solid(1, 1, RGB{});
    const std::size_t offset = 54;
    for (int i = 0; i < 4; ++i) b[18 + i] = b[22 + i] = (side >> (8 * i)) & 0xff;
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
    Bytes b = fixture::Encode(
        1, 1, {Kind::Pal8}, {}, [](int, int) { return 0; }, grey);
    const std::size_t offset = b.size() - 4;
    b.resize(offset);
    for (int i = 0; i < 4; ++i) {
        b[18 + i] = (side >> (8 * i)) & 0xff;
        b[22 + i] = (side >> (8 * i)) & 0xff;
    }
    b.resize(offset + std::size_t(side) * side);
    for (int row = 0; row < side; ++row) b[offset + std::size_t(row) * side + row % side] = 200;
    const std::uint32_t total = static_cast<std::uint32_t>(b.size());
    for (int i = 0; i < 4; ++i) b[2 + i] = (total >> (8 * i)) & 0xff;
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
